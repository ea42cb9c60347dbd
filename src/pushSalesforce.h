// Writing usage records to Salesforce: an update of the record the catalogue
// knows (both its Id and Name are set), otherwise a creation under the fixed
// account. One record at a time, or several with all their requests in flight
// together.
#pragma once

#include <string>
#include <vector>

#include "usage.h"

namespace tallybridge {

inline constexpr const char* kAccountId = "0012p00002MLt0VAAT";

PushOutcome PushSalesforceVeeamSoftware(VeeamTenant tenant, const std::string& externalID);
PushOutcome PushSalesforceVeeamStorage(VeeamStorage storage, const std::string& externalID);

// One record of a batch and its external ID.
template <class Record>
struct PushEntry {
  Record record;
  std::string externalID;
};

// Each entry as the one-record push would write it, all at once; the outcomes
// in the entries' order.
std::vector<PushOutcome> PushSalesforceVeeamSoftwareTogether(const std::vector<PushEntry<VeeamTenant>>& entries);
std::vector<PushOutcome> PushSalesforceVeeamStorageTogether(const std::vector<PushEntry<VeeamStorage>>& entries);

}  // namespace tallybridge
