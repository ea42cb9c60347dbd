#include "notifs/teamsFormat.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace notifs {

std::optional<TeamsFormat> teamsFormatFromName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "connector") return TeamsFormat::Connector;
  if (lower == "adaptivecard") return TeamsFormat::AdaptiveCard;
  return std::nullopt;
}

}  // namespace notifs
