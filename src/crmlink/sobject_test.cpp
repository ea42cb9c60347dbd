/*
 * Follows a record from its field map through the request it sends to the ID or nullptr it ends
 * with, against a simulated organisation. The field tests use bare records, while the write tests
 * take theirs from a signed-in client. An answer comes either from the simulated service, whose
 * stored records can be read back, or from one queued by answerCreate before the call. Requests
 * are counted from the end of SetUp.
 */
#include "crmlink/sobject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crmlink/force.h"
#include "crmlink/salesforceFixture_test.h"

namespace crmlink {

// Opens the private setType to the tests. The friend declaration in the header names
// crmlink::SObjectTestPeer, so this struct has to stay outside the unnamed namespace below: inside
// it, it would be another type without that access.
struct SObjectTestPeer {
  static void setType(SObject& record, const std::string& type) { record.setType(type); }
};

namespace {

using ::testing::HasSubstr;

TEST(SObjectFields, AttributesFromQueriesAndFromTheSystem) {
  SObject queried;
  queried.Set("attributes", {{"type", "Veeam_Software__c"}, {"url", "/services/data/v51.0/sobjects/x/1"}});
  EXPECT_EQ(queried.Type(), "Veeam_Software__c");
  EXPECT_EQ(queried.AttributesField()->URL, "/services/data/v51.0/sobjects/x/1");
  SObjectTestPeer::setType(queried, "Other__c");
  EXPECT_EQ(queried.AttributesField(), (SObjectAttributes{"Other__c", ""}));  // the nested url is lost

  // A type that is not text reads as empty, whereas an attributes entry that is not an object
  // counts as no attributes at all.
  SObject nonString;
  nonString.Set("attributes", {{"type", 12}});
  EXPECT_EQ(nonString.Type(), "");
  SObject notAMap;
  notAMap.Set("attributes", "text");
  EXPECT_FALSE(notAMap.AttributesField().has_value());

  SObject made;
  SObjectTestPeer::setType(made, "A__c");
  SObjectTestPeer::setType(made, "B__c");
  EXPECT_EQ(made.AttributesField(), (SObjectAttributes{"B__c", ""}));
}

TEST(SObjectFields, TextAccessorsGiveEmptyForOtherKinds) {
  SObject record;
  record.Set("Id", 15);
  record.Set("Name", "VS-1");
  record.Set("Nothing", nullptr);
  EXPECT_EQ(record.ID(), "");
  EXPECT_EQ(record.StringField("Name"), "VS-1");
  EXPECT_EQ(record.StringField("Nothing"), "");
  EXPECT_TRUE(record.InterfaceField("Missing").is_null());
  EXPECT_EQ(record.InterfaceField("Id"), 15);
}

TEST(SObjectFields, BlacklistHoldsFifteenNamesInOrder) {
  // The array type fixes the size at 15 even if its definition lists fewer names; the missing ones
  // would be empty views at the end, which the check of back() below would catch.
  ASSERT_EQ(BlacklistedUpdateFields.size(), 15u);
  EXPECT_EQ(BlacklistedUpdateFields.front(), "LastModifiedDate");
  EXPECT_EQ(BlacklistedUpdateFields[5], "CaseNumber");
  EXPECT_EQ(BlacklistedUpdateFields.back(), "LastModifiedById");
}

class SObjectWriteTest : public SalesforceTest {
 protected:
  // Requests are cleared last, after signing in, so that a test can expect exactly one request for
  // one write and none for a refused one.
  void SetUp() override {
    SalesforceTest::SetUp();
    client = signedIn();
    listener->clearRequests();
  }

  // Queues a status and body as the answer to a POST. Call it before the Create it is meant for;
  // an update goes out as PATCH and is not matched.
  void answerCreate(int status, const std::string& body) {
    listener->addFault({"POST", "", "", 1, sim::Fault{sim::Fault::Kind::Status, status, body, "application/json", {}}});
  }

  std::shared_ptr<Client> client;
};

TEST_F(SObjectWriteTest, MakingARecordBindsClientAndType) {
  SObject untyped = client->SObject();
  EXPECT_EQ(untyped.fields().count("attributes"), 0u);
  EXPECT_EQ(untyped.fields().count("__client__"), 1u);
  EXPECT_EQ(untyped.Type(), "");
  EXPECT_EQ(untyped.Create(), nullptr);
  EXPECT_EQ(client->SObject("A__c", "B__c").Type(), "A__c");
  EXPECT_TRUE(listener->requests().empty());
}

TEST_F(SObjectWriteTest, BodyNeverCarriesReservedOrBlacklistedFields) {
  answerCreate(201, R"({"id":"a0B000000000001AAA","success":true,"errors":[]})");
  SObject record = client->SObject("Veeam_Software__c");
  record.Set("Zeta__c", 2);
  record.Set("Alpha__c", "x<y&z>");
  record.Set("Id", "a0B000000000009AAA");
  // "ExternalIDField" names another field of the record, here Key__c; both entries are kept out of
  // the body, as is "Id".
  record.Set("ExternalIDField", "Key__c");
  record.Set("Key__c", "external");
  record.Set("", "empty key");
  for (auto name : BlacklistedUpdateFields) record.Set(std::string(name), "x");

  ASSERT_EQ(record.Create(), &record);

  auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/services/data/v51.0/sobjects/Veeam_Software__c/");
  EXPECT_EQ(requests[0].body, R"({"":"empty key","Alpha__c":"x\u003cy\u0026z\u003e","Zeta__c":2})");
  // The ID from the answer replaces the one ending in 9AAA that was set before.
  EXPECT_EQ(record.ID(), "a0B000000000001AAA");
}

TEST_F(SObjectWriteTest, EmptyKeyIsSkippedWithoutExternalIdField) {
  answerCreate(201, R"({"id":"a0B000000000001AAA","success":true})");
  SObject record = client->SObject("Veeam_Software__c");
  record.Set("", "empty key");
  record.Set("Name", "n");
  ASSERT_NE(record.Create(), nullptr);
  EXPECT_EQ(recorded(1).at(0).body, R"({"Name":"n"})");
}

TEST_F(SObjectWriteTest, CreateStoresTheNewIdInTheOrganisation) {
  SObject record = client->SObject("Veeam_Software__c");
  record.Set("ExternalId__c", "ext-1");
  record.Set("Quantite__c", 3);
  record.Set("Compte__c", "0012p00002MLt0VAAT");

  ASSERT_EQ(record.Create(), &record);

  EXPECT_EQ(record.ID().size(), 18u);
  auto stored = service->records().find("Veeam_Software__c", record.ID());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["ExternalId__c"], "ext-1");
}

struct CreateAnswer {
  int status;
  std::string body;
  std::vector<std::string> lines;
};

TEST_F(SObjectWriteTest, UnsuccessfulCreatesReturnNothing) {
  // Four ways to fail: success is false although an ID is given, success is true but the ID is
  // empty, the body is not JSON, and an error status whose message and code are carried into the
  // log.
  const CreateAnswer answers[] = {
      {201, R"({"id":"a0B000000000001AAA","success":false,"errors":[]})",
       {"[crmlink] unsuccessful\n", "[crmlink] failed to parse response, request was unsuccessful\n"}},
      {201, R"({"id":"","success":true})",
       {"[crmlink] unsuccessful\n", "[crmlink] failed to parse response, request was unsuccessful\n"}},
      {200, "not json", {"[crmlink] failed to process response data, ", "[crmlink] failed to parse response, "}},
      {400, R"([{"message":"Required fields are missing: [Name]","errorCode":"REQUIRED_FIELD_MISSING"}])",
       {"[crmlink] request failed, 400\n",
        "[crmlink] failed to process http request, [crmlink] Error. http code: 400 Error Message:  Required fields "
        "are missing: [Name] Error Code: REQUIRED_FIELD_MISSING\n"}},
  };
  for (const auto& answer : answers) {
    answerCreate(answer.status, answer.body);
    SObject record = client->SObject("Veeam_Software__c");
    ::testing::internal::CaptureStderr();
    SObject* created = record.Create();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(created, nullptr) << answer.body;
    // Even the first answer, which does carry an ID, must leave the record without one; otherwise
    // a later Update would go to an ID from a failed create.
    EXPECT_EQ(record.ID(), "");
    for (const auto& line : answer.lines) EXPECT_THAT(logged, HasSubstr(line)) << answer.body;
  }
}

TEST_F(SObjectWriteTest, UpdateNeedsAStringId) {
  SObject missing = client->SObject("Veeam_Software__c");
  SObject numeric = client->SObject("Veeam_Software__c");
  // 42 is not text, so ID() is empty and this record is refused just like the one without an ID:
  // nothing is sent and nothing is logged.
  numeric.Set("Id", 42);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(missing.Update(), nullptr);
  EXPECT_EQ(numeric.Update(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(listener->requests().empty());
}

TEST_F(SObjectWriteTest, UpdateAnsweredWithNoContentReturnsTheRecord) {
  const std::string id = service->insert("Veeam_Software__c", {{"ExternalId__c", "ext-1"}, {"Quantite__c", 1}});
  SObject record = client->SObject("Veeam_Software__c");
  record.Set("Id", id);
  record.Set("Quantite__c", 7);

  ASSERT_EQ(record.Update(), &record);

  auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].path, "/services/data/v51.0/sobjects/Veeam_Software__c/" + id);
  EXPECT_EQ(requests[0].body, R"({"Quantite__c":7})");
  EXPECT_EQ((*service->records().find("Veeam_Software__c", id))["Quantite__c"], 7);
}

TEST_F(SObjectWriteTest, UpdateOfAnUnknownRecordLogsAnEmptyByteList) {
  SObject record = client->SObject("Veeam_Software__c");
  record.Set("Id", "a0B5E0000000999AAA");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(record.Update(), nullptr);
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(logged, HasSubstr("[crmlink] failed to process http request, [] , [crmlink] Error. http code: 404 Error "
                                "Message:  The requested resource does not exist Error Code: NOT_FOUND\n"));
}

TEST_F(SObjectWriteTest, UpdateKeepsAnIdInsideItsPathSegment) {
  SObject record = client->SObject("Veeam_Software__c");
  // Put into the path unescaped, this ID would lead to /services/data/v51.0/sobjects/Asset with
  // the query "x" and the fragment "y z", a different resource.
  record.Set("Id", "../Asset?x#y z");
  ::testing::internal::CaptureStderr();
  (void)record.Update();
  ::testing::internal::GetCapturedStderr();
  auto requests = recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  // The server decodes the path: the whole id arrives as the last segment,
  // nothing split off as a query or fragment, no dot segment resolved.
  EXPECT_EQ(requests[0].path, "/services/data/v51.0/sobjects/Veeam_Software__c/../Asset?x#y z");
  EXPECT_EQ(requests[0].query, "");
  // The target is the path as sent: / became %2F, ? became %3F, # became %23 and the space %20,
  // while the dots stay as they are.
  EXPECT_EQ(requests[0].target, "/services/data/v51.0/sobjects/Veeam_Software__c/..%2FAsset%3Fx%23y%20z");
}

// Records written together: each ends as its own Create or Update would leave
// it, the results keep the writes' order, and a record that cannot be written
// sends nothing.
TEST_F(SObjectWriteTest, WritesTogetherEachEndAsAlone) {
  const std::string existing = service->insert("Veeam_Software__c", {{"ExternalId__c", "ext-1"}, {"Quantite__c", 1}});
  SObject created = client->SObject("Veeam_Software__c");
  created.Set("ExternalId__c", "ext-2");
  SObject updated = client->SObject("Veeam_Software__c");
  updated.Set("Id", existing);
  updated.Set("Quantite__c", 7);
  // Has no "Id", so no request is prepared for it: four writes make three requests.
  SObject withoutId = client->SObject("Veeam_Software__c");
  SObject unknown = client->SObject("Veeam_Software__c");
  unknown.Set("Id", "a0B5E0000000999AAA");

  ::testing::internal::CaptureStderr();
  const std::vector<SObject*> written = WriteTogether({{&created, Write::Create},
                                                       {&updated, Write::Update},
                                                       {&withoutId, Write::Update},
                                                       {&unknown, Write::Update}});
  const std::string logged = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(written, (std::vector<SObject*>{&created, &updated, nullptr, nullptr}));
  EXPECT_EQ(created.ID().size(), 18u);
  EXPECT_EQ((*service->records().find("Veeam_Software__c", existing))["Quantite__c"], 7);
  EXPECT_THAT(logged, HasSubstr("[crmlink] failed to process http request, [] , [crmlink] Error. http code: 404"));
  EXPECT_EQ(recorded(3).size(), 3u);
  // A stray fourth request could arrive after the first count, so the requests are counted again
  // after a short wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(listener->requests().size(), 3u);
}

TEST_F(SObjectWriteTest, ToolingSwitchMovesOnlyUpdates) {
  // The switch is on before both writes, yet the create keeps the ordinary path; the tooling
  // segment shows up in the update alone.
  ClientTestPeer::useToolingAPI(*client) = true;
  answerCreate(201, R"({"id":"a0B000000000001AAA","success":true})");
  SObject record = client->SObject("Veeam_Software__c");
  ASSERT_NE(record.Create(), nullptr);
  ::testing::internal::CaptureStderr();
  (void)record.Update();
  ::testing::internal::GetCapturedStderr();
  auto requests = recorded(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/services/data/v51.0/sobjects/Veeam_Software__c/");
  EXPECT_EQ(requests[1].path, "/services/data/v51.0/tooling/sobjects/Veeam_Software__c/a0B000000000001AAA");
}

}  // namespace
}  // namespace crmlink

namespace crmlink {
namespace {

// The simulated organisation keeps its records in a state file, so a second run
// sees what the first one wrote.
TEST_F(SObjectWriteTest, WritesSurviveIntoTheNextRunThroughTheStateFile) {
  auto options = defaultOptions();
  options.stateFile = folder.path() + "/salesforce.json";
  // Restarting replaces the service that SetUp signed in to, so the client signs in again before
  // it writes.
  start(options);
  client = signedIn();
  SObject record = client->SObject("Asset_Cloud_Backup_Storage__c");
  record.Set("ExternalID__c", "ext-9");
  ASSERT_NE(record.Create(), nullptr);

  // The second start is given the same state file; the record has to be found under its ID, and a
  // count of 1 shows it was not loaded twice.
  start(options);
  ASSERT_TRUE(service->records().find("Asset_Cloud_Backup_Storage__c", record.ID()).has_value());
  EXPECT_EQ(service->records().count("Asset_Cloud_Backup_Storage__c"), 1u);
}

}  // namespace
}  // namespace crmlink
