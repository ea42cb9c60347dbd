#include "operate/planOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/scratchFolder.h"

namespace tallybridge {
namespace {

using sim::contentOf;

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class PlanOutputTest : public ::testing::Test {
 protected:
  sim::ScratchFolder scratch_{"plan-output"};
  fs::path folder_{scratch_.path()};
};

// Opening changes nothing; the plan replaces what was there only once written
// whole, and a link there is replaced rather than followed.
TEST_F(PlanOutputTest, AFileIsReplacedWholeOnlyWhenThePlanIsWritten) {
  struct Case {
    const char* name;
    bool previous;  // a previous plan is there
    bool link;      // the name is a link to a file of someone else's
  };
  for (const Case& c : {Case{"new file", false, false}, Case{"previous plan", true, false},
                        Case{"link", false, true}}) {
    const auto plan = folder_ / c.name;
    const auto victim = folder_ / (std::string(c.name) + ".victim");
    if (c.previous) std::ofstream(plan) << "previous\n";
    if (c.link) {
      std::ofstream(victim) << "someone else's\n";
      fs::create_symlink(victim, plan);
    }
    auto output = PlanOutput::open(plan);
    ASSERT_TRUE(output) << c.name << ": " << output.error().text();
    EXPECT_EQ(fs::exists(plan), c.previous || c.link) << c.name;
    if (c.previous) {
      EXPECT_EQ(contentOf(plan), "previous\n");
    }

    ASSERT_FALSE(output.value().write("{\"a\":1}\n")) << c.name;
    EXPECT_EQ(contentOf(plan), "{\"a\":1}\n") << c.name;
    EXPECT_FALSE(fs::is_symlink(plan)) << c.name;
    if (c.link) {
      EXPECT_EQ(contentOf(victim), "someone else's\n");
    }
    EXPECT_EQ(output.value().shownName(), plan.string());
  }
  EXPECT_THAT(namesIn(folder_), ::testing::ElementsAre("link", "link.victim", "new file", "previous plan"));
}

TEST_F(PlanOutputTest, APlaceThatCannotTakeThePlanSaysWhy) {
  fs::create_directory(folder_ / "a-folder");
  struct Case {
    fs::path path;
    std::string openError;   // empty: opens
    std::string writeError;  // empty: written
  };
  for (const Case& c : {Case{folder_ / "missing" / "plan.jsonl", "No such file or directory", ""},
                        Case{folder_ / "a-folder", "Is a directory", ""},
                        Case{"/dev/full", "", "No space left on device"}, Case{"/dev/null", "", ""}}) {
    auto output = PlanOutput::open(c.path);
    if (!c.openError.empty()) {
      ASSERT_FALSE(output) << c.path;
      EXPECT_EQ(output.error().text(), c.openError);
      continue;
    }
    ASSERT_TRUE(output) << c.path << ": " << output.error().text();
    const auto error = output.value().write("{\"a\":1}\n");
    EXPECT_EQ(error ? error.text() : "", c.writeError) << c.path;
  }
}

// /dev/stdout leads to whatever the standard output is, a log file here: the
// plan goes into that stream, and /dev/stdout is not replaced by a file.
TEST_F(PlanOutputTest, ALinkToTheStandardOutputIsThatStream) {
  const auto log = folder_ / "run.log";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  std::fflush(stdout);
  const int savedStdout = ::dup(STDOUT_FILENO);
  ::dup2(logFd, STDOUT_FILENO);
  ASSERT_EQ(::write(STDOUT_FILENO, "a log line\n", 11), 11);
  const auto stdoutLink = folder_ / "stdout";
  fs::create_symlink("/proc/self/fd/1", stdoutLink);

  auto output = PlanOutput::open(stdoutLink);
  const bool written = output && !output.value().write("{\"a\":1}\n");
  ::dup2(savedStdout, STDOUT_FILENO);
  ::close(savedStdout);
  ::close(logFd);

  ASSERT_TRUE(written);
  EXPECT_EQ(contentOf(log), "a log line\n{\"a\":1}\n");
  EXPECT_TRUE(fs::is_symlink(stdoutLink));
  EXPECT_EQ(PlanOutput::open("").value().shownName(), "standard output");
}

// A file the run may write in a folder it may not: rewritten in place, and only
// once the plan is there.
TEST_F(PlanOutputTest, AFileInAFolderThatCannotTakeANewOneIsRewrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  const auto locked = folder_ / "locked";
  fs::create_directory(locked);
  const auto plan = locked / "plan.jsonl";
  std::ofstream(plan) << "a previous plan that was longer\n";
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto output = PlanOutput::open(plan);
  ASSERT_TRUE(output) << output.error().text();
  EXPECT_EQ(contentOf(plan), "a previous plan that was longer\n");
  EXPECT_FALSE(output.value().write("{\"a\":1}\n"));
  EXPECT_EQ(contentOf(plan), "{\"a\":1}\n");
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace tallybridge
