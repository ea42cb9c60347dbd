// Runs a program in a folder with exactly the environment given, collects what it
// writes on stdout and stderr, and returns its exit status. A program still
// running after the time limit is killed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ProcessResult {
  int exitStatus = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
  bool timedOut = false;
};

ProcessResult runProgram(const std::string& program, const std::map<std::string, std::string>& environment,
                         const std::string& workingFolder, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace e2e
