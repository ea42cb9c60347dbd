#include "notifs/failureNotice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "notifs/webhookFixture_test.h"

namespace notifs {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

const std::string kSecretPath = "/webhookb2/0f1e2d3c-secret/IncomingWebhook/abc/def";

// A run that began at 10:00:00 UTC on 1 March 2024 and ended 42.4 seconds later.
FailureNotice noticeOf(std::string fatalText, std::int64_t created = 0, std::int64_t updated = 0,
                       std::int64_t failed = 0) {
  const auto wall = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + 10h;
  const platform::Instant begin{wall, std::chrono::steady_clock::time_point{}};
  const platform::Instant end{wall + 42400ms, begin.steady + 42400ms};
  return {.AppName = "tallybridge", .FatalText = std::move(fatalText), .Updated = updated, .Created = created,
          .Failed = failed, .BeginDate = begin, .EndDate = end};
}

class FailureNoticeFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(FailureNoticeFigures, TheFatalTextBeginAndDurationAndTheCountersOnlyOnceWritesWereMade) {
  struct Case {
    std::int64_t created, updated, failed;
    std::vector<ReportFact> counters;
  };
  const ReportFact error{"Erreur", "No VBRLicenseReports found, exiting..."};
  for (const Case& c : {Case{0, 0, 0, {error}},
                        Case{3, 0, 1,
                             {error,
                              {"Objets ajoutés dans Salesforce", "3"},
                              {"Objets mis à jour dans Salesforce", "0"},
                              {"Objets en erreur", "1"}}},
                        Case{0, 0, 2,
                             {error,
                              {"Objets ajoutés dans Salesforce", "0"},
                              {"Objets mis à jour dans Salesforce", "0"},
                              {"Objets en erreur", "2"}}}}) {
    const ReportFigures figures = noticeOf(error.value, c.created, c.updated, c.failed).figures();
    EXPECT_EQ(figures.title, "Échec de la tâche tallybridge");
    ASSERT_EQ(figures.counters.size(), c.counters.size()) << c.created << c.failed;
    for (std::size_t i = 0; i < c.counters.size(); ++i) {
      EXPECT_EQ(figures.counters[i].label, c.counters[i].label);
      EXPECT_EQ(figures.counters[i].value, c.counters[i].value);
    }
    ASSERT_EQ(figures.times.size(), 2u);
    EXPECT_EQ(figures.times[0].label, "Date de début");
    EXPECT_EQ(figures.times[0].value, "01-03-2024 10:00:00");
    EXPECT_EQ(figures.times[1].label, "Durée");
    EXPECT_EQ(figures.times[1].value, "42s");
  }
}

TEST_F(FailureNoticeFigures, ALongOrBrokenTextIsCutAtACharacterAndMadeValidUtf8) {
  std::string longText;
  while (longText.size() < kFailureNoticeTextLimit + 10) longText += "é";  // two bytes each
  std::string odd = "x";
  odd += longText;  // now the limit falls in the middle of a character
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c : {Case{longText, longText.substr(0, kFailureNoticeTextLimit) + "…"},
                        Case{odd, odd.substr(0, kFailureNoticeTextLimit - 1) + "…"},
                        Case{"bad \xff byte", "bad \xEF\xBF\xBD byte"}}) {
    EXPECT_EQ(noticeOf(c.text).figures().counters[0].value, c.expected) << c.text.size();
  }
}

class PostFailureNotice : public WebhookTest<sim::TeamsMode::Connector> {
 protected:
  static void SetUpTestSuite() { startWebhook(kSecretPath); }
  void SetUp() override {
    WebhookTest::SetUp();
    teams_->answerWith(200, "1");
  }
};

TEST_F(PostFailureNotice, TheConnectorMessageCarriesTheEscapedTextLineByLineAndNothingIsWritten) {
  ::testing::internal::CaptureStderr();
  const std::string failure = SendFailureNotice(
      noticeOf("Erreur : 400 Bad Request\n{\"error\":\"<x> & y\"}", 2, 1, 0), teams_->webhookUrl(),
      TeamsFormat::Connector, 10s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failure, "");
  const auto posts = teams_->posts();
  ASSERT_EQ(posts.size(), 1u);
  const json message = json::parse(posts[0]);
  EXPECT_EQ(message["title"], "Échec de la tâche tallybridge");
  EXPECT_THAT(std::string(message["text"]),
              ::testing::MatchesRegex("Erreur : <b>Erreur : 400 Bad Request</br>\\{\"error\":\"&lt;x&gt; "
                                      "&amp; y\"\\}</b></br>Objets ajoutés dans Salesforce : <b>2</b></br>"
                                      "Objets mis à jour dans Salesforce : <b>1</b></br>Objets en erreur : "
                                      "<b>0</b></br>______________</br>Date de début : <i>[0-9: -]+</i></br>"
                                      "Durée : <i>42s</i>"));
}

TEST_F(PostFailureNotice, EveryWayOfNotBeingTakenIsOneLineWithoutThePath) {
  struct Case {
    const char* name;
    std::string webhook;
    int status;
    std::string body;
    std::string reason;
  };
  const std::string host = listener_->url();
  for (const Case& c : {Case{"refused", teams_->webhookUrl(), 400, "Bad payload", "Post \"" + host + "\": answered 400"},
                        Case{"not confirmed", teams_->webhookUrl(), 200, "0", "Post \"" + host + "\": answered 200"},
                        Case{"unreachable", "https://127.0.0.1:1" + kSecretPath, 200, "1",
                             "Post \"https://127.0.0.1:1\": "}}) {
    teams_->answerWith(c.status, c.body);
    ::testing::internal::CaptureStderr();
    const std::string failure = SendFailureNotice(noticeOf("gone"), c.webhook, TeamsFormat::Connector, 10s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_THAT(failure, HasSubstr(c.reason)) << c.name;
    EXPECT_THAT(failure, Not(HasSubstr("secret"))) << c.name;
    EXPECT_THAT(failure, Not(HasSubstr("\n"))) << c.name;
  }
}

TEST_F(PostFailureNotice, AWebhookThatDoesNotAnswerIsGivenUpAtTheLimit) {
  listener_->addFault({"POST", kSecretPath, "", 1, sim::Fault{sim::Fault::Kind::Stall, 0, "", "", 2s}});
  const auto started = std::chrono::steady_clock::now();
  const std::string failure = SendFailureNotice(noticeOf("gone"), teams_->webhookUrl(), TeamsFormat::Connector, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_THAT(failure, HasSubstr("Post \"" + listener_->url() + "\": "));
}

class PostFailureNoticeCard : public WebhookTest<sim::TeamsMode::Workflow> {
 protected:
  static void SetUpTestSuite() { startWebhook(kSecretPath); }
};

TEST_F(PostFailureNoticeCard, AWorkflowWebhookTakesTheNoticeAsACard) {
  const std::size_t before = teams_->cards().size();
  EXPECT_EQ(SendFailureNotice(noticeOf("a <b> c\nd"), teams_->webhookUrl(), TeamsFormat::AdaptiveCard, 10s), "");
  const auto cards = teams_->cards();
  ASSERT_EQ(cards.size(), before + 1);
  EXPECT_EQ(cards.back()["body"][0]["text"], "Échec de la tâche tallybridge");
  const json facts = cards.back()["body"][1]["facts"];
  ASSERT_EQ(facts.size(), 3u);
  // A card's text is not HTML: the fatal text goes as it is.
  EXPECT_EQ(facts[0], (json{{"title", "Erreur"}, {"value", "a <b> c\nd"}}));
  EXPECT_EQ(facts[2], (json{{"title", "Durée"}, {"value", "42s"}}));
}

}  // namespace
}  // namespace notifs
