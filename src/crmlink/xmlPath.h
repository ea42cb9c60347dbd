// Reading XML by paths of local element names, whatever the namespace prefix
// of each element: how the login response and SOAP faults are read. Documents
// nested deeper than the JSON limit are refused as unreadable.
#pragma once

#include <pugixml.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace crmlink {

// The name of an element without its prefix ("soapenv:Body" -> "Body").
std::string_view localName(const pugi::xml_node& node);

// The text of the first element reached from `from` through children with the
// given local names; empty when the path is missing.
std::string textAtPath(pugi::xml_node from, std::initializer_list<std::string_view> path);

// Loads a document; the error is pugixml's ("... at offset N") or the nesting limit's.
platform::Error loadXml(pugi::xml_document& document, std::string_view body);

}  // namespace crmlink
