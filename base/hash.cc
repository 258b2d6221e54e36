#include "base/hash.h"

#include <cstring>

namespace quarlen {
namespace {

constexpr uint64_t kPrime = 0x100000001b3u;
constexpr uint64_t kBasis = 0xcbf29ce484222325u;

// The last steps of a 64-bit mixer, so that every bit of the state
// reaches every bit of the result.
uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53u;
  return h ^ (h >> 33);
}

}  // namespace

uint64_t hash_bytes(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Four lanes of FNV over 8-byte words, little-endian as read: one
  // multiplication per word and lane, the lanes independent of each other.
  uint64_t lane[4] = {kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3};
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w = 0;
      for (int b = 7; b >= 0; --b) w = w << 8 | p[i + 8 * k + b];
      lane[k] = (lane[k] ^ w) * kPrime;
    }
  }
  uint64_t h = kBasis ^ static_cast<uint64_t>(size);
  for (uint64_t l : lane) h = (h ^ mix(l)) * kPrime;
  for (; i < size; ++i) h = (h ^ p[i]) * kPrime;
  return mix(h);
}

std::string hex16(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

bool parse_hex16(const std::string& text, uint64_t* value) {
  if (text.size() != 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace quarlen
