// The .env loader: parses a file of NAME=value statements and sets each name
// that the process environment does not already hold (an empty value counts as
// held). A file that cannot be opened or is malformed applies nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform::dotenv {

using Entries = std::vector<std::pair<std::string, std::string>>;  // in file order, last value wins on apply

// Parses .env text. Errors: "unexpected character %q in variable name near %q",
// "unterminated quoted value %s".
Result<Entries> parse(std::string_view text);

// Reads and parses the file, then sets every name not present in the environment.
// Returns the error (e.g. "open .env: no such file or directory") and applies
// nothing when the file cannot be read or parsed.
Error load(const std::string& path = ".env");

}  // namespace platform::dotenv
