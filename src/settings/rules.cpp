#include "settings/rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "crmlink/recordWriter.h"
#include "notifs/teams.h"
#include "notifs/teamsFormat.h"
#include "notifs/webhookHost.h"
#include "platform/asciiCase.h"
#include "platform/duration.h"
#include "platform/files/replaceFile.h"
#include "platform/http/url.h"
#include "platform/switchValue.h"
#include "settings/environment.h"
#include "settings/salesforceSignIn.h"

namespace tallybridge {

std::optional<std::string> httpsAddressProblem(std::string_view address, std::string_view form) {
  switch (platform::url::checkHttps(address)) {
    case platform::url::HttpsCheck::Https:
      return std::nullopt;
    case platform::url::HttpsCheck::NotAnAddress:
      return fmt::format("not an address; {}", form);
    case platform::url::HttpsCheck::NotHttps:
      break;
  }
  return "must start with https://";
}

std::optional<std::string> originAddressProblem(std::string_view address, bool trailingSlash) {
  if (auto problem = httpsAddressProblem(address, kOriginForm)) return problem;
  const auto parts = platform::url::partsOf(address);
  if (!parts) return fmt::format("not an address; {}", kOriginForm);
  // Read from the text itself: libcurl reports "/" for an address without a path.
  const std::size_t pathStart = address.find('/', address.find("://") + 3);
  const std::string_view path = pathStart == std::string_view::npos ? "" : address.substr(pathStart);
  if (!parts->query.empty() || !parts->fragment.empty() || !(path.empty() || (trailingSlash && path == "/"))) {
    return "must be scheme, host and port only: remove the path after the host";
  }
  return std::nullopt;
}

std::optional<std::string> consoleAddressProblem(std::string_view address) {
  return originAddressProblem(address, false);
}

std::optional<std::string> loginAddressProblem(std::string_view address) { return originAddressProblem(address, true); }

std::optional<std::string> webhookAddressProblem(std::string_view address) {
  return httpsAddressProblem(address, kWebhookForm);
}

std::optional<std::string> apiKeyProblem(std::string_view key) {
  const bool printable =
      std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (printable) return std::nullopt;
  return "holds a space, a line break or a character that is not ASCII; copy the key alone, as the console shows it";
}

std::optional<std::string> logLevelProblem(std::string_view value) {
  static constexpr std::array kNames = {"disable", "disabled", "fatal", "error", "warn", "warning", "info", "debug"};
  if (std::find(kNames.begin(), kNames.end(), platform::asciiLowerCase(value)) != kNames.end()) return std::nullopt;
  return "unknown level, which would silence every line, fatal ones included; use one of disable, fatal, error, "
         "warn, info, debug";
}

std::optional<std::string> writeModeProblem(std::string_view value) {
  if (crmlink::writeModeFromName(value)) return std::nullopt;
  return "unknown mode; use single (one request per record) or collections (up to 200 records a call)";
}

// A Workflows webhook answers 202 to the connector message, then its flow drops it.
std::optional<std::string> teamsFormatProblem(std::string_view value) {
  const auto format = notifs::teamsFormatFromName(value);
  if (!format) return "unknown format; use connector (incoming webhook) or adaptivecard (workflow webhook)";
  const std::string webhook = optionalEnv("TEAMS_URL");
  if (*format == notifs::TeamsFormat::Connector && notifs::webhookHostOf(webhook) == notifs::WebhookHost::Workflows) {
    return fmt::format("connector is set, but TEAMS_URL ({}) is a Workflows webhook, which takes Adaptive Cards only "
                       "and would drop every summary; set adaptivecard or leave TEAMS_FORMAT unset",
                       notifs::shownAddress(webhook));
  }
  return std::nullopt;
}

std::optional<std::string> jwtKeyFileProblem(std::string_view path) {
  if (!optionalEnv("SALESFORCE_CLIENT_SECRET").empty()) return kTwoOAuthSignIns;
  if (const auto key = readJwtKey(std::string(path)); !key) return key.error().text();
  return std::nullopt;
}

std::optional<std::string> switchProblem(std::string_view value) {
  if (platform::switchValue(value)) return std::nullopt;
  return "use true or false";
}

std::optional<std::string> metricsFileProblem(std::string_view path) {
  return platform::replaceFileProblem(std::string(path));
}

std::optional<std::chrono::nanoseconds> runTimeLimitOf(std::string_view value) {
  const auto limit = platform::parseDuration(value);
  if (!limit || limit->count() <= 0 || *limit > kLongestRunTimeLimit) return std::nullopt;
  return limit;
}

std::optional<std::string> runTimeLimitProblem(std::string_view value) {
  if (runTimeLimitOf(value)) return std::nullopt;
  return fmt::format("not a duration above 0 and up to {}h; write a number and its unit, such as 2h, 90m or 1h30m",
                     kLongestRunTimeLimit.count());
}

}  // namespace tallybridge
