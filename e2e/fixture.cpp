/*
 * Gives each end-to-end test its own scratch folder and simulator, and runs the program against
 * them as a child process. Set-up creates the folders and then the simulator; a test takes an
 * environment from that simulator, may alter it, and passes it to one of the run helpers. Those
 * helpers also note which lock file the environment leads to, so that tear-down can delete it. The
 * free functions below read log text, wait on conditions, inspect what the simulator received and
 * extend its data.
 */
#include "fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/process/runLockFolder.h"
#include "runIdentity.h"
#include "scratchLockFolder.h"

namespace e2e {

void EndToEnd::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "-" + test->name();
  // Names of parameterised tests contain slashes, which would otherwise split the folder name into
  // nested folders: "Suite/Case-Name/0" becomes "Suite_Case-Name_0".
  std::replace(name.begin(), name.end(), '/', '_');
  folder_ = std::filesystem::temp_directory_path() / ("tallybridge-e2e-" + std::to_string(getpid()) + "-" + name);
  runtimeFolder_ = folder_ / "runtime";
  // A process id can be reused, so an earlier run that was cut short may have left a folder of
  // this very name.
  std::filesystem::remove_all(folder_);
  workingFolder_ = folder_ / "run";
  std::filesystem::create_directories(workingFolder_);
  std::filesystem::create_directories(runtimeFolder_);
  // Comes last because simulatorOptions() builds its path from folder_. Being called here and not
  // in a constructor, the virtual call reaches a test's override.
  simulator_ = std::make_unique<sim::Simulator>(simulatorOptions());
}

void EndToEnd::expectBadlySetAtStartUp(const ProcessResult& result, const std::string& name,
                                       const std::string& rest) {
  EXPECT_EQ(result.exitStatus, 1) << name;
  // `name` and `rest` go into the expression unescaped, and `rest` must continue directly after
  // "définie".
  EXPECT_EQ(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "La variable d'environnement '" + name +
                                          "' n'est pas correctement définie" + rest)
                .size(),
            1u)
      << name << "\n" << result.out;
  EXPECT_TRUE(simulator().consoleListener().requests().empty()) << name;
  EXPECT_TRUE(simulator().salesforceListener().requests().empty()) << name;
}

// The order matters: environment() dereferences the simulator, so the lock is worked out before
// the reset, and the simulator goes before the folder that holds its own.
void EndToEnd::TearDown() {
  // Each simulator's addresses make new lock files: none is left behind.
  runLocks_.insert(runLockOf(environment()));
  // With an error code, a lock that cannot be removed does not throw and cut the rest of the
  // clean-up short.
  std::error_code ignored;
  for (const auto& lock : runLocks_) std::filesystem::remove(lock, ignored);
  simulator_.reset();
  std::filesystem::remove_all(folder_);
}

sim::SimulatorOptions EndToEnd::simulatorOptions() {
  sim::SimulatorOptions options;
  options.folder = (folder_ / "sim").string();
  options.consoleData = sim::generateConsole(6, 7).data;
  return options;
}

// The runtime folder is the test's own whichever simulator is passed, so runs against different
// peers still look for their locks in one place.
std::map<std::string, std::string> EndToEnd::environmentFor(const sim::Simulator& peers) const {
  auto environment = peers.clientEnvironment();
  environment["PATH"] = "/usr/bin:/bin";
  environment["TZ"] = "UTC";
  environment["RUNTIME_DIRECTORY"] = runtimeFolder_.string();
  return environment;
}

ProcessResult EndToEnd::run(const std::map<std::string, std::string>& environment, const std::string& program) {
  // Noted before the program starts, so the lock is cleaned up however the run ends.
  runLocks_.insert(runLockOf(environment));
  return runProgram(program, environment, workingFolder_.string());
}

ProcessResult EndToEnd::runWith(const std::map<std::string, std::string>& environment,
                                const std::vector<std::string>& arguments) {
  runLocks_.insert(runLockOf(environment));
  return runProgram(TALLYBRIDGE_BINARY, environment, workingFolder_.string(), std::chrono::seconds(60), arguments);
}

std::unique_ptr<StartedProgram> EndToEnd::start(const std::map<std::string, std::string>& environment,
                                                const std::string& program, const std::vector<std::string>& arguments) {
  runLocks_.insert(runLockOf(environment));
  return std::make_unique<StartedProgram>(program, environment, workingFolder_.string(), arguments);
}

void EndToEnd::writeDotEnv(const std::string& text) {
  const auto path = workingFolder_ / ".env";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // permissions change.
  std::ofstream(path) << text;
  // As an operator keeps a file of passwords: a run warns of one others may read.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::vector<std::string> linesMatching(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The search accepts a match anywhere in the line, so a pattern needs ^ or $ to be tied to its
    // ends.
    if (std::regex_search(line, expression)) found.push_back(line);
  }
  return found;
}

// The same prefix selects a line and is then cut from it: with the tag "WARN", "[WARN] 2024/05/01
// 10:00 low space" gives "low space".
std::vector<std::string> messagesAt(const std::string& out, const std::string& tag) {
  const std::string prefix = "^\\[" + tag + "\\] " + kTime;
  std::vector<std::string> messages;
  for (const auto& line : linesMatching(out, prefix)) {
    messages.push_back(std::regex_replace(line, std::regex(prefix), ""));
  }
  return messages;
}

bool waitUntil(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so one that already holds succeeds without sleeping.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

sim::Fault heldFor(std::chrono::milliseconds duration) {
  sim::Fault fault;
  fault.kind = sim::Fault::Kind::Delay;
  fault.duration = duration;
  return fault;
}

std::vector<sim::RecordedRequest> recordWrites(sim::Listener& salesforce) {
  std::vector<sim::RecordedRequest> found;
  for (auto& request : salesforce.requests()) {
    // Chosen by path alone; catalogue queries go to a path without "/sobjects/" and stay out.
    if (request.path.find("/sobjects/") != std::string::npos) found.push_back(request);
  }
  return found;
}

std::vector<std::string> postsOnceThere(sim::Simulator& simulator, std::size_t expected,
                                        std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto posts = simulator.teams().posts();
  // Running out of time is no error here: the caller gets the posts there are, possibly fewer than
  // `expected`, and must check the count.
  while (posts.size() < expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    posts = simulator.teams().posts();
  }
  return posts;
}

std::string soleTeamsPostText(sim::Simulator& simulator) {
  const auto posts = simulator.teams().posts();
  // Returning the count as text lets a failed comparison show how many posts there were.
  if (posts.size() != 1) return "(" + std::to_string(posts.size()) + " posts)";
  return nlohmann::json::parse(posts[0]).at("text").get<std::string>();
}

// The uids tie the entries together: the organisation names its server, the job names the
// organisation and repository, and each protected object names the organisation. Repositories are
// keyed by server, so that entry is replaced while the others are appended.
void addMicrosoft365Organisation(sim::ConsoleData& data, int protectedObjects) {
  data.organizations.push_back({{"instanceUid", "m365-1"},
                                {"name", "contoso.onmicrosoft.com"},
                                {"type", "Microsoft365"},
                                {"vb365ServerUid", "srv-1"}});
  data.repositories["srv-1"] =
      nlohmann::ordered_json::array({{{"instanceUid", "repo-1"}, {"name", "Repository 1"}, {"usedSpaceBytes", 777}}});
  data.jobs.push_back(
      {{"instanceUid", "job-1"}, {"name", "Backup"}, {"repositoryUid", "repo-1"}, {"vb365OrganizationUid", "m365-1"}});
  for (int i = 0; i < protectedObjects; ++i) {
    data.protectedObjects.push_back(
        {{"vb365OrganizationUid", "m365-1"}, {"consumesLicense", true}, {"restorePointsCount", 1}});
  }
}

std::filesystem::path runLockOf(const std::map<std::string, std::string>& environment) {
  // An absent variable reads as empty, so unset and empty are treated alike below.
  const auto setting = [&](const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
  };
  platform::RunLockPlaces places{setting("RUNTIME_DIRECTORY"), setting("XDG_RUNTIME_DIR")};
  if (const std::string root = setting(kScratchRootLockFolder); !root.empty()) places.rootFolder = root;
  const auto folders = platform::runLockFolders(places);
  // Without a usable lock folder the path falls under "/nonexistent", so callers still get a path.
  return std::filesystem::path(folders ? folders.value().own : "/nonexistent") /
         tallybridge::runLockFileName(tallybridge::runIdentityFrom(setting));
}

std::vector<std::string> secretsOf(const std::map<std::string, std::string>& environment, sim::Simulator& simulator) {
  std::vector<std::string> secrets;
  for (const char* name :
       {"VEEAMVAC_API_PASSWORD", "VEEAMVAC_API_KEY", "SALESFORCE_PWD", "SALESFORCE_SECURITY_TOKEN"}) {
    // Empty values are left out because an empty string occurs in every text and would look like a
    // leak.
    if (auto found = environment.find(name); found != environment.end() && !found->second.empty()) {
      secrets.push_back(found->second);
    }
  }
  secrets.push_back(simulator.console().options().token);
  secrets.push_back(simulator.salesforce().sessionId());
  secrets.push_back(simulator.teams().path());
  secrets.push_back(sim::kWorkflowsSig);
  return secrets;
}

}  // namespace e2e
