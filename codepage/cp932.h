// Decoding of Windows code page 932 (Shift_JIS) text into UTF-16.
#ifndef QUARLEN_CODEPAGE_CP932_H_
#define QUARLEN_CODEPAGE_CP932_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quarlen {

// The unit that stands for a pair the code page does not map, and for a lead
// byte with no trail byte after it.
constexpr char16_t kCp932Unmapped = 0x30FB;

// Decodes the `n` bytes at `in`, up to the first NUL among them, into `out`,
// which must have room for `n` units (no byte yields more than one). Returns
// the number of units written. Never fails: invalid sequences decode to
// kCp932Unmapped, and no byte outside the `n` is read.
size_t decode_cp932(const unsigned char* in, size_t n, char16_t* out);

// Decodes a piece of a longer text into `out`, which must have room for `n`
// units: like decode_cp932, except that a lead byte that is the last of the
// `n` is left for the next piece unless `last` says that the text ends with
// it. Returns the number of bytes decoded and sets *units to the number of
// units written; the byte at the returned offset is the NUL, if one ended
// the text.
size_t decode_cp932_piece(const unsigned char* in, size_t n, bool last, char16_t* out,
                          size_t* units);

// Whether the `n` bytes at `in`, a text without its NUL, are code page 932
// as it is written: every lead byte has a trail and the pair a character
// (the user-defined area included), so that nothing decodes to
// kCp932Unmapped but the pair 81 45 that stands for it.
bool is_valid_cp932(const unsigned char* in, size_t n);

// Appends the UTF-16 decoding of `narrow`, up to its first NUL byte, to `wide`.
void append_wide(std::string_view narrow, std::u16string* wide);

// Whether the `n` units at `units` are exactly the UTF-16 decoding of
// `narrow` up to its first NUL byte; decoded a piece at a time, not kept.
bool equals_wide(const char16_t* units, size_t n, std::string_view narrow);

// Returns the UTF-16 decoding of code page 932 text up to its first NUL byte.
std::u16string to_wide(std::string_view narrow);

}  // namespace quarlen

#endif  // QUARLEN_CODEPAGE_CP932_H_
