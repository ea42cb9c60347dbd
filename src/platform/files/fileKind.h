// What stands at a path the run reads or replaces when it is not a regular file,
// in the words of an error line. Found without opening it and without following
// a link at its last component, so a pipe or a device is never opened to find out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// "a symbolic link", "a named pipe", "a character device", "a block device",
// "a socket" or "a folder"; nullopt for a regular file.
std::optional<std::string> nonFileKind(mode_t mode);

// "it is a named pipe"; a link is also said not to be followed.
std::string whatItIs(const std::string& kind);

// "PATH is not a regular file: it is a named pipe".
std::string notARegularFile(const std::string& path, const std::string& kind);

// That line, when something is at `path` that is not a regular file; nullopt for
// a regular file, for nothing there, or when the path cannot be looked at (the
// open that follows tells why).
std::optional<std::string> notARegularFileAt(const std::string& path);

}  // namespace platform
