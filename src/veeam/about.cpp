#include "veeam/about.h"

namespace veeam {

const decode::Table<AboutInformation>& AboutInformation::fields() {
  static const auto table =
      decode::table<AboutInformation>(decode::field("serverVersion", &AboutInformation::ServerVersion));
  return table;
}

const decode::Table<About>& About::fields() {
  static const auto table = decode::table<About>(decode::field("data", &About::Data));
  return table;
}

decode::Decoded<About> unmarshalAbout(const std::string& body) { return decode::fromBody<About>(body); }

}  // namespace veeam
