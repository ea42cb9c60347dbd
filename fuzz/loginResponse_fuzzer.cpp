// The SOAP login answer reader on arbitrary bodies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crmlink/loginResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)crmlink::parseLoginResponse(body);
  return 0;
}
