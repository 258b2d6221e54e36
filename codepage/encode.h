// Encoding of UTF-16 text into the code pages a game can read back: Windows
// code page 932 (Shift_JIS) and 936 (GBK), exact codes only.
#ifndef QUARLEN_CODEPAGE_ENCODE_H_
#define QUARLEN_CODEPAGE_ENCODE_H_

#include <string_view>

namespace quarlen {

// The code pages a new text can be written in.
enum class Codepage { kCp932, kCp936 };

// Every code page, in the order the command line and the page list them.
constexpr Codepage kCodepages[] = {Codepage::kCp932, Codepage::kCp936};

// Parses "cp932" / "cp936"; false for anything else.
bool parse_codepage(std::string_view name, Codepage* cp);

// The name as the command line spells it: "cp932" or "cp936".
const char* codepage_name(Codepage cp);

// What a translator reads of it beside its name: "Japanese (Shift_JIS)".
const char* codepage_label(Codepage cp);

// The bytes of code point `c` (any value up to 0x10FFFF) in `cp`, written to out[0..1];
// returns 1 or 2, or 0 when the code page has no exact code for it (never a best fit,
// never "?"). U+0000 gives the single byte 00. Surrogate code points and anything
// above U+FFFF give 0.
int encode_char(Codepage cp, char32_t c, unsigned char out[2]);

}  // namespace quarlen

#endif  // QUARLEN_CODEPAGE_ENCODE_H_
