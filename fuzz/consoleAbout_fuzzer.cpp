// The console's "about" decoder on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/about.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)veeam::unmarshalAbout(body);
  return 0;
}
