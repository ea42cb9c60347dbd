#include "simulatorReport.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <vector>

namespace sim {

std::string requestKind(const std::string& listener, const RecordedRequest& request) {
  std::string path = request.path;
  if (listener == "console") {
    static const std::regex repositories("^/api/v3/infrastructure/vb365Servers/[^/]+/backupRepositories$");
    if (std::regex_match(path, repositories)) return request.method + " infrastructure/vb365Servers/{id}/backupRepositories";
    if (path.rfind("/api/v3/", 0) == 0) path = path.substr(8);
    return request.method + " " + path;
  }
  if (listener == "salesforce") {
    if (path.find("/services/Soap/") == 0) return request.method + " login";
    if (path.find("/query") != std::string::npos) return request.method + " query";
    // Named with its object, so that tenant and storage writes can be told apart.
    const auto sobjects = path.find("/sobjects/");
    if (sobjects != std::string::npos) {
      const std::string object = path.substr(sobjects + 10);
      return request.method + " sobjects/" + object.substr(0, object.find('/'));
    }
    return request.method + " " + path;
  }
  return request.method + " webhook";
}

nlohmann::ordered_json simulatorReport(Simulator& simulator) {
  const std::vector<Listener*> listeners = {&simulator.consoleListener(), &simulator.salesforceListener(),
                                            &simulator.teamsListener()};
  std::vector<std::vector<RecordedRequest>> received;
  std::optional<std::chrono::steady_clock::time_point> origin;
  for (Listener* listener : listeners) {
    received.push_back(listener->requests());
    for (const auto& request : received.back()) {
      if (!origin || request.received < *origin) origin = request.received;
    }
  }
  // Milliseconds since the first request any peer received.
  const auto sinceOrigin = [&](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - *origin).count();
  };

  nlohmann::ordered_json report;
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    Listener* listener = listeners[i];
    nlohmann::ordered_json peer;
    peer["connections"] = listener->connectionsOpened();
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    nlohmann::ordered_json timeline = nlohmann::ordered_json::object();
    for (const auto& request : received[i]) {
      const auto kind = requestKind(listener->name(), request);
      kinds[kind] = kinds.value(kind, 0) + 1;
      auto& span = timeline[kind];
      const double first = sinceOrigin(request.received);
      const double last = sinceOrigin(request.answered);
      span["firstReceivedMs"] = std::min(span.value("firstReceivedMs", first), first);
      span["lastAnsweredMs"] = std::max(span.value("lastAnsweredMs", last), last);
    }
    peer["requests"] = kinds;
    peer["timeline"] = timeline;
    report[listener->name()] = peer;
  }
  report["salesforce"]["maxWritesInFlight"] = simulator.salesforce().maxWritesInFlight();
  report["salesforce"]["records"] = {
      {"Veeam_Software__c", simulator.salesforce().records().count("Veeam_Software__c")},
      {"Asset_Cloud_Backup_Storage__c", simulator.salesforce().records().count("Asset_Cloud_Backup_Storage__c")}};
  report["teams"]["posts"] = simulator.teams().posts();
  return report;
}

}  // namespace sim
