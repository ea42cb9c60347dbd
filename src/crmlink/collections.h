// sObject collections: up to 200 records of one object and one action written in
// one call (POST or PATCH composite/sobjects, allOrNone false), answered with one
// result per record, in the records' order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "crmlink/recordWriter.h"
#include "crmlink/sobject.h"
#include "platform/result.h"

namespace crmlink {

inline constexpr std::size_t kRecordsPerCollection = 200;

// What Salesforce answered for one record of a collection; the code and message
// are those of its first error.
struct CollectionResult {
  std::string id;
  bool success = false;
  std::string errorCode;
  std::string errorMessage;
  bool operator==(const CollectionResult&) const = default;
};

// Reads the answer of a collection call: a JSON array of
// {"id","success","errors":[{"statusCode","message","fields"}]}.
platform::Result<std::vector<CollectionResult>> parseCollectionAnswer(std::string_view body);

// Writes at most kRecordsPerCollection records, all created or all updated, in
// one call through the client of the first record that can be sent. A record
// without a type, a client or (for an update) an Id is not sent and fails
// without a line, as with a write of its own. A call refused or failed as a
// whole fails each record sent, with the call's code and message when it has
// them.
std::vector<WriteOutcome> WriteCollection(const std::vector<SObject*>& records, Write action);

}  // namespace crmlink
