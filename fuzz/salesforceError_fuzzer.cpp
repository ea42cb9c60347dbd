// Salesforce error bodies (JSON error list, SOAP fault, OAuth refusal or any text)
// decoded into an error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crmlink/errorHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  (void)crmlink::ParseSalesforceError(400, body);
  (void)crmlink::ParseOAuthError(400, body);
  return 0;
}
