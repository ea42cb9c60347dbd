// What the two catalogue reads share: paging through a query on the shared
// Salesforce client, and turning a record's JSON values into texts, integers
// and booleans the way the usage records hold them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crmlink/sobject.h"

namespace tallybridge {

// A number truncated toward zero (clamped to the 64-bit range); 0 for a missing
// key, null or any value that is not a number.
std::int64_t parseInterfaceToInt(const crmlink::SObject& record, const std::string& fieldName);
// The string under the key; empty for anything else.
std::string textField(const crmlink::SObject& record, const std::string& fieldName);
// The boolean under the key; false for anything else.
bool booleanField(const crmlink::SObject& record, const std::string& fieldName);
// The external ID under `fieldName`, or, when no such key exists, under the key
// that differs from it only in ASCII letter case: the organisation decides the
// spelling its results carry.
std::string externalIdField(const crmlink::SObject& record, const std::string& fieldName);

// Sends the statement through SalesforceClient and hands every record of every
// page to `store`, in page order. A failed query is fatal: an incomplete
// catalogue would make the pass create duplicates of existing records. So is a
// query that would never end (crmlink::QueryPaging): an empty page that is not
// the last, a next-records path already read, more pages than its total needs.
void readCatalogue(const std::string& statement, const std::function<void(const crmlink::SObject&)>& store);

}  // namespace tallybridge
