/*
 * Pairs the JSON keys of the paging records with the members they fill, in tables built once, on
 * the first call, and returned by reference afterwards.
 */
#include "veeam/envelope.h"

namespace veeam {

const decode::Table<PagingInfo>& PagingInfo::fields() {
  static const auto table = decode::table<PagingInfo>(decode::field("total", &PagingInfo::Total),
                                                      decode::field("count", &PagingInfo::Count),
                                                      decode::field("offset", &PagingInfo::Offset));
  return table;
}

const decode::Table<Meta>& Meta::fields() {
  static const auto table = decode::table<Meta>(decode::field("pagingInfo", &Meta::PagingInfo));
  return table;
}

}  // namespace veeam
