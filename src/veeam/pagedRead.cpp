#include "veeam/pagedRead.h"

namespace veeam {

void logDecodingError(const ReadMessages& messages, const platform::Error& error) {
  platform::log::write(platform::log::Level::Error, fmt::format(fmt::runtime(messages.decoding), error.text()));
}

void logCountMismatch(const ReadMessages& messages, std::int64_t total, std::int64_t items) {
  platform::log::write(platform::log::Level::Warn, fmt::format(fmt::runtime(messages.count), total, items));
}

}  // namespace veeam
