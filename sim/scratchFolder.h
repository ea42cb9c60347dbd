// A folder of its own for a test's files (certificates, state files), made fresh
// under the system's temporary folder and removed with all it holds when its
// owner goes, so that test runs leave nothing behind; and the reading back of
// what a test's file holds.
#pragma once

#include <string>
#include <string_view>

namespace sim {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole content of the file at path; empty when it cannot be read.
std::string contentOf(const std::string& path);

}  // namespace sim
