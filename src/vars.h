// Process-wide values of a run, each written once during start-up and only read
// afterwards (the start-up wait orders the writes before every later read).
#pragma once

#include "notifs/teamsFormat.h"
#include "platform/clock.h"
#include <memory>
#include <string>

namespace crmlink {
class Client;
}

namespace tallybridge {

inline constexpr const char* kAppName = "tallybridge";

extern platform::Instant startTime;
extern std::string logLevel;
extern std::shared_ptr<crmlink::Client> SalesforceClient;
extern std::string TeamsWebhook;
extern notifs::TeamsFormat TeamsWebhookFormat;

}  // namespace tallybridge
