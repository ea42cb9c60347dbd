#include "console.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <fmt/format.h>

namespace sim {
namespace {

using Json = nlohmann::ordered_json;

const char* const kPrefix = "/api/v3/";
const char* const kJsonType = "application/json; charset=utf-8";

Json errorsBody(const std::string& message, const std::string& type, int code) {
  return Json{{"errors", Json::array({Json{{"message", message}, {"type", type}, {"code", code}}})}};
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), kJsonType);
}

// A query value as a non-negative integer; false when present but not one.
bool queryNumber(const httplib::Request& req, const char* key, std::int64_t fallback, std::int64_t& out) {
  out = fallback;
  if (!req.has_param(key)) return true;
  const std::string text = req.get_param_value(key);
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
  out = std::stoll(text);
  return true;
}

// A random version 4 UUID, as a console's installation id is.
std::string newInstallationId() {
  std::random_device seed;
  std::mt19937_64 random(static_cast<std::uint64_t>(seed()) << 32 | seed());
  return uuidV4(random);
}

}  // namespace

struct ConsoleService::State {
  mutable std::mutex mutex;
  ConsoleOptions options;
  ConsoleData data;
  std::map<std::string, PagingFaults> faults;
  std::map<std::string, int> requestsSeen;  // by resource path, for the per-request totals

  bool authorized(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    return authorization == "Bearer " + options.token ||
           (!options.apiKey.empty() && authorization == "Bearer " + options.apiKey);
  }

  // One page of `items`, shaped like the console's collections. Call with the mutex held.
  void page(const httplib::Request& req, httplib::Response& res, const std::string& resource, const Json& items) {
    std::int64_t limit = 0;
    std::int64_t offset = 0;
    if (!queryNumber(req, "limit", 100, limit) || limit > 500 || limit == 0) {
      return answer(res, 400, errorsBody("Property value must be between 1 and 500.", "logical", 400));
    }
    if (!queryNumber(req, "offset", 0, offset)) {
      return answer(res, 400, errorsBody("Property value must be larger or equal to 0.", "logical", 400));
    }
    const PagingFaults fault = faults.count(resource) ? faults.at(resource) : PagingFaults{};
    const int seen = requestsSeen[resource]++;

    const auto size = static_cast<std::int64_t>(items.size());
    const std::int64_t served = std::max<std::int64_t>(0, size - fault.missingItems);
    std::int64_t total = size;
    if (seen < static_cast<int>(fault.totals.size())) total = fault.totals[seen];
    if (fault.maxPageSize > 0) limit = std::min<std::int64_t>(limit, fault.maxPageSize);

    std::int64_t first = fault.ignoreOffset ? 0 : offset;
    if (fault.repeatFromOffset > 0 && first >= fault.repeatFromOffset) --first;
    Json data = Json::array();
    for (std::int64_t i = first; i < served && i < first + limit; ++i) data.push_back(items[i]);

    Json body = Json::object();
    if (fault.nullMeta || options.pagesWithoutMeta) {
      body["meta"] = nullptr;
    } else if (!fault.omitMeta) {
      body["meta"] = Json{{"pagingInfo", Json{{"total", total},
                                              {"count", static_cast<std::int64_t>(data.size())},
                                              {"offset", offset}}}};
    }
    body["data"] = std::move(data);
    if (!fault.omitErrors) body["errors"] = offset >= fault.errorsFromOffset ? fault.errors : Json();
    answer(res, 200, body);
  }

  // A 9.x console serves the company resource only to a client naming a 3.5.x version.
  bool servesCompanyStorage(const httplib::Request& req) const {
    if (!options.console9x) return true;
    const std::string version = req.get_header_value("x-client-version");
    return version == "3.5" || version.rfind("3.5.", 0) == 0;
  }

  void about(httplib::Response& res) const {
    Json data = Json::object();
    if (!options.omitInstallationId) data["installationId"] = options.installationId;
    data["installationDate"] = "2023-03-01T09:15:00.0000000+01:00";
    data["actualVawVersion"] = nullptr;
    data["serverVersion"] = options.console9x ? kServerVersion9x : kServerVersion81;
    data["managementAgentVersion"] = options.console9x ? kServerVersion9x : kServerVersion81;
    answer(res, 200, Json{{"data", std::move(data)}, {"meta", nullptr}, {"errors", nullptr}});
  }

  void token(const httplib::Request& req, httplib::Response& res) const {
    if (options.tokenStatus != 0) {
      res.status = options.tokenStatus;
      res.set_content(options.tokenBody, kJsonType);
      return;
    }
    httplib::Params form;
    httplib::detail::parse_query_text(req.body, form);
    const auto value = [&](const char* key) {
      const auto found = form.find(key);
      return found == form.end() ? std::string() : found->second;
    };
    if (value("grant_type") != "password" || value("username") != options.user ||
        value("password") != options.password) {
      return answer(res, 400,
                    Json{{"error", "invalid_request"},
                         {"error_description",
                          "Cannot complete login due to incorrect username or password, or no sufficient rights."},
                         {"error_uri", nullptr}});
    }
    if (options.mfaRequired) {
      return answer(res, 200,
                    Json{{"access_token", nullptr},
                         {"token_type", nullptr},
                         {"refresh_token", nullptr},
                         {"mfa_token", "1f0b6f2c-5c7e-4a8e-9a44-0d2b8c9e7f31"},
                         {"encrypted_code", nullptr},
                         {"expires_in", 0}});
    }
    answer(res, 200,
           Json{{"access_token", options.token},
                {"token_type", "bearer"},
                {"refresh_token", "sim-console-refresh-token"},
                {"mfa_token", nullptr},
                {"encrypted_code", nullptr},
                {"expires_in", 3600}});
  }
};

nlohmann::ordered_json serversUnavailableErrors() {
  return errorsBody("Some Veeam Backup for Microsoft 365 servers are not available.\r\nData may be incomplete.",
                    "retryableLogical", 1000)
      .at("errors");
}

nlohmann::ordered_json throttlingBody(nlohmann::ordered_json retryAfter) {
  return Json{{"errors", Json::array({Json{{"type", "transport"}, {"code", 429}, {"retryAfter", std::move(retryAfter)}}})}};
}

ConsoleService::ConsoleService(Listener& listener, ConsoleOptions options, ConsoleData data)
    : state_(std::make_shared<State>()) {
  if (options.installationId.empty()) options.installationId = newInstallationId();
  state_->options = std::move(options);
  state_->data = std::move(data);
  auto& routes = listener.routes();
  std::weak_ptr<State> weak = state_;

  routes.Post(std::string(kPrefix) + "token", [weak](const httplib::Request& req, httplib::Response& res) {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->token(req, res);
  });

  routes.Get(std::string(kPrefix) + kAboutPath, [weak](const httplib::Request& req, httplib::Response& res) {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (!state->authorized(req)) return answer(res, 401, errorsBody("Unauthorized.", "security", 401));
    state->about(res);
  });

  // The collections are looked up at request time, so setData() applies to the next request.
  const std::vector<std::pair<const char*, Json ConsoleData::*>> collections = {
      {kBackupResourcesPath, &ConsoleData::backupResources},
      {kLicenseReportsPath, &ConsoleData::licenseReports},
      {kOrganizationsPath, &ConsoleData::organizations},
      {kJobsPath, &ConsoleData::jobs},
      {kProtectedObjectsPath, &ConsoleData::protectedObjects},
      {kTenantBackupResourcesPath, &ConsoleData::tenantBackupResources},
  };
  for (const auto& [path, member] : collections) {
    const std::string resource = path;
    routes.Get(kPrefix + resource, [weak, resource, member = member](const httplib::Request& req,
                                                                     httplib::Response& res) {
      auto state = weak.lock();
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (!state->authorized(req)) return answer(res, 401, errorsBody("Unauthorized.", "security", 401));
      const bool served = resource == kBackupResourcesPath        ? state->servesCompanyStorage(req)
                          : resource == kTenantBackupResourcesPath ? state->options.console9x
                                                                   : true;
      if (!served) {
        return answer(res, 404, errorsBody("The requested resource is not available in this API version.",
                                           "logical", 404));
      }
      state->page(req, res, resource, state->data.*member);
    });
  }

  // The server id is matched after the path has been decoded, so it may hold any character.
  routes.Get(std::string(kPrefix) + "infrastructure/vb365Servers/(.+)/backupRepositories",
             [weak](const httplib::Request& req, httplib::Response& res) {
               auto state = weak.lock();
               if (!state) return;
               std::lock_guard lock(state->mutex);
               if (!state->authorized(req)) return answer(res, 401, errorsBody("Unauthorized.", "security", 401));
               const std::string server = req.matches[1];
               const auto found = state->data.repositories.find(server);
               if (found == state->data.repositories.end()) {
                 return answer(res, 404, errorsBody("Veeam Backup for Microsoft 365 server not found.", "logical", 404));
               }
               state->page(req, res, kRepositoriesPath, found->second);
             });
}

ConsoleService::~ConsoleService() = default;

void ConsoleService::setData(ConsoleData data) {
  std::lock_guard lock(state_->mutex);
  state_->data = std::move(data);
}

void ConsoleService::setOptions(ConsoleOptions options) {
  std::lock_guard lock(state_->mutex);
  if (options.installationId.empty()) options.installationId = state_->options.installationId;
  state_->options = std::move(options);
}

ConsoleOptions ConsoleService::options() const {
  std::lock_guard lock(state_->mutex);
  return state_->options;
}

void ConsoleService::setPagingFaults(const std::string& resourcePath, PagingFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults[resourcePath] = std::move(faults);
  state_->requestsSeen.erase(resourcePath);
}

void ConsoleService::clearPagingFaults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
  state_->requestsSeen.clear();
}

bool consoleDataFromJson(const nlohmann::ordered_json& scenario, ConsoleData& out, std::string& error) {
  if (!scenario.is_object()) {
    error = "a console scenario must be a JSON object";
    return false;
  }
  ConsoleData data;
  const std::vector<std::pair<const char*, Json ConsoleData::*>> lists = {
      {"backupResources", &ConsoleData::backupResources}, {"licenseReports", &ConsoleData::licenseReports},
      {"organizations", &ConsoleData::organizations},     {"jobs", &ConsoleData::jobs},
      {"protectedObjects", &ConsoleData::protectedObjects},
      {"tenantBackupResources", &ConsoleData::tenantBackupResources},
  };
  for (const auto& [key, member] : lists) {
    if (!scenario.contains(key)) continue;
    if (!scenario[key].is_array()) {
      error = std::string("console scenario: \"") + key + "\" must be an array";
      return false;
    }
    data.*member = scenario[key];
  }
  if (scenario.contains("repositories")) {
    const auto& repositories = scenario["repositories"];
    if (!repositories.is_object()) {
      error = "console scenario: \"repositories\" must be an object of arrays by server id";
      return false;
    }
    for (const auto& [server, list] : repositories.items()) {
      if (!list.is_array()) {
        error = "console scenario: the repositories of server \"" + server + "\" must be an array";
        return false;
      }
      data.repositories[server] = list;
    }
  }
  out = std::move(data);
  return true;
}

bool loadConsoleScenario(const std::string& path, ConsoleData& out, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot open console scenario " + path;
    return false;
  }
  Json scenario;
  try {
    file >> scenario;
  } catch (const std::exception& e) {
    error = "console scenario " + path + ": " + e.what();
    return false;
  }
  return consoleDataFromJson(scenario, out, error);
}

}  // namespace sim
