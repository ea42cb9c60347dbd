#include "vars.h"

#include "crmlink/force.h"

namespace tallybridge {

StartTime startTime;
std::string logLevel;
std::shared_ptr<crmlink::Client> SalesforceClient;
std::string TeamsWebhook;

}  // namespace tallybridge
