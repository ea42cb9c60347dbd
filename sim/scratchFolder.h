// A folder of its own for a test's files (certificates, state files), made fresh
// under the system's temporary folder and removed with all it holds when its
// owner goes, so that test runs leave nothing behind.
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

}  // namespace sim
