// Writing one usage record to Salesforce: an update of the record the catalogue
// knows (both its Id and Name are set), otherwise a creation under the fixed account.
#pragma once

#include <string>

#include "usage.h"

namespace tallybridge {

inline constexpr const char* kAccountId = "0012p00002MLt0VAAT";

PushOutcome PushSalesforceVeeamSoftware(VeeamTenant tenant, const std::string& externalID);
PushOutcome PushSalesforceVeeamStorage(VeeamStorage storage, const std::string& externalID);

}  // namespace tallybridge
