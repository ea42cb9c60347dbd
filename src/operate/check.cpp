#include "operate/check.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "crmlink/force.h"
#include "init.h"
#include "platform/fdwrite.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "platform/url.h"
#include "requestSalesforceStorage.h"
#include "requestSalesforceTenants.h"
#include "operate/settingsCheck.h"
#include "veeam/getRequest.h"
#include "veeam/token.h"

namespace tallybridge {

namespace {

namespace http = platform::http;

// A check's exchange waits no longer than this: a preflight should answer quickly.
constexpr std::chrono::seconds kCheckRequestLimit{30};

// The console sources a run reads at fixed addresses; the repositories of each
// Microsoft 365 server are read per server and come from the organisations.
constexpr const char* kConsoleSources[] = {
    "licensing/reports/latest",
    "organizations/companies/sites/backupResources/usage",
    "infrastructure/vb365Servers/organizations",
    "infrastructure/vb365Servers/organizations/jobs/backup",
    "protectedWorkloads/vb365ProtectedObjects",
};

struct CatalogueObject {
  const char* name;
  const char* statement;
};
constexpr CatalogueObject kCatalogueObjects[] = {{"Veeam_Software__c", kTenantStatement},
                                                 {"Asset_Cloud_Backup_Storage__c", kStorageStatement}};

class Lines {
 public:
  void ok(const std::string& subject) { print(fmt::format("ok    {}\n", subject)); }
  void fail(const std::string& subject, const std::string& reason) {
    failed_ = true;
    print(fmt::format("FAIL  {}: {}\n", subject, reason));
  }
  bool failed() const { return failed_; }

 private:
  static void print(const std::string& line) { platform::writeAll(STDOUT_FILENO, platform::secrets::masked(line)); }
  bool failed_ = false;
};

// The first line of a text: error texts may carry a whole answer body.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
  std::string reason = response.errorText;
  if (reason.find("certificate") != std::string::npos) {
    reason += "; the chain is not trusted: name the PEM bundle of its CA in SSL_CERT_FILE";
  }
  lines.fail(subject, reason);
  return false;
}

void checkConsole(Lines& lines) {
  const std::string address = optionalEnv("VEEAMVAC_API_URL").empty() ? kDefaultConsoleAddress
                                                                        : optionalEnv("VEEAMVAC_API_URL");
  if (!checkConnection(lines, "console", address)) return;
  veeam::URL = address + "/api/v3/";
  veeam::ClientVersion = optionalEnv("VEEAMVAC_API_VERSION");
  const auto token = veeam::requestTokenBearer(optionalEnv("VEEAMVAC_API_USER"), optionalEnv("VEEAMVAC_API_PASSWORD"));
  if (!token) {
    lines.fail("console sign-in", firstLine(token.error().text()) + " (VEEAMVAC_API_USER, VEEAMVAC_API_PASSWORD)");
    return;
  }
  lines.ok("console sign-in");
  for (const char* source : kConsoleSources) {
    http::Request request;
    request.url = veeam::URL + source + "?limit=1";
    request.timeout = kCheckRequestLimit;
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + token.value()}};
    veeam::addClientVersion(request.headers);
    const http::Response response = http::send(request);
    const std::string subject = fmt::format("console read of {}", source);
    if (response.failure != http::Failure::None) {
      lines.fail(subject, response.errorText);
    } else if (response.status < 200 || response.status >= 300) {
      lines.fail(subject, response.statusLine());
    } else {
      lines.ok(subject);
    }
  }
}

void checkSalesforce(Lines& lines) {
  const std::string address = optionalEnv("SALESFORCE_LOGIN_URL").empty() ? kDefaultSalesforceLoginAddress
                                                                            : optionalEnv("SALESFORCE_LOGIN_URL");
  if (!checkConnection(lines, "Salesforce", address)) return;
  const auto client = signInToSalesforce();
  if (!client) {
    lines.fail("Salesforce sign-in", firstLine(client.error().text()));
    return;
  }
  lines.ok("Salesforce sign-in");
  // The run's own statements, so that a field the organisation lacks shows here.
  for (const auto& [object, statement] : kCatalogueObjects) {
    const auto page = client.value()->Query(statement);
    const std::string subject = fmt::format("Salesforce read of {}", object);
    if (page) {
      lines.ok(subject);
    } else {
      lines.fail(subject, firstLine(page.error().text()));
    }
  }
}

// Only the connection: a post would reach the channel.
void checkTeams(Lines& lines) { checkConnection(lines, "Teams", optionalEnv("TEAMS_URL")); }

}  // namespace

int runCheck(const std::optional<std::string>& settingsFile) {
  loadSettingsFile(settingsFile);
  Lines lines;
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
