#include "textout/cp932.h"

#include <cstring>

#include "textout/cp932_table.h"

namespace quarlen {
namespace {

// Lead bytes take the next byte as their trail, whatever it is.
bool is_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The bytes 0x80..0xFF that stand alone: 0x80 is U+0080, 0xA0 and 0xFD..0xFF
// are private-use units, 0xA1..0xDF are the halfwidth katakana.
char16_t single_high_unit(unsigned char b) {
  if (b >= 0xA1 && b <= 0xDF) return static_cast<char16_t>(0xFF61 + (b - 0xA1));
  if (b == 0xA0) return 0xF8F0;
  if (b >= 0xFD) return static_cast<char16_t>(0xF8F1 + (b - 0xFD));
  return b;  // 0x80
}

// The user-defined area 0xF040..0xF9FC runs through U+E000..U+E757, 188
// trails a lead byte (0x40..0x7E, 0x80..0xFC).
char16_t user_defined_unit(unsigned char lead, unsigned char trail) {
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return kCp932Unmapped;
  unsigned index = (lead - 0xF0) * 188u + (trail - 0x40u) - (trail > 0x7F ? 1u : 0u);
  return static_cast<char16_t>(0xE000 + index);
}

char16_t pair_unit(unsigned char lead, unsigned char trail) {
  if (lead >= 0xF0 && lead <= 0xF9) return user_defined_unit(lead, trail);
  unsigned row = kCp932LeadRow[lead];
  if (row == kCp932NoRow || trail < kCp932TrailFirst || trail > kCp932TrailLast) {
    return kCp932Unmapped;
  }
  char16_t unit = kCp932PairUnits[row * kCp932RowWidth + (trail - kCp932TrailFirst)];
  return unit != 0 ? unit : kCp932Unmapped;
}

}  // namespace

void append_wide(std::string_view narrow, std::u16string* wide) {
  if (narrow.empty()) return;  // its data may be null, which memchr must not see
  const void* nul = std::memchr(narrow.data(), 0, narrow.size());
  size_t n = nul ? static_cast<const char*>(nul) - narrow.data() : narrow.size();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());

  // Every byte yields at most one unit, so n units always suffice.
  size_t start = wide->size();
  wide->resize(start + n);
  char16_t* out = &(*wide)[start];
  char16_t* const out_begin = out;

  size_t i = 0;
  while (i < n) {
    unsigned char b = in[i];
    if (b < 0x80) {
      // ASCII runs are the common case in labels and much dialogue markup.
      do {
        *out++ = b;
        if (++i == n) break;
        b = in[i];
      } while (b < 0x80);
    } else if (is_lead_byte(b)) {
      if (i + 1 == n) {
        *out++ = kCp932Unmapped;
        ++i;
      } else {
        *out++ = pair_unit(b, in[i + 1]);
        i += 2;
      }
    } else {
      *out++ = single_high_unit(b);
      ++i;
    }
  }
  wide->resize(start + static_cast<size_t>(out - out_begin));
}

std::u16string to_wide(std::string_view narrow) {
  std::u16string wide;
  append_wide(narrow, &wide);
  return wide;
}

}  // namespace quarlen
