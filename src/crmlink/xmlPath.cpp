#include "crmlink/xmlPath.h"

namespace crmlink {

std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

pugi::xml_node childByLocalName(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && localName(child) == name) return child;
  }
  return {};
}

}  // namespace

std::string textAtPath(pugi::xml_node from, std::initializer_list<std::string_view> path) {
  for (std::string_view name : path) {
    from = childByLocalName(from, name);
    if (!from) return {};
  }
  std::string text;
  for (pugi::xml_node child : from.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace crmlink
