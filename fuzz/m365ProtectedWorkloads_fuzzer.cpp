// The console's protected Microsoft 365 objects decoder on arbitrary bodies, the
// licence count made from what it decoded, and the line its envelope's errors give.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/consoleErrors.h"
#include "veeam/m365protectedWorkloads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto decoded = veeam::unmarshalM365ProtectedWorkloads(body);
  (void)veeam::CountConsumedLicenses(decoded.value);
  (void)veeam::reportedErrors(decoded.value.Errors);
  return 0;
}
