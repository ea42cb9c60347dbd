// Posting a message to a Teams incoming webhook. Writes to the plain log; the
// webhook address is only ever shown as its scheme and host.
#pragma once

#include <string>

namespace notifs {

struct msftTeamsMessage {
  std::string Title;
  std::string Text;
};

// True exactly when the webhook answered with the body "1". A message that cannot
// be encoded or sent ends the process.
bool postTeamsMessage(const msftTeamsMessage& message, const std::string& webhook);

// The webhook address as it may be shown: scheme and host, never the secret path.
std::string shownAddress(const std::string& webhook);

}  // namespace notifs
