// The two ways a resource is read: page by page (limit 100, offset growing by
// 100 until the console's announced total), or as one document; both log their
// read's decoding and count messages. A paged read that fails after its first
// page ends the run: a figure computed from part of a resource is never written.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/log.h"
#include "veeam/decode.h"
#include "veeam/getRequest.h"

namespace veeam {

inline constexpr std::int64_t pageSize = 100;

// The message texts of one read; `count` empty: no count comparison.
struct ReadMessages {
  const char* decoding;
  const char* count;
};

template <class Collection>
using Unmarshal = decode::Decoded<Collection> (*)(const std::string& body);

void logDecodingError(const ReadMessages& messages, const platform::Error& error);
void logCountMismatch(const ReadMessages& messages, std::int64_t total, std::int64_t items);

// Ends the run with a line naming the resource and the first line of the error.
[[noreturn]] void endIncompleteRead(const std::string& path, const platform::Error& error);

// How a paged read ended: whether it reached the console's announced total, that
// total, and how many items were read.
struct PagedEnd {
  bool complete = false;
  std::int64_t total = 0;
  std::int64_t items = 0;
};

// Hands every page's items to `take` in turn; an empty page ends the read, the
// earlier pages having been taken. A first page that fails ends the read with
// nothing taken; a later page that fails (an error status, a body cut short, a
// document that does not decode) ends the run.
template <class Collection, class Take>
PagedEnd pagedEach(const std::string& path, Unmarshal<Collection> unmarshal, const ReadMessages& messages,
                   Take take) {
  PagedEnd end;
  std::int64_t offset = 0;
  end.total = pageSize;  // lets the first request out; then the console's total
  while (offset < end.total) {
    const bool laterPage = offset > 0;
    const Fetched fetched =
        fetch(path, platform::url::Values{{"limit", {std::to_string(pageSize)}},
                                          {"offset", {std::to_string(offset)}}});
    if (fetched.body.empty()) {
      if (laterPage && fetched.error) endIncompleteRead(path, fetched.error);
      return end;
    }
    auto page = unmarshal(fetched.body);
    if (page.error) {
      logDecodingError(messages, page.error);
      if (laterPage) endIncompleteRead(path, fetched.error ? fetched.error : page.error);
      return end;
    }
    if (laterPage && fetched.error) endIncompleteRead(path, fetched.error);
    end.items += static_cast<std::int64_t>(page.value.Data.size());
    take(page.value.Data);
    end.total = page.value.Meta.PagingInfo.Total;
    offset += pageSize;
  }
  end.complete = true;
  return end;
}

// Gathers the items of every page; an empty page ends the read with the items of
// the earlier pages, a first page that fails with none.
template <class Collection>
Collection pagedRead(const std::string& path, Unmarshal<Collection> unmarshal, const ReadMessages& messages) {
  Collection gathered{};
  const PagedEnd end = pagedEach<Collection>(path, unmarshal, messages, [&gathered](auto& items) {
    for (auto& item : items) gathered.Data.push_back(std::move(item));
  });
  if (end.complete && messages.count != nullptr && end.total != end.items) {
    logCountMismatch(messages, end.total, end.items);
  }
  return gathered;
}

// One document: kept as far as decoded, then its total checked against the items.
template <class Collection>
Collection singleRead(const std::string& path, Unmarshal<Collection> unmarshal, const ReadMessages& messages) {
  const std::string body = getRequest(path);
  if (body.empty()) return Collection{};
  auto document = unmarshal(body);
  if (document.error) logDecodingError(messages, document.error);
  const auto& paging = document.value.Meta.PagingInfo;
  const auto items = static_cast<std::int64_t>(document.value.Data.size());
  if (items != paging.Total || paging.Total != paging.Count) logCountMismatch(messages, paging.Total, items);
  return std::move(document.value);
}

}  // namespace veeam
