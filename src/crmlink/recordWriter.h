// How records reach Salesforce, chosen once per run: each record with a request
// of its own (a batch's requests in flight together), or sObject collections of
// up to 200 records a call. The synchronisation pass hands a writer batches of
// records of one object and gets one outcome per record back, whichever it is.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crmlink/sobject.h"

namespace crmlink {

// One record to write and how.
struct RecordWrite {
  SObject* record = nullptr;
  Write write = Write::Create;
};

// What became of one record: written (a created record now holds its "Id"), or
// not, with the code and message Salesforce gave for it when it gave one, or
// because the organisation let the time limit run out. The cause of a failure
// is also on the plain log.
struct WriteOutcome {
  bool written = false;
  std::string errorCode;
  std::string errorMessage;
  bool timedOut = false;  // not written: no whole answer came within the call's time limit
  bool operator==(const WriteOutcome&) const = default;
};

// The batches a writer takes: at most `records` records, and when
// `oneActionPerBatch` is set, creates and updates in batches of their own. Each
// call it makes carries up to `recordsPerCall` records of one action.
struct BatchShape {
  std::size_t records = 5;
  bool oneActionPerBatch = false;
  std::size_t recordsPerCall = 1;
};

// How many calls a writer of this shape makes to write these records.
std::size_t callsFor(const BatchShape& shape, const std::vector<RecordWrite>& records);

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual BatchShape batchShape() const = 0;
  // Writes records of one object, all bound to the same client; one outcome per
  // record, in order. Returns once every record's write has ended.
  virtual std::vector<WriteOutcome> write(const std::vector<RecordWrite>& records) const = 0;
};

enum class WriteMode { Single, Collections };

// "single" or "collections", compared without regard to case; nullopt otherwise.
std::optional<WriteMode> writeModeFromName(std::string_view name);

// The writer of a mode; the single writer sends batches of five, all in flight together.
std::shared_ptr<const RecordWriter> NewRecordWriter(WriteMode mode);

}  // namespace crmlink
