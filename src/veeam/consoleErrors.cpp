#include "veeam/consoleErrors.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "platform/json/jsonRead.h"
#include "platform/log/quote.h"
#include "platform/log/secrets.h"
#include "platform/json/utf8.h"

namespace veeam {

namespace {

// At most kShownErrorLength characters of `said`, quoted; a longer text ends in
// "…". Masked before it is cut, so that no part of a secret is left at the cut.
std::string shown(std::string_view said) {
  const std::string text = platform::secrets::masked(said);
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size() && characters < kShownErrorLength; ++characters) {
    end += platform::utf8Step(text, end);
  }
  std::string out = platform::quote(std::string_view(text).substr(0, end));
  if (end < text.size()) out.insert(out.size() - 1, "…");
  return out;
}

std::string shownValue(const nlohmann::json& value) {
  if (value.is_string()) return shown(value.get_ref<const std::string&>());
  return shown(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The vendor's words are shown as they are: a kind of error ("retryableLogical",
// "security") is letters, an OAuth error code ("invalid_grant") letters and
// underscores. Anything else in their place is quoted.
enum class Word { Letters, LettersAndUnderscores };

std::string shownWord(const nlohmann::json& value, Word word) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto inWord = [word](char c) {
      return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (word == Word::LettersAndUnderscores && c == '_');
    };
    if (!text.empty() && text.size() <= 40 && std::all_of(text.begin(), text.end(), inWord)) return text;
  }
  return shownValue(value);
}

// One error: its message, then its kind and code where the console gave them.
std::string oneError(const nlohmann::json& error) {
  if (!error.is_object()) return shownValue(error);
  const auto message = error.find("message");
  std::string out = message == error.end() || message->is_null() ? "without a message" : shownValue(*message);
  std::string details;
  if (const auto type = error.find("type"); type != error.end() && !type->is_null()) {
    details = shownWord(*type, Word::Letters);
  }
  if (const auto code = error.find("code"); code != error.end() && !code->is_null()) {
    if (!details.empty()) details += ", ";
    details += "code " + (code->is_number_integer() ? code->dump() : shownValue(*code));
  }
  if (!details.empty()) out += " (" + details + ")";
  return out;
}

}  // namespace

std::string answerFault(std::string_view body) {
  const auto tree = platform::json::parseTree(body);
  if (!tree || !tree.value().value.is_object()) return {};
  const nlohmann::json& answer = tree.value().value;
  if (const auto code = answer.find("error"); code != answer.end() && !code->is_null()) {
    std::string out = shownWord(*code, Word::LettersAndUnderscores);
    if (const auto description = answer.find("error_description");
        description != answer.end() && !description->is_null()) {
      out += ' ';
      out += shownValue(*description);
    }
    return out;
  }
  if (const auto errors = answer.find("errors"); errors != answer.end()) return reportedErrors(*errors);
  return {};
}

std::string reportedErrors(const nlohmann::json& errors) {
  if (errors.is_null() || (errors.is_array() && errors.empty())) return {};
  if (!errors.is_array()) return "error " + oneError(errors);
  std::string out = errors.size() == 1 ? "error " : fmt::format("{} errors ", errors.size());
  const std::size_t listed = std::min(errors.size(), kShownErrors);
  for (std::size_t i = 0; i < listed; ++i) out += (i == 0 ? "" : "; ") + oneError(errors[i]);
  if (errors.size() > listed) out += fmt::format("; and {} more", errors.size() - listed);
  return out;
}

}  // namespace veeam
