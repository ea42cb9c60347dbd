#include "veeam/datetime.h"

#include <cstddef>

#include "platform/asciiCase.h"

namespace veeam {
namespace {

// Reads `count` digits at `pos`; false when any is not a digit.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool expect(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// "T" and "Z" in either case.
bool expectLetter(std::string_view text, std::size_t pos, char upper) {
  return expect(text, pos, upper) || expect(text, pos, platform::asciiLower(upper));
}

}  // namespace

std::optional<DateTime> parseRfc3339(std::string_view text) {
  using namespace std::chrono;
  int year, month, day, hour, minute, second;
  if (!digits(text, 0, 4, year) || !expect(text, 4, '-') || !digits(text, 5, 2, month) ||
      !expect(text, 7, '-') || !digits(text, 8, 2, day) || !expectLetter(text, 10, 'T') ||
      !digits(text, 11, 2, hour) || !expect(text, 13, ':') || !digits(text, 14, 2, minute) ||
      !expect(text, 16, ':') || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  long long fraction = 0;
  if (expect(text, pos, '.')) {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++count <= 9) fraction = fraction * 10 + (text[pos] - '0');
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) fraction *= 10;
  }
  int offsetMinutes = 0;
  if (pos == text.size()) {
    // .NET writes a date-time of unspecified kind without an offset; the
    // console's are UTC.
  } else if (expectLetter(text, pos, 'Z')) {
    ++pos;
  } else if (expect(text, pos, '+') || expect(text, pos, '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    int offsetHour, offsetMinute;
    if (!digits(text, pos + 1, 2, offsetHour) || !expect(text, pos + 3, ':') ||
        !digits(text, pos + 4, 2, offsetMinute) || offsetHour > 23 || offsetMinute > 59) {
      return std::nullopt;
    }
    offsetMinutes = sign * (offsetHour * 60 + offsetMinute);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  DateTime result;
  result.set = true;
  result.offset = minutes{offsetMinutes};
  result.instant = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - minutes{offsetMinutes};
  result.nanosecond = nanoseconds{fraction};
  return result;
}

}  // namespace veeam
