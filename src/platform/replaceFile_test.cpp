#include "platform/replaceFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/scratchFolder.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

std::string contentOf(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(ReplaceFile, ReplacesTheWholeContentAndLeavesNothingBeside) {
  sim::ScratchFolder folder("replace-file");
  const mode_t umaskBefore = ::umask(0077);  // as a hardened service runs
  const auto path = std::filesystem::path(folder.path()) / "run.prom";
  for (const std::string content : {"a long first content\nof two lines\n", "short\n", ""}) {
    ASSERT_FALSE(replaceFile(path, content)) << content;
    EXPECT_EQ(contentOf(path), content);
    EXPECT_THAT(namesIn(folder.path()), ::testing::ElementsAre("run.prom"));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
  }
  ::umask(umaskBefore);
}

TEST(ReplaceFile, AFolderThatCannotBeWrittenIsAnErrorNamingThePath) {
  sim::ScratchFolder folder("replace-file");
  const auto missing = std::filesystem::path(folder.path()) / "no-such-folder" / "run.prom";
  const Error error = replaceFile(missing, "x\n");
  ASSERT_TRUE(error);
  EXPECT_THAT(error.text(), HasSubstr("'" + missing.string() + "'"));
  EXPECT_THAT(error.text(), HasSubstr("No such file or directory"));

  // A path that is a folder: the content is written beside it, then the rename fails.
  const auto aFolder = std::filesystem::path(folder.path()) / "taken";
  std::filesystem::create_directory(aFolder);
  EXPECT_TRUE(replaceFile(aFolder, "x\n"));
  EXPECT_THAT(namesIn(folder.path()), ::testing::ElementsAre("taken"));
}

}  // namespace
}  // namespace platform
