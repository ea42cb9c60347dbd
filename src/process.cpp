#include "process.h"

#include <array>
#include <atomic>
#include <barrier>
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

// Five workers live as long as the pass. Each batch hands one entry to each of up
// to five of them, and the next batch starts only when all of them have finished:
// closed batches, so a batch is never topped up when one push ends early.
template <class Record, class Push>
class BatchWorkers {
 public:
  using List = std::unordered_map<std::string, Record>;

  BatchWorkers(const List& salesforceList, const Push& push, AtomicCounters& counters)
      : salesforceList_(salesforceList), push_(push), counters_(counters) {
    for (auto& slot : slots_) workers_.emplace_back([this, &slot] { work(slot); });
  }

  // Lets the workers go, also when the pass is left by an exception.
  ~BatchWorkers() {
    if (filled_ > 0) runBatch();
    stopping_ = true;
    sync_.arrive_and_wait();
  }

  // Queues one entry; a full batch runs at once.
  void add(const std::string& externalID, const Record& consoleRecord) {
    slots_[filled_++] = {&externalID, &consoleRecord};
    if (filled_ == kPushesPerBatch) runBatch();
  }

 private:
  struct Slot {
    const std::string* externalID = nullptr;
    const Record* record = nullptr;
  };

  // The first meeting hands the batch out, the second waits for every push of it.
  void runBatch() {
    sync_.arrive_and_wait();
    sync_.arrive_and_wait();
    slots_ = {};
    filled_ = 0;
  }

  void work(const Slot& slot) {
    for (;;) {
      sync_.arrive_and_wait();
      if (stopping_) return;
      if (slot.record != nullptr) pushOne(*slot.externalID, *slot.record);
      sync_.arrive_and_wait();
    }
  }

  void pushOne(const std::string& externalID, Record record) {
    if (auto found = salesforceList_.find(externalID); found != salesforceList_.end()) {
      record.SalesforceName = found->second.SalesforceName;
      record.SalesforceID = found->second.SalesforceID;
    }
    counters_.count(push_(std::move(record), externalID));
  }

  const List& salesforceList_;
  const Push& push_;
  AtomicCounters& counters_;
  std::array<Slot, kPushesPerBatch> slots_{};
  int filled_ = 0;
  bool stopping_ = false;  // written only between meetings, so the barrier orders it
  std::barrier<> sync_{kPushesPerBatch + 1};
  std::vector<std::jthread> workers_;  // last: joined before the rest is destroyed
};

// Pushes every entry that `skip` lets through; returns after the last push ended.
template <class Record, class Push, class Skip>
Counters runPass(const std::unordered_map<std::string, Record>& veeamList,
                 const std::unordered_map<std::string, Record>& salesforceList, const Push& push, const Skip& skip) {
  AtomicCounters counters;
  {
    BatchWorkers<Record, Push> workers(salesforceList, push, counters);
    for (const auto& [externalID, consoleRecord] : veeamList) {
      if (!skip(consoleRecord)) workers.add(externalID, consoleRecord);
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
