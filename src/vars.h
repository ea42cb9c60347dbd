// Process-wide values of a run, each written once during start-up and only read
// afterwards (the start-up wait orders the writes before every later read).
#pragma once

#include "notifs/teamsFormat.h"
#include "platform/clock.h"
#include <memory>
#include <string>

namespace crmlink {
class Client;
class RecordWriter;
}

namespace tallybridge {

inline constexpr const char* kAppName = "tallybridge";

extern platform::Instant startTime;
extern std::string logLevel;
extern std::shared_ptr<crmlink::Client> SalesforceClient;
extern std::string TeamsWebhook;
extern notifs::TeamsFormat TeamsWebhookFormat;
// How records reach Salesforce (SALESFORCE_WRITE_MODE); one request per record
// unless start-up chose otherwise. A dry run replaces it with its plan, which
// records the writes instead.
extern std::shared_ptr<const crmlink::RecordWriter> SalesforceWriter;
// SALESFORCE_SKIP_UNCHANGED: records Salesforce already holds as they would be
// written are not written, and the summary counts them.
extern bool SkipUnchanged;
// SALESFORCE_REPORT_ORPHANS: catalogue records no console entry produced are
// reported once the pass is over, never written.
extern bool ReportOrphans;

}  // namespace tallybridge
