#include "crmlink/queryPage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/asciiCase.h"
#include "platform/json/streamReader.h"

namespace crmlink {

namespace {

using nlohmann::json;

platform::Error decodeError(std::string text) { return platform::Error::fromText(std::move(text)); }

// Whether a number converts to long long without leaving its range (a fraction is
// cut off, as it always was).
bool fitsLongLong(const json& number) {
  if (number.is_number_unsigned()) {
    return number.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  }
  if (number.is_number_float()) {
    const double value = number.get<double>();
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    return value >= -kLimit && value < kLimit;
  }
  return true;
}

using Reader = platform::json::Reader<json>;
using ValueStart = platform::json::ValueStart<json>;
using Kind = ValueStart::Kind;

// What a page read gathers: the page's own keys as last sent (a list or an
// object as an empty one of its kind), checked once the whole page is read, and
// what its records broke. Only the page object, its "records" list and each
// record in it are entered; every other list or object is skipped, or built
// whole for a field kept so.
struct Page final : platform::json::ReadState {
  Page(const RecordFields& fields, const RecordSink& sink) : fields(fields), sink(sink) {}
  // The page is refused for the first number the mending marked, skipped or not.
  bool stopped() const override { return false; }
  void outOfRange(std::string_view, std::string_view) override {}
  void handOver(SObject&& record, const Reader& reader) {
    ++recordCount;
    // A page refused for a number no double holds hands no record over.
    if (!notAnObject && reader.outOfRange().empty()) sink(std::move(record));
  }
  platform::Result<QueryPage> finish(const Reader& reader) const;

  const RecordFields& fields;
  const RecordSink& sink;
  std::string rootType;
  json totalSize;
  json done;
  json nextRecordsUrl;
  json records;
  bool recordsTwice = false;
  bool notAnObject = false;  // a record
  long long recordCount = 0;
};

class Frame : public platform::json::Frame<json> {
 public:
  explicit Frame(Page& page) : page_(page) {}

 protected:
  Page& page_;
};

class RecordFrame : public Frame {
 public:
  using Frame::Frame;
  void key(std::string& name) override {
    kept_ = page_.fields.keeps(name);
    key_ = std::move(name);
  }
  void value(ValueStart& start, Reader& reader) override {
    if (!kept_) return;
    if (start.kind == Kind::Scalar || !page_.fields.keepsInnerValues()) return record_.Set(key_, start.take());
    reader.push(std::make_unique<platform::json::TreeFrame<json>>(
        start.kind, [this](json& tree) { record_.Set(key_, std::move(tree)); }));
  }
  bool close(Reader& reader) override {
    page_.handOver(std::move(record_), reader);
    return true;
  }

 private:
  std::string key_;
  bool kept_ = false;
  SObject record_;
};

class RecordsFrame : public Frame {
 public:
  using Frame::Frame;
  void value(ValueStart& start, Reader& reader) override {
    if (start.kind == Kind::Object) return reader.push(std::make_unique<RecordFrame>(page_));
    // A null in the list is a record with no field, as it always was.
    if (start.kind == Kind::Scalar && start.scalar.is_null()) return page_.handOver(SObject(), reader);
    page_.notAnObject = true;
  }
};

class PageFrame : public Frame {
 public:
  using Frame::Frame;
  void key(std::string& name) override {
    slot_ = name == "totalSize"        ? &page_.totalSize
            : name == "done"           ? &page_.done
            : name == "nextRecordsUrl" ? &page_.nextRecordsUrl
            : name == "records"        ? &page_.records
                                       : nullptr;
    if (slot_ == &page_.records && !page_.records.is_null()) page_.recordsTwice = true;
  }
  void value(ValueStart& start, Reader& reader) override {
    if (slot_ == nullptr) return;
    const bool enters = slot_ == &page_.records && start.kind == Kind::Array && !page_.recordsTwice;
    *slot_ = start.take();
    if (enters) reader.push(std::make_unique<RecordsFrame>(page_));
  }

 private:
  json* slot_ = nullptr;
};

class RootFrame : public Frame {
 public:
  using Frame::Frame;
  void value(ValueStart& start, Reader& reader) override {
    page_.rootType = start.kind == Kind::Object  ? "object"
                     : start.kind == Kind::Array ? "array"
                                                 : start.scalar.type_name();
    if (start.kind == Kind::Object) reader.push(std::make_unique<PageFrame>(page_));
  }
};

platform::Result<QueryPage> Page::finish(const Reader& reader) const {
  // The page is read whole; a number no double holds is its decoding error.
  if (!reader.outOfRange().empty()) {
    return decodeError(fmt::format("cannot decode query result: number {} is beyond the range of a double",
                                   reader.outOfRange().front()));
  }
  QueryPage page;
  if (rootType == "null") return page;
  if (rootType != "object") return decodeError(fmt::format("cannot decode query result from a JSON {}", rootType));
  if (!totalSize.is_null()) {
    if (!totalSize.is_number()) return decodeError("cannot decode query result: \"totalSize\" is not a number");
    if (!fitsLongLong(totalSize)) {
      return decodeError(fmt::format("cannot decode query result: \"totalSize\" {} is out of range", totalSize.dump()));
    }
    page.TotalSize = totalSize.get<long long>();
  }
  if (!done.is_null()) {
    if (!done.is_boolean()) return decodeError("cannot decode query result: \"done\" is not a boolean");
    page.Done = done.get<bool>();
  }
  if (!nextRecordsUrl.is_null()) {
    if (!nextRecordsUrl.is_string()) return decodeError("cannot decode query result: \"nextRecordsUrl\" is not a string");
    page.NextRecordsURL = nextRecordsUrl.get<std::string>();
  }
  if (!records.is_null() && !records.is_array()) {
    return decodeError("cannot decode query result: \"records\" is not a list");
  }
  if (recordsTwice) return decodeError("cannot decode query result: \"records\" is given twice");
  if (notAnObject) return decodeError("cannot decode query result: a record is not an object");
  page.RecordCount = recordCount;
  return page;
}

}  // namespace

RecordFields RecordFields::every() {
  RecordFields fields;
  fields.every_ = true;
  return fields;
}

RecordFields RecordFields::named(std::span<const std::string_view> names) {
  RecordFields fields;
  fields.names_.assign(names.begin(), names.end());
  return fields;
}

bool RecordFields::keeps(std::string_view key) const {
  if (every_) return true;
  for (const std::string& name : names_) {
    if (platform::equalsIgnoringAsciiCase(name, key)) return true;
  }
  return false;
}

platform::Result<QueryPage> readQueryPage(std::string_view body, const RecordFields& fields, const RecordSink& sink) {
  Page page(fields, sink);
  Reader reader(page, std::make_unique<RootFrame>(page));
  if (auto failure = reader.parse(body)) return failure;
  return page.finish(reader);
}

}  // namespace crmlink
