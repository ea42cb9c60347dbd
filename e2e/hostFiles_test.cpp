// What a run does to the host's files when someone else has been there first: a
// link planted where the run writes its metrics or takes its lock, a pipe or a
// device where it reads or writes a file, and a plan file that cannot take the
// whole plan.
#include <fcntl.h>
#include <signal.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fixture.h"
#include "platform/process/otherUser_test.h"
#include "platform/process/runLockFolder.h"
#include "platform/process/userName.h"
#include "runIdentity.h"
#include "scratchLockFolder.h"
#include "sim/scratchFolder.h"

namespace e2e {
namespace {

using sim::contentOf;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class PlantedLink : public EndToEnd {
 protected:
  // A file only its owner may read, as a root-only file would be.
  std::filesystem::path victim() {
    const auto path = folder_ / "victim";
    std::ofstream(path) << "root-only content\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  }
  void expectUntouched(const std::filesystem::path& path) {
    EXPECT_EQ(contentOf(path), "root-only content\n");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
};

// The link waits at the name the metrics file was once written beside, planted
// while the run reads the console.
TEST_F(PlantedLink, AtTheMetricsFilesSideTheTargetIsLeftAlone) {
  const auto target = victim();
  const auto metrics = folder_ / "tallybridge.prom";
  auto environment = this->environment();
  environment["METRICS_FILE"] = metrics.string();
  simulator().consoleListener().addFault(
      {.method = "GET", .path = "", .query = "", .times = 1, .fault = heldFor(500ms)});
  auto program = start(environment);
  std::filesystem::create_symlink(target, metrics.string() + ".tmp-" + std::to_string(program->pid()));
  const auto result = program->finish();

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  expectUntouched(target);
  EXPECT_THAT(contentOf(metrics), ::testing::HasSubstr("tallybridge_last_run_success 1\n"));
  EXPECT_EQ(std::filesystem::status(metrics).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

TEST_F(PlantedLink, AtTheRunLockTheRunEndsAndTheTargetIsLeftAlone) {
  const auto target = victim();
  const auto lock = runLockOf(environment());
  std::filesystem::create_symlink(target, lock);
  const auto result = run();

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "cannot take the run lock: cannot open " +
                                            lock.string() + ": it is a symbolic link$"),
              SizeIs(1))
      << result.out;
  expectUntouched(target);
  EXPECT_EQ(simulator().consoleListener().requests().size(), 0u);
}

class HostWideLock : public EndToEnd {};

// While a run holds its console's first read, runs start from another folder:
// one for the same console and organisation, refused at once; one for another
// console and organisation, which runs to its end.
TEST_F(HostWideLock, SameConsoleAndOrganisationWaitWhereverTheyStartOthersDoNot) {
  simulator().consoleListener().addFault(
      {.method = "GET", .path = "", .query = "", .times = 1, .fault = heldFor(2000ms)});
  auto first = start(environment());
  ASSERT_TRUE(waitUntil([&] { return simulator().consoleListener().inFlight("GET") > 0; }));

  auto options = simulatorOptions();
  options.folder = (folder_ / "other-sim").string();
  options.salesforce.organizationId = "00D5E000000OthAEAA";
  sim::Simulator otherPeers(options);
  auto otherEnvironment = environmentFor(otherPeers);
  const auto elsewhere = folder_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);

  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    int exitStatus;
  };
  for (const Case& c : {Case{"same console and organisation", environment(), 1},
                        Case{"another console and organisation", otherEnvironment, 0}}) {
    const auto result = runProgram(TALLYBRIDGE_BINARY, c.environment, elsewhere.string());
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << result.out;
    EXPECT_EQ(linesMatching(result.out, "^\\[FTAL\\] " + kTime +
                                            "another tallybridge run is in progress for this console and "
                                            "organisation \\(pid " + std::to_string(first->pid()) + "\\)$")
                  .size(),
              c.exitStatus == 1 ? 1u : 0u)
        << c.name << result.out;
  }
  std::filesystem::remove(runLockOf(otherEnvironment));

  EXPECT_EQ(first->finish().exitStatus, 0);
  // The refused run signed in nowhere.
  EXPECT_EQ(simulator().consoleListener().requestsTo("POST", "/api/v3/token").size(), 1u);
  EXPECT_FALSE(recordWrites(otherPeers.salesforceListener()).empty());
}

// One console and one organisation, given as they may be spelt in two settings
// files: the console by name and by address, by its password and by its API key,
// the organisation by the password sign-in and by client credentials. While one
// run reads the console after taking its locks, the other signs in, finds a lock
// held and ends before its catalogue.
class TwoSpellings : public EndToEnd {
 protected:
  sim::SimulatorOptions simulatorOptions() override {
    auto options = EndToEnd::simulatorOptions();
    options.salesforce.clientSecret = kClientSecret;
    options.console.apiKey = "vspc-api-key-2b8e61d0c4";
    return options;
  }
  // The password sign-in, as the other settings file has it.
  std::map<std::string, std::string> passwordSignIn() {
    auto environment = this->environment();
    environment.erase("SALESFORCE_CLIENT_SECRET");
    const auto& organisation = simulator().salesforce().options();
    environment["SALESFORCE_USER"] = organisation.username;
    environment["SALESFORCE_PWD"] = organisation.password;
    environment["SALESFORCE_SECURITY_TOKEN"] = organisation.securityToken;
    return environment;
  }
  // The console by its host name rather than its address.
  std::map<std::string, std::string> byName() {
    auto environment = this->environment();
    std::string& address = environment.at("VEEAMVAC_API_URL");
    EXPECT_NE(address.find("127.0.0.1"), std::string::npos) << address;
    if (const auto at = address.find("127.0.0.1"); at != std::string::npos) address.replace(at, 9, "localhost");
    return environment;
  }
  std::map<std::string, std::string> byApiKey(std::map<std::string, std::string> environment) {
    environment.erase("VEEAMVAC_API_USER");
    environment.erase("VEEAMVAC_API_PASSWORD");
    environment["VEEAMVAC_API_KEY"] = simulator().console().options().apiKey;
    return environment;
  }

  // A run: its environment, and the program started with its arguments.
  struct Launch {
    Launch(std::map<std::string, std::string> environment, std::string program = TALLYBRIDGE_BINARY,
           std::vector<std::string> arguments = {})
        : environment(std::move(environment)), program(std::move(program)), arguments(std::move(arguments)) {}
    std::map<std::string, std::string> environment;
    std::string program;
    std::vector<std::string> arguments;
  };
  struct Turns {
    ProcessResult first;
    ProcessResult second;
    pid_t firstPid = 0;
  };
  // The first run holds its licence report, read once its locks are taken, while
  // the second runs to its end; `meanwhile` runs just before the second starts.
  Turns secondWhileTheFirstReads(const Launch& first, const Launch& second,
                                 const std::function<void()>& meanwhile = [] {}) {
    simulator().salesforce().records().loadState(nlohmann::json::object());  // an organisation without records
    simulator().salesforceListener().clearRequests();
    simulator().consoleListener().addFault(
        {.method = "GET", .path = kLicenceReport, .query = "", .times = 1, .fault = heldFor(20s)});
    auto started = start(first.environment, first.program, first.arguments);
    Turns turns;
    turns.firstPid = started->pid();
    EXPECT_TRUE(waitUntil([&] { return simulator().consoleListener().inFlightTo("GET", kLicenceReport) > 0; }));
    meanwhile();
    turns.second = runProgram(second.program, second.environment, workingFolder_.string(), 60s, second.arguments);
    simulator().consoleListener().releaseHeld();
    turns.first = started->finish();
    return turns;
  }
  // The second ended at its lock, and only the first read the catalogue and
  // wrote: one record for each customer, once.
  void expectTurnsTaken(const Turns& turns, const std::string& name) {
    EXPECT_EQ(turns.first.exitStatus, 0) << name << turns.first.out;
    EXPECT_EQ(turns.second.exitStatus, 1) << name << turns.second.out;
    EXPECT_THAT(linesMatching(turns.second.out, "^\\[FTAL\\] " + kTime),
                ElementsAre(HasSubstr("another tallybridge run is in progress for this console and organisation "
                                      "(pid " + std::to_string(turns.firstPid) + ")")))
        << name << turns.second.out;
    const auto pages = linesMatching(turns.first.out, "Salesforce API calls: sign-in 1, query pages 2,");
    EXPECT_THAT(pages, SizeIs(1)) << name << turns.first.out;
    EXPECT_THAT(simulator().salesforceListener().requestsTo("GET", kQueryPath), SizeIs(2)) << name;
    for (const char* object : {"Veeam_Software__c", "Asset_Cloud_Backup_Storage__c"}) {
      std::multiset<std::string> externalIds;
      for (const auto& record : simulator().salesforce().records().all(object)) {
        externalIds.insert(record.value("ExternalId__c", record.value("ExternalID__c", "")));
      }
      EXPECT_FALSE(externalIds.empty()) << name;
      EXPECT_EQ(std::set<std::string>(externalIds.begin(), externalIds.end()).size(), externalIds.size())
          << name << " " << object;
    }
  }
  bool withoutTheConsolesId(const ProcessResult& run) const {
    return !linesMatching(run.out, "^\\[DBUG\\] " + kTime + kNoInstallationId).empty();
  }

  const std::string kLicenceReport = kConsole + sim::kLicenseReportsPath;
  // The start of the debug line of a run whose console gave no installation id.
  const std::string kNoInstallationId = "the console's installation id was not read: ";
};

TEST_F(TwoSpellings, OfOneConsoleAndOrganisationTakeTurns) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> first;
    std::map<std::string, std::string> second;
  };
  const Case cases[] = {
      {"localhost and 127.0.0.1", environment(), byName()},
      {"client credentials and the password", environment(), passwordSignIn()},
      {"the console's password and its API key", environment(), byApiKey(byName())},
  };
  for (const Case& c : cases) {
    const Turns turns = secondWhileTheFirstReads(c.first, c.second);
    expectTurnsTaken(turns, c.name);
    // Each knew its console by the installation id, whichever way it signed in.
    EXPECT_FALSE(withoutTheConsolesId(turns.first)) << c.name << turns.first.out;
    EXPECT_FALSE(withoutTheConsolesId(turns.second)) << c.name << turns.second.out;
  }
}

// A run that cannot tell its console by its installation id (the console names
// none, or its read of "about" failed) keeps every other run for the
// organisation out, and is kept out by every one: one that knows the id of the
// same console included.
TEST_F(TwoSpellings, WithoutTheConsolesInstallationIdTakeTurnsWithEveryRunForTheOrganisation) {
  const sim::FaultRule aboutFails = {.method = "GET", .path = kConsole + sim::kAboutPath, .query = "", .times = 1,
                                     .fault = {.kind = sim::Fault::Kind::Status, .status = 503, .body = "{}"}};
  struct Case {
    const char* name;
    bool consoleNamesNone;
    bool firstReadFails;
    bool secondReadFails;
  };
  const Case cases[] = {
      {"a console that names none", true, false, false},
      {"the first run's read of about failed", false, true, false},
      {"the second run's read of about failed", false, false, true},
  };
  for (const Case& c : cases) {
    auto options = simulator().console().options();
    options.omitInstallationId = c.consoleNamesNone;
    simulator().console().setOptions(options);
    if (c.firstReadFails) simulator().consoleListener().addFault(aboutFails);
    const Turns turns = secondWhileTheFirstReads(environment(), byName(), [&] {
      if (c.secondReadFails) simulator().consoleListener().addFault(aboutFails);
    });
    expectTurnsTaken(turns, c.name);
    EXPECT_EQ(withoutTheConsolesId(turns.first), c.consoleNamesNone || c.firstReadFails) << c.name << turns.first.out;
    EXPECT_EQ(withoutTheConsolesId(turns.second), c.consoleNamesNone || c.secondReadFails)
        << c.name << turns.second.out;
  }
}

// Without the organisation's id, the run cannot take its lock: it ends before
// the catalogue rather than run unguarded.
TEST_F(TwoSpellings, ASignInAnswerWithoutTheOrganisationEndsTheRunBeforeTheCatalogue) {
  const std::string answer = R"({"access_token":")" + simulator().salesforce().sessionId() +
                             R"(","instance_url":")" + simulator().salesforceListener().url() +
                             R"(","token_type":"Bearer"})";
  simulator().salesforceListener().addFault(
      {.method = "POST", .path = "/services/oauth2/token", .query = "", .times = 1,
       .fault = {.kind = sim::Fault::Kind::Status, .status = 200, .body = answer, .contentType = "application/json"}});
  const auto result = run();

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(messagesAt(result.out, "FTAL"),
              ElementsAre("cannot take the run lock: the Salesforce sign-in answer names no organisation (userInfo's "
                          "organizationId, or the id address of an OAuth answer)"));
  EXPECT_THAT(simulator().salesforceListener().requestsTo("GET", kQueryPath), IsEmpty());
}

// Where the locks live: no other user can plant or hold one. Root by hand keeps
// its own in root's folder and takes the service's too, in the service's folder
// below it, both in a scratch folder of the test (through the copy of the
// program built for it); the service's user, and the second user, is nobody.
class LockPlaces : public TwoSpellings {
 protected:
  void SetUp() override {
    other_ = platform::testing::nobody();
    if (!other_) GTEST_SKIP() << "needs root, to be root by hand and to become another user";
    TwoSpellings::SetUp();
  }
  void TearDown() override {
    if (!other_) return;
    TwoSpellings::TearDown();
    std::error_code ignored;
    for (const auto& path : leftBehind_) std::filesystem::remove(path, ignored);
  }
  std::filesystem::path rootFolder() const { return folder_ / "root"; }
  std::filesystem::path serviceFolder() const { return rootFolder() / platform::kServiceRunLockFolderName; }
  // The service's folder as systemd leaves it between runs: its user's, 0755.
  void makeServiceFolder() {
    std::filesystem::create_directories(serviceFolder());
    ::chmod(rootFolder().c_str(), 0755);
    ::chmod(serviceFolder().c_str(), 0755);
    ASSERT_EQ(::chown(serviceFolder().c_str(), other_->uid, other_->gid), 0);
  }
  // A run by hand as root: no runtime folder of a service.
  Launch byHand(std::map<std::string, std::string> environment) {
    environment.erase("RUNTIME_DIRECTORY");
    environment[kScratchRootLockFolder] = rootFolder().string();
    return Launch(std::move(environment), TALLYBRIDGE_SCRATCH_LOCK_FOLDER_BINARY);
  }
  Launch byHand() { return byHand(environment()); }
  // The service's run, as its unit starts it: its own user, in its folder.
  Launch asTheService(std::map<std::string, std::string> environment) {
    environment["RUNTIME_DIRECTORY"] = serviceFolder().string();
    return asOther(std::move(environment));
  }
  Launch asTheService() { return asTheService(environment()); }
  // A run as the other user, with `environment` as given.
  Launch asOther(std::map<std::string, std::string> environment) {
    return Launch(std::move(environment), "/usr/bin/setpriv",
                  {"--reuid=" + std::to_string(other_->uid), "--regid=" + std::to_string(other_->gid),
                   "--clear-groups", TALLYBRIDGE_BINARY});
  }
  // A run as the other user, as its crontab starts it: its own runtime folder,
  // unless `runtimeFolder` is false.
  ProcessResult asTheOtherUser(const Launch& launch, bool runtimeFolder = true) {
    auto environment = launch.environment;
    environment.erase("RUNTIME_DIRECTORY");
    if (runtimeFolder) {
      const auto runtime = folder_ / "nobody-runtime";
      std::filesystem::create_directory(runtime);
      EXPECT_EQ(::chown(runtime.c_str(), other_->uid, other_->gid), 0);
      ::chmod(runtime.c_str(), 0700);
      environment["XDG_RUNTIME_DIR"] = runtime.string();
    }
    return runLaunch(asOther(environment));
  }
  ProcessResult runLaunch(const Launch& launch) {
    return runProgram(launch.program, launch.environment, workingFolder_.string(), 60s, launch.arguments);
  }

  std::optional<platform::testing::OtherUser> other_;
  std::vector<std::filesystem::path> leftBehind_;
};

// A lock file of another user's in the run's folder, held by that user: the run
// ends naming the file and its owner, and touches neither it nor any peer.
TEST_F(LockPlaces, ALockOfAnotherUserHeldByThatUserIsNeverUsed) {
  const auto lock = runLockOf(environment());
  std::ofstream(lock) << "4242\n";
  ASSERT_EQ(::chown(lock.c_str(), other_->uid, other_->gid), 0);
  const platform::testing::OtherUserProcess holder(
      *other_,
      [&] {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        return std::string(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "holding" : "failed");
      },
      /*stay=*/true);
  ASSERT_EQ(holder.output(), "holding");
  const auto result = run();

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(messagesAt(result.out, "FTAL"),
              ElementsAre("cannot take the run lock: cannot use " + lock.string() + ": it belongs to " +
                          platform::describeUser(other_->uid) + ", not to this run's " +
                          platform::describeUser(0) + "; remove it if no run of theirs is in progress"));
  EXPECT_EQ(contentOf(lock), "4242\n");
  EXPECT_THAT(simulator().consoleListener().requests(), IsEmpty());
}

// What blocked every root run before: another user holding the lock's old name
// in /run/lock. Root by hand keeps its locks in its own folder, and a user's run
// after a root one finds its own: the README's cron line works after a root run.
TEST_F(LockPlaces, RootByHandAndAnotherUsersRunEachKeepTheirOwn) {
  const Launch root = byHand();
  const auto oldPlace = std::filesystem::path("/run/lock") / runLockOf(environment()).filename();
  leftBehind_.push_back(oldPlace);
  const platform::testing::OtherUserProcess squatter(
      *other_,
      [&] {
        const int fd = ::open(oldPlace.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return std::string(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "holding" : "failed");
      },
      /*stay=*/true);
  ASSERT_EQ(squatter.output(), "holding");

  auto dryRun = root;
  dryRun.arguments = {"--dry-run=" + (folder_ / "plan.jsonl").string()};
  const auto planned = runLaunch(dryRun);
  EXPECT_EQ(planned.exitStatus, 0) << planned.out;
  std::vector<std::filesystem::path> rootLocks;
  for (const auto& entry : std::filesystem::directory_iterator(rootFolder())) {
    if (entry.is_regular_file()) rootLocks.push_back(entry.path());
  }
  EXPECT_THAT(rootLocks, SizeIs(3));
  for (const auto& path : rootLocks) {
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, 0u) << path;
  }
  for (const auto& folder : {rootFolder(), serviceFolder()}) {
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(status.st_uid, 0u) << folder;
    EXPECT_EQ(status.st_mode & 07777, 0755u) << folder;
  }

  const auto userRun = asTheOtherUser(root);
  EXPECT_EQ(userRun.exitStatus, 0) << userRun.out << userRun.err;
  EXPECT_FALSE(recordWrites(simulator().salesforceListener()).empty());

  // Without a runtime folder, the other user's run says what to set.
  const auto refused = asTheOtherUser(root, /*runtimeFolder=*/false);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_THAT(messagesAt(refused.out, "FTAL"),
              ElementsAre(::testing::StartsWith("cannot take the run lock: XDG_RUNTIME_DIR is not set: ")));
}

// Root by hand and the packaged service, for one console and organisation
// however each spells them, never run at once, whichever starts first: also at
// the service's first start since the machine started, when root's run made
// the service's folder and systemd then gives it to the service's user.
TEST_F(LockPlaces, RootByHandAndTheServiceTakeTurns) {
  const auto whatSystemdDoesAtTheServicesStart = [&] {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(serviceFolder())) {
      EXPECT_EQ(::lchown(entry.path().c_str(), other_->uid, other_->gid), 0) << entry.path();
    }
    EXPECT_EQ(::chown(serviceFolder().c_str(), other_->uid, other_->gid), 0);
  };
  struct Case {
    const char* name;
    bool serviceFolderThere;
    Launch first;
    Launch second;
  };
  const Case cases[] = {
      {"root by hand while the service reads", true, asTheService(), byHand()},
      {"root by hand, by another spelling, while the service reads", true, asTheService(), byHand(byName())},
      {"the service while root by hand reads", true, byHand(), asTheService()},
      {"the service, by another spelling, while root by hand reads", true, byHand(), asTheService(byApiKey(byName()))},
      {"the service's first start while root by hand reads", false, byHand(), asTheService(passwordSignIn())},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(rootFolder());
    if (c.serviceFolderThere) makeServiceFolder();
    const Turns turns =
        secondWhileTheFirstReads(c.first, c.second, c.serviceFolderThere ? std::function<void()>([] {})
                                                                         : whatSystemdDoesAtTheServicesStart);
    expectTurnsTaken(turns, c.name);
  }
}

// A lock in the service's folder that the service's user did not make, or that
// others could have made or may hold, is not the service's: a run by hand says
// so and runs, whoever holds it.
TEST_F(LockPlaces, TheServicesLockIsHeededOnlyWhereNoOtherUserCouldHavePutIt) {
  const std::string settingsLock = runLockOf(environment()).filename().string();
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string warning;
  };
  const Case cases[] = {
      {"a folder open to others", [&] { ::chmod(serviceFolder().c_str(), 0777); },
       serviceFolder().string() + ": its group or others may write it (mode 0777)"},
      {"a lock of another user than the folder's", [&] { ASSERT_EQ(::chown(serviceFolder().c_str(), 0, 0), 0); },
       (serviceFolder() / settingsLock).string() + ": it belongs to " + platform::describeUser(other_->uid) +
           ", neither to root nor to its folder's owner, " + platform::describeUser(0)},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(rootFolder());
    makeServiceFolder();
    const auto lock = serviceFolder() / settingsLock;
    const platform::testing::OtherUserProcess holder(
        *other_,
        [&] {
          const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          return std::string(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "holding" : "failed");
        },
        /*stay=*/true);
    ASSERT_EQ(holder.output(), "holding") << c.name;
    c.plant();
    simulator().salesforceListener().clearRequests();

    const auto result = runLaunch(byHand());
    EXPECT_EQ(result.exitStatus, 0) << c.name << result.out;
    EXPECT_THAT(messagesAt(result.out, "WARN"), ::testing::Contains("ignoring the service's run lock: " + c.warning))
        << c.name << result.out;
    EXPECT_FALSE(recordWrites(simulator().salesforceListener()).empty()) << c.name;
    EXPECT_EQ(contentOf(lock), "") << c.name;
  }
}

class SettingsFile : public EndToEnd {};

// A settings file past the loader's limits ends the run naming the line, before
// any peer is contacted, and without growing to the size it asks for.
TEST_F(SettingsFile, AnOversizedOrSelfExpandingFileIsALoaderError) {
  std::string selfExpanding = "A=0123456789abcdef\n";
  for (int i = 0; i < 60; ++i) selfExpanding += "A=$A$A$A$A\n";
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"oversized", "# " + std::string(std::size_t{1} << 20, '#') + "\nVEEAMVAC_API_USER=x\n",
       "read {}: file larger than 1 MiB, cut on line 1"},
      {"self-expanding", selfExpanding, "value longer than 64 KiB once expanded on line 8 of {}"},
  };
  for (const Case& c : cases) {
    const auto path = folder_ / (std::string(c.name) + ".env");
    std::ofstream(path) << c.content;
    std::string error = c.error;
    if (const auto at = error.find("{}"); at != std::string::npos) error.replace(at, 2, path.string());
    const auto result = runWith({"--env-file=" + path.string()});
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime + "--env-file: "), SizeIs(1)) << result.out;
    EXPECT_THAT(result.out, ::testing::HasSubstr("--env-file: " + error + "\n")) << c.name;
    EXPECT_EQ(simulator().consoleListener().requests().size(), 0u) << c.name;
  }
}

class PlanFile : public EndToEnd {};

// A plan that cannot be written whole is an error, and the run says so: here its
// folder is gone while the run reads the console.
TEST_F(PlanFile, APlanThatCannotBeWrittenIsAnErrorNamingItAndStatusOne) {
  const auto folder = folder_ / "plans";
  std::filesystem::create_directory(folder);
  const auto plan = folder / "plan.jsonl";
  simulator().consoleListener().addFault(
      {.method = "GET", .path = "", .query = "", .times = 1, .fault = heldFor(1000ms)});
  auto program = start(environment(), TALLYBRIDGE_BINARY, {"--dry-run=" + plan.string()});
  ASSERT_TRUE(waitUntil([&] { return simulator().consoleListener().inFlight("GET") > 0; }));
  std::filesystem::remove(folder);
  const auto result = program->finish();

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_THAT(linesMatching(result.out, "^\\[ERRO\\] " + kTime + "--dry-run: cannot write the plan to " +
                                            plan.string() + ": No such file or directory$"),
              SizeIs(1))
      << result.out;
  EXPECT_THAT(linesMatching(result.out, "the plan is in"), IsEmpty());
  EXPECT_THAT(recordWrites(simulator().salesforceListener()), IsEmpty());
}

// The previous plan stays until a new one is complete.
TEST_F(PlanFile, ADryRunThatFailsEarlyLeavesThePreviousPlan) {
  const auto plan = folder_ / "plan.jsonl";
  std::ofstream(plan) << "the previous plan\n";
  auto environment = this->environment();
  environment["VEEAMVAC_API_PASSWORD"] = "not it";
  const auto result = runWith(environment, {"--dry-run=" + plan.string()});
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_EQ(contentOf(plan), "the previous plan\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("plan.jsonl.")) << entry.path();
  }
}

// A pipe or a device where the run reads or replaces a file. A pipe nobody
// writes to or reads from would hold the run, a device read on would never end,
// and one renamed over would be a file where the host keeps a device: each is
// refused on a line naming the setting or the option, and left as it is.
class NotAFile : public EndToEnd {
 protected:
  std::filesystem::path fifo() {
    const auto path = folder_ / "fifo";
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
  }
  static void expectStillThere(const std::filesystem::path& path, std::filesystem::file_type type) {
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << path;
  }
};

TEST_F(NotAFile, AsTheMetricsFileOfAFailedRunItIsOneErrorLine) {
  const auto linkToZero = folder_ / "zero.prom";
  std::filesystem::create_symlink("/dev/zero", linkToZero);
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string kind;
    std::filesystem::file_type type;
  };
  const Case cases[] = {
      {"named pipe", fifo(), "a named pipe", std::filesystem::file_type::fifo},
      {"link to /dev/zero", linkToZero, "a symbolic link, which is not followed; name the file it leads to",
       std::filesystem::file_type::symlink},
  };
  for (const Case& c : cases) {
    auto environment = this->environment();
    environment["METRICS_FILE"] = c.path.string();
    environment["VEEAMVAC_API_PASSWORD"] = "not it";
    const auto result = runProgram(TALLYBRIDGE_BINARY, environment, workingFolder_.string(), 20s);

    EXPECT_FALSE(result.timedOut) << c.name;
    EXPECT_EQ(result.exitStatus, 1) << c.name << result.out;
    EXPECT_THAT(linesMatching(result.out, "^\\[ERRO\\] " + kTime + "Failed to write the metrics file: METRICS_FILE " +
                                              c.path.string() + " is not a regular file: it is " + c.kind + "$"),
                SizeIs(1))
        << c.name << result.out;
    expectStillThere(c.path, c.type);
  }
}

// As /dev/null is on a real host; a device of the test's own here.
TEST_F(NotAFile, AsTheMetricsFileADeviceStaysADevice) {
  const auto device = folder_ / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "only root makes a device";
  auto environment = this->environment();
  environment["METRICS_FILE"] = device.string();
  const auto result = run(environment);

  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_THAT(linesMatching(result.out, "^\\[ERRO\\] " + kTime + "Failed to write the metrics file: METRICS_FILE " +
                                            device.string() + " is not a regular file: it is a character device$"),
              SizeIs(1))
      << result.out;
  expectStillThere(device, std::filesystem::file_type::character);
}

// Before any sign-in, whether someone reads the pipe or not: a reader gets nothing.
TEST_F(NotAFile, AsThePlanOrTheSettingsFileItEndsTheRunBeforeAnySignIn) {
  const auto pipe = fifo();
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string fatal;
  };
  const Case cases[] = {
      {"plan to a pipe", {"--dry-run=" + pipe.string()},
       "--dry-run: cannot write the plan to " + pipe.string() + ": not a regular file or a terminal: it is a named pipe"},
      {"plan to a device", {"--dry-run=/dev/full"},
       "--dry-run: cannot write the plan to /dev/full: not a regular file or a terminal: it is a character device"},
      {"settings from a pipe", {"--env-file", pipe.string()},
       "--env-file: " + pipe.string() + " is not a regular file: it is a named pipe"},
  };
  for (const Case& c : cases) {
    const auto result =
        runProgram(TALLYBRIDGE_BINARY, environment(), workingFolder_.string(), 20s, c.arguments);
    EXPECT_FALSE(result.timedOut) << c.name;
    EXPECT_EQ(result.exitStatus, 1) << c.name << result.out;
    EXPECT_THAT(linesMatching(result.out, "^\\[FTAL\\] " + kTime), ElementsAre(HasSubstr(c.fatal))) << c.name;
  }
  char received[16];
  EXPECT_EQ(::read(reader, received, sizeof received), 0);
  ::close(reader);
  expectStillThere(pipe, std::filesystem::file_type::fifo);
  EXPECT_THAT(simulator().consoleListener().requests(), IsEmpty());
  EXPECT_THAT(simulator().salesforceListener().requests(), IsEmpty());
}

}  // namespace
}  // namespace e2e
