#include "settings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "crmlink/keyFiles_test.h"

namespace tallybridge {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Sets exactly the settings given for one test and puts the environment back after.
class Settings : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {
      "LOG_LEVEL",         "VEEAMVAC_API_URL", "VEEAMVAC_API_USER",        "VEEAMVAC_API_PASSWORD",
      "SALESFORCE_LOGIN_URL", "SALESFORCE_CLIENT_ID", "SALESFORCE_USER",    "SALESFORCE_PWD",
      "SALESFORCE_SECURITY_TOKEN", "SALESFORCE_CLIENT_SECRET", "TEAMS_URL", "TEAMS_FORMAT",
      "TEAMS_NOTIFY_FAILURE", "METRICS_FILE", "SALESFORCE_WRITE_MODE", "SALESFORCE_SKIP_UNCHANGED",
      "VEEAMVAC_API_KEY", "SALESFORCE_REPORT_ORPHANS", "TALLYBRIDGE_INSTANCE", "SALESFORCE_JWT_KEY_FILE", "RUN_TIME_LIMIT"};

  void SetUp() override {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void set(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  void setAllRequired() {
    set({{"VEEAMVAC_API_USER", "u"}, {"VEEAMVAC_API_PASSWORD", "p"}, {"SALESFORCE_CLIENT_ID", "c"},
         {"SALESFORCE_USER", "u"}, {"SALESFORCE_PWD", "p"}, {"SALESFORCE_SECURITY_TOKEN", "t"},
         {"TEAMS_URL", "https://teams.example/hook"}});
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(Settings, AllRequiredAndNoOtherIsRight) {
  setAllRequired();
  EXPECT_THAT(settingProblems(), IsEmpty());
}

TEST_F(Settings, EveryProblemIsListedTogetherNamingItsVariable) {
  set({{"LOG_LEVEL", "verbose"}, {"RUN_TIME_LIMIT", "2 hours"}, {"VEEAMVAC_API_URL", "vspc:1280"},
       {"VEEAMVAC_API_PASSWORD", "p"},
       {"SALESFORCE_CLIENT_ID", "c"}, {"SALESFORCE_USER", "u"}, {"SALESFORCE_PWD", "p"},
       {"SALESFORCE_SECURITY_TOKEN", "t"}, {"SALESFORCE_WRITE_MODE", "bulk"}, {"SALESFORCE_SKIP_UNCHANGED", "1"},
       {"SALESFORCE_REPORT_ORPHANS", "yes"}, {"TALLYBRIDGE_INSTANCE", "any \" text"},
       {"TEAMS_URL", "http://teams.example/hook"}, {"TEAMS_FORMAT", "card"},
       {"TEAMS_NOTIFY_FAILURE", "yes"}, {"METRICS_FILE", "/no-such-folder/metrics.prom"}});
  EXPECT_THAT(settingProblems(), ElementsAre(Field(&SettingProblem::name, "LOG_LEVEL"),
                                             Field(&SettingProblem::name, "RUN_TIME_LIMIT"),
                                             Field(&SettingProblem::name, "VEEAMVAC_API_URL"),
                                             Field(&SettingProblem::name, "VEEAMVAC_API_USER"),
                                             Field(&SettingProblem::name, "SALESFORCE_WRITE_MODE"),
                                             Field(&SettingProblem::name, "SALESFORCE_SKIP_UNCHANGED"),
                                             Field(&SettingProblem::name, "SALESFORCE_REPORT_ORPHANS"),
                                             Field(&SettingProblem::name, "TEAMS_URL"),
                                             Field(&SettingProblem::name, "TEAMS_FORMAT"),
                                             Field(&SettingProblem::name, "TEAMS_NOTIFY_FAILURE"),
                                             Field(&SettingProblem::name, "METRICS_FILE")));
}

// The run takes either setting in any case; the check must not refuse what the run takes.
TEST_F(Settings, WriteModeAndSkipUnchangedAreTakenInAnyCase) {
  setAllRequired();
  set({{"SALESFORCE_WRITE_MODE", "Collections"}, {"SALESFORCE_SKIP_UNCHANGED", "TRUE"},
       {"SALESFORCE_REPORT_ORPHANS", "False"}});
  EXPECT_THAT(settingProblems(), IsEmpty());
}

TEST_F(Settings, ClientCredentialsNeedTheLoginAddressInsteadOfTheUserPasswordAndToken) {
  set({{"VEEAMVAC_API_USER", "u"}, {"VEEAMVAC_API_PASSWORD", "p"}, {"SALESFORCE_CLIENT_ID", "c"},
       {"SALESFORCE_CLIENT_SECRET", "s"}, {"TEAMS_URL", "https://teams.example/hook"}});
  EXPECT_THAT(settingProblems(), ElementsAre(Field(&SettingProblem::name, "SALESFORCE_LOGIN_URL")));
}

// The JWT bearer flow signs the user in with the key alone, at the default login
// address too; the key must be one a run can use, and the secret must not be set.
TEST_F(Settings, TheJwtBearerFlowNeedsTheUserAndAKeyInsteadOfThePasswordAndToken) {
  const auto& keys = crmlink::testKeys();
  const std::map<std::string, std::string> jwtBearer = {
      {"VEEAMVAC_API_USER", "u"},       {"VEEAMVAC_API_PASSWORD", "p"},
      {"SALESFORCE_CLIENT_ID", "c"},    {"SALESFORCE_USER", "u"},
      {"SALESFORCE_JWT_KEY_FILE", keys.rsaKey}, {"TEAMS_URL", "https://teams.example/hook"}};
  set(jwtBearer);
  EXPECT_THAT(settingProblems(), IsEmpty());

  struct Case {
    const char* name;
    std::map<std::string, std::string> changed;
    std::string problem;  // of SALESFORCE_JWT_KEY_FILE, a part of it
  };
  const Case cases[] = {
      {"with the secret", {{"SALESFORCE_CLIENT_SECRET", "s"}}, "set together with SALESFORCE_CLIENT_SECRET"},
      {"under a passphrase", {{"SALESFORCE_JWT_KEY_FILE", keys.encryptedKey}}, "without a passphrase"},
      {"readable by others", {{"SALESFORCE_JWT_KEY_FILE", keys.rsaCertificate}}, "(mode 0644)"},
      {"not RSA", {{"SALESFORCE_JWT_KEY_FILE", keys.ecKey}}, "not RSA"},
  };
  for (const auto& c : cases) {
    set(jwtBearer);
    unsetenv("SALESFORCE_CLIENT_SECRET");
    set(c.changed);
    const auto problems = settingProblems();
    ASSERT_THAT(problems, ElementsAre(Field(&SettingProblem::name, "SALESFORCE_JWT_KEY_FILE"))) << c.name;
    EXPECT_THAT(problems[0].fix, HasSubstr(c.problem)) << c.name;
  }
  unsetenv("SALESFORCE_CLIENT_SECRET");
  set(jwtBearer);
  unsetenv("SALESFORCE_USER");
  EXPECT_THAT(settingProblems(), ElementsAre(Field(&SettingProblem::name, "SALESFORCE_USER")));
}

// A console API key replaces the console user and password; one copied with a
// space or a line break is named without its value.
TEST_F(Settings, AConsoleApiKeyReplacesTheUserAndPassword) {
  setAllRequired();
  unsetenv("VEEAMVAC_API_USER");
  unsetenv("VEEAMVAC_API_PASSWORD");
  set({{"VEEAMVAC_API_KEY", "k-123.ABC_def"}});
  EXPECT_THAT(settingProblems(), IsEmpty());
  for (const char* key : {"secret key", "secret\n", "secret\xC3\xA9"}) {
    set({{"VEEAMVAC_API_KEY", key}});
    const auto problems = settingProblems();
    ASSERT_THAT(problems, ElementsAre(Field(&SettingProblem::name, "VEEAMVAC_API_KEY"))) << key;
    EXPECT_THAT(problems[0].fix, ::testing::Not(HasSubstr("secret")));
  }
}

// A Workflows webhook drops the connector message: forcing it there is the one
// choice of form the check refuses, and it names the host, never the secret path.
TEST_F(Settings, TheConnectorMessageForcedOnAWorkflowsHostIsAProblem) {
  struct Case {
    const char* webhook;
    const char* format;
    bool problem;
  };
  const char* workflows = "https://prod-27.westeurope.logic.azure.com/workflows/secret-id/triggers/manual/paths/"
                          "invoke?api-version=2016-06-01&sig=secret-sig";
  for (const auto& c : {Case{workflows, "connector", true}, Case{workflows, "CONNECTOR", true},
                        Case{workflows, "adaptivecard", false}, Case{workflows, nullptr, false},
                        Case{"https://contoso.webhook.office.com/webhookb2/secret", "connector", false},
                        Case{"https://teams.example/hook", "connector", false}}) {
    setAllRequired();
    set({{"TEAMS_URL", c.webhook}});
    unsetenv("TEAMS_FORMAT");
    if (c.format != nullptr) set({{"TEAMS_FORMAT", c.format}});
    const auto problems = settingProblems();
    if (!c.problem) {
      EXPECT_THAT(problems, IsEmpty()) << c.webhook << " " << (c.format ? c.format : "unset");
      continue;
    }
    ASSERT_THAT(problems, ElementsAre(Field(&SettingProblem::name, "TEAMS_FORMAT"))) << c.format;
    EXPECT_EQ(problems[0].fix,
              "connector is set, but TEAMS_URL (https://prod-27.westeurope.logic.azure.com) is a Workflows webhook, "
              "which takes Adaptive Cards only and would drop every summary; set adaptivecard or leave TEAMS_FORMAT "
              "unset");
  }
}

// Start-up refuses an address a run sends to with the very problem --check lists
// for it; an address of any other kind, or none, is left to the check.
TEST_F(Settings, StartUpRefusesTheAddressesTheCheckRefusesInItsWords) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changed;
    std::optional<std::string> refused;  // the variable start-up names
  };
  const Case cases[] = {
      {"origins",
       {{"VEEAMVAC_API_URL", "https://vspc.example:1280"}, {"SALESFORCE_LOGIN_URL", "https://x.my.salesforce.com/"}},
       std::nullopt},
      {"console slash", {{"VEEAMVAC_API_URL", "https://vspc.example:1280/"}}, "VEEAMVAC_API_URL"},
      {"console path", {{"VEEAMVAC_API_URL", "https://vspc.example/api/v3"}}, "VEEAMVAC_API_URL"},
      {"login path", {{"SALESFORCE_LOGIN_URL", "https://login.salesforce.com/services"}}, "SALESFORCE_LOGIN_URL"},
      {"webhook in clear", {{"TEAMS_URL", "http://teams.example/hook"}}, "TEAMS_URL"},
      {"not an address setting", {{"LOG_LEVEL", "verbose"}}, std::nullopt},
  };
  setAllRequired();
  for (const Case& c : cases) {
    set(c.changed);
    const auto problem = unsendableAddressSetting();
    if (c.refused) {
      ASSERT_TRUE(problem) << c.name;
      EXPECT_EQ(problem->name, *c.refused) << c.name;
      EXPECT_THAT(settingProblems(), ::testing::Contains(*problem)) << c.name;
    } else {
      EXPECT_EQ(problem, std::nullopt) << c.name;
    }
    for (const auto& [name, value] : c.changed) unsetenv(name.c_str());
    setAllRequired();
  }
}

TEST_F(Settings, NoProblemTextHoldsTheValue) {
  setAllRequired();
  set({{"TEAMS_URL", "ftp://secret-hook-path"}, {"LOG_LEVEL", "secret-level"}});
  for (const auto& problem : settingProblems()) EXPECT_THAT(problem.fix, ::testing::Not(HasSubstr("secret")));
}

// What a run uses is what --help shows as the default, until the setting is set.
TEST_F(Settings, ARunTakesTheTablesDefaultUntilTheSettingIsSet) {
  for (const Setting& setting : settings()) {
    if (setting.defaultValue.empty()) continue;
    EXPECT_EQ(settingValue(setting.name), setting.defaultValue) << setting.name;
  }
  set({{"RUN_TIME_LIMIT", "90m"}});
  EXPECT_EQ(settingValue("RUN_TIME_LIMIT"), "90m");
}

}  // namespace
}  // namespace tallybridge
