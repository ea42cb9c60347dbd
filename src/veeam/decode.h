// The one decoder of the console's JSON records. A record is described by a table
// of its keys and fields; the decoder walks a document's members in document
// order: unknown keys are skipped, null and missing keys leave empty values, a
// value of the wrong kind empties that one field (a Figure or FigureTerms keeps
// that it could not be read) and is reported at the end, and an invalid
// date-time stops decoding where it stands.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/json/streamReader.h"
#include "platform/result.h"
#include "veeam/datetime.h"
#include "veeam/figure.h"

namespace veeam::decode {

using Document = nlohmann::ordered_json;
using ValueStart = platform::json::ValueStart<Document>;
using Frame = platform::json::Frame<Document>;
using TreeFrame = platform::json::TreeFrame<Document>;
using Reader = platform::json::Reader<Document>;

// Progress of one decoding: the first kind error seen, and whether a date-time
// error has stopped it.
struct State final : platform::json::ReadState {
  std::string firstError;
  std::string stopError;
  bool stopped() const override { return !stopError.empty(); }
  void typeError(std::string_view kind, std::string_view key, std::string_view wanted);
  void outOfRange(std::string_view number, std::string_view key) override;
};

// The decoding a reader reports to: every reader of this decoder is made with a State.
inline State& stateOf(Reader& reader) { return static_cast<State&>(reader.state()); }

// A key of a record and how its value is decoded: from a parsed document, or
// from the start of the value while the body is being parsed.
template <class Record>
struct Entry {
  std::string_view key;
  std::function<void(Record&, const Document&, State&)> decode;
  std::function<void(Record&, ValueStart&, Reader&)> stream;
};

template <class Record>
using Table = std::vector<Entry<Record>>;

// Decoding while the body is parsed (below). The parser's types live in
// platform, so no lookup by argument finds these: the templates that pick one by
// the type of a field see them declared here.
template <class T>
void streamValue(ValueStart& start, std::string_view key, T& out, Reader& reader);
template <class T>
void streamValue(ValueStart& start, std::string_view key, std::vector<T>& out, Reader& reader);
template <class T>
void streamValue(ValueStart& start, std::string_view key, FigureTerms<T>& out, Reader& reader);
template <class Record>
  requires requires { Record::fields(); }
void streamValue(ValueStart& start, std::string_view key, Record& out, Reader& reader);
// A number beyond the double range is unreadable too, not null.
void streamValue(ValueStart& start, std::string_view key, Figure& out, Reader& reader);

// A value and the error of its decoding; the value holds what was decoded also
// when the error is set.
template <class T>
struct Decoded {
  T value;
  platform::Error error;
};

void decodeValue(const Document& json, std::string_view key, std::string& out, State& state);
void decodeValue(const Document& json, std::string_view key, std::int64_t& out, State& state);
void decodeValue(const Document& json, std::string_view key, double& out, State& state);
void decodeValue(const Document& json, std::string_view key, bool& out, State& state);
void decodeValue(const Document& json, std::string_view key, nlohmann::json& out, State& state);
void decodeValue(const Document& json, std::string_view key, DateTime& out, State& state);
// An integer that may be missing: null or no key leaves no value, unlike 0.
void decodeValue(const Document& json, std::string_view key, std::optional<std::int64_t>& out, State& state);
// As a double, and a value of another kind is also kept as unreadable.
void decodeValue(const Document& json, std::string_view key, Figure& out, State& state);
// As a text, and a value of another kind is also kept as unreadable.
void decodeValue(const Document& json, std::string_view key, FigureKey& out, State& state);

std::string_view kindName(const Document& json);

template <class T>
void decodeValue(const Document& json, std::string_view key, std::vector<T>& out, State& state);

// A nested record: any type with a static fields() table.
template <class Record>
  requires requires { Record::fields(); }
void decodeValue(const Document& json, std::string_view key, Record& out, State& state) {
  if (json.is_null()) return;
  if (!json.is_object()) {
    state.typeError(kindName(json), key, "object");
    return;
  }
  const auto& table = Record::fields();
  for (const auto& [name, value] : json.items()) {
    if (state.stopped()) return;
    for (const auto& entry : table) {
      if (entry.key == name) {
        entry.decode(out, value, state);
        break;
      }
    }
  }
}

template <class T>
void decodeValue(const Document& json, std::string_view key, std::vector<T>& out, State& state) {
  out.clear();
  if (json.is_null()) return;
  if (!json.is_array()) {
    state.typeError(kindName(json), key, "array");
    return;
  }
  out.reserve(json.size());
  for (const auto& element : json) {
    if (state.stopped()) return;
    // The element is kept even when its decoding stops half-way.
    T item{};
    decodeValue(element, key, item, state);
    out.push_back(std::move(item));
  }
}

// One table entry: the member's type picks its decoder.
template <class Owner, class T>
struct FieldRef {
  std::string_view key;
  T Owner::*member;
};

template <class Owner, class T>
FieldRef<Owner, T> field(std::string_view key, T Owner::*member) {
  return {key, member};
}

template <class Record, class... Refs>
Table<Record> table(Refs... refs) {
  Table<Record> entries;
  entries.reserve(sizeof...(refs));
  (entries.push_back(Entry<Record>{refs.key,
                                   [ref = refs](Record& record, const Document& json, State& state) {
                                     decodeValue(json, ref.key, record.*(ref.member), state);
                                   },
                                   [ref = refs](Record& record, ValueStart& start, Reader& reader) {
                                     streamValue(start, ref.key, record.*(ref.member), reader);
                                   }}),
   ...);
  return entries;
}

platform::Error errorOf(const State& state);

// Decodes an already parsed document into a fresh record.
template <class Record>
Decoded<Record> fromDocument(const Document& document) {
  Decoded<Record> result{};
  State state;
  decodeValue(document, "", result.value, state);
  result.error = errorOf(state);
  return result;
}

// Decoding while the body is parsed, by the same rules as above: a scalar is
// decoded as a document of its own; an object or array opens a frame for a
// record or a list, and is otherwise built as a tree and decoded whole (values
// kept whole, values of the wrong kind).
template <class T>
void streamValue(ValueStart& start, std::string_view key, T& out, Reader& reader) {
  if (start.kind == ValueStart::Kind::Scalar) return decodeValue(start.scalar, key, out, stateOf(reader));
  reader.push(std::make_unique<TreeFrame>(
      start.kind, [&out, key, &state = stateOf(reader)](const Document& tree) { decodeValue(tree, key, out, state); }));
}

template <class T>
class ListFrame : public Frame {
 public:
  ListFrame(std::string_view key, std::vector<T>& out) : key_(key), out_(out) {}
  void value(ValueStart& start, Reader& reader) override {
    if constexpr (std::is_same_v<T, bool>) {
      // A list of bools lends no reference to an element: it is added once decoded.
      if (start.kind == ValueStart::Kind::Scalar) return addDecoded(start.scalar, stateOf(reader));
      reader.push(std::make_unique<TreeFrame>(
          start.kind, [this, &state = stateOf(reader)](const Document& tree) { addDecoded(tree, state); }));
    } else {
      // The element is kept even when its decoding stops half-way.
      streamValue(start, key_, out_.emplace_back(), reader);
    }
  }

 private:
  void addDecoded(const Document& json, State& state) {
    T item{};
    decodeValue(json, key_, item, state);
    out_.push_back(item);
  }

  std::string_view key_;
  std::vector<T>& out_;
};

template <class T>
void streamValue(ValueStart& start, std::string_view key, std::vector<T>& out, Reader& reader) {
  if (start.kind == ValueStart::Kind::Scalar) return decodeValue(start.scalar, key, out, stateOf(reader));
  out.clear();
  if (start.kind == ValueStart::Kind::Object) return stateOf(reader).typeError("object", key, "array");
  reader.push(std::make_unique<ListFrame<T>>(key, out));
}

// A list a figure is summed over decodes as a list; what the console sent
// instead of it, or instead of one of its records (null apart), is also kept as
// unreadable.
std::string_view kindSent(const ValueStart& start);  // "object", "null", kBeyondDoubleRange, ...
std::string_view listHolding(std::string_view kind);   // "list holding a number", ...

template <class T>
void decodeValue(const Document& json, std::string_view key, FigureTerms<T>& out, State& state) {
  decodeValue(json, key, static_cast<std::vector<T>&>(out), state);
  out.unreadable = {};
  if (json.is_null()) return;
  if (!json.is_array()) {
    out.unreadable = kindName(json);
    return;
  }
  for (const auto& element : json) {
    if (!element.is_null() && !element.is_object()) {
      out.unreadable = listHolding(kindName(element));
      return;
    }
  }
}

template <class T>
class FigureTermsFrame : public ListFrame<T> {
 public:
  FigureTermsFrame(std::string_view key, FigureTerms<T>& out) : ListFrame<T>(key, out), terms_(out) {}
  void value(ValueStart& start, Reader& reader) override {
    const std::string_view sent = kindSent(start);
    if (terms_.readable() && sent != "object" && sent != "null") terms_.unreadable = listHolding(sent);
    ListFrame<T>::value(start, reader);
  }

 private:
  FigureTerms<T>& terms_;
};

template <class T>
void streamValue(ValueStart& start, std::string_view key, FigureTerms<T>& out, Reader& reader) {
  out.unreadable = {};
  const std::string_view sent = kindSent(start);
  if (sent != "array") {
    streamValue(start, key, static_cast<std::vector<T>&>(out), reader);
    if (sent != "null") out.unreadable = sent;
    return;
  }
  out.clear();
  reader.push(std::make_unique<FigureTermsFrame<T>>(key, out));
}

template <class Record>
class RecordFrame : public Frame {
 public:
  explicit RecordFrame(Record& out) : out_(out) {}
  void key(std::string& name) override {
    entry_ = nullptr;
    for (const auto& entry : Record::fields()) {
      if (entry.key == name) {
        entry_ = &entry;
        break;
      }
    }
  }
  void value(ValueStart& start, Reader& reader) override {
    if (entry_ != nullptr) entry_->stream(out_, start, reader);
  }

 private:
  // A derived record decodes by its base's table.
  using Fields = std::remove_cvref_t<decltype(Record::fields())>;
  Record& out_;
  const typename Fields::value_type* entry_ = nullptr;
};

template <class Record>
  requires requires { Record::fields(); }
void streamValue(ValueStart& start, std::string_view key, Record& out, Reader& reader) {
  if (start.kind == ValueStart::Kind::Scalar) return decodeValue(start.scalar, key, out, stateOf(reader));
  if (start.kind == ValueStart::Kind::Array) return stateOf(reader).typeError("array", key, "object");
  reader.push(std::make_unique<RecordFrame<Record>>(out));
}

// Takes the one value of the body.
template <class Record>
class BodyFrame : public Frame {
 public:
  explicit BodyFrame(Record& out) : out_(out) {}
  void value(ValueStart& start, Reader& reader) override { streamValue(start, "", out_, reader); }

 private:
  Record& out_;
};

// Decodes a whole body (nothing may follow the value) while parsing it, without
// a tree of the whole document. A body that is not well-formed JSON, or nested
// deeper than the limit, fills nothing.
template <class Record>
Decoded<Record> fromBody(std::string_view body, platform::json::Extent extent = platform::json::Extent::Whole) {
  Decoded<Record> result{};
  State state;
  Reader reader(state, std::make_unique<BodyFrame<Record>>(result.value));
  if (auto failure = reader.parse(body, extent)) return {Record{}, failure};
  result.error = errorOf(state);
  return result;
}

}  // namespace veeam::decode
