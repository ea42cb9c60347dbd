#include "platform/files/boundedRead.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/asciiCase.h"
#include "platform/files/fileKind.h"

namespace platform {

namespace {

Error systemError(const char* operation, const std::string& path, int error) {
  return Error::fromText(std::string(operation) + " " + path + ": " + asciiLowerCase(std::strerror(error)));
}

// Closes the descriptor on every path out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// At most one byte past the limit of an open descriptor; `path` names it in the error.
Result<BoundedText> readUpTo(int fd, std::size_t limit, const std::string& path) {
  BoundedText content;
  char buffer[8192];
  while (content.text.size() <= limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - content.text.size());
    const ssize_t count = ::read(fd, buffer, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return systemError("read", path, errno);
    if (count == 0) break;
    content.text.append(buffer, static_cast<std::size_t>(count));
  }
  if (content.text.size() > limit) {
    content.text.resize(limit);
    content.beyondLimit = true;
  }
  return content;
}

enum class LastLink { Refused, Followed };

// A regular file opened for reading, and its permission bits as opened: not of
// whatever the path names afterwards.
struct OpenedFile {
  int fd;
  unsigned permissions;
};

// A descriptor of a regular file at `path`, opened for reading. O_NONBLOCK: a
// pipe with no writer must not hold the run before it is refused; the type is
// checked on the opened file itself, so nothing swapped in after a look by name
// is read. A refused link is told before anything is opened.
Result<OpenedFile> openRegularFile(const std::string& path, LastLink link) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (link == LastLink::Refused) {
    if (auto refusal = notARegularFileAt(path)) return Error::fromText(*refusal);
    flags |= O_NOFOLLOW;
  }
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ELOOP && link == LastLink::Refused) {
    return Error::fromText(notARegularFile(path, *nonFileKind(S_IFLNK)));
  }
  if (fd < 0) return systemError("open", path, errno);
  struct stat status {};
  const int statError = ::fstat(fd, &status) == 0 ? 0 : errno;
  if (statError != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    if (statError != 0) return systemError("stat", path, statError);
    return Error::fromText(notARegularFile(path, *nonFileKind(status.st_mode)));
  }
  return OpenedFile{fd, static_cast<unsigned>(status.st_mode & 07777)};
}

}  // namespace

Result<BoundedText> readBounded(const std::string& path, std::size_t limit) {
  auto opened = openRegularFile(path, LastLink::Refused);
  if (!opened) return opened.error();
  const OpenFile file(opened.value().fd);
  auto content = readUpTo(file.fd(), limit, path);
  if (content) content.value().permissions = opened.value().permissions;
  return content;
}

Result<std::string> readPrivateFile(const std::string& path, std::size_t limit) {
  auto opened = openRegularFile(path, LastLink::Followed);
  if (!opened) return opened.error();
  const OpenFile file(opened.value().fd);
  const unsigned permissions = opened.value().permissions;
  if ((permissions & 077) != 0) {
    return Error::fromText(fmt::format(
        "{} is open to its group or others (mode {:04o}): a private key must be readable by its owner alone; "
        "chmod 600 {}",
        path, permissions, path));
  }
  auto content = readUpTo(file.fd(), limit, path);
  if (!content) return content.error();
  if (content.value().beyondLimit) return Error::fromText(fmt::format("read {}: file larger than {} bytes", path, limit));
  return std::move(content).value().text;
}

}  // namespace platform
