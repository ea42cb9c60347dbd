// Reading a text member of a JSON object from Salesforce, as its answers are read
// throughout the client: absent or null is the empty text, any other kind an error.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace crmlink {

// False when the member holds something other than a text or null.
inline bool readText(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace crmlink
