#include "operate/check.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "crmlink/force.h"
#include "init.h"
#include "monitoring/notCollectedServers.h"
#include "notifs/teamsFormat.h"
#include "notifs/webhookHost.h"
#include "platform/files/fdwrite.h"
#include "platform/http/http.h"
#include "platform/http/url.h"
#include "platform/log/plainlog.h"
#include "platform/log/secrets.h"
#include "platform/log/shownValues.h"
#include "requestSalesforceStorage.h"
#include "requestSalesforceTenants.h"
#include "settings/addresses.h"
#include "settings/environment.h"
#include "settings/salesforceSignIn.h"
#include "settings/settings.h"
#include "veeam/about.h"
#include "veeam/companyStorage.h"
#include "veeam/getRequest.h"
#include "veeam/licenseReport.h"
#include "veeam/token.h"

namespace tallybridge {

namespace {

namespace http = platform::http;

// A check's exchange waits no longer than this: a preflight should answer quickly.
constexpr std::chrono::seconds kCheckRequestLimit{30};

// The console sources a run reads at fixed addresses; the repositories of each
// Microsoft 365 server are read per server and come from the organisations.
// Company storage stands in this order, read from where a run would read it.
constexpr const char* kCompanyStorage = "company storage";
constexpr const char* kLicenseReport = "licensing/reports/latest";
constexpr const char* kConsoleSources[] = {
    kLicenseReport,
    kCompanyStorage,
    "infrastructure/vb365Servers/organizations",
    "infrastructure/vb365Servers/organizations/jobs/backup",
    "protectedWorkloads/vb365ProtectedObjects",
};

constexpr const Catalogue* kCatalogues[] = {&kTenantCatalogue, &kStorageCatalogue};

// One line per check, whatever a peer's words in it hold (shownValues.h).
class Lines {
 public:
  void ok(const std::string& subject) { print(platform::formatShown("ok    {}\n", subject)); }
  void fail(const std::string& subject, const std::string& reason) {
    failed_ = true;
    print(platform::formatShown("FAIL  {}: {}\n", subject, reason));
  }
  // Said, and the check still passes.
  void warn(const std::string& text) { print(platform::formatShown("WARN  {}\n", text)); }
  bool failed() const { return failed_; }

 private:
  static void print(const std::string& line) { platform::writeAll(STDOUT_FILENO, platform::secrets::masked(line)); }
  bool failed_ = false;
};

// Any answer over TLS proves the connection; only a transport failure fails it.
bool checkConnection(Lines& lines, const std::string& peer, const std::string& address) {
  const std::string subject = peer + " TLS connection to " + platform::url::schemeAndHost(address).value_or(address);
  http::Request request;
  request.url = platform::url::schemeAndHost(address).value_or(address) + "/";
  request.timeout = kCheckRequestLimit;
  const http::Response response = http::send(request);
  if (response.failure == http::Failure::None || response.failure == http::Failure::BodyRead) {
    lines.ok(subject);
    return true;
  }
  // An untrusted chain's text already says to name its CA in SSL_CERT_FILE.
  lines.fail(subject, response.errorText);
  return false;
}

http::Response consoleGet(const std::string& token, const std::string& relative) {
  return veeam::getOnce(token, relative, kCheckRequestLimit);
}

void report(Lines& lines, const std::string& subject, const std::string& failure) {
  if (failure.empty()) {
    lines.ok(subject);
  } else {
    lines.fail(subject, failure);
  }
}

// One item of the source, reported; the answer for a caller that reads on.
http::Response checkedRead(Lines& lines, const std::string& token, const std::string& source,
                           const std::string& note = {}) {
  http::Response response = consoleGet(token, source + "?limit=1");
  report(lines, fmt::format("console read of {}{}", source, note), response.failureText());
  return response;
}

// Reads the first licence report as checkedRead does, and names the servers it
// says its figures lack, as a run would warn of them.
void checkLicenseReport(Lines& lines, const std::string& token) {
  const http::Response response = checkedRead(lines, token, kLicenseReport);
  if (!response.failureText().empty()) return;
  const auto reports = veeam::unmarshalLicenseReports(response.body);
  if (reports.error) {
    lines.warn("console licence report: the answer does not decode whole: " + reports.error.firstLine());
  }
  for (const auto& datum : reports.value.Data) {
    for (const auto& line : notCollectedServers(datum)) lines.warn("console licence report: " + line);
  }
}

void checkServerVersion(Lines& lines, const std::string& token) {
  const auto version = veeam::readAbout(token, kCheckRequestLimit).serverVersion;
  if (version) return lines.ok("console server version " + version.value());
  lines.fail("console server version", version.error().text());
}

// Reads company storage where a run would, and says where that is.
void checkCompanyStorage(Lines& lines, const std::string& token) {
  using veeam::StorageResource;
  const std::string version = veeam::ClientVersion;
  if (veeam::storageResourceFor(version) == StorageResource::Tenants) {
    checkedRead(lines, token, veeam::storageResourcePath(StorageResource::Tenants),
                " (company storage, as VEEAMVAC_API_VERSION=" + version + " asks)");
    return;
  }
  const std::string companies = veeam::storageResourcePath(StorageResource::Companies);
  const http::Response response = consoleGet(token, companies + "?limit=1");
  if (response.failure == http::Failure::None && response.status == 404) {
    checkedRead(lines, token, veeam::storageResourcePath(StorageResource::Tenants),
                " (company storage: " + companies + " answers 404, as on consoles 9.x)");
    return;
  }
  report(lines, "console read of " + companies + " (company storage)", response.failureText());
}

// The password sign-in's access token; nullopt after its FAIL line. An answer
// without a token fails here, where a run would go on with an empty bearer.
std::optional<std::string> signInWithPassword(Lines& lines) {
  const auto token = veeam::requestToken(optionalEnv("VEEAMVAC_API_USER"), optionalEnv("VEEAMVAC_API_PASSWORD"));
  if (!token) {
    lines.fail("console sign-in",
               veeam::tokenFailureLine(token.error()) + " (VEEAMVAC_API_USER, VEEAMVAC_API_PASSWORD)");
    return std::nullopt;
  }
  if (token.value().AccessToken.empty()) {
    const auto& mfa = token.value().MfaToken;
    const bool multiFactor = !mfa.is_null() && !(mfa.is_string() && mfa.get_ref<const std::string&>().empty());
    lines.fail("console sign-in",
               std::string(multiFactor ? "the console answered with an mfa_token and no access_token: this account "
                                         "requires multi-factor sign-in, which a run cannot do"
                                       : "the console answered without an access_token") +
                   "; sign in with a console API key instead (VEEAMVAC_API_KEY, a read-only key is enough)");
    return std::nullopt;
  }
  lines.ok("console sign-in");
  return token.value().AccessToken;
}

// With an API key there is no exchange: the first read tells whether the console
// takes the key.
bool signInWithApiKey(Lines& lines, const std::string& key) {
  const http::Response response = consoleGet(key, fmt::format("{}?limit=1", kConsoleSources[0]));
  if (response.failure != http::Failure::None) {
    lines.fail("console sign-in", response.errorText + " (VEEAMVAC_API_KEY)");
    return false;
  }
  if (response.status == 401) {
    lines.fail("console sign-in", response.statusLine() + ": the console refuses the API key (VEEAMVAC_API_KEY)");
    return false;
  }
  lines.ok("console sign-in with the API key");
  return true;
}

void checkConsole(Lines& lines) {
  const std::string address = consoleAddress();
  if (!checkConnection(lines, "console", address)) return;
  useConsoleSettings();
  std::string bearer = optionalEnv("VEEAMVAC_API_KEY");
  if (!bearer.empty()) {
    if (!signInWithApiKey(lines, bearer)) return;
  } else if (auto token = signInWithPassword(lines)) {
    bearer = std::move(*token);
  } else {
    return;
  }
  checkServerVersion(lines, bearer);
  for (const char* source : kConsoleSources) {
    if (source == kCompanyStorage) {
      checkCompanyStorage(lines, bearer);
    } else if (source == kLicenseReport) {
      checkLicenseReport(lines, bearer);
    } else {
      checkedRead(lines, bearer, source);
    }
  }
}

void checkSalesforce(Lines& lines) {
  const std::string address = salesforceLoginAddress();
  if (!checkConnection(lines, "Salesforce", address)) return;
  const bool password = chosenSalesforceSignIn(optionalEnv) == SalesforceSignIn::Password;
  if (password) lines.warn(fmt::format("Salesforce sign-in: {}", kPasswordSignInRetires));
  const auto client = signInToSalesforce();
  if (!client) {
    lines.fail("Salesforce sign-in",
               client.error().firstLine() + (password ? passwordRefusalAdvice(client.error()) : ""));
    return;
  }
  lines.ok("Salesforce sign-in");
  // The run's own statements, so that a field the organisation lacks shows here.
  for (const Catalogue* catalogue : kCatalogues) {
    const auto page = client.value()->QueryEach(catalogue->statement(),
                                                crmlink::RecordFields::named(catalogue->fields), [](crmlink::SObject&&) {});
    const std::string subject = fmt::format("Salesforce read of {}", catalogue->object);
    if (page) {
      lines.ok(subject);
    } else {
      lines.fail(subject, page.error().firstLine());
    }
  }
}

// The message a run would post and why, then only the connection: a post would
// reach the channel. Reached with settings that are right, so the form is known.
void checkTeams(Lines& lines) {
  const std::string webhook = optionalEnv("TEAMS_URL");
  if (const auto chosen = notifs::chooseTeamsFormat(webhook, optionalEnv("TEAMS_FORMAT"))) {
    lines.ok("Teams message: " + notifs::describeChoice(*chosen));
  }
  if (const auto warning = notifs::retiredConnectorWarning(webhook)) lines.warn(*warning);
  checkConnection(lines, "Teams", webhook);
}

}  // namespace

int runCheck(const std::optional<std::string>& settingsFile) {
  // Each failure is said on its check's line; the clients' own lines would
  // bring a peer's whole answer between them.
  platform::plainlog::keepToFatalLines();
  const auto openSettingsFile = loadSettingsFile(settingsFile);
  Lines lines;
  if (openSettingsFile) lines.warn(*openSettingsFile);
  const std::vector<SettingProblem> problems = settingProblems();
  for (const SettingProblem& problem : problems) lines.fail(problem.name, problem.fix);
  if (problems.empty()) lines.ok("settings");
  const auto wrong = [&](std::string_view prefix) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const SettingProblem& problem) { return problem.name.starts_with(prefix); });
  };
  // A peer whose settings are wrong is not contacted: its problems are listed above.
  if (!wrong("VEEAMVAC_")) checkConsole(lines);
  if (!wrong("SALESFORCE_")) checkSalesforce(lines);
  if (!wrong("TEAMS_")) checkTeams(lines);
  return lines.failed() ? 1 : 0;
}

}  // namespace tallybridge
