#include "base/utf.h"

#include <cstdint>
#include <cstring>

namespace quarlen {
namespace {

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string at_byte(const char* what, size_t offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

constexpr size_t kSurrogateRun = 32;  // units looked at together

// Whether none of the kSurrogateRun units at `units` is a surrogate. Without
// an early exit, so that the compiler can do it in a few vector steps.
bool no_surrogate_in_run(const char16_t* units) {
  unsigned found = 0;
  for (size_t k = 0; k < kSurrogateRun; ++k) found |= (units[k] & 0xF800) == 0xD800;
  return found == 0;
}

// How many bytes at the start of `in` are whole, valid UTF-8 characters:
// the check without its messages, ASCII eight bytes at a time and a run of
// three-byte characters (most of a Japanese text) one step each.
size_t valid_utf8_prefix(const unsigned char* in, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint64_t word;
    while (n - i >= 8 && (std::memcpy(&word, in + i, 8), (word & 0x8080808080808080u) == 0)) i += 8;
    if (i == n) break;
    const unsigned char b = in[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // A run of three-byte characters, one load each while four bytes are left.
    while (n - i >= 4 && is_three_byte_utf8(in + i)) i += 3;
    while (n - i >= 3 && (in[i] & 0xF0) == 0xE0 && (in[i + 1] & 0xC0) == 0x80 &&
           (in[i + 2] & 0xC0) == 0x80 && (in[i] != 0xE0 || in[i + 1] >= 0xA0) &&
           (in[i] != 0xED || in[i + 1] < 0xA0)) {
      i += 3;
    }
    if (i == n || in[i] < 0x80) continue;
    const unsigned char lead = in[i];
    if (lead >= 0xC2 && lead <= 0xDF && n - i >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      i += 2;
    } else if (lead >= 0xF0 && lead <= 0xF4 && n - i >= 4 && (in[i + 1] & 0xC0) == 0x80 &&
               (in[i + 2] & 0xC0) == 0x80 && (in[i + 3] & 0xC0) == 0x80 &&
               (lead != 0xF0 || in[i + 1] >= 0x90) && (lead != 0xF4 || in[i + 1] < 0x90)) {
      i += 4;
    } else if ((lead & 0xF0) != 0xE0) {
      return i;
    } else if (!(n - i >= 3 && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80 &&
                 (lead != 0xE0 || in[i + 1] >= 0xA0) && (lead != 0xED || in[i + 1] < 0xA0))) {
      return i;
    }
  }
  return n;
}

}  // namespace

bool check_utf16_pairs(const char16_t* units, size_t n, size_t first_byte, std::string* err) {
  size_t i = 0;
  while (i < n) {
    if (n - i >= kSurrogateRun && no_surrogate_in_run(units + i)) {
      i += kSurrogateRun;
      continue;
    }
    const size_t stop = n - i < kSurrogateRun ? n : i + kSurrogateRun;
    for (; i < stop; ++i) {
      char16_t u = units[i];
      if (u < 0xD800 || u > 0xDFFF) continue;
      if (is_high_surrogate(u) && i + 1 < n && is_low_surrogate(units[i + 1])) {
        ++i;
        continue;
      }
      *err = at_byte("it is UTF-16 with a lone surrogate", first_byte + 2 * i);
      return false;
    }
  }
  return true;
}

size_t decode_utf8(const unsigned char* in, size_t n, size_t first_byte, char16_t* out,
                   std::string* err) {
  size_t i = 0, units = 0;
  while (i < n) {
    unsigned char b = in[i];
    if (b < 0x80) {
      // ASCII, eight bytes at a time while it lasts; without `out`, only checked.
      uint64_t word;
      while (n - i >= 8 && (std::memcpy(&word, in + i, 8), (word & 0x8080808080808080u) == 0)) {
        if (out) {
          for (size_t k = 0; k < 8; ++k) out[units + k] = in[i + k];
        }
        units += 8;
        i += 8;
      }
      if (i < n && in[i] < 0x80) {
        if (out) out[units] = in[i];
        ++units;
        ++i;
      }
      continue;
    }
    size_t length;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07, least = 0x10000;
    } else {
      *err = at_byte("it is not valid UTF-8: a stray byte", first_byte + i);
      return SIZE_MAX;
    }
    if (n - i < length) {
      *err = at_byte("it is not valid UTF-8: a character cut off", first_byte + i);
      return SIZE_MAX;
    }
    for (size_t k = 1; k < length; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) {
        *err = at_byte("it is not valid UTF-8: a broken sequence", first_byte + i);
        return SIZE_MAX;
      }
      c = c << 6 | (in[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *err = at_byte("it is not valid UTF-8: an invalid sequence", first_byte + i);
      return SIZE_MAX;
    }
    if (!out) {
      units += c >= 0x10000 ? 2 : 1;
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 | c >> 10);
      out[units++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(c);
    }
    i += length;
  }
  return units;
}

bool check_utf8(std::string_view bytes, size_t first_byte, std::string* err) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
  // The fast check first; the decoder, from where it stopped, says what is wrong.
  const size_t valid = valid_utf8_prefix(in, bytes.size());
  return valid == bytes.size() ||
         decode_utf8(in + valid, bytes.size() - valid, first_byte + valid, nullptr, err) != SIZE_MAX;
}

bool append_utf16(std::string_view utf8, std::u16string* out) {
  const size_t old = out->size();
  out->resize(old + utf8.size());
  std::string ignored;
  const size_t n = decode_utf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), 0,
                               &(*out)[old], &ignored);
  out->resize(n == SIZE_MAX ? old : old + n);
  return n != SIZE_MAX;
}

void append_utf8(const char16_t* units, size_t n, std::string* out) {
  // At most three bytes a unit (a surrogate pair: four for two); written
  // through a pointer, the string cut to what was written at the end.
  const size_t start = out->size();
  out->resize(start + 3 * n);
  char* at = &(*out)[0] + start;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
      continue;
    }
    if (is_high_surrogate(units[i]) && i + 1 < n && is_low_surrogate(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10 | (units[++i] - 0xDC00));
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | c >> 6);
    } else {
      if (c < 0x10000) {
        *at++ = static_cast<char>(0xE0 | c >> 12);
      } else {
        *at++ = static_cast<char>(0xF0 | c >> 18);
        *at++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      }
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out->resize(static_cast<size_t>(at - out->data()));
}

}  // namespace quarlen
