/*
 * Turns parser events into calls on a stack of frames. An opened object or array is offered to the
 * innermost frame, which may push a frame for it; if it neither does so nor keeps inner values, a
 * depth counter skips everything up to the matching end. Every end event undoes whichever of the
 * two its opening did, so the events must stay paired.
 */
#include "veeam/jsonStream.h"

#include "veeam/decode.h"

namespace veeam::decode {

// open_ points into this very object, so the frame must stay where it was built; the Reader's
// stack holds pointers, and its growth moves no frame.
TreeFrame::TreeFrame(ValueStart::Kind kind, Done done)
    : tree_(kind == ValueStart::Kind::Object ? Document::object() : Document::array()),
      open_{&tree_},
      done_(std::move(done)) {}

void TreeFrame::key(std::string& name) { key_ = std::move(name); }

void TreeFrame::value(ValueStart& start, Reader&) {
  Document value = start.kind == ValueStart::Kind::Object  ? Document::object()
                   : start.kind == ValueStart::Kind::Array ? Document::array()
                                                           : std::move(start.scalar);
  Document& parent = *open_.back();
  // The parent does not grow while a child is open, so the child's address holds.
  Document& added = parent.is_object() ? (parent[key_] = std::move(value)) : parent.emplace_back(std::move(value));
  if (start.kind != ValueStart::Kind::Scalar) open_.push_back(&added);
}

// For {"a":[1]} the array's end leaves the root open and gives false; the object's end empties
// open_, hands the tree over and gives true.
bool TreeFrame::close() {
  open_.pop_back();
  if (!open_.empty()) return false;
  done_(tree_);
  return true;
}

Reader::Reader(State& state, std::unique_ptr<Frame> root) : state_(state) { frames_.push_back(std::move(root)); }

platform::Error Reader::parse(std::string_view body, platform::json::Extent extent) {
  auto mended = platform::json::mend(body, extent);
  if (!mended) return mended.error();
  // nextOutOfRange_ is not set back here, so a Reader serves one parse.
  outOfRange_ = std::move(mended.value().outOfRange);
  try {
    if (Document::sax_parse(mended.value().view(body), this)) return {};
    return platform::Error::fromText(parseError_);
  } catch (const std::exception& e) {
    return platform::Error::fromText(e.what());
  }
}

bool Reader::ignoring() const { return skippedDepth_ > 0 || state_.stopped(); }

bool Reader::scalar(Document value, bool beyondDoubleRange) {
  if (ignoring()) return true;
  ValueStart start{ValueStart::Kind::Scalar, std::move(value), beyondDoubleRange};
  frames_.back()->value(start, *this);
  return true;
}

bool Reader::open(ValueStart::Kind kind) {
  if (ignoring()) {
    ++skippedDepth_;
    return true;
  }
  ValueStart start{kind, {}};
  Frame& current = *frames_.back();
  const size_t before = frames_.size();
  current.value(start, *this);
  // The 1 stands for this opening. Skipping {"x":[1]} counts 1, 2, 1, 0, and the next value is
  // handed over again.
  if (frames_.size() == before && !current.keepsInnerValues()) skippedDepth_ = 1;
  return true;
}

bool Reader::close() {
  if (skippedDepth_ > 0) {
    --skippedDepth_;
  } else if (!state_.stopped() && frames_.back()->close()) {
    frames_.pop_back();
  }
  return true;
}

bool Reader::null() { return scalar(nullptr); }
bool Reader::boolean(bool value) { return scalar(value); }
bool Reader::number_integer(std::int64_t value) { return scalar(value); }
bool Reader::number_unsigned(std::uint64_t value) { return scalar(value); }
bool Reader::number_float(double value, const std::string& text) {
  if (text != platform::json::kOutOfRangeMark) return scalar(value);
  // Beyond the double range: the field is left empty and the number reported.
  const std::string& sent = outOfRange_.at(nextOutOfRange_++);
  // The number was taken from the list even if its value is skipped; otherwise a later field would
  // be reported with an earlier number.
  if (!ignoring()) state_.outOfRange(sent, lastKey_);
  return scalar(nullptr, true);
}
bool Reader::string(std::string& value) { return scalar(std::move(value)); }
bool Reader::binary(Document::binary_t&) { return true; }
bool Reader::start_object(std::size_t) { return open(ValueStart::Kind::Object); }
bool Reader::start_array(std::size_t) { return open(ValueStart::Kind::Array); }
bool Reader::end_object() { return close(); }
bool Reader::end_array() { return close(); }

bool Reader::key(std::string& name) {
  if (ignoring()) return true;
  lastKey_ = name;
  frames_.back()->key(name);
  return true;
}

bool Reader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
  parseError_ = error.what();
  return false;
}

}  // namespace veeam::decode
