/*
 * Turns UTF-16 into code page bytes one character at a time, listing refused characters while the
 * rest is still encoded, and formats a code point for display.
 */
#include "codepage/encode_text.h"

#include <cstdio>

#include "base/utf.h"

namespace quarlen {

bool encode_text(Codepage cp, const char16_t* units, size_t n, std::string* out,
                 std::vector<Unencodable>* bad) {
  out->clear();
  bad->clear();
  size_t index = 0;
  for (size_t i = 0; i < n; ++index) {
    char32_t c = units[i++];
    // A surrogate pair counts as one character: D83D DE00 gives 0x10000 + 0xF600 = U+1F600, moving
    // `i` by two and `index` by one.
    if (c >= 0xD800 && c <= 0xDBFF && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10 | (units[i++] - 0xDC00));
    }
    unsigned char bytes[2];
    int length = c == 0 ? 0 : encode_char(cp, c, bytes);
    if (length == 0) {
      bad->push_back(Unencodable{c, index});
      continue;
    }
    out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
  return bad->empty();
}

std::string describe_code_point(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  std::string text = hex;
  // Controls, surrogates and values past U+10FFFF get the hex form alone; the last two have no
  // valid UTF-8.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    return text;
  }
  char16_t units[2];
  size_t n = 1;
  if (c < 0x10000) {
    units[0] = static_cast<char16_t>(c);
  } else {
    units[0] = static_cast<char16_t>(0xD800 | (c - 0x10000) >> 10);
    units[1] = static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
    n = 2;
  }
  std::string utf8;
  append_utf8(units, n, &utf8);
  return text + " '" + utf8 + "'";
}

}  // namespace quarlen
