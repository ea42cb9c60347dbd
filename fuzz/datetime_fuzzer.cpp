// The console's date-time reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veeam/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)veeam::parseRfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
