#include "notifs/teamsFormat.h"

#include <string>

#include "platform/asciiCase.h"

namespace notifs {

std::optional<TeamsFormat> teamsFormatFromName(std::string_view name) {
  const std::string lower = platform::asciiLowerCase(name);
  if (lower == "connector") return TeamsFormat::Connector;
  if (lower == "adaptivecard") return TeamsFormat::AdaptiveCard;
  return std::nullopt;
}

}  // namespace notifs
