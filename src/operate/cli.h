// The command line: the mode of this invocation and its options. Reading it
// touches neither the configuration nor the network; help, version and a
// refused command line are answered here, before anything else happens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tallybridge::cli {

enum class Mode { Run, Help, Version, Check, DryRun };

struct Options {
  Mode mode = Mode::Run;
  std::optional<std::string> envFile;  // --env-file: read instead of ./.env
  std::string planFile;                // --dry-run=FILE; empty writes the plan to standard output
};

// The options, or the one-line reason why the arguments (program name excluded)
// are refused.
platform::Result<Options> parse(const std::vector<std::string>& arguments);

// What the program does, its options, every setting with its default and the
// exit statuses.
std::string usageText();

// The program's name and version, and those of libcurl and its TLS library.
std::string versionText();

// Exit status of a command line refused by parse.
inline constexpr int kUsageStatus = 2;

// Answers what needs no run: the usage, the version, or a refused command line
// (its reason and the usage on standard error). Returns the exit status when the
// process has nothing more to do.
std::optional<int> answerWithoutRunning(const platform::Result<Options>& parsed);

}  // namespace tallybridge::cli
