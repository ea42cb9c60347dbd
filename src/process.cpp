#include "process.h"

#include <algorithm>
#include <array>

#include "runProgress.h"
#include "vars.h"

namespace tallybridge {

namespace {

void count(Counters& counters, ObjectProgress* progress, PushOutcome outcome) {
  if (progress != nullptr) progress->add(outcome);
  switch (outcome) {
    case Created: ++counters.created; break;
    case Updated: ++counters.updated; break;
    default: ++counters.failed; break;
  }
}

// Pushes every entry that `skip` lets through in batches of `shape.records`:
// each batch is handed over whole and the next one is gathered only once it has
// come back, so a batch is never topped up while one of its writes is still
// out. When the shape keeps actions apart, updates and creates gather in batches
// of their own. Each entry carries its own copy of the console's record with the
// catalogue's Name, Id and held values.
template <class Record, class Push, class Skip, class Held>
Counters runPass(const std::unordered_map<std::string, Record>& veeamList,
                 const std::unordered_map<std::string, Record>& salesforceList, const Push& push, const Skip& skip,
                 ObjectProgress* progress, const crmlink::BatchShape& shape, const Held& unchanged) {
  Counters counters;
  const std::size_t batchSize = std::max<std::size_t>(1, shape.records);
  std::array<std::vector<PushEntry<Record>>, 2> batches;  // [0] every entry, or creates; [1] updates
  const auto pushBatch = [&](std::vector<PushEntry<Record>>& batch) {
    const std::vector<PushOutcome> outcomes = push(batch);
    // An entry the push gave no outcome for was not written.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      count(counters, progress, i < outcomes.size() ? outcomes[i] : Failed);
    }
    batch.clear();
  };
  for (const auto& [externalID, consoleRecord] : veeamList) {
    if (skip(consoleRecord)) continue;
    PushEntry<Record> entry{consoleRecord, externalID};
    if (auto found = salesforceList.find(externalID); found != salesforceList.end()) {
      entry.record.SalesforceName = found->second.SalesforceName;
      entry.record.SalesforceID = found->second.SalesforceID;
      entry.record.SalesforceValues = found->second.SalesforceValues;
    }
    if (unchanged && unchanged(entry)) {
      ++counters.unchanged;
      if (progress != nullptr) ++progress->unchanged;
      continue;
    }
    auto& batch = batches[shape.oneActionPerBatch && updatesExistingRecord(entry.record) ? 1 : 0];
    if (batch.capacity() == 0) batch.reserve(batchSize);
    batch.push_back(std::move(entry));
    if (batch.size() == batchSize) pushBatch(batch);
  }
  for (auto& batch : batches) {
    if (!batch.empty()) pushBatch(batch);
  }
  return counters;
}

}  // namespace

Counters processTenantsWith(const TenantList& veeamList, const TenantList& salesforceList, const TenantPush& push,
                            ObjectProgress* progress, crmlink::BatchShape shape, const TenantHeld& unchanged) {
  return runPass(
      veeamList, salesforceList, push, [](const VeeamTenant&) { return false; }, progress, shape, unchanged);
}

Counters processStoragesWith(const StorageList& veeamList, const StorageList& salesforceList,
                             const StoragePush& push, ObjectProgress* progress, crmlink::BatchShape shape,
                             const StorageHeld& unchanged) {
  return runPass(
      veeamList, salesforceList, push, [](const VeeamStorage& storage) { return storage.StorageUsage < 1; },
      progress, shape, unchanged);
}

Counters ProcessTenants(const TenantList& veeamList, const TenantList& salesforceList) {
  return processTenantsWith(veeamList, salesforceList, PushSalesforceVeeamSoftwareTogether, &runProgress().tenants,
                            SalesforceWriter->batchShape(),
                            SkipUnchanged ? TenantHeld(salesforceHoldsTenant) : nullptr);
}

Counters ProcessStorages(const StorageList& veeamList, const StorageList& salesforceList) {
  return processStoragesWith(veeamList, salesforceList, PushSalesforceVeeamStorageTogether, &runProgress().storages,
                             SalesforceWriter->batchShape(),
                             SkipUnchanged ? StorageHeld(salesforceHoldsStorage) : nullptr);
}

}  // namespace tallybridge
