#include "simulatorReport.h"

#include <regex>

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
    if (path.find("/sobjects/") != std::string::npos) return request.method + " sobjects";
    return request.method + " " + path;
  }
  return request.method + " webhook";
}

nlohmann::ordered_json simulatorReport(Simulator& simulator) {
  nlohmann::ordered_json report;
  for (Listener* listener :
       {&simulator.consoleListener(), &simulator.salesforceListener(), &simulator.teamsListener()}) {
    nlohmann::ordered_json peer;
    peer["connections"] = listener->connectionsOpened();
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    for (const auto& request : listener->requests()) {
      const auto kind = requestKind(listener->name(), request);
      kinds[kind] = kinds.value(kind, 0) + 1;
    }
    peer["requests"] = kinds;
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
