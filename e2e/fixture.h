// End-to-end fixture: a fresh simulator of the three peers per test, a working
// folder of its own, and the built tallybridge run against them with exactly the
// environment the test gives.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process_runner.h"
#include "simulator.h"

namespace e2e {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Options of the simulator started for each test; tests override to change data.
  virtual sim::SimulatorOptions simulatorOptions();
  sim::Simulator& simulator() { return *simulator_; }

  // The variables that point tallybridge at the simulator, plus PATH, TZ and the
  // runtime folder a service would have (RUNTIME_DIRECTORY), which holds the run
  // locks of the test's runs and of no other test's.
  std::map<std::string, std::string> environment() const { return environmentFor(*simulator_); }
  // The same for another simulator of the test's.
  std::map<std::string, std::string> environmentFor(const sim::Simulator& peers) const;
  ProcessResult run(const std::map<std::string, std::string>& environment,
                    const std::string& program = TALLYBRIDGE_BINARY);
  ProcessResult run() { return run(environment()); }
  // The built tallybridge with these command-line arguments.
  ProcessResult runWith(const std::map<std::string, std::string>& environment,
                        const std::vector<std::string>& arguments);
  ProcessResult runWith(const std::vector<std::string>& arguments) { return runWith(environment(), arguments); }
  // Starts the program (by default the built tallybridge) in the working folder
  // and returns at once.
  std::unique_ptr<StartedProgram> start(const std::map<std::string, std::string>& environment,
                                        const std::string& program = TALLYBRIDGE_BINARY,
                                        const std::vector<std::string>& arguments = {});
  // Writes ./.env of the working folder, readable by its owner alone.
  void writeDotEnv(const std::string& text);
  // That the run ended at start-up with the settings line of `name`, its text
  // after the name matching `rest` (a regular expression), having asked neither
  // the console nor Salesforce anything.
  void expectBadlySetAtStartUp(const ProcessResult& result, const std::string& name,
                               const std::string& rest = "\\.$");

  std::filesystem::path folder_;
  std::filesystem::path workingFolder_;
  std::filesystem::path runtimeFolder_;

 private:
  std::unique_ptr<sim::Simulator> simulator_;
  // The host-wide lock files of the runs started here, removed at the end.
  std::set<std::filesystem::path> runLocks_;
};

// The console's API root, the path a licence record is created at, and the
// catalogue query's.
inline const std::string kConsole = "/api/v3/";
inline const std::string kTenantPath = "/services/data/v51.0/sobjects/Veeam_Software__c/";
inline const std::string kQueryPath = "/services/data/v51.0/query";

// The client secret of runs that sign in to Salesforce with client credentials.
inline const std::string kClientSecret = "sim-oauth-client-secret-9Kd3";

// The warn line of every run that signs in to Salesforce with the password.
inline const std::string kPasswordSignInWarning =
    "Salesforce retires the SOAP login() sign-in in Summer '27 (June 2027), and this run signs in with it: "
    "replace SALESFORCE_PWD and SALESFORCE_SECURITY_TOKEN by SALESFORCE_JWT_KEY_FILE (the JWT bearer flow) or "
    "SALESFORCE_CLIENT_SECRET (client credentials); see the README";

// The time of a leveled-log line, with the space after it, as a regular expression.
inline const std::string kTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2} )";

// Lines of a log text that match the regular expression, in order.
std::vector<std::string> linesMatching(const std::string& text, const std::string& pattern);

// The messages of the leveled-log lines with one tag ("WARN"), without tag and time.
std::vector<std::string> messagesAt(const std::string& out, const std::string& tag);

// Waits, at most ten seconds, until `ready` holds; false when it never did.
bool waitUntil(const std::function<bool()>& ready);

// A fault that holds the answer for `duration`, then answers normally.
sim::Fault heldFor(std::chrono::milliseconds duration);

// The record writes (creates and updates) Salesforce received.
std::vector<sim::RecordedRequest> recordWrites(sim::Listener& salesforce);

// The Teams posts once there are `expected` of them, or once `wait` has passed.
std::vector<std::string> postsOnceThere(sim::Simulator& simulator, std::size_t expected,
                                        std::chrono::milliseconds wait = std::chrono::seconds(3));

// The text of the run's one Teams post, or "(N posts)" when there is not exactly one.
std::string soleTeamsPostText(sim::Simulator& simulator);

// Adds the Microsoft 365 organisation "m365-1" on server "srv-1", backed up by
// job "job-1" to repository "repo-1" (777 bytes), with `protectedObjects`
// licence-consuming objects.
void addMicrosoft365Organisation(sim::ConsoleData& data, int protectedObjects = 1);

// Where a run with this environment takes its host-wide run lock.
std::filesystem::path runLockOf(const std::map<std::string, std::string>& environment);

// Secrets that must never appear in any output of a run against the simulator.
std::vector<std::string> secretsOf(const std::map<std::string, std::string>& environment, sim::Simulator& simulator);

}  // namespace e2e
