#include "init.h"

#include <thread>

#include "crmlink/force.h"
#include "crmlink/recordWriter.h"
#include "monitoring/runEnd.h"
#include "notifs/teamsFormat.h"
#include "notifs/webhookHost.h"
#include "notifs/webhookSecrets.h"
#include "platform/duration.h"
#include "platform/files/dotenv.h"
#include "platform/http/url.h"
#include "platform/log/log.h"
#include "platform/log/secrets.h"
#include "platform/process/runLock.h"
#include "platform/process/runTimeLimit.h"
#include "platform/process/runLockFolder.h"
#include "platform/switchValue.h"
#include "runIdentity.h"
#include "settings/addresses.h"
#include "settings/environment.h"
#include "settings/rules.h"
#include "settings/salesforceSignIn.h"
#include "settings/settings.h"
#include "settings/settingsFile.h"
#include "vars.h"
#include "veeam/about.h"
#include "veeam/getRequest.h"
#include "veeam/token.h"

namespace tallybridge {

namespace log = platform::log;

platform::Result<std::shared_ptr<crmlink::Client>> signInToSalesforce() {
  const std::string clientID = checkEnv("SALESFORCE_CLIENT_ID", "");
  const SalesforceSignIn signIn = chosenSalesforceSignIn(optionalEnv);
  if (signIn == SalesforceSignIn::JwtBearer && !optionalEnv("SALESFORCE_CLIENT_SECRET").empty()) {
    badlySet("SALESFORCE_JWT_KEY_FILE", kTwoOAuthSignIns);
  }
  const std::string loginURL = salesforceLoginAddress();
  if (loginURL.empty()) badlySet("SALESFORCE_LOGIN_URL");
  auto client = crmlink::NewClient(loginURL, clientID, kSalesforceApiVersion);
  platform::Error error;
  switch (signIn) {
    case SalesforceSignIn::JwtBearer: {
      const std::string user = checkEnv("SALESFORCE_USER", "");
      const auto key = readJwtKey(optionalEnv("SALESFORCE_JWT_KEY_FILE"));
      if (!key) badlySet("SALESFORCE_JWT_KEY_FILE", key.error().text());
      error = client->LoginJwtBearer(user, key.value());
      break;
    }
    case SalesforceSignIn::ClientCredentials:
      error = client->LoginClientCredentials(optionalEnv("SALESFORCE_CLIENT_SECRET"));
      break;
    case SalesforceSignIn::Password: {
      const std::string user = checkEnv("SALESFORCE_USER", "");
      const std::string password = checkEnv("SALESFORCE_PWD", "");
      const std::string token = checkEnv("SALESFORCE_SECURITY_TOKEN", "");
      error = client->LoginPassword(user, password, token);
      break;
    }
  }
  if (error) return error;
  return client;
}

std::shared_ptr<crmlink::Client> initSalesforceClient() {
  const bool password = chosenSalesforceSignIn(optionalEnv) == SalesforceSignIn::Password;
  if (password) log::warnf("{}", kPasswordSignInRetires);
  auto client = signInToSalesforce();
  if (!client) {
    log::fatalf("Failed login to salesforce : {}{}", client.error().text(),
                password ? passwordRefusalAdvice(client.error()) : "");
  }
  return std::move(client).value();
}

void useConsoleSettings() {
  veeam::URL = consoleAddress() + "/api/v3/";
  veeam::ClientVersion = optionalEnv("VEEAMVAC_API_VERSION");
}

namespace {

void signInToConsole() {
  useConsoleSettings();
  // A console API key replaces the user and password: no token exchange.
  if (const std::string key = optionalEnv("VEEAMVAC_API_KEY"); !key.empty()) {
    if (apiKeyProblem(key)) badlySet("VEEAMVAC_API_KEY");
    veeam::UseApiKey(key);
    return;
  }
  const std::string user = checkEnv("VEEAMVAC_API_USER", "");
  const std::string password = checkEnv("VEEAMVAC_API_PASSWORD", "");
  veeam::TokenBearer = veeam::GetTokenBearer(user, password);
}

// Which console and which organisation this run speaks to, by origin alone: a
// user or a path in an address never shows. The version is the console's word,
// when it gave it; a console that does not changes nothing else.
void logWhoIsSpokenTo(const platform::Result<std::string>& consoleVersion) {
  const std::string console = platform::url::schemeAndHost(consoleAddress()).value_or("");
  if (consoleVersion) {
    log::infof("console {}, server version {}", console, consoleVersion.value());
  } else {
    log::infof("console {}", console);
    log::debugf("the console's server version was not read: {}", consoleVersion.error().text());
  }
  log::infof("Salesforce instance {}", SalesforceClient->InstanceOrigin());
}

// Where the locks live; chosen once, before any other thread exists.
platform::RunLockFolders lockFolders;

// A run that finds a lock held ends before it reads or writes anything more.
void endUnlessTaken(const platform::RunLock& lock) {
  switch (lock.outcome) {
    case platform::RunLock::Outcome::Taken:
      return;
    case platform::RunLock::Outcome::Held:
      log::fatalf("another {} run is in progress for this console and organisation (pid {})", kAppName,
                  lock.holderPid > 0 ? std::to_string(lock.holderPid) : "unknown");
    case platform::RunLock::Outcome::Failed:
    case platform::RunLock::Outcome::Ignored:
      log::fatalf("cannot take the run lock: {}", lock.errorText);
  }
}

// Held to the end of the process, in the run's folder and then, for a run by
// hand as root, in the service's, so that neither starts while the other works.
void holdRunLock(const std::string& fileName, platform::LockSharing sharing = platform::LockSharing::Exclusive) {
  endUnlessTaken(platform::takeRunLock(lockFolders.own + "/" + fileName, sharing));
  if (lockFolders.peer.empty()) return;
  const platform::RunLock peer = platform::takePeerRunLock(lockFolders.peer, fileName, sharing);
  // No service run can use such a lock either: its runs end at it, or at their folder.
  if (peer.outcome == platform::RunLock::Outcome::Ignored) {
    log::warnf("ignoring the service's run lock: {}", peer.errorText);
    return;
  }
  endUnlessTaken(peer);
}

// One per console and sign-in as the settings spell them, before any sign-in.
void holdSettingsLock() {
  auto folders = platform::runLockFolders({optionalEnv("RUNTIME_DIRECTORY"), optionalEnv("XDG_RUNTIME_DIR")});
  if (!folders) log::fatalf("cannot take the run lock: {}", folders.error().text());
  lockFolders = std::move(folders).value();
  holdRunLock(runLockFileName(runIdentityFrom(optionalEnv)));
}

// One run at a time per console and organisation, however the settings spell
// either, before the organisation's catalogue is read: two runs that both read
// it before either writes would both create the same records. A run whose
// console names its installation shares the organisation's lock and holds its
// pair's exclusively, so that runs of different consoles go side by side; one
// whose console named none cannot tell which runs it would meet, and holds the
// organisation's lock exclusively, taking turns with every one of them.
void holdOrganisationLocks(const platform::Result<std::string>& installationId) {
  const std::string& organisation = SalesforceClient->OrganizationID();
  const auto fileName = organisationLockFileName(organisation);
  if (!fileName) {
    log::fatalf("cannot take the run lock: the Salesforce sign-in answer names no organisation (userInfo's "
                "organizationId, or the id address of an OAuth answer)");
  }
  if (!installationId) {
    log::debugf("the console's installation id was not read: {}; runs for this organisation take turns with this "
                "one, whatever console they read",
                installationId.error().text());
    return holdRunLock(*fileName);
  }
  holdRunLock(*fileName, platform::LockSharing::Shared);
  holdRunLock(*consoleAndOrganisationLockFileName(organisation, installationId.value()));
}

// Unset, the form follows the webhook's host; a value that names neither form is
// a badly set variable.
notifs::TeamsFormat readTeamsFormat() {
  const auto chosen = notifs::chooseTeamsFormat(optionalEnv("TEAMS_URL"), optionalEnv("TEAMS_FORMAT"));
  if (!chosen) badlySet("TEAMS_FORMAT");
  return chosen->format;
}

// The run still posts there, as it is told to.
void warnOfRetiredConnector() {
  if (const auto warning = notifs::retiredConnectorWarning(optionalEnv("TEAMS_URL"))) log::warnf("{}", *warning);
}

// An opt-in switch: unset is false; a value other than true or false, in any
// case, is badly set.
bool readSwitch(const std::string& name) {
  const auto value = platform::switchValue(settingValue(name));
  if (!value) badlySet(name);
  return *value;
}

// Nothing is sent to an address that would carry it in clear or that names no
// host, the failure notice included: such a setting ends the run before any
// request.
void requireSendableAddresses() {
  if (const auto problem = unsendableAddressSetting()) badlySet(problem->name, problem->fix);
}

// Read first, so that whatever ends the run afterwards is still told: the metrics
// file, and the failure notice, which needs the webhook and its form before the
// sign-ins. True when failures are notified (TEAMS_URL is then read).
bool startMonitoring() {
  if (const std::string metricsFile = optionalEnv("METRICS_FILE"); !metricsFile.empty()) {
    runEnd::keepMetricsIn(metricsFile, optionalEnv("TALLYBRIDGE_INSTANCE"));
  }
  requireSendableAddresses();
  if (!readSwitch("TEAMS_NOTIFY_FAILURE")) return false;
  TeamsWebhook = checkEnv("TEAMS_URL", "");
  runEnd::notifyFailuresTo(TeamsWebhook, readTeamsFormat());
  return true;
}

std::shared_ptr<const crmlink::RecordWriter> readWriteMode() {
  const auto mode = crmlink::writeModeFromName(settingValue("SALESFORCE_WRITE_MODE"));
  if (!mode) badlySet("SALESFORCE_WRITE_MODE");
  return crmlink::NewRecordWriter(*mode);
}

// The run ends once it has lasted RUN_TIME_LIMIT since it started.
void startRunTimeLimit() {
  const std::string value = settingValue("RUN_TIME_LIMIT");
  const auto limit = runTimeLimitOf(value);
  if (!limit) badlySet("RUN_TIME_LIMIT", *runTimeLimitProblem(value));
  platform::limitRunTime(startTime.steady + *limit, "RUN_TIME_LIMIT=" + value);
}

// Whatever a peer echoes back, these never reach an output; the credentials
// the sign-ins receive join them as they arrive.
void keepSecretsOutOfOutput() {
  for (const char* name : {"VEEAMVAC_API_PASSWORD", "VEEAMVAC_API_KEY", "SALESFORCE_PWD", "SALESFORCE_SECURITY_TOKEN",
                           "SALESFORCE_CLIENT_SECRET"}) {
    platform::secrets::keepOut(optionalEnv(name));
  }
  for (const std::string& secret : notifs::webhookSecrets(optionalEnv("TEAMS_URL"))) {
    platform::secrets::keepOut(secret);
  }
}

}  // namespace

std::optional<std::string> loadSettingsFile(const std::optional<std::string>& namedFile) {
  const std::string path = namedFile.value_or(".env");
  const auto loaded = platform::dotenv::load(path);
  if (!loaded && !namedFile) log::infof("{}", loaded.error().text());
  if (!loaded && namedFile) log::fatalf("--env-file: {}", loaded.error().text());
  keepSecretsOutOfOutput();
  if (!loaded) return std::nullopt;
  return settingsFileWarning(path, loaded.value().permissions);
}

void startUp(const std::optional<std::string>& settingsFile, bool tellTheEnd) {
  const auto openSettingsFile = loadSettingsFile(settingsFile);

  logLevel = settingValue("LOG_LEVEL");
  log::setLevel(log::levelFromName(logLevel));
  if (openSettingsFile) log::warnf("{}", *openSettingsFile);
  const bool notifyFailure = tellTheEnd && startMonitoring();
  if (!tellTheEnd) requireSendableAddresses();
  startRunTimeLimit();
  holdSettingsLock();
  log::debugf("{} starting, please wait a second...", kAppName);
  // Checked before the sign-ins, so that a mistyped form contacts no service.
  TeamsWebhookFormat = readTeamsFormat();
  warnOfRetiredConnector();
  SalesforceWriter = readWriteMode();
  SkipUnchanged = readSwitch("SALESFORCE_SKIP_UNCHANGED");
  ReportOrphans = readSwitch("SALESFORCE_REPORT_ORPHANS");
  if (ReportOrphans) runEnd::countOrphans();

  std::optional<veeam::ConsoleAbout> about;
  std::thread console([&about] {
    signInToConsole();
    about = veeam::readAbout(veeam::TokenBearer, veeam::timing().requestLimit);
  });
  std::thread salesforce([] { SalesforceClient = initSalesforceClient(); });
  if (!notifyFailure) TeamsWebhook = checkEnv("TEAMS_URL", "");
  console.join();
  salesforce.join();
  logWhoIsSpokenTo(about->serverVersion);
  holdOrganisationLocks(about->installationId);

  const auto elapsed = platform::roundDuration(platform::Instant::now().since(startTime), std::chrono::milliseconds(1));
  log::debugf("{} started in {}", kAppName, platform::formatDuration(elapsed));
}

}  // namespace tallybridge
