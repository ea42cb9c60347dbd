#include "process.h"

#include "runProgress.h"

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

// Pushes every entry that `skip` lets through, five at a time: each batch is
// handed over whole and the next one is gathered only once it has come back, so
// a batch is never topped up while one of its writes is still out. Each entry
// carries its own copy of the console's record with the catalogue's Name and Id.
template <class Record, class Push, class Skip>
Counters runPass(const std::unordered_map<std::string, Record>& veeamList,
                 const std::unordered_map<std::string, Record>& salesforceList, const Push& push, const Skip& skip,
                 ObjectProgress* progress) {
  Counters counters;
  std::vector<PushEntry<Record>> batch;
  batch.reserve(kPushesPerBatch);
  const auto pushBatch = [&] {
    const std::vector<PushOutcome> outcomes = push(batch);
    // An entry the push gave no outcome for was not written.
    for (std::size_t i = 0; i < batch.size(); ++i) count(counters, progress, i < outcomes.size() ? outcomes[i] : Failed);
    batch.clear();
  };
  for (const auto& [externalID, consoleRecord] : veeamList) {
    if (skip(consoleRecord)) continue;
    PushEntry<Record>& entry = batch.emplace_back(PushEntry<Record>{consoleRecord, externalID});
    if (auto found = salesforceList.find(externalID); found != salesforceList.end()) {
      entry.record.SalesforceName = found->second.SalesforceName;
      entry.record.SalesforceID = found->second.SalesforceID;
    }
    if (batch.size() == kPushesPerBatch) pushBatch();
  }
  if (!batch.empty()) pushBatch();
  return counters;
}

}  // namespace

Counters processTenantsWith(const TenantList& veeamList, const TenantList& salesforceList, const TenantPush& push,
                            ObjectProgress* progress) {
  return runPass(veeamList, salesforceList, push, [](const VeeamTenant&) { return false; }, progress);
}

Counters processStoragesWith(const StorageList& veeamList, const StorageList& salesforceList,
                             const StoragePush& push, ObjectProgress* progress) {
  return runPass(
      veeamList, salesforceList, push, [](const VeeamStorage& storage) { return storage.StorageUsage < 1; },
      progress);
}

Counters ProcessTenants(const TenantList& veeamList, const TenantList& salesforceList) {
  return processTenantsWith(veeamList, salesforceList, PushSalesforceVeeamSoftwareTogether, &runProgress().tenants);
}

Counters ProcessStorages(const StorageList& veeamList, const StorageList& salesforceList) {
  return processStoragesWith(veeamList, salesforceList, PushSalesforceVeeamStorageTogether, &runProgress().storages);
}

}  // namespace tallybridge
