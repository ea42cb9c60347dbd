#include "platform/json/streamReader.h"

namespace platform::json {

template <class Document>
TreeFrame<Document>::TreeFrame(Kind kind, Done done)
    : tree_(kind == Kind::Object ? Document::object() : Document::array()), open_{&tree_}, done_(std::move(done)) {}

template <class Document>
void TreeFrame<Document>::key(std::string& name) {
  key_ = std::move(name);
}

template <class Document>
void TreeFrame<Document>::value(ValueStart<Document>& start, Reader<Document>&) {
  const bool opens = start.kind != Kind::Scalar;
  Document& parent = *open_.back();
  // The parent does not grow while a child is open, so the child's address holds.
  Document& added = parent.is_object() ? (parent[key_] = start.take()) : parent.emplace_back(start.take());
  if (opens) open_.push_back(&added);
}

template <class Document>
bool TreeFrame<Document>::close(Reader<Document>&) {
  open_.pop_back();
  if (!open_.empty()) return false;
  done_(tree_);
  return true;
}

template <class Document>
Reader<Document>::Reader(ReadState& state, std::unique_ptr<Frame<Document>> root) : state_(state) {
  frames_.push_back(std::move(root));
}

template <class Document>
platform::Error Reader<Document>::parse(std::string_view body, Extent extent) {
  auto mended = mend(body, extent);
  if (!mended) return mended.error();
  outOfRange_ = std::move(mended.value().outOfRange);
  try {
    if (Document::sax_parse(mended.value().view(body), this)) return {};
    return platform::Error::fromText(parseError_);
  } catch (const std::exception& e) {
    return platform::Error::fromText(e.what());
  }
}

template <class Document>
bool Reader<Document>::ignoring() const {
  return skippedDepth_ > 0 || state_.stopped();
}

template <class Document>
bool Reader<Document>::scalar(Document value, bool beyondDoubleRange) {
  if (ignoring()) return true;
  ValueStart<Document> start{Kind::Scalar, std::move(value), beyondDoubleRange};
  frames_.back()->value(start, *this);
  return true;
}

template <class Document>
bool Reader<Document>::open(Kind kind) {
  if (ignoring()) {
    ++skippedDepth_;
    return true;
  }
  ValueStart<Document> start{kind, {}};
  Frame<Document>& current = *frames_.back();
  const size_t before = frames_.size();
  current.value(start, *this);
  if (frames_.size() == before && !current.keepsInnerValues()) skippedDepth_ = 1;
  return true;
}

template <class Document>
bool Reader<Document>::close() {
  if (skippedDepth_ > 0) {
    --skippedDepth_;
  } else if (!state_.stopped() && frames_.back()->close(*this)) {
    frames_.pop_back();
  }
  return true;
}

template <class Document>
bool Reader<Document>::number_float(double value, const std::string& text) {
  if (text != kOutOfRangeMark) return scalar(value);
  // Beyond the double range: the field is left empty and the number reported.
  const std::string& sent = outOfRange_.at(nextOutOfRange_++);
  if (!ignoring()) state_.outOfRange(sent, lastKey_);
  return scalar(nullptr, true);
}

template <class Document>
bool Reader<Document>::key(std::string& name) {
  if (ignoring()) return true;
  // Kept for a report only: most bodies hold no number to report.
  if (!outOfRange_.empty()) lastKey_ = name;
  frames_.back()->key(name);
  return true;
}

template <class Document>
bool Reader<Document>::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
  parseError_ = error.what();
  return false;
}

template class TreeFrame<nlohmann::json>;
template class TreeFrame<nlohmann::ordered_json>;
template class Reader<nlohmann::json>;
template class Reader<nlohmann::ordered_json>;

}  // namespace platform::json
