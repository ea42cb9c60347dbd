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

// Gathers the items of every page; a page that is empty or fails to decode ends
// the read with the items of the earlier pages.
template <class Collection>
Collection pagedRead(const std::string& path, Unmarshal<Collection> unmarshal, const ReadMessages& messages) {
  Collection gathered{};
  std::int64_t offset = 0;
  std::int64_t bound = pageSize;  // lets the first request out; then the console's total
  while (offset < bound) {
    const std::string body =
        getRequest(path, platform::url::Values{{"limit", {std::to_string(pageSize)}},
                                               {"offset", {std::to_string(offset)}}});
    if (body.empty()) return gathered;
    auto page = unmarshal(body);
    if (page.error) {
      logDecodingError(messages, page.error);
      return gathered;
    }
    for (auto& item : page.value.Data) gathered.Data.push_back(std::move(item));
    bound = page.value.Meta.PagingInfo.Total;
    offset += pageSize;
  }
  const auto items = static_cast<std::int64_t>(gathered.Data.size());
  if (messages.count != nullptr && bound != items) logCountMismatch(messages, bound, items);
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
