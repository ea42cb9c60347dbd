#include "process.h"

#include <atomic>
#include <thread>
#include <vector>

#include "pushSalesforce.h"

namespace tallybridge {

namespace {

struct AtomicCounters {
  std::atomic<std::int64_t> updated{0};
  std::atomic<std::int64_t> created{0};
  std::atomic<std::int64_t> failed{0};

  void count(PushOutcome outcome) {
    switch (outcome) {
      case Created: ++created; break;
      case Updated: ++updated; break;
      default: ++failed; break;
    }
  }
};

// Pushes every entry that `skip` lets through; returns after the last task ended,
// whatever way the loop is left (the jthreads join on destruction).
template <class Record, class Push, class Skip>
Counters runPass(const std::unordered_map<std::string, Record>& veeamList,
                 const std::unordered_map<std::string, Record>& salesforceList, const Push& push, const Skip& skip) {
  AtomicCounters counters;
  {
    std::vector<std::jthread> batch;
    batch.reserve(kPushesPerBatch);
    for (const auto& [externalID, consoleRecord] : veeamList) {
      if (skip(consoleRecord)) continue;
      batch.emplace_back([&, externalID = externalID, record = consoleRecord]() mutable {
        if (auto found = salesforceList.find(externalID); found != salesforceList.end()) {
          record.SalesforceName = found->second.SalesforceName;
          record.SalesforceID = found->second.SalesforceID;
        }
        counters.count(push(std::move(record), externalID));
      });
      if (static_cast<int>(batch.size()) == kPushesPerBatch) batch.clear();  // joins all five
    }
  }
  return Counters{counters.updated.load(), counters.created.load(), counters.failed.load()};
}

}  // namespace

Counters processTenantsWith(const TenantList& veeamList, const TenantList& salesforceList, const TenantPush& push) {
  return runPass(veeamList, salesforceList, push, [](const VeeamTenant&) { return false; });
}

Counters processStoragesWith(const StorageList& veeamList, const StorageList& salesforceList,
                             const StoragePush& push) {
  return runPass(veeamList, salesforceList, push, [](const VeeamStorage& storage) { return storage.StorageUsage < 1; });
}

Counters ProcessTenants(const TenantList& veeamList, const TenantList& salesforceList) {
  return processTenantsWith(veeamList, salesforceList, PushSalesforceVeeamSoftware);
}

Counters ProcessStorages(const StorageList& veeamList, const StorageList& salesforceList) {
  return processStoragesWith(veeamList, salesforceList, PushSalesforceVeeamStorage);
}

}  // namespace tallybridge
