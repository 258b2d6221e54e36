// Encoding a whole new text into the game's code page, refusing what the
// code page cannot hold exactly.
#ifndef QUARLEN_CODEPAGE_ENCODE_TEXT_H_
#define QUARLEN_CODEPAGE_ENCODE_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "codepage/encode.h"

namespace quarlen {

// A character that has no code: its code point and its place in the text,
// counted in characters from 0.
struct Unencodable {
  char32_t code_point;
  size_t index;
};

// Encodes the `n` units at `units` (well-formed UTF-16) into `out`, which is
// replaced. Every character without an exact code in `cp`, and every NUL,
// goes to `bad` instead; returns true when there is none.
bool encode_text(Codepage cp, const char16_t* units, size_t n, std::string* out,
                 std::vector<Unencodable>* bad);

// "U+00E9 'é'": the code point in hex, and the character itself in UTF-8
// when it can be shown (not a control character, not a NUL).
std::string describe_code_point(char32_t c);

}  // namespace quarlen

#endif  // QUARLEN_CODEPAGE_ENCODE_TEXT_H_
