// The Salesforce query page decoder on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crmlink/force.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)crmlink::decodeQueryResult(body);
  return 0;
}
