#include "crmlink/apiCalls.h"

#include <charconv>

#include "platform/asciiCase.h"

namespace crmlink {

namespace {

// Far beyond any organisation's allowance, and small enough that 100 times it fits.
constexpr std::int64_t kLargestCount = 1'000'000'000'000'000;

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::int64_t> count(std::string_view digits) {
  std::int64_t value = 0;
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > kLargestCount) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ApiUsage> apiUsageFromLimitInfo(std::string_view value) {
  constexpr std::string_view kItem = "api-usage";
  while (!value.empty()) {
    const std::size_t end = value.find(';');
    const std::string_view item = trimmed(value.substr(0, end));
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || !platform::equalsIgnoringAsciiCase(std::string(trimmed(item.substr(0, equals))), std::string(kItem))) {
      continue;
    }
    const std::string_view figures = trimmed(item.substr(equals + 1));
    const std::size_t slash = figures.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto used = count(trimmed(figures.substr(0, slash)));
    const auto limit = count(trimmed(figures.substr(slash + 1)));
    if (!used || !limit) return std::nullopt;
    return ApiUsage{*used, *limit};
  }
  return std::nullopt;
}

void ApiCalls::count(ApiCall kind, const platform::http::Response& answer) {
  if (answer.failure == platform::http::Failure::InvalidRequest) return;
  switch (kind) {
    case ApiCall::SignIn: ++signIns_; break;
    case ApiCall::QueryPage: ++queryPages_; break;
    case ApiCall::Write: ++writes_; break;
  }
  if (const auto usage = apiUsageFromLimitInfo(answer.sforceLimitInfo)) {
    const std::lock_guard lock(mutex_);
    if (!lastUsage_ || usage->used >= lastUsage_->used) lastUsage_ = usage;
  }
}

ApiCallCounts ApiCalls::counts() const {
  ApiCallCounts counts{signIns_.load(), queryPages_.load(), writes_.load(), std::nullopt};
  const std::lock_guard lock(mutex_);
  counts.lastUsage = lastUsage_;
  return counts;
}

ApiCalls& apiCalls() {
  static ApiCalls calls;
  return calls;
}

}  // namespace crmlink
