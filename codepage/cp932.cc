// The decoder walks the text in runs of one kind of character: ASCII,
// double-byte pairs and single high bytes (the halfwidth katakana). Each kind
// has a tight loop of its own, so the branch that picks a loop is taken once
// per run, not once per character: ASCII goes sixteen bytes at a time, pairs
// two at a time through one flat table, singles through a small one.
#include "codepage/cp932.h"

#include <cstdint>
#include <cstring>

// QUARLEN_NO_SIMD builds the portable paths, so that they are tested too.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUARLEN_NO_SIMD)
#include <emmintrin.h>
#define QUARLEN_HAVE_SSE2 1
#endif

#include "codepage/cp932_table.h"

namespace quarlen {
namespace {

// Lead bytes (81..9F, E0..FC) take the next byte as their trail, whatever
// it is.
bool is_lead_byte(unsigned char b) { return kCp932LeadRow[b] != 0; }

// The unit of a lead byte and the trail after it, mapped or not.
char16_t pair_unit(unsigned char lead, unsigned char trail) {
  return kCp932PairUnits[kCp932LeadRow[lead] << 8 | trail];
}

// Widens whole blocks of ASCII bytes other than NUL from `in` while at
// least a block is left; returns the number of bytes done.
#ifdef QUARLEN_HAVE_SSE2
constexpr size_t kAsciiBlock = 16;

size_t widen_ascii_blocks(const unsigned char* in, size_t n, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  size_t done = 0;
  while (n - done >= kAsciiBlock) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    // A set high bit marks a byte of 0x80 or more, and a NUL compares equal to zero.
    __m128i stop = _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero));
    if (_mm_movemask_epi8(stop) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 8), _mm_unpackhi_epi8(bytes, zero));
    done += kAsciiBlock;
  }
  return done;
}
#else
constexpr size_t kAsciiBlock = 8;

size_t widen_ascii_blocks(const unsigned char* in, size_t n, char16_t* out) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t done = 0;
  while (n - done >= kAsciiBlock) {
    uint64_t word;
    std::memcpy(&word, in + done, sizeof word);
    // The high bit of a byte of 0x80 or more, or of a NUL.
    if (((word | ((word - kOnes) & ~word)) & kHighs) != 0) break;
    for (size_t k = 0; k < kAsciiBlock; ++k) out[done + k] = in[done + k];
    done += kAsciiBlock;
  }
  return done;
}
#endif

// Decodes whole blocks of eight pairs from `in`, which starts at a lead
// byte, while a block is left whose even bytes are all lead bytes and whose
// odd bytes (the trails) are all other than NUL; returns the bytes done. The
// test of sixteen bytes at once spares the pair loop its tests per pair,
// which in running Japanese text cost more than the table loads.
#ifdef QUARLEN_HAVE_SSE2
constexpr size_t kPairBlock = 16;

size_t decode_pair_blocks(const unsigned char* in, size_t n, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  // Lead bytes are 81..9F and E0..FC: a byte minus the range's start is at
  // most its width, unsigned, when the minimum of the two is the byte itself.
  const __m128i low_start = _mm_set1_epi8(static_cast<char>(0x81));
  const __m128i low_width = _mm_set1_epi8(0x9F - 0x81);
  const __m128i high_start = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i high_width = _mm_set1_epi8(0xFC - 0xE0);
  size_t done = 0;
  while (n - done >= kPairBlock) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    __m128i low = _mm_sub_epi8(bytes, low_start);
    __m128i high = _mm_sub_epi8(bytes, high_start);
    __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, low_width), low),
                                _mm_cmpeq_epi8(_mm_min_epu8(high, high_width), high));
    unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    if ((leads & 0x5555u) != 0x5555u || (nuls & 0xAAAAu) != 0) break;
    for (size_t k = 0; k < kPairBlock; k += 2) {
      *out++ = kCp932PairUnits[kCp932LeadRow[in[done + k]] << 8 | in[done + k + 1]];
    }
    done += kPairBlock;
  }
  return done;
}
#else
size_t decode_pair_blocks(const unsigned char*, size_t, char16_t*) { return 0; }
#endif

}  // namespace

size_t decode_cp932_piece(const unsigned char* in, size_t n, bool last, char16_t* out,
                          size_t* units) {
  char16_t* const out_begin = out;
  size_t i = 0;
  // Runs of one kind of character at a time: ASCII, pairs, single high
  // bytes. While two bytes are left, a lead byte has its trail inside.
  while (i + 1 < n) {
    unsigned char b = in[i];
    if (b < 0x80) {
      if (b == 0) break;
      size_t done = widen_ascii_blocks(in + i, n - i, out);
      i += done;
      out += done;
      while (i < n && in[i] != 0 && in[i] < 0x80) *out++ = in[i++];
    } else if (is_lead_byte(b)) {
      size_t done = decode_pair_blocks(in + i, n - i, out);
      i += done;
      out += done / 2;
      // Two pairs a step while both are whole, then the last one alone.
      while (i + 3 < n) {
        unsigned first = kCp932LeadRow[in[i]], second = kCp932LeadRow[in[i + 2]];
        unsigned char first_trail = in[i + 1], second_trail = in[i + 3];
        // One branch for the four tests: both lead bytes, neither trail a NUL.
        if ((first == 0) | (second == 0) | (first_trail == 0) | (second_trail == 0)) break;
        out[0] = kCp932PairUnits[first << 8 | first_trail];
        out[1] = kCp932PairUnits[second << 8 | second_trail];
        out += 2;
        i += 4;
      }
      if (i + 1 < n && is_lead_byte(in[i])) {
        if (in[i + 1] == 0) {  // a lead byte before the NUL has no trail
          *out++ = kCp932Unmapped;
          ++i;
          break;
        }
        *out++ = pair_unit(in[i], in[i + 1]);
        i += 2;
      }
    } else {
      do {  // halfwidth katakana, 0x80, 0xA0, 0xFD..0xFF
        *out++ = kCp932SingleUnits[in[i] - 0x80];
        ++i;
      } while (i < n && in[i] >= 0x80 && !is_lead_byte(in[i]));
    }
  }
  // The last byte of the text, when it is not part of a pair.
  if (i + 1 == n && in[i] != 0) {
    unsigned char b = in[i];
    if (b < 0x80 || !is_lead_byte(b)) {
      *out++ = b < 0x80 ? b : kCp932SingleUnits[b - 0x80];
      ++i;
    } else if (last) {  // a lead byte whose trail would lie past the end
      *out++ = kCp932Unmapped;
      ++i;
    }
  }
  *units = static_cast<size_t>(out - out_begin);
  return i;
}

size_t decode_cp932(const unsigned char* in, size_t n, char16_t* out) {
  size_t units = 0;
  decode_cp932_piece(in, n, /*last=*/true, out, &units);
  return units;
}

bool is_valid_cp932(const unsigned char* in, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (in[i] < 0x80 || !is_lead_byte(in[i])) continue;
    if (i + 1 == n || in[i + 1] == 0) return false;
    if (pair_unit(in[i], in[i + 1]) == kCp932Unmapped && !(in[i] == 0x81 && in[i + 1] == 0x45)) {
      return false;
    }
    ++i;
  }
  return true;
}

void append_wide(std::string_view narrow, std::u16string* wide) {
  // Decoded through a small buffer, so that the string is written once
  // instead of being zero-filled first and then overwritten.
  constexpr size_t kChunk = 4096;
  char16_t chunk[kChunk];
  const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());
  size_t left = narrow.size();
  wide->reserve(wide->size() + left);
  while (left > 0) {
    size_t take = left < kChunk ? left : kChunk;
    size_t units = 0;
    size_t done = decode_cp932_piece(in, take, /*last=*/take == left, chunk, &units);
    wide->append(chunk, units);
    if (done < take && in[done] == 0) break;
    in += done;
    left -= done;
  }
}

std::u16string to_wide(std::string_view narrow) {
  std::u16string wide;
  append_wide(narrow, &wide);
  return wide;
}

// Units decoded at a time to be compared; the first piece is short, as a
// translation differs from the script's text from its first characters.
constexpr size_t kCompareChunk = 4096, kFirstCompare = 32;

bool equals_wide(const char16_t* units, size_t n, std::string_view narrow) {
  char16_t chunk[kCompareChunk];
  const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());
  size_t left = narrow.size(), matched = 0;
  if (n > left) return false;  // each unit comes from a byte at least
  size_t piece = kFirstCompare;
  while (left > 0) {
    size_t take = left < piece ? left : piece;
    piece = kCompareChunk;
    size_t got = 0;
    size_t done = decode_cp932_piece(in, take, take == left, chunk, &got);
    if (done == 0) done = decode_cp932_piece(in, 2, left == 2, chunk, &got);
    if (got > n - matched || std::memcmp(chunk, units + matched, got * sizeof(char16_t)) != 0) {
      return false;
    }
    matched += got;
    if (done < take && in[done] == 0) break;
    in += done;
    left -= done;
  }
  return matched == n;
}

}  // namespace quarlen
