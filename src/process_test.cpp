#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace tallybridge {
namespace {

using namespace std::chrono_literals;

// Watches the pushes of a pass: how many ran at once, and how many started while
// a given slow push was running.
class PushWatch {
 public:
  void started(bool slow) {
    std::lock_guard lock(mutex_);
    ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    if (slowRunning_) ++startedDuringSlow_;
    if (slow) slowRunning_ = true;
  }
  void ended(bool slow) {
    std::lock_guard lock(mutex_);
    --inFlight_;
    if (slow) slowRunning_ = false;
  }
  int maxInFlight() const { return maxInFlight_; }
  int startedDuringSlow() const { return startedDuringSlow_; }

 private:
  std::mutex mutex_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  bool slowRunning_ = false;
  int startedDuringSlow_ = 0;
};

TenantList tenants(int count) {
  TenantList list;
  for (int i = 0; i < count; ++i) list["ext-" + std::to_string(i)] = VeeamTenant{.VeeamName = "customer " + std::to_string(i)};
  return list;
}

TEST(ProcessTenants, EmptyListStartsNothing) {
  int calls = 0;
  const auto counters = processTenantsWith({}, tenants(3), [&](VeeamTenant, const std::string&) {
    ++calls;
    return Created;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(counters, (Counters{0, 0, 0}));
}

TEST(ProcessTenants, CountsEveryOutcome) {
  const auto list = tenants(12);
  std::atomic<int> next{0};
  const auto counters = processTenantsWith(list, {}, [&](VeeamTenant, const std::string&) {
    const int n = next++;
    return n % 3 == 0 ? Created : n % 3 == 1 ? Updated : Failed;
  });
  EXPECT_EQ(counters, (Counters{.updated = 4, .created = 4, .failed = 4}));
}

TEST(ProcessTenants, BatchesAreClosedAndAtMostFiveRunAtOnce) {
  const auto list = tenants(12);
  PushWatch watch;
  std::string slowKey;
  std::mutex keyMutex;
  const auto counters = processTenantsWith(list, {}, [&](VeeamTenant, const std::string& key) {
    bool slow = false;
    {
      std::lock_guard lock(keyMutex);
      if (slowKey.empty()) slowKey = key;
      slow = slowKey == key;
    }
    watch.started(slow);
    std::this_thread::sleep_for(slow ? 150ms : 5ms);
    watch.ended(slow);
    return Updated;
  });
  EXPECT_EQ(counters.updated, 12);
  EXPECT_LE(watch.maxInFlight(), kPushesPerBatch);
  // Only the four others of its batch may start while the slow push runs.
  EXPECT_LE(watch.startedDuringSlow(), kPushesPerBatch - 1);
}

TEST(ProcessTenants, CopiesSalesforceIdentityFromTheCatalogue) {
  TenantList console{{"known", VeeamTenant{.VeeamName = "A", .Quantity = 7}}, {"new", VeeamTenant{.VeeamName = "B"}}};
  TenantList catalogue{{"known", VeeamTenant{.SalesforceName = "SF-A", .SalesforceID = "a01", .VeeamName = "old", .Quantity = 1}},
                       {"orphan", VeeamTenant{.SalesforceName = "SF-Z", .SalesforceID = "a09"}}};
  std::mutex mutex;
  std::map<std::string, VeeamTenant> pushed;
  processTenantsWith(console, catalogue, [&](VeeamTenant tenant, const std::string& key) {
    std::lock_guard lock(mutex);
    pushed[key] = tenant;
    return Created;
  });
  ASSERT_EQ(pushed.size(), 2u);  // the catalogue entry without a console entry is left alone
  EXPECT_EQ(pushed["known"].SalesforceName, "SF-A");
  EXPECT_EQ(pushed["known"].SalesforceID, "a01");
  EXPECT_EQ(pushed["known"].VeeamName, "A");  // console figures win
  EXPECT_EQ(pushed["known"].Quantity, 7);
  EXPECT_TRUE(pushed["new"].SalesforceID.empty());
  EXPECT_EQ(console.at("known").SalesforceID, "");  // the console list is not changed
}

TEST(ProcessStorages, SkipsStoragesBelowOneByteAndCountsThemNowhere) {
  StorageList console{{"zero", VeeamStorage{.StorageUsage = 0}},
                      {"negative", VeeamStorage{.StorageUsage = -5}},
                      {"one", VeeamStorage{.StorageUsage = 1}},
                      {"big", VeeamStorage{.StorageUsage = 1LL << 40}}};
  std::mutex mutex;
  std::vector<std::string> pushed;
  const auto counters = processStoragesWith(console, {}, [&](VeeamStorage, const std::string& key) {
    std::lock_guard lock(mutex);
    pushed.push_back(key);
    return Created;
  });
  std::sort(pushed.begin(), pushed.end());
  EXPECT_EQ(pushed, (std::vector<std::string>{"big", "one"}));
  EXPECT_EQ(counters, (Counters{.updated = 0, .created = 2, .failed = 0}));
}

}  // namespace
}  // namespace tallybridge
