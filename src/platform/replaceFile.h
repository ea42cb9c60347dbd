// Replacing a file's content at once: the new content is written to a file beside
// it, flushed, then renamed over it, so a reader sees either the old file or the
// whole new one, never a part. Uses no lock, so it may run while the process ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The new file is readable by everyone (mode 0644, whatever the umask). The error
// names the path and the system's reason.
Error replaceFile(const std::string& path, std::string_view content);

}  // namespace platform
