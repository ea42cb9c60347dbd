// The one decoder of the console's JSON records. A record is described by a table
// of its keys and fields; the decoder walks a document's members in document
// order: unknown keys are skipped, null and missing keys leave empty values, a
// value of the wrong kind empties that one field and is reported at the end, and
// an invalid date-time stops decoding where it stands.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "veeam/datetime.h"

namespace veeam::decode {

using Document = nlohmann::ordered_json;

// Progress of one decoding: the first kind error seen, and whether a date-time
// error has stopped it.
struct State {
  std::string firstError;
  std::string stopError;
  bool stopped() const { return !stopError.empty(); }
  void typeError(std::string_view kind, std::string_view key, std::string_view wanted);
};

template <class Record>
struct Entry {
  std::string_view key;
  std::function<void(Record&, const Document&, State&)> decode;
};

template <class Record>
using Table = std::vector<Entry<Record>>;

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

// Parses a whole body (nothing may follow the value) and decodes it. A body that
// is not well-formed JSON fills nothing.
platform::Result<Document> parseBody(std::string_view body);

template <class Record>
Decoded<Record> fromBody(std::string_view body) {
  auto document = parseBody(body);
  if (!document) return {Record{}, document.error()};
  return fromDocument<Record>(document.value());
}

}  // namespace veeam::decode
