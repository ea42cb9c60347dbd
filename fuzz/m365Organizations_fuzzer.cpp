// The console's Microsoft 365 organisations decoder on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/m365Organizations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)veeam::unmarshalM365Organizations(body);
  return 0;
}
