// What the three simulated peers received, as one JSON document: requests by
// kind, connections opened, the largest number of writes in flight, and the
// bodies posted to Teams. The demo shows it and the benchmark reads it.
#pragma once

#include <nlohmann/json.hpp>

#include "simulator.h"

namespace sim {

// "GET token", "GET licensing/reports/latest", "POST sobjects", "PATCH sobjects", "POST login", ...
std::string requestKind(const std::string& listener, const RecordedRequest& request);

nlohmann::ordered_json simulatorReport(Simulator& simulator);

// For people: the records of both objects as tables, then the text of each Teams post.
std::string simulatorSummary(Simulator& simulator);

}  // namespace sim
