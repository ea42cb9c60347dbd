#include "platform/localtime.h"

namespace platform {

std::string formatLocalTime(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

}  // namespace platform
