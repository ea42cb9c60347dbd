// Reading a JSON body while it is parsed: nlohmann's SAX events turned into
// values handed to a stack of open objects and arrays, so that no tree of the
// whole document is held. What a value decodes into is the frames' business.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/jsonRead.h"
#include "platform/result.h"

namespace platform::json {

// What a read reports to and asks of its decoding.
class ReadState {
 public:
  // Everything after is skipped.
  virtual bool stopped() const = 0;
  // A number beyond the double range, sent under `key`, in a value not skipped.
  virtual void outOfRange(std::string_view number, std::string_view key) = 0;

 protected:
  ~ReadState() = default;
};

template <class Document>
class Reader;

// The start of one value: a whole scalar, or the opening of an object or array.
template <class Document>
struct ValueStart {
  enum class Kind { Scalar, Object, Array };
  Kind kind = Kind::Scalar;
  Document scalar;  // Kind::Scalar only
  // A number beyond the double range, handed over as null: a field that must
  // tell it from null looks here.
  bool beyondDoubleRange = false;

  // The scalar, or an object or array as an empty one of its kind.
  Document take() {
    if (kind == Kind::Object) return Document::object();
    if (kind == Kind::Array) return Document::array();
    return std::move(scalar);
  }
};

// An open object or array that takes the values inside it.
template <class Document>
class Frame {
 public:
  virtual ~Frame() = default;
  virtual void key(std::string&) {}
  // An opened object or array that pushes no frame of its own is skipped whole,
  // unless this frame keeps what is inside it.
  virtual void value(ValueStart<Document>& start, Reader<Document>& reader) = 0;
  virtual bool keepsInnerValues() const { return false; }
  // The end of an object or array; true when it is this frame's own end.
  virtual bool close(Reader<Document>&) { return true; }
};

// Builds the tree of one value of an object or array, then hands it over; for the
// few values kept whole or not of the kind their field expects.
template <class Document>
class TreeFrame : public Frame<Document> {
 public:
  using Kind = typename ValueStart<Document>::Kind;
  // The tree is the receiver's to take.
  using Done = std::function<void(Document&)>;
  TreeFrame(Kind kind, Done done);
  void key(std::string& name) override;
  void value(ValueStart<Document>& start, Reader<Document>& reader) override;
  bool keepsInnerValues() const override { return true; }
  bool close(Reader<Document>& reader) override;

 private:
  Document tree_;
  std::vector<Document*> open_;
  std::string key_;
  Done done_;
};

// The SAX handler: sends each value to the innermost open frame; skips values
// nothing decodes, and everything once `state` has stopped.
template <class Document>
class Reader {
  using Kind = typename ValueStart<Document>::Kind;

 public:
  Reader(ReadState& state, std::unique_ptr<Frame<Document>> root);

  ReadState& state() { return state_; }
  void push(std::unique_ptr<Frame<Document>> frame) { frames_.push_back(std::move(frame)); }
  // The numbers the mending marked as beyond the double range, in body order,
  // skipped or not; known from the start of the parse.
  const std::vector<std::string>& outOfRange() const { return outOfRange_; }

  // Parses the body, mended first (see jsonRead.h); with Extent::Whole nothing
  // may follow the value. The error is the nesting limit's or the parser's.
  platform::Error parse(std::string_view body, Extent extent = Extent::Whole);

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(std::int64_t value) { return scalar(value); }
  bool number_unsigned(std::uint64_t value) { return scalar(value); }
  bool number_float(double value, const std::string& text);
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(typename Document::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool key(std::string& name);
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error);

 private:
  bool ignoring() const;
  bool scalar(Document value, bool beyondDoubleRange = false);
  bool open(Kind kind);
  bool close();

  ReadState& state_;
  std::vector<std::unique_ptr<Frame<Document>>> frames_;
  std::vector<std::string> outOfRange_;
  std::size_t nextOutOfRange_ = 0;
  std::string lastKey_;  // what the next of them is reported under
  int skippedDepth_ = 0;
  std::string parseError_;
};

// Built once, in streamReader.cpp, for the two documents the program reads into.
extern template class TreeFrame<nlohmann::json>;
extern template class TreeFrame<nlohmann::ordered_json>;
extern template class Reader<nlohmann::json>;
extern template class Reader<nlohmann::ordered_json>;

}  // namespace platform::json
