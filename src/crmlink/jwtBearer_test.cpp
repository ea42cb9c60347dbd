#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crmlink/force.h"
#include "crmlink/oauthToken.h"
#include "crmlink/keyFiles_test.h"
#include "crmlink/salesforceFixture_test.h"
#include "crmlink/signingKey.h"
#include "jwtVerifier.h"

namespace crmlink {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An organisation whose external client app holds the certificate of testKeys().rsaKey.
class JwtBearerTest : public SalesforceTest {
 protected:
  void SetUp() override {
    auto options = defaultOptions();
    options.clientId = "tallybridge-app";
    options.jwtCertificateFile = testKeys().rsaCertificate;
    start(options);
  }

  static SigningKey keyOf(const std::string& file) { return SigningKey::fromPem(sim::contentOf(file)).value(); }

  std::shared_ptr<Client> appClient() { return NewClient(service->loginUrl() + "/", "tallybridge-app", "51.0"); }

  // The claims of the assertion the one token request carried.
  nlohmann::json postedClaims() {
    const auto requests = recorded(1);
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return nullptr;
    const std::string& body = requests[0].body;
    const std::string prefix = "assertion=";
    return sim::assertionClaims(body.substr(prefix.size(), body.find('&') - prefix.size()));
  }
};

TEST_F(JwtBearerTest, PostsAnAssertionOfThreeMinutesAndUsesTheTokenAsTheSession) {
  auto client = appClient();
  const auto before = std::chrono::system_clock::now();
  ::testing::internal::CaptureStderr();
  const platform::Error error = client->LoginJwtBearer(service->options().username, keyOf(testKeys().rsaKey));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const auto after = std::chrono::system_clock::now();
  ASSERT_FALSE(error) << error.text();

  const auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kTokenPath);
  EXPECT_THAT(requests[0].body, ::testing::MatchesRegex(
                                    "assertion=[-_A-Za-z0-9]+\\.[-_A-Za-z0-9]+\\.[-_A-Za-z0-9]+"
                                    "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer"));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_THAT(requests[0].body, Not(HasSubstr("client_secret")));

  const nlohmann::json claims = postedClaims();
  EXPECT_EQ(claims["iss"], "tallybridge-app");
  EXPECT_EQ(claims["sub"], service->options().username);
  EXPECT_EQ(claims["aud"], listener->url());  // the login address without its trailing "/"
  const auto seconds = [](auto time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  };
  EXPECT_GE(claims["exp"].get<long long>(), seconds(before) + 180);
  EXPECT_LE(claims["exp"].get<long long>(), seconds(after) + 180);

  EXPECT_EQ(ClientTestPeer::sessionID(*client), service->sessionId());
  EXPECT_EQ(ClientTestPeer::instanceURL(*client), listener->url());
  EXPECT_EQ(client->OrganizationID(), service->options().organizationId);
}

TEST_F(JwtBearerTest, RefusalsAreTheServicesOAuthErrorsAndNeverShowTheAssertion) {
  struct Case {
    const char* name;
    std::string keyFile;
    std::string user;
    std::chrono::seconds clockAhead;
    std::string text;
  };
  const TestKeys& keys = testKeys();
  const std::string user = service->options().username;
  const Case cases[] = {
      {"another key", keys.otherRsaKey, user, std::chrono::seconds(0),
       "[crmlink] Error. http code: 400 Error Message:  invalid assertion Error Code: invalid_grant"},
      {"another user", keys.rsaKey, "someone@else.test", std::chrono::seconds(0),
       "[crmlink] Error. http code: 400 Error Message:  user hasn't approved this consumer Error Code: invalid_grant"},
      {"expired on arrival", keys.rsaKey, user, std::chrono::minutes(4),
       "[crmlink] Error. http code: 400 Error Message:  expired authorization code Error Code: invalid_grant"},
  };
  for (const auto& c : cases) {
    listener->clearRequests();
    service->setClockAhead(c.clockAhead);
    auto client = appClient();
    ::testing::internal::CaptureStderr();
    const platform::Error error = client->LoginJwtBearer(c.user, keyOf(c.keyFile));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error.text(), c.text) << c.name;
    EXPECT_EQ(error.as<SalesforceError>()->ErrorCode, "invalid_grant") << c.name;
    EXPECT_THAT(logged, HasSubstr("[crmlink] request failed, 400\n")) << c.name;
    const auto requests = recorded(1);
    ASSERT_EQ(requests.size(), 1u);
    const std::string assertion = requests[0].body.substr(10, requests[0].body.find('&') - 10);
    EXPECT_THAT(logged, Not(HasSubstr(assertion.substr(assertion.rfind('.'))))) << c.name;
    EXPECT_THAT(logged, Not(HasSubstr(assertion.substr(0, assertion.find('.'))))) << c.name;
    EXPECT_TRUE(ClientTestPeer::sessionID(*client).empty()) << c.name;
  }
}

TEST_F(JwtBearerTest, AnHttpInstanceInTheAnswerIsRefused) {
  listener->addFault({"POST", kTokenPath, "", 1,
                      sim::Fault{sim::Fault::Kind::Status, 200,
                                 R"({"access_token":"00D!tok","instance_url":"http://acme.my.salesforce.com"})",
                                 "application/json", {}}});
  auto client = appClient();
  const platform::Error error = client->LoginJwtBearer(service->options().username, keyOf(testKeys().rsaKey));
  ASSERT_TRUE(error);
  EXPECT_THAT(error.text(), HasSubstr("instance_url http://acme.my.salesforce.com is not an https address"));
  EXPECT_TRUE(ClientTestPeer::sessionID(*client).empty());
}

}  // namespace
}  // namespace crmlink
