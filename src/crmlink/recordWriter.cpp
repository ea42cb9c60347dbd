/*
 * Turns a batch of records into calls to Salesforce and gives back one outcome per record, at the
 * record's own position. One writer passes the whole batch to WriteEach; the other sorts it by
 * action and sends it in chunks through WriteCollection. Neither keeps any state, so a writer can
 * be used for batch after batch. callsFor works out from a writer's shape how many calls a batch
 * will cost.
 */
#include "crmlink/recordWriter.h"

#include <algorithm>
#include <utility>

#include "crmlink/collections.h"
#include "platform/asciiCase.h"

namespace crmlink {

namespace {

class SingleRecordWriter final : public RecordWriter {
 public:
  // The third value is left at its default of 1 record a call, so callsFor counts one call per
  // record.
  BatchShape batchShape() const override { return {5, false}; }
  std::vector<WriteOutcome> write(const std::vector<RecordWrite>& records) const override {
    std::vector<std::pair<SObject*, Write>> writes;
    writes.reserve(records.size());
    for (const RecordWrite& record : records) writes.emplace_back(record.record, record.write);
    const std::vector<WriteEnd> ends = WriteEach(writes);
    std::vector<WriteOutcome> outcomes(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // A null record pointer is how WriteEach reports a failure. It gives no code or message, so
      // errorCode and errorMessage stay empty here.
      outcomes[i].written = ends[i].written != nullptr;
      outcomes[i].timedOut = ends[i].timedOut;
    }
    return outcomes;
  }
};

// One call at a time: records under one parent account contend for its row lock,
// and Salesforce refuses a write that overlaps another with UNABLE_TO_LOCK_ROW.
class CollectionsRecordWriter final : public RecordWriter {
 public:
  BatchShape batchShape() const override { return {kRecordsPerCollection, true, kRecordsPerCollection}; }
  std::vector<WriteOutcome> write(const std::vector<RecordWrite>& records) const override {
    std::vector<WriteOutcome> outcomes(records.size());
    // Updates go out before creates, whatever their order in the batch. `positions` keeps where
    // each record stood: for create, update, create, the updates are {1} and the creates {0, 2},
    // and the outcomes land back there.
    for (Write action : {Write::Update, Write::Create}) {
      std::vector<std::size_t> positions;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].write == action) positions.push_back(i);
      }
      for (std::size_t first = 0; first < positions.size(); first += kRecordsPerCollection) {
        const std::size_t end = std::min(positions.size(), first + kRecordsPerCollection);
        std::vector<SObject*> chunk;
        for (std::size_t k = first; k < end; ++k) chunk.push_back(records[positions[k]].record);
        std::vector<WriteOutcome> written = WriteCollection(chunk, action);
        // Relies on WriteCollection giving one outcome per record in the chunk's order.
        for (std::size_t k = first; k < end; ++k) outcomes[positions[k]] = std::move(written[k - first]);
      }
    }
    return outcomes;
  }
};

}  // namespace

std::size_t callsFor(const BatchShape& shape, const std::vector<RecordWrite>& records) {
  // A shape with 0 records a call is counted as 1, which keeps the division below from dividing by
  // zero.
  const std::size_t perCall = std::max<std::size_t>(1, shape.recordsPerCall);
  std::size_t calls = 0;
  for (Write action : {Write::Update, Write::Create}) {
    const auto count = static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(), [action](const RecordWrite& record) { return record.write == action; }));
    // Rounds up for each action apart, as one call never mixes them. At 200 a call, 3 updates and
    // 201 creates take 1 + 2 = 3 calls; an action with no records adds none.
    calls += (count + perCall - 1) / perCall;
  }
  return calls;
}

std::optional<WriteMode> writeModeFromName(std::string_view name) {
  const std::string lower = platform::asciiLowerCase(name);
  if (lower == "single") return WriteMode::Single;
  if (lower == "collections") return WriteMode::Collections;
  return std::nullopt;
}

std::shared_ptr<const RecordWriter> NewRecordWriter(WriteMode mode) {
  if (mode == WriteMode::Collections) return std::make_shared<CollectionsRecordWriter>();
  return std::make_shared<SingleRecordWriter>();
}

}  // namespace crmlink
