// The synchronisation pass: every console entry, with the Salesforce identity of
// its catalogue entry, is pushed in closed batches of five: the five writes of a
// batch are in flight together, and the next batch starts once all five ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pushSalesforce.h"
#include "runProgress.h"
#include "usage.h"

namespace tallybridge {

inline constexpr int kPushesPerBatch = 5;

Counters ProcessTenants(const TenantList& veeamList, const TenantList& salesforceList);
Counters ProcessStorages(const StorageList& veeamList, const StorageList& salesforceList);

// The pass itself, with the push of one batch given, so that it can be exercised
// without Salesforce. A push returns one outcome per entry, in order; each outcome
// is also added to `progress` when given, as soon as its batch is back.
using TenantPush = std::function<std::vector<PushOutcome>(const std::vector<PushEntry<VeeamTenant>>&)>;
using StoragePush = std::function<std::vector<PushOutcome>(const std::vector<PushEntry<VeeamStorage>>&)>;
Counters processTenantsWith(const TenantList& veeamList, const TenantList& salesforceList, const TenantPush& push,
                            ObjectProgress* progress = nullptr);
Counters processStoragesWith(const StorageList& veeamList, const StorageList& salesforceList,
                             const StoragePush& push, ObjectProgress* progress = nullptr);

}  // namespace tallybridge
