// Signals once the writes are over: during the summary post a run still ends as
// interrupted, and a second signal ends the process at once, even while a
// failure notice is being posted.
#include <signal.h>

#include "fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class SignalAtTheEnd : public EndToEnd {
 protected:
  void holdTeamsPosts(std::chrono::milliseconds duration) {
    simulator().teamsListener().addFault(
        {.method = "POST", .path = "", .query = "", .times = -1, .fault = heldFor(duration)});
  }
};

TEST_F(SignalAtTheEnd, SigtermDuringTheSummaryPostEndsTheRunAsInterrupted) {
  holdTeamsPosts(1500ms);
  auto program = start(environment());
  ASSERT_TRUE(waitUntil([&] { return simulator().teamsListener().inFlight("POST") > 0; }));
  kill(program->pid(), SIGTERM);
  const auto result = program->finish();

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime +
                                            "interrupted by SIGTERM after ([0-9]+) of \\1 entries \\(created \\1, "
                                            "updated 0, failed 0\\)$"),
              SizeIs(1))
      << result.out;
  EXPECT_THAT(linesMatching(result.out, "ended successfully"), IsEmpty()) << result.out;
}

// The first signal ends a run that is still reading; while its failure notice
// waits on a slow webhook, a second one ends the process without waiting.
TEST_F(SignalAtTheEnd, ASecondSignalWhileTheFailureNoticeWaitsEndsTheProcessAtOnce) {
  holdTeamsPosts(5000ms);
  simulator().consoleListener().addFault(
      {.method = "GET", .path = "", .query = "", .times = 1, .fault = heldFor(3000ms)});
  auto environment = this->environment();
  environment["TEAMS_NOTIFY_FAILURE"] = "true";
  auto program = start(environment);
  ASSERT_TRUE(waitUntil([&] { return simulator().consoleListener().inFlight("GET") > 0; }));
  kill(program->pid(), SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return simulator().teamsListener().inFlight("POST") > 0; }));

  const auto signalled = std::chrono::steady_clock::now();
  kill(program->pid(), SIGINT);
  const auto result = program->finish();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1000ms);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "interrupted by SIGTERM before any write$"),
              SizeIs(1))
      << result.out;
}

}  // namespace
}  // namespace e2e
