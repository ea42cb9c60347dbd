#include "platform/files/replaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files/fdwrite.h"
#include "platform/files/fileKind.h"

namespace platform {

namespace {

Error failure(const std::string& path, int error) {
  return Error::fromText("cannot replace '" + path + "': " + std::strerror(error));
}

// The rename is only on disk once the folder is.
int syncFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

int replaceFileContent(const std::string& path, std::string_view content, mode_t mode) {
  // In the same folder, so that the rename cannot cross file systems; made
  // exclusively under a name nobody could guess, so that nothing planted there
  // beforehand is ever opened.
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // The mode is set on the file this call made, never by name.
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = writeEvery(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  return syncFolderOf(path);
}

Error replaceFile(const std::string& path, std::string_view content, mode_t mode) {
  if (const int error = replaceFileContent(path, content, mode)) return failure(path, error);
  return {};
}

std::optional<std::string> replaceFileProblem(const std::string& path) {
  // Renaming over a device or a pipe would put a file where the host keeps them.
  if (auto refusal = notARegularFileAt(path)) return refusal;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = std::filesystem::path(".");
  // The file is written beside its final name, then renamed: the folder must take both.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "folder '" + folder.native() + "': " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace platform
