#include "vars.h"

namespace tallybridge {

platform::Instant startTime;
std::string logLevel;
std::shared_ptr<crmlink::Client> SalesforceClient;
std::string TeamsWebhook;

}  // namespace tallybridge
