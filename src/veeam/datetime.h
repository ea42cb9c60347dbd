// The console's date-times: RFC 3339 text ("2020-01-12T23:20:50.5200000+00:00",
// "2024-07-17T20:38:19.487-05:00", "...Z"), or the same without an offset as a
// .NET console may write it, read into an instant and its offset. Whole seconds
// and nanoseconds apart, so that every year from 0000 to 9999 is exact
// ("0001-01-01T00:00:00Z" is a common "never").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace veeam {

struct DateTime {
  bool set = false;  // false: the console sent null or nothing
  std::chrono::sys_seconds instant{};  // UTC
  std::chrono::nanoseconds nanosecond{0};  // within the second, 0 to 999,999,999
  std::chrono::minutes offset{0};
  bool operator==(const DateTime&) const = default;
};

// Seconds may carry a fraction of one digit or more (digits past the ninth are
// dropped); "T" and "Z" may be written in lower case; the offset is "Z",
// +hh:mm / -hh:mm, or absent, which reads as UTC ("2025-01-31T02:00:03").
std::optional<DateTime> parseRfc3339(std::string_view text);

}  // namespace veeam
