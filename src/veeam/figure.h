// A console number that a written figure is computed from (a licence element's
// points, a workload's counts). Unlike a plain number, it remembers a value the
// console sent that could not be read, so that the figure is refused instead of
// being computed as if that value were 0.
#pragma once

#include <string_view>

namespace veeam {

struct Figure {
  double value = 0;
  // Empty when the value was read, or when the console sent null or nothing.
  // Otherwise what was sent instead of a number: "string", "bool", "object",
  // "array", or kBeyondDoubleRange.
  std::string_view unreadable;
  bool readable() const { return unreadable.empty(); }
  bool operator==(const Figure&) const = default;
};

inline constexpr std::string_view kBeyondDoubleRange = "number beyond the range of a double";

}  // namespace veeam
