#include "settings/settings.h"

#include <array>

#include "settings/addresses.h"
#include "settings/environment.h"
#include "settings/rules.h"
#include "settings/salesforceSignIn.h"

namespace tallybridge {

namespace {

constexpr std::array kSettings = {
    Setting{.name = "LOG_LEVEL",
            .defaultValue = "debug",
            .meaning = "disable, fatal, error, warn, info or debug",
            .rule = logLevelProblem},
    Setting{.name = "RUN_TIME_LIMIT",
            .defaultValue = "2h",
            .meaning = "longest a run may take, such as 90m or 1h30m; then it ends",
            .rule = runTimeLimitProblem},
    Setting{.name = "VEEAMVAC_API_URL",
            .defaultValue = kDefaultConsoleAddress,
            .meaning = "console address: https://host[:port], no path",
            .rule = consoleAddressProblem,
            .sentTo = true},
    Setting{.name = "VEEAMVAC_API_USER",
            .need = Need::WithoutApiKey,
            .meaning = "console user name (without VEEAMVAC_API_KEY)"},
    Setting{.name = "VEEAMVAC_API_PASSWORD",
            .need = Need::WithoutApiKey,
            .meaning = "console password (without VEEAMVAC_API_KEY)"},
    Setting{.name = "VEEAMVAC_API_KEY",
            .meaning = "console API key instead of user and password (a read-only key)",
            .rule = apiKeyProblem},
    Setting{.name = "VEEAMVAC_API_VERSION",
            .meaning = "REST API version asked of the console (3.6 or later: storage per tenant)"},
    Setting{.name = "SALESFORCE_LOGIN_URL",
            .defaultValue = kDefaultSalesforceLoginAddress,
            .need = Need::ForClientCredentials,
            .meaning = "Salesforce login address: https://host, no path",
            .rule = loginAddressProblem,
            .sentTo = true},
    Setting{.name = "SALESFORCE_CLIENT_ID", .need = Need::Always, .meaning = "client identifier sent with the sign-in"},
    Setting{.name = "SALESFORCE_USER",
            .need = Need::ForUserSignIn,
            .meaning = "Salesforce user name (password or JWT bearer sign-in)"},
    Setting{.name = "SALESFORCE_PWD", .need = Need::ForPasswordSignIn, .meaning = "Salesforce password (password sign-in)"},
    Setting{.name = "SALESFORCE_SECURITY_TOKEN",
            .need = Need::ForPasswordSignIn,
            .meaning = "security token appended to the password"},
    Setting{.name = "SALESFORCE_CLIENT_SECRET", .meaning = "OAuth client-credentials sign-in instead of the password"},
    Setting{.name = "SALESFORCE_JWT_KEY_FILE",
            .meaning = "PEM RSA key file (mode 0600): JWT bearer sign-in instead of the password",
            .rule = jwtKeyFileProblem},
    Setting{.name = "SALESFORCE_WRITE_MODE",
            .defaultValue = "single",
            .meaning = "single (one request a record) or collections",
            .rule = writeModeProblem},
    Setting{.name = "SALESFORCE_SKIP_UNCHANGED",
            .defaultValue = "false",
            .meaning = "true: records already up to date are not written",
            .rule = switchProblem},
    Setting{.name = "SALESFORCE_REPORT_ORPHANS",
            .defaultValue = "false",
            .meaning = "true: report records of customers gone from the console",
            .rule = switchProblem},
    Setting{.name = "TEAMS_URL",
            .need = Need::Always,
            .meaning = "Teams webhook address for the run summary (https)",
            .rule = webhookAddressProblem,
            .sentTo = true},
    Setting{.name = "TEAMS_FORMAT",
            .meaning = "connector or adaptivecard (unset: adaptivecard for a Workflows host)",
            .rule = teamsFormatProblem},
    Setting{.name = "TEAMS_NOTIFY_FAILURE",
            .defaultValue = "false",
            .meaning = "true: a fatal end also posts a notice to TEAMS_URL",
            .rule = switchProblem},
    Setting{.name = "METRICS_FILE",
            .meaning = "file replaced with the run's metrics at its end",
            .rule = metricsFileProblem},
    Setting{.name = "TALLYBRIDGE_INSTANCE", .meaning = "instance label of every metric (one of several consoles)"},
};

// Why the setting must be set as the other settings stand (the end of "required…
// but not set"), nullopt when it need not be.
std::optional<std::string> requiredBecause(Need need) {
  const SalesforceSignIn signIn = chosenSalesforceSignIn(optionalEnv);
  constexpr const char* kForPasswordSignIn = " for the password sign-in (without SALESFORCE_CLIENT_SECRET)";
  switch (need) {
    case Need::Optional:
      return std::nullopt;
    case Need::Always:
      return "";
    case Need::WithoutApiKey:
      if (optionalEnv("VEEAMVAC_API_KEY").empty()) return "";
      return std::nullopt;
    case Need::ForUserSignIn:
      if (signIn == SalesforceSignIn::Password) return kForPasswordSignIn;
      if (signIn == SalesforceSignIn::JwtBearer) return " for the JWT bearer sign-in (the user the session is of)";
      return std::nullopt;
    case Need::ForPasswordSignIn:
      if (signIn == SalesforceSignIn::Password) return kForPasswordSignIn;
      return std::nullopt;
    case Need::ForClientCredentials:
      if (signIn == SalesforceSignIn::ClientCredentials) return " with SALESFORCE_CLIENT_SECRET (the My Domain address)";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::span<const Setting> settings() { return kSettings; }

std::string settingValue(std::string_view name) {
  for (const Setting& setting : kSettings) {
    if (setting.name == name) return checkEnv(std::string(name), std::string(setting.defaultValue));
  }
  return checkEnv(std::string(name), "");
}

std::optional<SettingProblem> unsendableAddressSetting() {
  for (const Setting& setting : kSettings) {
    if (!setting.sentTo) continue;
    const std::string name(setting.name);
    const std::string value = optionalEnv(name);
    if (value.empty()) continue;
    if (auto problem = setting.rule(value)) return SettingProblem{name, *problem};
  }
  return std::nullopt;
}

std::vector<SettingProblem> settingProblems() {
  std::vector<SettingProblem> problems;
  for (const Setting& setting : kSettings) {
    const std::string name(setting.name);
    const std::string value = optionalEnv(name);
    if (value.empty()) {
      if (auto why = requiredBecause(setting.need)) problems.push_back({name, "required" + *why + " but not set; set it"});
    } else if (setting.rule != nullptr) {
      if (auto problem = setting.rule(value)) problems.push_back({name, *problem});
    }
  }
  return problems;
}

}  // namespace tallybridge
