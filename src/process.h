// The synchronisation pass: every console entry, with the Salesforce identity of
// its catalogue entry, is pushed by one of five workers in closed batches of five
// (start five, wait for all five, start the next five).
#pragma once

#include <functional>
#include <string>

#include "usage.h"

namespace tallybridge {

inline constexpr int kPushesPerBatch = 5;

Counters ProcessTenants(const TenantList& veeamList, const TenantList& salesforceList);
Counters ProcessStorages(const StorageList& veeamList, const StorageList& salesforceList);

// The pass itself, with the push given, so that it can be exercised without Salesforce.
using TenantPush = std::function<PushOutcome(VeeamTenant, const std::string&)>;
using StoragePush = std::function<PushOutcome(VeeamStorage, const std::string&)>;
Counters processTenantsWith(const TenantList& veeamList, const TenantList& salesforceList, const TenantPush& push);
Counters processStoragesWith(const StorageList& veeamList, const StorageList& salesforceList,
                             const StoragePush& push);

}  // namespace tallybridge
