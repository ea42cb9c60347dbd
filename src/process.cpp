#include "process.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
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
// closed batches, so a batch is never topped up when one push ends early. Every
// worker sleeps on a condition of its own, so a batch wakes exactly the workers it
// gives an entry to and nobody spins while the requests are out.
template <class Record, class Push>
class BatchWorkers {
 public:
  using List = std::unordered_map<std::string, Record>;

  BatchWorkers(const List& salesforceList, const Push& push, AtomicCounters& counters)
      : salesforceList_(salesforceList), push_(push), counters_(counters) {
    for (auto& worker : workers_) threads_.emplace_back([this, &worker] { work(worker); });
  }

  // Lets the workers go, also when the pass is left by an exception.
  ~BatchWorkers() {
    if (filled_ > 0) runBatch();
    for (auto& worker : workers_) {
      {
        std::lock_guard lock(worker.mutex);
        worker.stopping = true;
      }
      worker.wake.notify_one();
    }
  }

  // Queues one entry; a full batch runs at once.
  void add(const std::string& externalID, const Record& consoleRecord) {
    batch_[filled_++] = {&externalID, &consoleRecord};
    if (filled_ == kPushesPerBatch) runBatch();
  }

 private:
  struct Entry {
    const std::string* externalID = nullptr;
    const Record* record = nullptr;
  };
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    Entry entry;  // set by the pass, taken by the worker
    bool stopping = false;
  };

  void runBatch() {
    {
      std::lock_guard lock(doneMutex_);
      running_ = filled_;
    }
    for (int i = 0; i < filled_; ++i) {
      Worker& worker = workers_[i];
      {
        std::lock_guard lock(worker.mutex);
        worker.entry = batch_[i];
      }
      worker.wake.notify_one();
    }
    std::unique_lock lock(doneMutex_);
    batchDone_.wait(lock, [this] { return running_ == 0; });
    filled_ = 0;
  }

  void work(Worker& worker) {
    for (;;) {
      Entry entry;
      {
        std::unique_lock lock(worker.mutex);
        worker.wake.wait(lock, [&worker] { return worker.entry.record != nullptr || worker.stopping; });
        if (worker.entry.record == nullptr) return;
        entry = std::exchange(worker.entry, Entry{});
      }
      pushOne(*entry.externalID, *entry.record);
      bool last = false;
      {
        std::lock_guard lock(doneMutex_);
        last = --running_ == 0;
      }
      if (last) batchDone_.notify_one();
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
  std::array<Entry, kPushesPerBatch> batch_{};
  int filled_ = 0;
  std::array<Worker, kPushesPerBatch> workers_;
  std::mutex doneMutex_;
  std::condition_variable batchDone_;
  int running_ = 0;
  std::vector<std::jthread> threads_;  // last: joined before the rest is destroyed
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
