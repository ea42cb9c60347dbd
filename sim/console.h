// The simulated backup console (REST API v3): the password-grant token exchange,
// "about" and the read resources behind a bearer token, with limit/offset paging
// and "meta"."pagingInfo", served from scenario data or a deterministic generator,
// as a console 8.1 (REST 3.5.1) or 9.x (REST 3.6.1) answers.
// Data-level faults (short pages, changing totals, missing items) are set here;
// transport faults come from the Listener.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "listener.h"

namespace sim {

// What the console holds: one JSON array per resource, in document order.
struct ConsoleData {
  nlohmann::ordered_json backupResources = nlohmann::ordered_json::array();
  nlohmann::ordered_json licenseReports = nlohmann::ordered_json::array();
  nlohmann::ordered_json organizations = nlohmann::ordered_json::array();
  nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
  nlohmann::ordered_json protectedObjects = nlohmann::ordered_json::array();
  std::map<std::string, nlohmann::ordered_json> repositories;  // by Microsoft 365 backup server id
  // Company storage per tenant, as a 9.x console serves it.
  nlohmann::ordered_json tenantBackupResources = nlohmann::ordered_json::array();
};

// Reads a scenario document {"backupResources": [...], "licenseReports": [...],
// "organizations": [...], "jobs": [...], "protectedObjects": [...],
// "repositories": {"<server id>": [...]}, "tenantBackupResources": [...]};
// absent members stay empty.
bool consoleDataFromJson(const nlohmann::ordered_json& scenario, ConsoleData& out, std::string& error);
bool loadConsoleScenario(const std::string& path, ConsoleData& out, std::string& error);

// One customer the generator made, as the program will key it.
struct GeneratedCustomer {
  std::string externalId;
  std::string name;
  std::string console;  // "VAC" (licence report) or "M365"
};

struct GeneratedConsole {
  ConsoleData data;
  std::vector<GeneratedCustomer> customers;
};

// `customers` companies with licence usage (some in appendices, some with two
// backup resources), plus Microsoft 365 organisations (one per three companies,
// at least one) spread over up to three backup servers with two repositories
// each, one job per organisation and licence-consuming protected objects. The
// same storage is also given per tenant (one tenant per backup resource, and one
// tenant of no company) for a 9.x console. The same arguments always give the
// same data.
GeneratedConsole generateConsole(int customers, std::uint64_t seed);

// A version 4 UUID drawn from `random`, as the console's identifiers are.
std::string uuidV4(std::mt19937_64& random);

// Resource paths below /api/v3/.
inline constexpr const char* kBackupResourcesPath = "organizations/companies/sites/backupResources/usage";
inline constexpr const char* kLicenseReportsPath = "licensing/reports/latest";
inline constexpr const char* kOrganizationsPath = "infrastructure/vb365Servers/organizations";
inline constexpr const char* kJobsPath = "infrastructure/vb365Servers/organizations/jobs/backup";
inline constexpr const char* kProtectedObjectsPath = "protectedWorkloads/vb365ProtectedObjects";
// The repositories of every server share one set of paging faults under this name.
inline constexpr const char* kRepositoriesPath = "infrastructure/vb365Servers/{id}/backupRepositories";
inline constexpr const char* kTenantBackupResourcesPath = "infrastructure/sites/tenants/backupResources/usage";
inline constexpr const char* kAboutPath = "about";

// Faults in the data of one resource.
struct PagingFaults {
  int maxPageSize = 0;               // serve at most this many items per page; 0: as many as asked
  std::vector<std::int64_t> totals;  // total announced by the n-th request (then the true one)
  std::int64_t missingItems = 0;     // announced but never served: the total exceeds the items
  bool omitMeta = false;             // answer without "meta"
  bool nullMeta = false;             // answer "meta": null
  bool ignoreOffset = false;         // serve every page from the first item
  // Pages asked at this offset or after it (0: none) start one item early, so
  // each repeats the last item of the page before, as when an item is added
  // ahead of them while the data is paged.
  std::int64_t repeatFromOffset = 0;
  // "errors" of the pages from `errorsFromOffset` on (null on the pages before);
  // null: none, as a console that reached every server answers.
  nlohmann::ordered_json errors = nullptr;
  std::int64_t errorsFromOffset = 0;
  bool omitErrors = false;  // answer without "errors"
};

// The errors a 9.x console adds to a page it could only partly gather, as the
// vendor documents it: some Microsoft 365 backup servers did not answer.
nlohmann::ordered_json serversUnavailableErrors();

// The body of a 429 as the vendor documents it, giving the wait in seconds
// (a test may put any value there): {"errors":[{"type":"transport","code":429,
// "retryAfter":...}]}. The vendor documents no Retry-After header.
nlohmann::ordered_json throttlingBody(nlohmann::ordered_json retryAfter);

struct ConsoleOptions {
  std::string user = "vspc-api";
  std::string password = "vspc-password";
  std::string token = "sim-console-access-token";
  // 0: answer the token request normally; otherwise this status with tokenBody.
  int tokenStatus = 0;
  std::string tokenBody;
  // A console API key taken as the bearer beside the access token; empty: none.
  std::string apiKey;
  // The account requires multi-factor sign-in: the right password is answered
  // with an mfa_token and no access_token.
  bool mfaRequired = false;
  // A 9.x console (REST 3.6.1): company storage is served per tenant; the
  // company backup-resources usage only to a client that asks for a 3.5.x
  // version with the header "x-client-version", and answered 404 otherwise.
  // Otherwise an 8.1 console, which has no tenant resource.
  bool console9x = false;
  // Every collection answers "meta": null, as 3.6.1 consoles may.
  bool pagesWithoutMeta = false;
  // The "installationId" of "about": empty, the service makes one of its own,
  // which every answer of that console gives (options() shows it), so that two
  // simulated consoles never name the same installation.
  std::string installationId;
  bool omitInstallationId = false;  // "about" answers without the key
};

// The version a client names to be served the company resource of a 9.x console.
inline constexpr const char* kLegacyClientVersion = "3.5.1";
// What "about" answers as serverVersion.
inline constexpr const char* kServerVersion81 = "8.1.0.21377";
inline constexpr const char* kServerVersion9x = "9.1.0.29555";

class ConsoleService {
 public:
  // Installs the routes on the listener; call before listener.start().
  ConsoleService(Listener& listener, ConsoleOptions options, ConsoleData data);
  ~ConsoleService();
  ConsoleService(const ConsoleService&) = delete;
  ConsoleService& operator=(const ConsoleService&) = delete;

  void setData(ConsoleData data);
  void setOptions(ConsoleOptions options);
  ConsoleOptions options() const;
  // Faults for one resource path (one of the k...Path constants).
  void setPagingFaults(const std::string& resourcePath, PagingFaults faults);
  void clearPagingFaults();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sim
