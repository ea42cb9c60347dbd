// The console's "about" document: which console answers, by its server version
// ("9.1.0.29555"). Read by the preflight check only.
#pragma once

#include <string>

#include "veeam/decode.h"

namespace veeam {

inline constexpr const char* kAboutPath = "about";

struct AboutInformation {
  std::string ServerVersion;
  static const decode::Table<AboutInformation>& fields();
};

// The resource as consoles answer it: the information under "data".
struct About {
  AboutInformation Data;
  static const decode::Table<About>& fields();
};

decode::Decoded<About> unmarshalAbout(const std::string& body);

}  // namespace veeam
