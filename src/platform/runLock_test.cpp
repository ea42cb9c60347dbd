#include "platform/runLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "scratchFolder.h"

namespace platform {
namespace {

std::string contentOf(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(RunLock, TheFirstTakerHoldsItAndEveryLaterOneIsToldItsPid) {
  sim::ScratchFolder folder("runlock_held");
  const std::string path = folder.path() + "/.lock";
  std::ofstream(path) << "stale text of an earlier run that was much longer";

  const RunLock first = takeRunLock(path);
  ASSERT_EQ(first.outcome, RunLock::Outcome::Taken) << first.errorText;
  EXPECT_EQ(contentOf(path), std::to_string(getpid()) + "\n");

  // A second open file description conflicts even within one process.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RunLock second = takeRunLock(path);
    EXPECT_EQ(second.outcome, RunLock::Outcome::Held);
    EXPECT_EQ(second.holderPid, getpid());
  }
}

TEST(RunLock, AProcessThatEndsLeavesTheLockFree) {
  sim::ScratchFolder folder("runlock_released");
  const std::string path = folder.path() + "/.lock";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(takeRunLock(path).outcome == RunLock::Outcome::Taken ? 0 : 3);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The child's id is still in the file, but nobody holds the lock.
  EXPECT_EQ(contentOf(path), std::to_string(child) + "\n");
  EXPECT_EQ(takeRunLock(path).outcome, RunLock::Outcome::Taken);
}

TEST(RunLock, AFileThatCannotBeMadeIsAFailureThatSaysWhy) {
  sim::ScratchFolder folder("runlock_failed");
  const RunLock lock = takeRunLock(folder.path() + "/missing/.lock");
  EXPECT_EQ(lock.outcome, RunLock::Outcome::Failed);
  EXPECT_EQ(lock.errorText, "cannot open " + folder.path() + "/missing/.lock: No such file or directory");
}

}  // namespace
}  // namespace platform
