// The dry run's writer: each write the pass would send becomes one row of a plan
// (action, object, external ID, Salesforce Id, every field with its value) and
// counts as written, so the pass runs exactly as it would and nothing is sent.
// Its batches take the shape of the writer the run would have used, and it
// counts the calls that writer would make. Records the run would report and
// leave alone get rows of their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crmlink/recordWriter.h"

namespace tallybridge {

inline constexpr const char* kExternalIdField = "ExternalID__c";

class WritePlan : public crmlink::RecordWriter {
 public:
  explicit WritePlan(crmlink::BatchShape shape) : shape_(shape) {}
  crmlink::BatchShape batchShape() const override { return shape_; }
  std::vector<crmlink::WriteOutcome> write(const std::vector<crmlink::RecordWrite>& records) const override;

  // A row of its own ({"action","object","externalId",...}) for a record left
  // as it is; it follows the writes of its object.
  void addUntouched(nlohmann::ordered_json row);

  // One JSON object per line, {"action","object","externalId","salesforceId","fields"},
  // objects in the order the pass met them, by external ID within an object.
  std::string jsonLines() const;

  // The calls the run's writer would have made for the writes planned so far.
  std::int64_t writeCalls() const;

 private:
  struct Row {
    std::size_t objectOrder;
    bool untouched;
    std::string externalId;
    nlohmann::ordered_json line;
  };
  std::size_t objectOrderOf(const std::string& object) const;
  crmlink::BatchShape shape_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> objects_;
  mutable std::vector<Row> rows_;
  mutable std::int64_t writeCalls_ = 0;
};

}  // namespace tallybridge
