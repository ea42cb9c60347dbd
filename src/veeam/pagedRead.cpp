#include "veeam/pagedRead.h"

#include "platform/log/shown.h"
#include "veeam/consoleErrors.h"

namespace veeam {

void logDecodingError(const ReadMessages& messages, const platform::Error& error) {
  platform::log::write(platform::log::Level::Error,
                       fmt::format(fmt::runtime(messages.decoding), platform::shown(error.text())));
}

void endIncompleteRead(const std::string& path, const platform::Error& error) {
  // One line: an error that goes on to quote the document ends with a colon there.
  std::string text = error.firstLine();
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  platform::log::fatalf("Lecture incomplète de {} : {}, exiting...", path, text);
}

void endIfErrorsReported(const std::string& path, const nlohmann::json& errors, std::string_view answer) {
  const std::string reported = reportedErrors(errors);
  if (reported.empty()) return;
  endIncompleteRead(path, platform::Error::fromText(fmt::format("{} carries the console's {}", answer, reported)));
}

void logCountMismatch(const ReadMessages& messages, std::int64_t total, std::int64_t items) {
  platform::log::write(platform::log::Level::Warn, fmt::format(fmt::runtime(messages.count), total, items));
}

platform::url::Values pageQuery(std::int64_t offset) {
  return {{"limit", {std::to_string(pageSize)}}, {"offset", {std::to_string(offset)}}};
}

PagingRule::Next PagingRule::page(std::int64_t served, std::int64_t fresh, std::optional<std::int64_t> total,
                                  bool repeated) {
  const std::int64_t at = served_;
  // A console that ignores the offset serves the same page again and again.
  if (repeated) {
    reason_ = fmt::format("the page at offset {} holds the same items as the page before it", at);
    return Next::Incomplete;
  }
  if (served > 0 && fresh == 0) {
    reason_ = fmt::format("the page at offset {} holds only items given before", at);
    return Next::Incomplete;
  }
  std::optional<std::int64_t> shrankFrom;
  if (total && largestTotal_ && *total < *largestTotal_) shrankFrom = largestTotal_;
  if (total) {
    total_ = total;
    if (!largestTotal_ || *total > *largestTotal_) largestTotal_ = total;
  }
  if (served <= 0) return stop("an empty page", shrankFrom);
  served_ += served;
  received_ += fresh;
  if (total_ && received_ > *total_) {
    reason_ = fmt::format("the page at offset {} brings the items received to {} while the announced total is {}", at,
                          received_, *total_);
    return Next::Incomplete;
  }
  if (total_) return served_ >= *total_ ? Next::Complete : Next::Page;
  // Without a total only an empty page says that nothing follows.
  return Next::Page;
}

PagingRule::Next PagingRule::missingPage() { return stop("an answer without a page", std::nullopt); }

PagingRule::Next PagingRule::stop(const char* what, std::optional<std::int64_t> shrankFrom) {
  if (shrankFrom) {
    reason_ = fmt::format("{} at offset {} announcing {} items where {} were announced before", what, served_,
                          *total_, *shrankFrom);
    return Next::Incomplete;
  }
  if (total_ && served_ < *total_) {
    reason_ = fmt::format("{} at offset {} while {} items are announced", what, served_, *total_);
    return Next::Incomplete;
  }
  return Next::Complete;
}

}  // namespace veeam
