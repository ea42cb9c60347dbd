// The console's date-times: RFC 3339 text ("2020-01-12T23:20:50.5200000+00:00",
// "2024-07-17T20:38:19.487-05:00", "...Z") read into an instant and its offset.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace veeam {

struct DateTime {
  bool set = false;  // false: the console sent null or nothing
  std::chrono::sys_time<std::chrono::nanoseconds> instant{};
  std::chrono::minutes offset{0};
  bool operator==(const DateTime&) const = default;
};

// Seconds may carry 1 to 9 fraction digits; the offset is "Z" or +hh:mm / -hh:mm.
std::optional<DateTime> parseRfc3339(std::string_view text);

}  // namespace veeam
