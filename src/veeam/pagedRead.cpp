#include "veeam/pagedRead.h"

namespace veeam {

void logDecodingError(const ReadMessages& messages, const platform::Error& error) {
  platform::log::write(platform::log::Level::Error, fmt::format(fmt::runtime(messages.decoding), error.text()));
}

void endIncompleteRead(const std::string& path, const platform::Error& error) {
  // One line: an error that goes on to quote the document ends with a colon there.
  std::string text = error.text();
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  platform::log::fatalf("Lecture incomplète de {} : {}, exiting...", path, text);
}

void logCountMismatch(const ReadMessages& messages, std::int64_t total, std::int64_t items) {
  platform::log::write(platform::log::Level::Warn, fmt::format(fmt::runtime(messages.count), total, items));
}

}  // namespace veeam
