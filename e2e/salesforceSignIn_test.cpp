// The Salesforce sign-ins that today's organisations accept, run end to end: the
// JWT bearer flow verified by the simulated organisation, its key file refused
// at start-up when a run cannot use it; and the password sign-in, which warns of
// its retirement and says what to change when an organisation refuses it.
#include <sys/stat.h>

#include <filesystem>

#include "fixture.h"
#include "jwtVerifier.h"
#include "scratchFolder.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

const std::string kTokenPath = "/services/oauth2/token";
const std::string kSoapLogin = "/services/Soap/u/51.0";

void expectNoWriteNoPost(sim::Simulator& simulator) {
  EXPECT_THAT(recordWrites(simulator.salesforceListener()), IsEmpty());
  EXPECT_THAT(simulator.teams().posts(), IsEmpty());
}

// ---------------------------------------------------------------- JWT bearer flow

class JwtBearer : public EndToEnd {
 protected:
  sim::SimulatorOptions simulatorOptions() override {
    auto options = EndToEnd::simulatorOptions();
    options.salesforceJwtBearer = true;
    return options;
  }

  // A copy of a file of the simulator's folder in the test's, with this mode.
  std::string copyWithMode(const std::string& from, const std::string& name, mode_t mode) {
    const std::string to = (folder_ / name).string();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), mode);
    return to;
  }

  // The assertion of the one token request.
  std::string postedAssertion() {
    const auto token = simulator().salesforceListener().requestsTo("POST", kTokenPath);
    if (token.size() != 1) return "(" + std::to_string(token.size()) + " token requests)";
    const std::string& body = token[0].body;
    return body.substr(body.find("assertion=") + 10, body.find('&') - 10);
  }
};

TEST_F(JwtBearer, AWholeRunSignsInWithTheKeyAloneAndTheOrganisationAcceptsItsAssertion) {
  const auto environment = this->environment();
  for (const char* name : {"SALESFORCE_PWD", "SALESFORCE_SECURITY_TOKEN", "SALESFORCE_CLIENT_SECRET"}) {
    ASSERT_EQ(environment.count(name), 0u) << name;
  }
  ASSERT_EQ(environment.at("SALESFORCE_JWT_KEY_FILE"), simulator().jwtKeyFile());
  const auto result = run(environment);
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;

  const auto& salesforce = simulator().salesforceListener();
  const auto token = salesforce.requestsTo("POST", kTokenPath);
  ASSERT_THAT(token, SizeIs(1));
  EXPECT_EQ(token[0].status, 200);
  EXPECT_THAT(token[0].body, HasSubstr("&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer"));
  EXPECT_THAT(salesforce.requestsTo("POST", kSoapLogin), IsEmpty());
  const std::string assertion = postedAssertion();
  const auto claims = sim::assertionClaims(assertion);
  EXPECT_EQ(claims["iss"], environment.at("SALESFORCE_CLIENT_ID"));
  EXPECT_EQ(claims["sub"], environment.at("SALESFORCE_USER"));
  EXPECT_EQ(claims["aud"], environment.at("SALESFORCE_LOGIN_URL"));
  int restRequests = 0;
  for (const auto& request : salesforce.requests()) {
    if (request.path == kTokenPath) continue;
    ++restRequests;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + simulator().salesforce().sessionId()) << request.target;
  }
  EXPECT_GT(restRequests, 0);
  EXPECT_GT(simulator().salesforce().records().count("Veeam_Software__c"), 0u);
  EXPECT_THAT(simulator().teams().posts(), SizeIs(1));
  // No password sign-in, so no word of its retirement.
  EXPECT_THAT(messagesAt(result.out, "WARN"), IsEmpty()) << result.out;

  // Neither the key, nor the assertion or its signature, nor the token it bought is shown.
  std::vector<std::string> secrets = secretsOf(environment, simulator());
  const std::string key = sim::contentOf(simulator().jwtKeyFile());
  secrets.push_back(key.substr(key.find('\n') + 1, 64));
  secrets.push_back(assertion);
  secrets.push_back(assertion.substr(assertion.rfind('.') + 1));
  for (const auto& secret : secrets) {
    EXPECT_THAT(result.out, Not(HasSubstr(secret)));
    EXPECT_THAT(result.err, Not(HasSubstr(secret)));
  }
}

TEST_F(JwtBearer, AnAssertionTheOrganisationRefusesEndsTheRunWithItsAnswer) {
  struct Case {
    const char* name;
    std::function<void(std::map<std::string, std::string>&)> change;
    std::string description;
  };
  const Case cases[] = {
      {"a key whose certificate the app does not hold",
       [&](auto& environment) {
         const std::string key = (folder_ / "other.key").string();
         sim::writeSelfSignedRsaPair(key, (folder_ / "other.pem").string(), "other app");
         environment["SALESFORCE_JWT_KEY_FILE"] = key;
       },
       "invalid assertion"},
      // The organisation's clock four minutes ahead: the assertion of three minutes has expired on arrival.
      {"an expired assertion", [&](auto&) { simulator().salesforce().setClockAhead(std::chrono::minutes(4)); },
       "expired authorization code"},
      {"a user the app does not know", [](auto& environment) { environment["SALESFORCE_USER"] = "nobody@else.test"; },
       "user hasn't approved this consumer"},
  };
  for (const auto& c : cases) {
    simulator().clearRequests();
    simulator().salesforce().setClockAhead(std::chrono::seconds(0));
    auto environment = this->environment();
    c.change(environment);
    const auto result = run(environment);
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_THAT(messagesAt(result.out, "FTAL"),
                ElementsAre("Failed login to salesforce : [crmlink] Error. http code: 400 Error Message:  " +
                            c.description + " Error Code: invalid_grant"))
        << c.name << "\n" << result.out;
    EXPECT_THAT(result.err, HasSubstr(R"([crmlink] Failed resp.body:  {"error":"invalid_grant")")) << c.name;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(postedAssertion()))) << c.name;
    expectNoWriteNoPost(simulator());
  }
}

TEST_F(JwtBearer, AKeyFileARunCannotUseEndsItAtStartUpNamingTheVariable) {
  const std::string readable = copyWithMode(simulator().jwtKeyFile(), "readable.key", 0644);
  const std::string certificate = copyWithMode(simulator().jwtCertificateFile(), "certificate.pem", 0600);
  const std::string missing = (folder_ / "missing.key").string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> changed;
    std::string problem;
  };
  const Case cases[] = {
      {"readable by others",
       {{"SALESFORCE_JWT_KEY_FILE", readable}},
       readable + " is open to its group or others (mode 0644): a private key must be readable by its owner alone; "
                  "chmod 600 " + readable},
      {"no key in it",
       {{"SALESFORCE_JWT_KEY_FILE", certificate}},
       certificate + " holds no PEM private key that opens without a passphrase; write the key unencrypted "
                     "(openssl pkey -in KEY -out PLAIN_KEY) and keep it readable by the service alone"},
      {"no such file", {{"SALESFORCE_JWT_KEY_FILE", missing}}, "open " + missing + ": no such file or directory"},
      {"the client secret too",
       {{"SALESFORCE_CLIENT_SECRET", kClientSecret}},
       "set together with SALESFORCE_CLIENT_SECRET: a run signs in one way; keep the key file (JWT bearer flow) or "
       "the secret (client credentials), not both"},
  };
  for (const auto& c : cases) {
    simulator().clearRequests();
    auto environment = this->environment();
    for (const auto& [name, value] : c.changed) environment[name] = value;
    const auto result = run(environment);
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_THAT(messagesAt(result.out, "FTAL"),
                ElementsAre("La variable d'environnement 'SALESFORCE_JWT_KEY_FILE' n'est pas correctement définie : " +
                            c.problem))
        << c.name << "\n" << result.out;
    EXPECT_THAT(simulator().salesforceListener().requests(), IsEmpty()) << c.name;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("PRIVATE KEY"))) << c.name;
    expectNoWriteNoPost(simulator());
  }
}

TEST_F(JwtBearer, TheCheckSignsInWithTheKeyOrNamesWhatIsWrongWithIt) {
  const auto good = runWith({"--check"});
  EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
  EXPECT_THAT(linesMatching(good.out, "^ok    Salesforce sign-in$"), SizeIs(1)) << good.out;
  EXPECT_THAT(linesMatching(good.out, "^WARN "), IsEmpty()) << good.out;
  EXPECT_THAT(simulator().salesforceListener().requestsTo("POST", kTokenPath), SizeIs(1));

  simulator().clearRequests();
  auto environment = this->environment();
  const std::string readable = copyWithMode(simulator().jwtKeyFile(), "readable.key", 0640);
  environment["SALESFORCE_JWT_KEY_FILE"] = readable;
  const auto refused = runWith(environment, {"--check"});
  EXPECT_EQ(refused.exitStatus, 1) << refused.out << refused.err;
  EXPECT_THAT(linesMatching(refused.out, "^FAIL "),
              ElementsAre("FAIL  SALESFORCE_JWT_KEY_FILE: " + readable +
                          " is open to its group or others (mode 0640): a private key must be readable by its owner "
                          "alone; chmod 600 " + readable))
      << refused.out;
  EXPECT_THAT(simulator().salesforceListener().requests(), IsEmpty());
}

// ---------------------------------------------------------------- password sign-in

class PasswordSignIn : public EndToEnd {};

TEST_F(PasswordSignIn, ARunAndTheCheckSayOnceThatSalesforceRetiresIt) {
  const std::string& warning = kPasswordSignInWarning;
  const auto result = run();
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_THAT(messagesAt(result.out, "WARN"), ElementsAre(warning)) << result.out;
  EXPECT_THAT(simulator().salesforceListener().requestsTo("POST", kSoapLogin), SizeIs(1));

  const auto check = runWith({"--check"});
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_THAT(linesMatching(check.out, "^WARN "), ElementsAre("WARN  Salesforce sign-in: " + warning)) << check.out;
  EXPECT_THAT(linesMatching(check.out, "^ok    Salesforce sign-in$"), SizeIs(1)) << check.out;
}

struct SoapRefusal {
  std::string name;
  sim::SalesforceOptions::LoginAnswer answer;
  std::string code;
  std::string faultString;
  std::string advice;
};

void PrintTo(const SoapRefusal& refusal, std::ostream* out) { *out << refusal.name; }

const std::string kOtherSignIns =
    "; this organisation does not accept the password sign-in (SOAP login()): sign in with SALESFORCE_JWT_KEY_FILE "
    "(the JWT bearer flow) or SALESFORCE_CLIENT_SECRET (client credentials) instead";

class SoapRefusals : public EndToEnd, public ::testing::WithParamInterface<SoapRefusal> {};

TEST_P(SoapRefusals, EndTheRunAndFailTheCheckSayingWhatToChange) {
  simulator().salesforce().setLoginAnswer(GetParam().answer);
  const std::string refusal = "[crmlink] Error. http code: 500 Error Message:  " + GetParam().faultString +
                              " Error Code: sf:" + GetParam().code + GetParam().advice;

  const auto result = run();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_THAT(messagesAt(result.out, "FTAL"), ElementsAre("Failed login to salesforce : " + refusal)) << result.out;
  EXPECT_THAT(messagesAt(result.out, "WARN"), ElementsAre(kPasswordSignInWarning)) << result.out;
  EXPECT_THAT(result.err, HasSubstr("[crmlink] request failed, 500\n"));
  expectNoWriteNoPost(simulator());

  const auto check = runWith({"--check"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_THAT(linesMatching(check.out, "^FAIL "), ElementsAre("FAIL  Salesforce sign-in: " + refusal)) << check.out;
  EXPECT_THAT(check.out, Not(HasSubstr("<soapenv:")));
  expectNoWriteNoPost(simulator());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoapRefusals,
    ::testing::Values(
        SoapRefusal{"InsufficientAccess", sim::SalesforceOptions::LoginAnswer::FaultInsufficientAccess,
                    "INSUFFICIENT_ACCESS",
                    "INSUFFICIENT_ACCESS: The Use Any API Auth user permission is required to sign in with SOAP API "
                    "login()",
                    kOtherSignIns},
        SoapRefusal{"ApiDisabledForOrg", sim::SalesforceOptions::LoginAnswer::FaultApiDisabledForOrg,
                    "API_DISABLED_FOR_ORG", "API_DISABLED_FOR_ORG: API is not enabled for this Organization or Partner",
                    kOtherSignIns},
        SoapRefusal{"LoginDisabled", sim::SalesforceOptions::LoginAnswer::FaultLoginDisabled, "INVALID_OPERATION",
                    "INVALID_OPERATION: SOAP API login() is disabled by default in this org; an administrator can "
                    "enable it",
                    kOtherSignIns},
        SoapRefusal{"LoginDeactivated", sim::SalesforceOptions::LoginAnswer::FaultLoginDeactivated,
                    "INVALID_OPERATION",
                    "INVALID_OPERATION: The SOAP API login() endpoint has been deactivated for API versions 31.0 "
                    "through 64.0",
                    kOtherSignIns},
        SoapRefusal{"InvalidLogin", sim::SalesforceOptions::LoginAnswer::FaultInvalidLogin, "INVALID_LOGIN",
                    "INVALID_LOGIN: Invalid username, password, security token; or user locked out.",
                    "; check SALESFORCE_USER, SALESFORCE_PWD and SALESFORCE_SECURITY_TOKEN (resetting the password "
                    "sends a new security token)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
