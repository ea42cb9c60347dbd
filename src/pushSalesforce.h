// Writing usage records to Salesforce: an update of the record the catalogue
// knows (both its Id and Name are set), otherwise a creation under the fixed
// account. One record at a time, or a batch of them through the run's record
// writer; and whether Salesforce already holds what an update would write.
#pragma once

#include <string>
#include <vector>

#include "usage.h"

namespace tallybridge {

inline constexpr const char* kAccountId = "0012p00002MLt0VAAT";

// The fields an update writes, in the order they are compared.
extern const std::vector<std::string> kTenantUpdateFields;
extern const std::vector<std::string> kStorageUpdateFields;

// An update when the catalogue knows the record by both Id and Name.
template <class Record>
bool updatesExistingRecord(const Record& record) {
  return !record.SalesforceID.empty() && !record.SalesforceName.empty();
}

PushOutcome PushSalesforceVeeamSoftware(VeeamTenant tenant, const std::string& externalID);
PushOutcome PushSalesforceVeeamStorage(VeeamStorage storage, const std::string& externalID);

// One record of a batch and its external ID.
template <class Record>
struct PushEntry {
  Record record;
  std::string externalID;
};

// Each entry as the one-record push would write it, written together through
// the run's record writer (SalesforceWriter); the outcomes in the entries' order.
std::vector<PushOutcome> PushSalesforceVeeamSoftwareTogether(const std::vector<PushEntry<VeeamTenant>>& entries);
std::vector<PushOutcome> PushSalesforceVeeamStorageTogether(const std::vector<PushEntry<VeeamStorage>>& entries);

// True when the entry would be an update whose written fields Salesforce already
// holds, as the catalogue read them (SalesforceValues); false when the catalogue
// kept no values for it.
bool salesforceHoldsTenant(const PushEntry<VeeamTenant>& entry);
bool salesforceHoldsStorage(const PushEntry<VeeamStorage>& entry);

}  // namespace tallybridge
