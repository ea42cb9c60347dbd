// The two ways a resource is read: page by page (limit 100, offset growing by
// 100 until the console's announced total), or as one document; both log their
// read's decoding and count messages and never fail outward.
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

// How a paged read ended: whether it reached the console's announced total, that
// total, and how many items were read.
struct PagedEnd {
  bool complete = false;
  std::int64_t total = 0;
  std::int64_t items = 0;
};

// Hands every page's items to `take` in turn; a page that is empty or fails to
// decode ends the read, the earlier pages having been taken.
template <class Collection, class Take>
PagedEnd pagedEach(const std::string& path, Unmarshal<Collection> unmarshal, const ReadMessages& messages,
                   Take take) {
  PagedEnd end;
  std::int64_t offset = 0;
  end.total = pageSize;  // lets the first request out; then the console's total
  while (offset < end.total) {
    const std::string body =
        getRequest(path, platform::url::Values{{"limit", {std::to_string(pageSize)}},
                                               {"offset", {std::to_string(offset)}}});
    if (body.empty()) return end;
    auto page = unmarshal(body);
    if (page.error) {
      logDecodingError(messages, page.error);
      return end;
    }
    end.items += static_cast<std::int64_t>(page.value.Data.size());
    take(page.value.Data);
    end.total = page.value.Meta.PagingInfo.Total;
    offset += pageSize;
  }
  end.complete = true;
  return end;
}

// Gathers the items of every page; a page that is empty or fails to decode ends
// the read with the items of the earlier pages.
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
