// The console's Microsoft 365 backup repositories decoder on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "veeam/m365BackupRepositories.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)veeam::unmarshalM365BackupRepositories(body);
  return 0;
}
