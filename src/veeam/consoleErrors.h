// The errors a console answer carries in its envelope beside its data. A console
// that could not gather everything it was asked for (some of its Microsoft 365
// backup servers unreachable, say) still answers 200, with its data and an error
// saying that the data may be incomplete.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace veeam {

// The longest message shown of one error, and how many errors are shown; the
// rest is counted.
inline constexpr std::size_t kShownErrorLength = 200;
inline constexpr std::size_t kShownErrors = 3;

// The errors of an envelope as one bounded line of the console's text:
// `error "<message>" (<type>, code <code>)`, or `2 errors "<message>" (...); ...`.
// Empty when the answer reports none: "errors" null, absent or an empty list.
// Anything else the console sent there (a list of other values, a value that is
// no list) is reported too, shown as it was sent.
std::string reportedErrors(const nlohmann::json& errors);

}  // namespace veeam
