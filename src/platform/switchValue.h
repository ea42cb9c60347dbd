// The value of an on/off setting: "true" or "false" in any letter case, and
// nothing else, so that a mistyped switch is told rather than taken as off.
#pragma once

#include <optional>
#include <string_view>

#include "platform/asciiCase.h"

namespace platform {

inline std::optional<bool> switchValue(std::string_view text) {
  if (equalsIgnoringAsciiCase(text, "true")) return true;
  if (equalsIgnoringAsciiCase(text, "false")) return false;
  return std::nullopt;
}

}  // namespace platform
