#include "crmlink/apiCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crmlink/recordWriter.h"
#include "crmlink/salesforceFixture_test.h"

namespace crmlink {
namespace {

TEST(LimitInfo, TheApiUsageItemIsReadAndAnythingElseIsNone) {
  struct Case {
    const char* value;
    std::optional<ApiUsage> expected;
  };
  const Case cases[] = {
      {"api-usage=18/5000", ApiUsage{18, 5000}},
      {"api-usage=110018/100000; api-bursts=1/750", ApiUsage{110018, 100000}},
      {"per-app-api-usage=17/250(appName=sample-connected-app); api-usage=25/5000", ApiUsage{25, 5000}},
      {" API-Usage = 7 / 9 ", ApiUsage{7, 9}},
      {"", std::nullopt},
      {"api-bursts=1/750", std::nullopt},
      {"api-usage=18", std::nullopt},
      {"api-usage=18/", std::nullopt},
      {"api-usage=-1/5000", std::nullopt},
      {"api-usage=1/+5000", std::nullopt},
      {"api-usage=1x/5000", std::nullopt},
      {"api-usage=99999999999999999999/5000", std::nullopt},
      {"api-usage=1000000000000001/5000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(apiUsageFromLimitInfo(c.value), c.expected) << c.value;
}

TEST(ApiCallTally, CountsEachKindAndKeepsTheLatestReadableAllowance) {
  ApiCalls calls;
  const auto answer = [](const char* limitInfo, platform::http::Failure failure = platform::http::Failure::None) {
    platform::http::Response response;
    response.sforceLimitInfo = limitInfo;
    response.failure = failure;
    return response;
  };
  calls.count(ApiCall::SignIn, answer(""));
  calls.count(ApiCall::QueryPage, answer("api-usage=10/100"));
  calls.count(ApiCall::Write, answer("api-usage=12/100"));
  calls.count(ApiCall::Write, answer("api-usage=11/100"));    // sent before, answered after: older
  calls.count(ApiCall::Write, answer(""));                    // no header: the last one stays
  calls.count(ApiCall::Write, answer("api-usage=lots/100"));  // unreadable: likewise
  calls.count(ApiCall::Write, answer("", platform::http::Failure::Transport));
  calls.count(ApiCall::Write, answer("", platform::http::Failure::InvalidRequest));  // never sent
  const ApiCallCounts counts = calls.counts();
  EXPECT_EQ(counts.signIns, 1);
  EXPECT_EQ(counts.queryPages, 1);
  EXPECT_EQ(counts.writes, 5);
  EXPECT_EQ(counts.lastUsage, (ApiUsage{12, 100}));
}

// Sign-ins, catalogue reads and writes count from threads of their own.
TEST(ApiCallTally, CountsFromManyThreadsAtOnce) {
  ApiCalls calls;
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&calls, t] {
      platform::http::Response response;
      for (int i = 0; i < kCallsEach; ++i) {
        response.sforceLimitInfo = "api-usage=" + std::to_string(i * kThreads + t) + "/100000";
        calls.count(t % 2 == 0 ? ApiCall::Write : ApiCall::QueryPage, response);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const ApiCallCounts counts = calls.counts();
  EXPECT_EQ(counts.writes + counts.queryPages, kThreads * kCallsEach);
  EXPECT_EQ(counts.lastUsage, (ApiUsage{kThreads * kCallsEach - 1, 100000}));
}

// The client counts every call it makes, whichever way records are written, and
// keeps the allowance the organisation's last answer told.
class ClientCalls : public SalesforceTest {
 protected:
  void SetUp() override {
    auto options = defaultOptions();
    options.pageSize = 2;
    options.apiLimit = 5000;
    options.apiUsageBefore = 4000;
    start(options);
    for (int i = 0; i < 3; ++i) service->insert("Veeam_Software__c", {{"ExternalId__c", "ext-" + std::to_string(i)}});
  }
  SObject tenant(const Client& client, const std::string& externalId) {
    SObject record = client.SObject("Veeam_Software__c");
    record.Set("ExternalId__c", externalId);
    return record;
  }
};

TEST_F(ClientCalls, SignInQueryPagesAndWritesAreCountedWithTheLastAllowance) {
  const ApiCallCounts before = apiCalls().counts();
  const auto client = signedIn();
  auto page = client->Query("SELECT Id FROM Veeam_Software__c");
  ASSERT_TRUE(page);
  ASSERT_FALSE(page.value().Done);
  ASSERT_TRUE(client->Query(page.value().NextRecordsURL));

  std::vector<SObject> records;
  for (int i = 0; i < 7; ++i) records.push_back(tenant(*client, "new-" + std::to_string(i)));
  std::vector<RecordWrite> writes;
  for (SObject& record : records) writes.push_back({&record, Write::Create});
  const auto single = NewRecordWriter(WriteMode::Single);
  single->write({writes.begin(), writes.begin() + 3});
  const auto collections = NewRecordWriter(WriteMode::Collections);
  collections->write({writes.begin() + 3, writes.end()});
  EXPECT_EQ(callsFor(single->batchShape(), {writes.begin(), writes.begin() + 3}), 3u);
  EXPECT_EQ(callsFor(collections->batchShape(), {writes.begin() + 3, writes.end()}), 1u);

  const ApiCallCounts after = apiCalls().counts();
  EXPECT_EQ(after.signIns - before.signIns, 1);
  EXPECT_EQ(after.queryPages - before.queryPages, 2);
  EXPECT_EQ(after.writes - before.writes, 4);
  EXPECT_EQ(service->apiUsage(), 4000 + 2 + 4);
  EXPECT_EQ(after.lastUsage, (ApiUsage{service->apiUsage(), 5000}));
}

}  // namespace
}  // namespace crmlink
