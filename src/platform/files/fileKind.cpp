#include "platform/files/fileKind.h"

#include <sys/stat.h>

namespace platform {

namespace {
constexpr const char* kLink = "a symbolic link";
}

std::optional<std::string> nonFileKind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return std::nullopt;
    case S_IFLNK: return kLink;
    case S_IFIFO: return "a named pipe";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    default: return "not a file";
  }
}

std::string whatItIs(const std::string& kind) {
  // Whoever set a link there learns why it is refused, and what to set instead.
  if (kind == kLink) return "it is a symbolic link, which is not followed; name the file it leads to";
  return "it is " + kind;
}

std::string notARegularFile(const std::string& path, const std::string& kind) {
  return path + " is not a regular file: " + whatItIs(kind);
}

std::optional<std::string> notARegularFileAt(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  const auto kind = nonFileKind(status.st_mode);
  if (!kind) return std::nullopt;
  return notARegularFile(path, *kind);
}

}  // namespace platform
