// The console's token answer decoder on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)veeam::unmarshalToken(body);
  return 0;
}
