#include "vars.h"

#include "crmlink/recordWriter.h"

namespace tallybridge {

platform::Instant startTime;
std::string logLevel;
std::shared_ptr<crmlink::Client> SalesforceClient;
std::string TeamsWebhook;
notifs::TeamsFormat TeamsWebhookFormat = notifs::TeamsFormat::Connector;
std::shared_ptr<const crmlink::RecordWriter> SalesforceWriter = crmlink::NewRecordWriter(crmlink::WriteMode::Single);
bool SkipUnchanged = false;
bool ReportOrphans = false;

}  // namespace tallybridge
