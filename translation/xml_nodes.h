// Finding elements in a pugixml tree by their local names, whatever
// namespace prefix a client gave them: what the XLIFF and the workbook
// readers share. Only translation/*_reader.cc include it.
#ifndef QUARLEN_TRANSLATION_XML_NODES_H_
#define QUARLEN_TRANSLATION_XML_NODES_H_

#include <string_view>

#include <pugixml.hpp>

namespace quarlen {

// An element's name without its namespace prefix.
inline std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child element of `node` named `name` (any prefix), or none.
inline pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  }
  return pugi::xml_node();
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XML_NODES_H_
