// A console number that a written figure is computed from (a licence element's
// points, a workload's counts), and a list of the records such figures are
// summed over. Unlike a plain number or list, each remembers a value the console
// sent that could not be read, so that the figure is refused instead of being
// computed as if that value were 0 or the list empty.
#pragma once

#include <string_view>
#include <vector>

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

// The records a figure is summed over (a usage detail's licence elements, an
// element's workloads).
template <class Term>
struct FigureTerms : std::vector<Term> {
  using std::vector<Term>::vector;
  // Empty when the list was read, or when the console sent null or nothing.
  // Otherwise what was sent instead of it ("object", "string", ...), or instead
  // of one of its records ("list holding a number", ...).
  std::string_view unreadable;
  bool readable() const { return unreadable.empty(); }
  bool operator==(const FigureTerms&) const = default;
};

}  // namespace veeam
