/*
 * Exercises collection writes at three levels: the answer parser on literal bodies,
 * WriteCollection against a simulated organisation, and the record writer that splits a long list
 * into calls. The fixture signs a client in and clears the recorded requests, so each test can
 * compare the exact calls it caused. Other tests inject faults or contention and check that each
 * record still gets an outcome in its own position. The last two pin down the simulated
 * organisation's own limits, on which the rest rely.
 */
#include "crmlink/collections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crmlink/force.h"
#include "crmlink/recordWriter.h"
#include "crmlink/salesforceFixture_test.h"

namespace crmlink {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;

// The second element carries two errors, of which the first is kept, and the third has null for
// each member, which reads the same as leaving them out. An empty array is an answer too, with no
// results.
TEST(CollectionAnswer, ReadsOneResultPerElementAndRefusesOtherShapes) {
  auto read = parseCollectionAnswer(
      R"([{"id":"a0B1","success":true,"errors":[]},)"
      R"({"success":false,"errors":[{"statusCode":"UNABLE_TO_LOCK_ROW","message":"locked","fields":[]},)"
      R"({"statusCode":"OTHER","message":"second"}]},{"id":null,"success":null,"errors":null}])");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_THAT(read.value(), ElementsAre(CollectionResult{"a0B1", true, "", ""},
                                        CollectionResult{"", false, "UNABLE_TO_LOCK_ROW", "locked"},
                                        CollectionResult{"", false, "", ""}));
  EXPECT_TRUE(parseCollectionAnswer("[]"));

  // Apart from the empty and the cut-off body, these are valid JSON with one wrong type each: the
  // document, an element, the id, the success flag, the error list, an error or its code.
  for (const char* body : {"", "{}", "[1]", R"([{"id":7}])", R"([{"success":"true"}])", R"([{"errors":{}}])",
                           R"([{"errors":["x"]}])", R"([{"errors":[{"statusCode":12}]}])", "[{\"id\":\"a\"}"}) {
    EXPECT_FALSE(parseCollectionAnswer(body)) << body;
  }
}

// One odd character in a message leaves the other results readable; a document
// nested beyond any answer is refused, never recursed into.
TEST(CollectionAnswer, MendsOddTextAndRefusesDeepNesting) {
  // The message holds a byte that is not valid UTF-8 and an escaped lone surrogate. Each becomes
  // one U+FFFD, while the first result is read as usual.
  auto read = parseCollectionAnswer("[{\"id\":\"a0B1\",\"success\":true},"
                                    "{\"success\":false,\"errors\":[{\"statusCode\":\"X\",\"message\":\"bad \xff \\ud800\"}]}]");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_THAT(read.value(), ElementsAre(CollectionResult{"a0B1", true, "", ""},
                                        CollectionResult{"", false, "X", "bad \uFFFD \uFFFD"}));

  // The 100000 brackets sit under "fields", a member readResult does not look at, so the refusal
  // has to come from parsing the tree.
  const std::string deep = "[{\"id\":\"a\",\"errors\":[{\"fields\":" + std::string(100000, '[') +
                           std::string(100000, ']') + "}]}]";
  EXPECT_FALSE(parseCollectionAnswer(deep));
}

// Gives each test a signed-in client whose sign-in traffic has been dropped from the listener's
// record.
class CollectionWriteTest : public SalesforceTest {
 protected:
  void SetUp() override {
    SalesforceTest::SetUp();
    client = signedIn();
    // Without this, the requests of the sign-in would be counted by recorded() together with the
    // writes under test.
    listener->clearRequests();
  }

  // Builds a record with no Id, ready to be created. An update test has to set "Id" itself.
  SObject tenant(const std::string& externalId) {
    SObject record = client->SObject("Veeam_Software__c");
    record.Set("ExternalId__c", externalId);
    record.Set("Quantite__c", 3);
    return record;
  }

  std::shared_ptr<Client> client;
};

// Mixes a refused record and an unsendable one between two good ones, to show that neither
// disturbs its neighbours.
TEST_F(CollectionWriteTest, CreatesInOneCallEachRecordWithItsOwnOutcome) {
  service->failRecord("ext-2", "FIELD_CUSTOM_VALIDATION_EXCEPTION", "Quantity too high");
  std::vector<SObject> records = {tenant("ext-1"), tenant("ext-2"), tenant("ext-3")};
  // Without a type name the record cannot become an element of the call, so it is skipped before
  // sending.
  SObject untyped = client->SObject();
  ::testing::internal::CaptureStderr();
  // The untyped record is third of four, so the call's third result must land in outcome 3, not 2.
  const auto outcomes = WriteCollection({&records[0], &records[1], &untyped, &records[2]}, Write::Create);
  // Neither the skipped record nor the one refused on its own writes a log line; only a call
  // failed as a whole or an element that cannot be converted does.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_THAT(outcomes, ElementsAre(WriteOutcome{true, "", ""},
                                    WriteOutcome{false, "FIELD_CUSTOM_VALIDATION_EXCEPTION", "Quantity too high"},
                                    WriteOutcome{false, "", ""}, WriteOutcome{true, "", ""}));
  EXPECT_EQ(records[0].ID().size(), 18u);
  // A refused create must leave the caller's record without an id.
  EXPECT_EQ(records[1].ID(), "");
  EXPECT_TRUE(service->records().find("Veeam_Software__c", records[2].ID()).has_value());

  const auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/services/data/v51.0/composite/sobjects");
  // Compared as text, so key order counts: the keys come out sorted by byte value, which puts
  // "attributes" after the capitalised names. The skipped record leaves no gap and no extra comma.
  EXPECT_EQ(requests[0].body,
            R"({"allOrNone":false,"records":[)"
            R"({"ExternalId__c":"ext-1","Quantite__c":3,"attributes":{"type":"Veeam_Software__c"}},)"
            R"({"ExternalId__c":"ext-2","Quantite__c":3,"attributes":{"type":"Veeam_Software__c"}},)"
            R"({"ExternalId__c":"ext-3","Quantite__c":3,"attributes":{"type":"Veeam_Software__c"}}]})");
}

TEST_F(CollectionWriteTest, UpdatesCarryTheirIdInTheBody) {
  const std::string id = service->insert("Veeam_Software__c", {{"ExternalId__c", "ext-1"}, {"Quantite__c", 1}});
  SObject record = tenant("ext-1");
  record.Set("Id", id);
  SObject withoutId = tenant("ext-2");
  // The record without an Id comes first, so the single result of the call has to be mapped to
  // position 1.
  const auto outcomes = WriteCollection({&withoutId, &record}, Write::Update);
  EXPECT_THAT(outcomes, ElementsAre(WriteOutcome{false, "", ""}, WriteOutcome{true, "", ""}));
  const auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PATCH");
  // Both sides are parsed before comparing, so this check does not depend on key order.
  EXPECT_EQ(json::parse(requests[0].body)["records"],
            json::parse(R"([{"ExternalId__c":"ext-1","Id":")" + id +
                        R"(","Quantite__c":3,"attributes":{"type":"Veeam_Software__c"}}])"));
  // The record was inserted with 1 and the update carries 3, so the stored value proves that the
  // write took effect.
  EXPECT_EQ((*service->records().find("Veeam_Software__c", id))["Quantite__c"], 3);
}

// Whatever makes the whole call fail fails every record it carried; a refusal
// with an error array gives each record its code and message.
TEST_F(CollectionWriteTest, ACallFailedAsAWholeFailsEachRecord) {
  // One way for the whole call to fail, with the outcome both records must get and the text the
  // log must contain.
  struct Case {
    sim::Fault fault;
    WriteOutcome each;
    std::string line;
  };
  // The three cases are a refusal with an error array, a well-formed answer with one result for
  // two records, and a body that is not JSON. Just the first has a code and message to hand on.
  const Case cases[] = {
      {{sim::Fault::Kind::Status, 400, R"([{"message":"too many","errorCode":"EXCEEDED_ID_LIMIT"}])",
        "application/json", {}},
       {false, "EXCEEDED_ID_LIMIT", "too many"},
       "[crmlink] failed to process http request, [crmlink] Error. http code: 400 Error Message:  too many Error "
       "Code: EXCEEDED_ID_LIMIT\n"},
      {{sim::Fault::Kind::Status, 200, R"([{"id":"a0B1","success":true,"errors":[]}])", "application/json", {}},
       {false, "", ""},
       "[crmlink] failed to parse response, cannot decode collection answer: 1 results for 2 records\n"},
      {{sim::Fault::Kind::MalformedJson, 200, "[{", "application/json", {}}, {false, "", ""},
       "[crmlink] failed to parse response, cannot decode collection answer: not JSON\n"},
  };
  for (const auto& c : cases) {
    listener->addFault({"POST", "/services/data/v51.0/composite/sobjects", "", 1, c.fault});
    SObject first = tenant("ext-1");
    SObject second = tenant("ext-2");
    ::testing::internal::CaptureStderr();
    const auto outcomes = WriteCollection({&first, &second}, Write::Create);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The log line is added to the failure message to tell which case broke.
    EXPECT_THAT(outcomes, ElementsAre(c.each, c.each)) << c.line;
    EXPECT_THAT(logged, HasSubstr(c.line));
    // In the second case the answer does contain an id, but a count mismatch must keep it from
    // reaching either record.
    EXPECT_EQ(first.ID(), "");
  }
  EXPECT_EQ(service->records().count("Veeam_Software__c"), 0u);

  // No answer at all: nothing listens at the instance address any more.
  ClientTestPeer::instanceURL(*client) = "https://127.0.0.1:1";
  SObject record = tenant("ext-1");
  ::testing::internal::CaptureStderr();
  // The record has no Id, so this update ends before any call is made. The create below does try
  // to connect, and the expected log line comes from it.
  EXPECT_THAT(WriteCollection({&record}, Write::Update), ElementsAre(WriteOutcome{false, "", ""}));
  EXPECT_THAT(WriteCollection({&record}, Write::Create), ElementsAre(WriteOutcome{false, "", ""}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[crmlink] failed to process http request, "));
}

// 201 creates and 2 updates handed over at once: updates in one call, creates
// in calls of at most 200, outcomes back in the records' order.
TEST_F(CollectionWriteTest, TheWriterSplitsByActionAndIntoCallsOfTwoHundred) {
  // Tests the layer above WriteCollection, which accepts creates and updates mixed in one list.
  const auto writer = NewRecordWriter(WriteMode::Collections);
  EXPECT_EQ(writer->batchShape().records, 200u);
  EXPECT_TRUE(writer->batchShape().oneActionPerBatch);
  std::vector<SObject> records;
  for (int i = 0; i < 203; ++i) records.push_back(tenant("ext-" + std::to_string(i)));
  std::vector<RecordWrite> writes;
  // The pointers are taken after the records vector is complete, because a later push_back could
  // move the records and leave them dangling.
  for (int i = 0; i < 203; ++i) writes.push_back({&records[static_cast<std::size_t>(i)], Write::Create});
  // Positions 7 and 100 become updates of records that already exist, which leaves 203 - 2 = 201
  // creates, one more than a call may hold.
  for (int i : {7, 100}) {
    records[static_cast<std::size_t>(i)].Set(
        "Id", service->insert("Veeam_Software__c", {{"ExternalId__c", "ext-" + std::to_string(i)}}));
    writes[static_cast<std::size_t>(i)].write = Write::Update;
  }
  const auto outcomes = writer->write(writes);
  ASSERT_EQ(outcomes.size(), 203u);
  for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.written);
  std::vector<std::pair<std::string, std::size_t>> calls;
  // Each call is reduced to its method and record count, which is enough to see the split: 2
  // updates, then 200 creates, then the 1 left over.
  for (const auto& request : recorded(3)) calls.emplace_back(request.method, json::parse(request.body)["records"].size());
  EXPECT_THAT(calls, ElementsAre(std::pair<std::string, std::size_t>{"PATCH", 2},
                                 std::pair<std::string, std::size_t>{"POST", 200},
                                 std::pair<std::string, std::size_t>{"POST", 1}));
  // The 2 records inserted beforehand plus 201 created make 203; the updates add none.
  EXPECT_EQ(service->records().count("Veeam_Software__c"), 203u);
}

TEST(WriteMode, NamesInAnyCase) {
  EXPECT_EQ(writeModeFromName("single"), WriteMode::Single);
  EXPECT_EQ(writeModeFromName("Collections"), WriteMode::Collections);
  // Near misses are refused: the name must match in full, and a leading space is not trimmed.
  for (const char* name : {"", "collection", "batch", " single"}) EXPECT_FALSE(writeModeFromName(name)) << name;
}

// What the simulated organisation does with calls the program never makes.
TEST_F(CollectionWriteTest, TheOrganisationRefusesMoreThanTwoHundredRecords) {
  // The request is built by hand and sent through the test peer, past WriteCollection and the
  // writer, because the writer would split 201 records into two calls.
  json records = json::array();
  for (int i = 0; i < 201; ++i) records.push_back({{"attributes", {{"type", "Veeam_Software__c"}}}});
  const std::string body = json{{"allOrNone", false}, {"records", records}}.dump();
  ::testing::internal::CaptureStderr();
  const HttpResult answer = ClientTestPeer::httpRequest(
      *client, "POST", ClientTestPeer::makeURL(*client, "composite/sobjects"), &body);
  ::testing::internal::GetCapturedStderr();
  const auto* refusal = answer.error.as<SalesforceError>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->HttpCode, 400);
  EXPECT_EQ(refusal->ErrorCode, "EXCEEDED_ID_LIMIT");
  // The limit applies to the call as a whole, so not even the first 200 records are stored.
  EXPECT_EQ(service->records().count("Veeam_Software__c"), 0u);
}

// Runs two creates of one object and one create of another at the same time, then checks who was
// locked out.
TEST_F(CollectionWriteTest, TheOrganisationLocksOutASecondCallOnTheSameObject) {
  auto options = defaultOptions();
  // Keeps each write open long enough for the other calls to arrive while it is still running.
  options.writeDelay = std::chrono::milliseconds(300);
  start(options);
  client = signedIn();
  std::vector<SObject> early = {tenant("ext-1"), tenant("ext-2")};
  std::vector<SObject> late = {tenant("ext-3"), tenant("ext-4")};
  SObject storage = client->SObject("Asset_Cloud_Backup_Storage__c");
  std::vector<WriteOutcome> earlyOutcomes;
  std::vector<WriteOutcome> storageOutcomes;
  // The thread writes its outcomes into a local vector by reference, so that vector may be read
  // only after the join.
  std::thread first([&] { earlyOutcomes = WriteCollection({&early[0], &early[1]}, Write::Create); });
  while (service->maxWritesInFlight() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // By now the wait loop has seen a write in flight, so this call and the next one overlap with
  // it.
  std::thread other([&] { storageOutcomes = WriteCollection({&storage}, Write::Create); });
  const auto lateOutcomes = WriteCollection({&late[0], &late[1]}, Write::Create);
  first.join();
  other.join();
  EXPECT_THAT(storageOutcomes, ElementsAre(WriteOutcome{true, "", ""}));  // another object: no contention
  // Whichever of the two reached the organisation second is locked out whole.
  const bool earlyWon = earlyOutcomes.size() == 2 && earlyOutcomes[0].written;
  // Which call wins is up to timing, so the loser is chosen from the outcomes. Both of its records
  // must carry the lock error, although the call does not ask for all or none.
  for (const auto& outcome : earlyWon ? lateOutcomes : earlyOutcomes) {
    EXPECT_EQ(outcome, (WriteOutcome{false, "UNABLE_TO_LOCK_ROW", "unable to obtain exclusive access to this record or 1 records: "}));
  }
  for (const auto& outcome : earlyWon ? earlyOutcomes : lateOutcomes) EXPECT_TRUE(outcome.written);
  // Only the winner's two records exist; the storage record is of another object and is not
  // counted here.
  EXPECT_EQ(service->records().count("Veeam_Software__c"), 2u);
}

}  // namespace
}  // namespace crmlink
