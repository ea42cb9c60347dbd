// The answer to a collection write on arbitrary bodies: one save result per
// element, or an error; a result is never read from anything but an object.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crmlink/collections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto results = crmlink::parseCollectionAnswer(body);
  if (results && !results.value().empty() && body.find('{') == std::string_view::npos) __builtin_trap();
  return 0;
}
