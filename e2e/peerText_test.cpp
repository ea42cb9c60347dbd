// Peer text and secrets in what a run writes: a peer's words reach the Teams
// failure notice as plain text only, and a secret a peer echoes back is masked
// in every output.
#include <sstream>
#include <thread>

#include "fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

class PeerText : public EndToEnd {
 protected:
  // A password with a character of each kind encoders change.
  static constexpr const char* kPassword = "p&ss<w>rd/=+1";
  // The console refuses the sign-in with a link of its own and the password
  // echoed back as it is, XML-escaped and percent-encoded.
  void refuseSignInWithALinkAndThePassword() {
    sim::Fault fault;
    fault.kind = sim::Fault::Kind::Status;
    fault.status = 400;
    fault.body =
        R"({"error":"invalid_grant","error_description":"[Re-enter your password here](https://evil.example/login))"
        R"( for p&ss<w>rd/=+1, p&amp;ss&lt;w&gt;rd/=+1, p%26ss%3Cw%3Erd%2F%3D%2B1"})";
    simulator().consoleListener().addFault(
        {.method = "POST", .path = "/api/v3/token", .query = "", .times = -1, .fault = fault});
  }
};

TEST_F(PeerText, ANoticeShowsAPeersLinkAsTextAndAnEchoedPasswordIsMasked) {
  struct Case {
    const char* format;
    sim::TeamsMode mode;
    std::string escapedLink;
    std::string escapedMask;
  };
  const Case cases[] = {
      {"connector", sim::TeamsMode::Connector, "&#91;Re&#45;enter your password here&#93;&#40;https://evil&#46;",
       "&#42;&#42;&#42;"},
      {"adaptivecard", sim::TeamsMode::Workflow, "\\[Re\\-enter your password here\\]\\(https://evil\\.", "\\*\\*\\*"},
  };
  refuseSignInWithALinkAndThePassword();
  for (const Case& c : cases) {
    simulator().clearRequests();
    auto environment = this->environment();
    environment["VEEAMVAC_API_PASSWORD"] = kPassword;
    environment["TEAMS_NOTIFY_FAILURE"] = "true";
    environment["TEAMS_FORMAT"] = c.format;
    const auto result = run(environment);

    EXPECT_EQ(result.exitStatus, 1) << c.format << result.out;
    EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "Erreur pendant l'authentification VeeamVAC : 400"),
                ::testing::SizeIs(1))
        << result.out;
    EXPECT_THAT(result.out, HasSubstr("evil.example/login) for ***, ***, ***\"}")) << result.out;
    const auto posts = postsOnceThere(simulator(), 1);
    ASSERT_EQ(posts.size(), 1u) << c.format << result.err;
    const json notice = json::parse(posts[0]);
    const std::string shown = c.mode == sim::TeamsMode::Connector
                                  ? notice.at("text").get<std::string>()
                                  : notice["attachments"][0]["content"]["body"][1]["facts"][0]["value"].get<std::string>();
    EXPECT_THAT(shown, HasSubstr(c.escapedLink)) << c.format;
    EXPECT_THAT(shown, Not(HasSubstr("[Re-enter"))) << c.format;
    EXPECT_THAT(shown, HasSubstr(c.escapedMask)) << c.format;
    for (const std::string& form : {std::string(kPassword), std::string("p&amp;ss"), std::string("p%26ss")}) {
      EXPECT_THAT(result.out + result.err + posts[0], Not(HasSubstr(form))) << c.format << " " << form;
    }
  }
}

}  // namespace
}  // namespace e2e
