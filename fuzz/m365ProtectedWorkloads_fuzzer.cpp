// The console's protected Microsoft 365 objects decoder on arbitrary bodies, and
// the licence count made from what it decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/m365protectedWorkloads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)veeam::CountConsumedLicenses(veeam::unmarshalM365ProtectedWorkloads(body).value);
  return 0;
}
