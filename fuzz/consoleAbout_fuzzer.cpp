// The console's "about" answer on arbitrary bodies: the version shown on a log
// line, and the installation id that goes into a lock file's name, which is only
// ever a UUID's characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/about.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto about = veeam::consoleAboutOf(body);
  if (about.installationId) {
    const std::string& id = about.installationId.value();
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
    });
    if (id.empty() || id.size() > 64 || !plain) __builtin_trap();
  }
  if (about.serverVersion && about.serverVersion.value().find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
