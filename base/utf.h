// UTF-8 and UTF-16, both ways, checked: the translation files' encodings
// and the page's strings.
#ifndef QUARLEN_BASE_UTF_H_
#define QUARLEN_BASE_UTF_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarlen {

// The four bytes as a word in the host's order, as a load of them reads them.
inline uint32_t word_of(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  const unsigned char bytes[4] = {a, b, c, d};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Whether the first three of the four bytes at `at` are one three-byte
// UTF-8 character (most of a Japanese text) that is valid: a lead E0..EF,
// two trails, neither overlong (E0 80..9F) nor a surrogate (ED A0..BF),
// which the lead's low four bits and the first trail's bit 5 tell. One
// load, tested with words of the same byte order.
inline bool is_three_byte_utf8(const unsigned char* at) {
  uint32_t x;
  std::memcpy(&x, at, 4);
  const uint32_t key = x & word_of(0x0F, 0x20, 0, 0);
  return (x & word_of(0xF0, 0xC0, 0xC0, 0)) == word_of(0xE0, 0x80, 0x80, 0) && key != 0 &&
         key != word_of(0x0D, 0x20, 0, 0);
}

// Checks that every surrogate of the `n` units at `units` is one half of a
// pair; if not, `err` names the byte of the first that is not, counting
// from `first_byte`. Most text has none: it is stepped over a run at a
// time, and a run that has one is gone through unit by unit.
bool check_utf16_pairs(const char16_t* units, size_t n, size_t first_byte, std::string* err);

// Decodes UTF-8 `in` into `out`, which has room for n units (never more
// are needed), or only checks it when `out` is null. Returns the number of units, or sets `err` and returns
// SIZE_MAX on the first sequence that is not valid UTF-8: overlong forms,
// surrogates and code points past U+10FFFF are not.
size_t decode_utf8(const unsigned char* in, size_t n, size_t first_byte, char16_t* out,
                   std::string* err);

// Whether `bytes` are valid UTF-8; if not, `err` names the first byte that
// is not, counting from `first_byte`.
bool check_utf8(std::string_view bytes, size_t first_byte, std::string* err);

// Appends the UTF-16 units of `utf8`, which holds no byte-order mark; false,
// with `out` holding part of it, when it is not valid UTF-8.
bool append_utf16(std::string_view utf8, std::u16string* out);

// Appends `n` units of well-formed UTF-16 as UTF-8; a lone surrogate
// becomes U+FFFD.
void append_utf8(const char16_t* units, size_t n, std::string* out);

}  // namespace quarlen

#endif  // QUARLEN_BASE_UTF_H_
