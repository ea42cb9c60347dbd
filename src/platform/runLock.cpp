#include "platform/runLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace platform {
namespace {

long readPid(int fd) {
  char text[32] = {};
  const ssize_t length = pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return 0;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + length, pid);
  return error == std::errc() && pid > 0 ? pid : 0;
}

RunLock failed(const std::string& what, const std::string& path) {
  RunLock lock;
  lock.errorText = what + " " + path + ": " + std::strerror(errno);
  return lock;
}

}  // namespace

RunLock takeRunLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failed("cannot open", path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      RunLock lock = failed("cannot lock", path);
      close(fd);
      return lock;
    }
    RunLock lock;
    lock.outcome = RunLock::Outcome::Held;
    lock.holderPid = readPid(fd);
    close(fd);
    return lock;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // The id is a courtesy to the run that finds the lock held; the lock itself
  // does not depend on it.
  [[maybe_unused]] const bool recorded =
      ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  RunLock lock;
  lock.outcome = RunLock::Outcome::Taken;
  return lock;
}

}  // namespace platform
