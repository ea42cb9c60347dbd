#include "fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace e2e {

void EndToEnd::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "-" + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  folder_ = std::filesystem::temp_directory_path() / ("tallybridge-e2e-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder_);
  workingFolder_ = folder_ / "run";
  std::filesystem::create_directories(workingFolder_);
  simulator_ = std::make_unique<sim::Simulator>(simulatorOptions());
}

void EndToEnd::TearDown() {
  simulator_.reset();
  std::filesystem::remove_all(folder_);
}

sim::SimulatorOptions EndToEnd::simulatorOptions() {
  sim::SimulatorOptions options;
  options.folder = (folder_ / "sim").string();
  options.consoleData = sim::generateConsole(6, 7).data;
  return options;
}

std::map<std::string, std::string> EndToEnd::environment() const {
  auto environment = simulator_->clientEnvironment();
  environment["PATH"] = "/usr/bin:/bin";
  environment["TZ"] = "UTC";
  return environment;
}

ProcessResult EndToEnd::run(const std::map<std::string, std::string>& environment, const std::string& program) {
  return runProgram(program, environment, workingFolder_.string());
}

ProcessResult EndToEnd::runWith(const std::map<std::string, std::string>& environment,
                                const std::vector<std::string>& arguments) {
  return runProgram(TALLYBRIDGE_BINARY, environment, workingFolder_.string(), std::chrono::seconds(60), arguments);
}

std::unique_ptr<StartedProgram> EndToEnd::start(const std::map<std::string, std::string>& environment,
                                                const std::string& program, const std::vector<std::string>& arguments) {
  return std::make_unique<StartedProgram>(program, environment, workingFolder_.string(), arguments);
}

void EndToEnd::writeDotEnv(const std::string& text) { std::ofstream(workingFolder_ / ".env") << text; }

std::vector<std::string> linesMatching(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, expression)) found.push_back(line);
  }
  return found;
}

std::vector<std::string> secretsOf(const std::map<std::string, std::string>& environment, sim::Simulator& simulator) {
  std::vector<std::string> secrets;
  for (const char* name :
       {"VEEAMVAC_API_PASSWORD", "VEEAMVAC_API_KEY", "SALESFORCE_PWD", "SALESFORCE_SECURITY_TOKEN"}) {
    if (auto found = environment.find(name); found != environment.end() && !found->second.empty()) {
      secrets.push_back(found->second);
    }
  }
  secrets.push_back(simulator.console().options().token);
  secrets.push_back(simulator.salesforce().sessionId());
  secrets.push_back(simulator.teams().path());
  return secrets;
}

}  // namespace e2e
