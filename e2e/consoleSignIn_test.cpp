// Signing in to the console with an API key instead of a user and password, and
// the preflight's word on an account that cannot sign in with a password: the
// real binary against the simulator.
#include "fixture.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

const std::string kApiKey = "vspc-api-key-4f1c9d2e7b";


class ConsoleApiKey : public EndToEnd {
 protected:
  sim::SimulatorOptions simulatorOptions() override {
    auto options = EndToEnd::simulatorOptions();
    options.console.apiKey = kApiKey;
    return options;
  }
  // The simulator's environment with the key in place of the user and password.
  std::map<std::string, std::string> keyEnvironment(const std::string& key = kApiKey) const {
    auto environment = this->environment();
    environment.erase("VEEAMVAC_API_USER");
    environment.erase("VEEAMVAC_API_PASSWORD");
    environment["VEEAMVAC_API_KEY"] = key;
    return environment;
  }
  void expectNoSecret(const ProcessResult& result, const std::map<std::string, std::string>& environment) {
    for (const auto& secret : secretsOf(environment, simulator())) {
      EXPECT_THAT(result.out + result.err, Not(HasSubstr(secret)));
    }
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(kApiKey)));
  }
};

// No token exchange: every console request carries the key, and the run writes
// what a password run writes.
TEST_F(ConsoleApiKey, ARunSendsNoTokenRequestAndTheKeyWithEveryRequest) {
  const auto environment = keyEnvironment();
  const auto result = run(environment);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  const auto requests = simulator().consoleListener().requests();
  EXPECT_THAT(simulator().consoleListener().requestsTo("POST", "/api/v3/token"), IsEmpty());
  ASSERT_THAT(requests, Not(IsEmpty()));
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kApiKey) << request.method << " " << request.target;
    EXPECT_EQ(request.status, 200) << request.target;
  }
  EXPECT_GT(recordWrites(simulator().salesforceListener()).size(), 0u);
  EXPECT_THAT(simulator().teams().posts(), SizeIs(1));
  expectNoSecret(result, environment);
}

// A key the console refuses ends the run at its first read, before any write,
// with a line of its own naming the setting.
TEST_F(ConsoleApiKey, ARefusedKeyEndsTheRunNamingTheSetting) {
  const auto environment = keyEnvironment("vspc-key-revoked-8a7b6c");
  const auto result = run(environment);
  EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
  const auto fatal = linesMatching(result.out, "^\\[FTAL\\] ");
  ASSERT_THAT(fatal, SizeIs(1)) << result.out;
  EXPECT_THAT(fatal[0], HasSubstr("Erreur pendant l'authentification VeeamVAC : 401 Unauthorized : la clé d'API de "
                                  "VEEAMVAC_API_KEY est refusée"));
  EXPECT_THAT(simulator().consoleListener().requestsTo("POST", "/api/v3/token"), IsEmpty());
  EXPECT_EQ(recordWrites(simulator().salesforceListener()).size(), 0u);
  EXPECT_THAT(result.out, Not(HasSubstr("vspc-key-revoked-8a7b6c")));
  expectNoSecret(result, environment);
}

TEST_F(ConsoleApiKey, TheCheckSignsInWithTheKeyAlone) {
  const auto environment = keyEnvironment();
  const auto result = runWith(environment, {"--check"});
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  const auto checks = linesMatching(result.out, "^(ok|FAIL) ");
  EXPECT_THAT(checks, Each(StartsWith("ok    "))) << result.out;
  EXPECT_THAT(checks, Contains("ok    console sign-in with the API key"));
  EXPECT_THAT(checks, Contains("ok    console read of protectedWorkloads/vb365ProtectedObjects"));
  EXPECT_THAT(simulator().consoleListener().requestsTo("POST", "/api/v3/token"), IsEmpty());
  expectNoSecret(result, environment);

  const auto refused = runWith(keyEnvironment("vspc-key-revoked-8a7b6c"), {"--check"});
  EXPECT_EQ(refused.exitStatus, 1) << refused.out;
  EXPECT_THAT(linesMatching(refused.out, "^FAIL "),
              testing::ElementsAre("FAIL  console sign-in: 401 Unauthorized: the console refuses the API key "
                                   "(VEEAMVAC_API_KEY)"));
  EXPECT_THAT(refused.out, Not(HasSubstr("vspc-key-revoked-8a7b6c")));
}

// A key that holds a line break or a space was copied with more than the key.
TEST_F(ConsoleApiKey, AKeyWithASpaceIsBadlySet) {
  const auto environment = keyEnvironment(kApiKey + " \n");
  const auto result = run(environment);
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] .*La variable d'environnement 'VEEAMVAC_API_KEY' n'est pas "
                                        "correctement définie\\.$"),
              SizeIs(1))
      << result.out;
  EXPECT_THAT(simulator().consoleListener().requests(), IsEmpty());

  const auto check = runWith(environment, {"--check"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_THAT(linesMatching(check.out, "^FAIL  VEEAMVAC_API_KEY: holds a space"), SizeIs(1)) << check.out;
  EXPECT_THAT(result.out + check.out, Not(HasSubstr(kApiKey)));
}

class MultiFactorAccount : public EndToEnd {
 protected:
  sim::SimulatorOptions simulatorOptions() override {
    auto options = EndToEnd::simulatorOptions();
    options.console.mfaRequired = true;
    return options;
  }
};

// The console answers the password with an mfa_token and no access token: the
// preflight says why and what to use instead.
TEST_F(MultiFactorAccount, TheCheckFailsTheSignInAndSuggestsAnApiKey) {
  const auto result = runWith({"--check"});
  EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
  EXPECT_THAT(linesMatching(result.out, "^FAIL "),
              testing::ElementsAre("FAIL  console sign-in: the console answered with an mfa_token and no "
                                   "access_token: this account requires multi-factor sign-in, which a run cannot do; "
                                   "sign in with a console API key instead (VEEAMVAC_API_KEY, a read-only key is "
                                   "enough)"));
  // No console read is tried without a token.
  for (const auto& request : simulator().consoleListener().requests()) {
    if (request.path != "/api/v3/token") {
      EXPECT_THAT(request.path, Not(StartsWith(kConsole))) << request.target;
    }
  }
  EXPECT_THAT(result.out, Not(HasSubstr("1f0b6f2c-5c7e-4a8e-9a44-0d2b8c9e7f31")));
}

}  // namespace
}  // namespace e2e
