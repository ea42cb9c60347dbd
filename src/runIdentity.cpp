#include "runIdentity.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "init.h"
#include "platform/asciiCase.h"

namespace tallybridge {

namespace {

std::string comparableAddress(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return platform::asciiLowerCase(std::move(address));
}

bool writableFolder(const std::string& path) {
  return !path.empty() && path.front() == '/' && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

RunIdentity runIdentityFrom(const std::function<std::string(const std::string&)>& setting) {
  const auto orDefault = [&](const char* name, const char* builtIn) {
    std::string value = setting(name);
    return value.empty() ? std::string(builtIn) : value;
  };
  RunIdentity identity;
  identity.consoleAddress = orDefault("VEEAMVAC_API_URL", kDefaultConsoleAddress);
  if (!setting("SALESFORCE_CLIENT_SECRET").empty()) {
    identity.loginAddress = setting("SALESFORCE_LOGIN_URL");
    identity.signIn = "client " + setting("SALESFORCE_CLIENT_ID");
  } else {
    identity.loginAddress = orDefault("SALESFORCE_LOGIN_URL", kDefaultSalesforceLoginAddress);
    identity.signIn = "user " + platform::asciiLowerCase(setting("SALESFORCE_USER"));
  }
  return identity;
}

std::string runLockFileName(const RunIdentity& identity) {
  // Each part on a line of its own: no two identities make the same text.
  const std::string text = comparableAddress(identity.consoleAddress) + "\n" +
                           comparableAddress(identity.loginAddress) + "\n" + identity.signIn;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < 16 && i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return "tallybridge-" + hex + ".lock";
}

std::optional<std::string> runLockFolder(const std::string& serviceRuntimeDirectory,
                                         const std::string& userRuntimeDirectory, const std::string& hostLockFolder) {
  // systemd lists several runtime folders separated by colons; the unit's own comes first.
  const std::string service = serviceRuntimeDirectory.substr(0, serviceRuntimeDirectory.find(':'));
  for (const std::string& folder : {hostLockFolder, service, userRuntimeDirectory}) {
    if (writableFolder(folder)) return folder;
  }
  return std::nullopt;
}

}  // namespace tallybridge
