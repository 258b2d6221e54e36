/*
 * Compares the tail of a name byte by byte, folding only A to Z in `text`, so a capital in
 * `lower_suffix` never matches.
 */
#include "base/ascii_case.h"

namespace quarlen {

bool ends_with_ignoring_case(std::string_view text, std::string_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  const size_t start = text.size() - lower_suffix.size();
  for (size_t i = 0; i < lower_suffix.size(); ++i) {
    char c = text[start + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

}  // namespace quarlen
