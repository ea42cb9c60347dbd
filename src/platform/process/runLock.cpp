#include "platform/process/runLock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "platform/process/userName.h"

namespace platform {
namespace {

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kLockFileMode = 0600;

long readPid(int fd) {
  char text[32] = {};
  const ssize_t length = pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return 0;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + length, pid);
  return error == std::errc() && pid > 0 ? pid : 0;
}

RunLock endedAs(RunLock::Outcome outcome, std::string text) {
  RunLock lock;
  lock.outcome = outcome;
  lock.errorText = std::move(text);
  return lock;
}

RunLock failed(const std::string& what, const std::string& path, const std::string& reason) {
  return endedAs(RunLock::Outcome::Failed, what + " " + path + ": " + reason);
}

std::string reasonOf(int error) { return error == ELOOP ? "it is a symbolic link" : std::strerror(error); }

std::string othersMayWrite(mode_t mode) {
  return fmt::format("its group or others may write it (mode {:04o})", mode & 07777);
}

// Opens the file `name` of `folder` that is there, or makes it; never through a
// link, and never blocking on something that is not a file. Two runs making it
// at once: one makes it, the other opens it. `made` tells which this one did.
int openOrMake(int folder, const std::string& name, bool& made) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    made = false;
    const int fd = ::openat(folder, name.c_str(), kOpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int madeFd = ::openat(folder, name.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
    made = madeFd >= 0;
    if (madeFd >= 0 || errno != EEXIST) return madeFd;
  }
  return -1;
}

// The file that `fd` holds is still the one named `name` in `folder`: nobody
// removed or replaced it between the open and the lock, which would give the
// next run a file of its own to lock.
bool stillNamed(int fd, int folder, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Why the file cannot be a lock, or empty when it can: a hard link to another
// file, a device or a pipe under the lock's name must never receive a pid, and a
// file that others may write is one that they may also hold. Fills `status` for
// the caller's look at the owner.
std::string unfitAsLock(int fd, struct stat& status) {
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
    return "it is not a file of its own";
  }
  if ((status.st_mode & 022) != 0) return othersMayWrite(status.st_mode);
  return {};
}

// Locks the open file `fd` without waiting and leaves this process's id in it;
// nullopt when, once locked, `name` no longer leads to it, for the caller to
// open it again. The descriptor is closed unless the lock is taken.
std::optional<RunLock> lockAndRecord(int fd, int folder, const std::string& name, const std::string& path,
                                     LockSharing sharing) {
  if (flock(fd, (sharing == LockSharing::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    RunLock lock = errno == EWOULDBLOCK ? endedAs(RunLock::Outcome::Held, "")
                                        : failed("cannot lock", path, std::strerror(errno));
    if (lock.outcome == RunLock::Outcome::Held) lock.holderPid = readPid(fd);
    ::close(fd);
    return lock;
  }
  if (!stillNamed(fd, folder, name)) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // The id is a courtesy to the run that finds the lock held; the lock itself
  // does not depend on it. Holders of a shared lock that write at once still
  // leave one whole id first, each writing it from the start with its newline.
  [[maybe_unused]] const bool recorded =
      ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  return endedAs(RunLock::Outcome::Taken, "");
}

RunLock replacedAsMade(const std::string& path) {
  return failed("cannot lock", path, "it is removed or replaced as soon as it is made");
}

RunLock ignored(const std::string& path, const std::string& reason) {
  return endedAs(RunLock::Outcome::Ignored, path + ": " + reason);
}

// The peer's lock `fileName` in its folder, open as `folder`, which may be
// trusted.
RunLock takePeerRunLockIn(int folder, const struct stat& folderStatus, const std::string& path,
                          const std::string& fileName, LockSharing sharing) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool made = false;
    const int fd = openOrMake(folder, fileName, made);
    if (fd < 0) {
      if (errno == ELOOP) return ignored(path, reasonOf(errno));
      if (errno == EISDIR || errno == ENXIO) return ignored(path, "it is not a file of its own");
      return failed("cannot open", path, std::strerror(errno));
    }
    // Made as the folder's owner's own, whatever the umask: its runs open it as theirs.
    if (made && (::fchown(fd, folderStatus.st_uid, folderStatus.st_gid) != 0 || ::fchmod(fd, kLockFileMode) != 0)) {
      RunLock lock = failed("cannot make", path, std::strerror(errno));
      // Left as root's, it would keep every run of the folder's owner out.
      ::unlinkat(folder, fileName.c_str(), 0);
      ::close(fd);
      return lock;
    }
    struct stat status {};
    std::string unfit = unfitAsLock(fd, status);
    if (unfit.empty() && status.st_uid != 0 && status.st_uid != folderStatus.st_uid) {
      unfit = fmt::format("it belongs to {}, neither to root nor to its folder's owner, {}", describeUser(status.st_uid),
                          describeUser(folderStatus.st_uid));
    }
    if (!unfit.empty()) {
      ::close(fd);
      return ignored(path, unfit);
    }
    if (auto lock = lockAndRecord(fd, folder, fileName, path, sharing)) return *lock;
  }
  return replacedAsMade(path);
}

}  // namespace

RunLock takeRunLock(const std::string& path, LockSharing sharing) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool made = false;
    const int fd = openOrMake(AT_FDCWD, path, made);
    if (fd < 0) return failed("cannot open", path, reasonOf(errno));
    struct stat status {};
    if (const std::string unfit = unfitAsLock(fd, status); !unfit.empty()) {
      ::close(fd);
      return failed("cannot use", path, unfit);
    }
    // Another user's file is never the lock: that user could hold it to keep
    // every run out, or remove it during one.
    if (status.st_uid != ::geteuid()) {
      ::close(fd);
      return failed("cannot use", path,
                    fmt::format("it belongs to {}, not to this run's {}; remove it if no run of theirs is in progress",
                                describeUser(status.st_uid), describeUser(::geteuid())));
    }
    if (auto lock = lockAndRecord(fd, AT_FDCWD, path, path, sharing)) return *lock;
  }
  return replacedAsMade(path);
}

RunLock takePeerRunLock(const std::string& folder, const std::string& fileName, LockSharing sharing) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return ignored(folder, "it is not a folder of its own");
    return failed("cannot open", folder, std::strerror(errno));
  }
  struct stat status {};
  RunLock lock;
  if (::fstat(folderFd, &status) != 0) {
    lock = failed("cannot open", folder, std::strerror(errno));
  } else if ((status.st_mode & 022) != 0) {
    lock = ignored(folder, othersMayWrite(status.st_mode));
  } else {
    lock = takePeerRunLockIn(folderFd, status, folder + "/" + fileName, fileName, sharing);
  }
  ::close(folderFd);
  return lock;
}

}  // namespace platform
