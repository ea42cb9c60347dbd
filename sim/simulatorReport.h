// What the three simulated peers received, as one JSON document: requests by
// kind, connections opened, the largest number of writes in flight, the bodies
// posted to Teams, and per kind of request when it was first received and last
// answered and the time spent answering it. The demo shows it and the benchmark
// reads it.
#pragma once

#include <nlohmann/json.hpp>

#include "simulator.h"

namespace sim {

// "GET token", "GET licensing/reports/latest", "POST sobjects/Veeam_Software__c",
// "PATCH sobjects/Asset_Cloud_Backup_Storage__c", "POST login", "GET query", ...
std::string requestKind(const std::string& listener, const RecordedRequest& request);

nlohmann::ordered_json simulatorReport(Simulator& simulator);

// For people: the records of both objects as tables, then the text of each Teams post.
std::string simulatorSummary(Simulator& simulator);

}  // namespace sim
