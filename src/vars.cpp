#include "vars.h"

namespace tallybridge {

platform::Instant startTime;
std::string logLevel;
std::shared_ptr<crmlink::Client> SalesforceClient;
std::string TeamsWebhook;
notifs::TeamsFormat TeamsWebhookFormat = notifs::TeamsFormat::Connector;

}  // namespace tallybridge
