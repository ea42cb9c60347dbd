// Replacing a file's content at once: the new content is written to a file of
// its own beside it, made afresh, flushed, then renamed over it, so a reader sees
// either the old file or the whole new one, and nothing planted beside it is ever
// followed. Uses no lock, so it may run while the process ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The new file gets `mode`, whatever the umask. Whatever fails, nothing is left
// beside the file and the file itself is untouched. The error names the path
// and the system's reason.
Error replaceFile(const std::string& path, std::string_view content, mode_t mode = 0644);

// The same, giving 0 or the errno of the step that failed, for a caller that
// words its own error.
int replaceFileContent(const std::string& path, std::string_view content, mode_t mode);

// Why a file could not be replaced at `path` (something there that is not a
// regular file, its folder missing, or one that does not take a new file and a
// rename), or nullopt.
std::optional<std::string> replaceFileProblem(const std::string& path);

}  // namespace platform
