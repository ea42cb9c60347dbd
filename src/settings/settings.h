// Every setting the program reads, in one table: its name, default, when it must
// be set, its meaning and the rule of its value. --help lists the table; --check
// holds every setting to it at once, and start-up holds the addresses a run sends
// to it before any request.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallybridge {

// When a setting must be set: always, or in some ways of signing in only.
enum class Need {
  Optional,
  Always,
  WithoutApiKey,         // the console user and password, unless VEEAMVAC_API_KEY replaces them
  ForUserSignIn,         // the password sign-in and the JWT bearer one, which both sign a user in
  ForPasswordSignIn,     // without SALESFORCE_JWT_KEY_FILE and SALESFORCE_CLIENT_SECRET
  ForClientCredentials,  // with SALESFORCE_CLIENT_SECRET, without SALESFORCE_JWT_KEY_FILE
};

// What is wrong with a value that is set (settings/rules.h), nullopt when it is right.
using ValueRule = std::optional<std::string> (*)(std::string_view value);

struct Setting {
  std::string_view name;
  std::string_view defaultValue{};  // empty: no default
  Need need = Need::Optional;
  std::string_view meaning{};
  ValueRule rule = nullptr;  // none: any value is right
  // An address a run sends to: start-up holds it to its rule before any request,
  // as --check does.
  bool sentTo = false;
};

std::span<const Setting> settings();

// The value a run uses: the environment's, else the table's default; a setting
// with neither ends the process with the fatal line naming it, as checkEnv does.
std::string settingValue(std::string_view name);

struct SettingProblem {
  std::string name;  // the variable
  std::string fix;   // what is wrong and what to do, without the value when it is secret
  bool operator==(const SettingProblem&) const = default;
};

// The first address setting a run sends to (VEEAMVAC_API_URL, SALESFORCE_LOGIN_URL,
// TEAMS_URL) that is set and that its rule refuses, with the problem --check
// gives: not an https URL with a host, or a path where only an origin will do;
// nullopt when none.
std::optional<SettingProblem> unsendableAddressSetting();

// Every problem of the current environment's settings, in the order of the
// table: a setting its sign-in needs that is unset, or a value its rule refuses.
// Empty when all are right.
std::vector<SettingProblem> settingProblems();

}  // namespace tallybridge
