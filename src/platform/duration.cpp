#include "platform/duration.h"

#include <cstdint>
#include <limits>

namespace platform {

namespace {

constexpr std::uint64_t kMicrosecond = 1000;
constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::uint64_t kSecond = 1000 * kMillisecond;

// "v / 10^precision" with the fraction's trailing zeros (and a bare point) left out.
std::string withFraction(std::uint64_t value, int precision) {
  std::uint64_t scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
  std::string out = std::to_string(value / scale);
  std::uint64_t fraction = value % scale;
  if (fraction == 0) return out;
  std::string digits = std::to_string(fraction);
  digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  digits.erase(digits.find_last_not_of('0') + 1);
  return out + "." + digits;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  const std::int64_t count = d.count();
  const bool negative = count < 0;
  // Unsigned negation keeps the most negative value representable.
  std::uint64_t u = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);

  std::string out;
  if (u == 0) return "0s";
  if (u < kMicrosecond) {
    out = withFraction(u, 0) + "ns";
  } else if (u < kMillisecond) {
    out = withFraction(u, 3) + "\u00b5s";
  } else if (u < kSecond) {
    out = withFraction(u, 6) + "ms";
  } else {
    const std::uint64_t wholeSeconds = u / kSecond;
    out = withFraction(wholeSeconds % 60 * kSecond + u % kSecond, 9) + "s";
    const std::uint64_t minutes = wholeSeconds / 60;
    if (minutes > 0) {
      out = std::to_string(minutes % 60) + "m" + out;
      const std::uint64_t hours = minutes / 60;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit) {
  using Rep = std::chrono::nanoseconds::rep;
  const Rep value = d.count();
  const Rep step = unit.count();
  if (step <= 0) return d;
  Rep remainder = value % step;
  // Twice a remainder can pass the 64-bit range once the unit is above 2^62 ns.
  const auto lessThanHalf = [step](Rep r) { return static_cast<std::uint64_t>(r) * 2 < static_cast<std::uint64_t>(step); };
  if (value < 0) {
    remainder = -remainder;
    if (lessThanHalf(remainder)) return std::chrono::nanoseconds(value + remainder);
    if (value >= std::numeric_limits<Rep>::min() + (step - remainder)) {
      return std::chrono::nanoseconds(value - (step - remainder));
    }
    return std::chrono::nanoseconds(std::numeric_limits<Rep>::min());
  }
  if (lessThanHalf(remainder)) return std::chrono::nanoseconds(value - remainder);
  if (value <= std::numeric_limits<Rep>::max() - (step - remainder)) {
    return std::chrono::nanoseconds(value + (step - remainder));
  }
  return std::chrono::nanoseconds(std::numeric_limits<Rep>::max());
}

}  // namespace platform
