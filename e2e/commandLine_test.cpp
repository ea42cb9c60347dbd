// The command line of the real binary: what answers without a run, and what a
// refused command line does (nothing read, nothing sent).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class CommandLine : public EndToEnd {
 protected:
  void expectNoRequest() {
    EXPECT_THAT(simulator().consoleListener().requests(), IsEmpty());
    EXPECT_THAT(simulator().salesforceListener().requests(), IsEmpty());
    EXPECT_THAT(simulator().teamsListener().requests(), IsEmpty());
  }
};

TEST_F(CommandLine, HelpAndVersionAnswerWithoutReadingOrSending) {
  // A .env that would be fatal if it were read: the answer must not depend on it.
  writeDotEnv("LOG_LEVEL='unterminated\n");
  for (const auto& [argument, expected] : std::vector<std::pair<std::string, std::string>>{
           {"--help", "Usage: tallybridge"}, {"--version", "tallybridge " }}) {
    const auto result = runWith({argument});
    EXPECT_EQ(result.exitStatus, 0) << argument << result.err;
    EXPECT_THAT(result.out, StartsWith(expected)) << argument;
    EXPECT_THAT(result.err, IsEmpty()) << argument;
  }
  EXPECT_THAT(runWith({"--version"}).out, HasSubstr("libcurl "));
  expectNoRequest();
}

TEST_F(CommandLine, AnUnknownArgumentExitsWithTwoAndTheUsageBeforeAnythingIsRead) {
  for (const std::string argument : {"--hepl", "--dry-run=", "now"}) {
    const auto result = runWith({argument});
    EXPECT_EQ(result.exitStatus, 2) << argument;
    EXPECT_THAT(result.out, IsEmpty()) << argument;
    EXPECT_THAT(result.err, StartsWith("tallybridge: ")) << argument;
    EXPECT_THAT(result.err, HasSubstr("\n\nUsage: tallybridge")) << argument;
  }
  expectNoRequest();
}

TEST_F(CommandLine, EnvFileIsReadInsteadOfTheDotEnv) {
  auto environment = this->environment();
  const std::string teams = environment["TEAMS_URL"];
  environment.erase("TEAMS_URL");
  writeDotEnv("TEAMS_URL=https://unused.invalid/\n");
  const auto file = folder_ / "elsewhere.env";
  std::ofstream(file) << "TEAMS_URL=" << teams << "\n";
  const auto result = runWith(environment, {"--env-file", file.string()});
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(simulator().teams().posts().size(), 1u);
}

TEST_F(CommandLine, AnUnreadableEnvFileIsFatalAndNamesIt) {
  const std::string missing = (folder_ / "missing.env").string();
  const auto result = runWith({"--env-file=" + missing});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "--env-file: open " + missing +
                                          ": no such file or directory$")
                .size(),
            1u)
      << result.out;
  expectNoRequest();
}

// The run lock, held here as a scheduled run for this console would hold it: a dry
// run does a run's reads and so waits its turn by ending at once; the preflight
// reads nothing a run depends on and answers anyway.
TEST_F(CommandLine, WhileARunHoldsTheFolderADryRunEndsAndTheCheckAnswers) {
  const int lock = ::open(runLockOf(environment()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  const auto dry = runWith({"--dry-run"});
  EXPECT_EQ(dry.exitStatus, 1);
  EXPECT_THAT(linesMatching(dry.out, "^\\[FTAL\\] " + kTime +
                                         "another tallybridge run is in progress for this console and organisation "
                                         "\\(pid unknown\\)$"),
              ::testing::SizeIs(1))
      << dry.out;
  expectNoRequest();

  const auto check = runWith({"--check"});
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
  EXPECT_THAT(linesMatching(check.out, "^FAIL "), IsEmpty()) << check.out;
  ::close(lock);
}

}  // namespace
}  // namespace e2e
