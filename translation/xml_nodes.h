// Finding elements in a pugixml tree by their local names, whatever
// namespace prefix a client gave them, and the references to U+0000 that
// pugixml cannot give: what the XLIFF and the workbook readers share.
// Only translation/*_reader.cc include it.
#ifndef QUARLEN_TRANSLATION_XML_NODES_H_
#define QUARLEN_TRANSLATION_XML_NODES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Where a stand-in took the place of a reference in replace_nul_references():
// the offset in the new bytes just past it, and how many bytes shorter the
// new bytes are from there on than the old, every earlier one counted.
struct NulStandIn {
  size_t at;
  ptrdiff_t shorter;
};

// pugixml decodes a character reference to U+0000 ("&#0;", "&#x00;") into
// a NUL byte, which ends the text it is in: what follows would be lost
// without a word. Gives in `out` the XML `xml` with `stand_in`, the
// format's own way of writing U+0000 in a text, in place of each such
// reference outside CDATA sections, comments and processing instructions,
// where nothing is a reference; with `stand_ins`, where each went. False,
// nothing changed, when `xml` holds none.
inline bool replace_nul_references(std::string_view xml, std::string_view stand_in, std::string* out,
                                   std::vector<NulStandIn>* stand_ins = nullptr) {
  // Most files hold no character reference at all.
  size_t at = xml.find("&#");
  if (at == std::string_view::npos) return false;
  bool any = false;
  size_t copied = 0;
  ptrdiff_t shorter = 0;
  at = xml.find_first_of("&<", 0);
  while (at != std::string_view::npos) {
    const std::string_view rest = xml.substr(at);
    size_t past = at + 1;
    if (rest[0] == '<') {
      const char* end = rest.substr(0, 9) == "<![CDATA[" ? "]]>" : rest.substr(0, 4) == "<!--" ? "-->"
                        : rest.substr(0, 2) == "<?"          ? "?>" : nullptr;
      if (end) {
        const size_t found = xml.find(end, at + 2);
        past = found == std::string_view::npos ? xml.size() : found + std::char_traits<char>::length(end);
      }
    } else if (rest.substr(0, 2) == "&#") {
      const bool hex = rest.size() > 2 && rest[2] == 'x';
      size_t i = hex ? 3 : 2;
      while (i < rest.size() && rest[i] == '0') ++i;
      if (i > (hex ? 3u : 2u) && i < rest.size() && rest[i] == ';') {
        if (!any) out->clear();
        any = true;
        out->append(xml.data() + copied, at - copied);
        out->append(stand_in);
        copied = at + i + 1;
        past = copied;
        shorter += static_cast<ptrdiff_t>(i + 1) - static_cast<ptrdiff_t>(stand_in.size());
        if (stand_ins) stand_ins->push_back(NulStandIn{out->size(), shorter});
      }
    }
    at = past >= xml.size() ? std::string_view::npos : xml.find_first_of("&<", past);
  }
  if (any) out->append(xml.data() + copied, xml.size() - copied);
  return any;
}

// The offset in the bytes before replace_nul_references() of the byte at
// `offset` in the bytes after it, by `stand_ins`.
inline size_t offset_before_stand_ins(const std::vector<NulStandIn>& stand_ins, size_t offset) {
  ptrdiff_t shorter = 0;
  for (const NulStandIn& s : stand_ins) {
    if (s.at > offset) break;
    shorter = s.shorter;
  }
  return static_cast<size_t>(static_cast<ptrdiff_t>(offset) + shorter);
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XML_NODES_H_
