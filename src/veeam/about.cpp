#include "veeam/about.h"

#include <algorithm>
#include <string_view>

#include "platform/asciiCase.h"
#include "platform/http/http.h"
#include "platform/log/quote.h"
#include "veeam/getRequest.h"

namespace veeam {

const decode::Table<AboutInformation>& AboutInformation::fields() {
  static const auto table =
      decode::table<AboutInformation>(decode::field("installationId", &AboutInformation::InstallationId),
                                      decode::field("serverVersion", &AboutInformation::ServerVersion));
  return table;
}

const decode::Table<About>& About::fields() {
  static const auto table = decode::table<About>(decode::field("data", &About::Data));
  return table;
}

namespace {

constexpr std::size_t kLongestVersion = 40;
constexpr std::size_t kLongestInstallationId = 64;

bool isAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool isVersionCharacter(char c) { return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '+' || c == '_'; }

bool isIdCharacter(char c) { return isAsciiLetterOrDigit(c) || c == '-'; }

platform::Result<std::string> serverVersionOf(const std::string& version) {
  if (version.empty()) return platform::Error::fromText("the answer names no serverVersion");
  if (version.size() > kLongestVersion || !std::all_of(version.begin(), version.end(), isVersionCharacter)) {
    return platform::quote(std::string_view(version).substr(0, kLongestVersion));
  }
  return version;
}

platform::Result<std::string> installationIdOf(const std::string& id) {
  if (id.empty()) return platform::Error::fromText("the answer names no installationId");
  if (id.size() > kLongestInstallationId || !std::all_of(id.begin(), id.end(), isIdCharacter)) {
    return platform::Error::fromText("the answer's installationId is no id");
  }
  // A UUID in either case is the same installation.
  return platform::asciiLowerCase(id);
}

ConsoleAbout neither(const platform::Error& why) { return {why, why}; }

}  // namespace

decode::Decoded<About> unmarshalAbout(const std::string& body) { return decode::fromBody<About>(body); }

ConsoleAbout consoleAboutOf(const std::string& body) {
  const auto about = unmarshalAbout(body);
  if (about.error) return neither(platform::Error::fromText(about.error.firstLine()));
  return {serverVersionOf(about.value.Data.ServerVersion), installationIdOf(about.value.Data.InstallationId)};
}

ConsoleAbout readAbout(const std::string& bearer, std::chrono::milliseconds limit) {
  const platform::http::Response response = getOnce(bearer, kAboutPath, limit);
  if (const std::string failure = response.failureText(); !failure.empty()) {
    return neither(platform::Error::fromText(failure));
  }
  return consoleAboutOf(response.body);
}

}  // namespace veeam
