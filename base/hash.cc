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

// Four lanes of FNV over 8-byte words, little-endian as read: one
// multiplication per word and lane, the lanes independent of each other.
// Takes the whole blocks of 32 bytes at `p`; returns how many bytes.
size_t add_blocks(uint64_t* lane, const unsigned char* p, size_t size) {
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      std::memcpy(&w, p + i + 8 * k, 8);  // the word as read, in one load
#else
      for (int b = 7; b >= 0; --b) w = w << 8 | p[i + 8 * k + b];
#endif
      lane[k] = (lane[k] ^ w) * kPrime;
    }
  }
  return i;
}

// The hash of `size` bytes whose whole blocks made `lane` and whose last
// `tail` bytes (fewer than 32) are at `p`.
uint64_t finish(const uint64_t* lane, uint64_t size, const unsigned char* p, size_t tail) {
  uint64_t h = kBasis ^ size;
  for (int k = 0; k < 4; ++k) h = (h ^ mix(lane[k])) * kPrime;
  for (size_t i = 0; i < tail; ++i) h = (h ^ p[i]) * kPrime;
  return mix(h);
}

}  // namespace

uint64_t hash_bytes(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t lane[4] = {kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3};
  const size_t done = add_blocks(lane, p, size);
  return finish(lane, static_cast<uint64_t>(size), p + done, size - done);
}

PieceHash::PieceHash() : lane_{kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3} {}

void PieceHash::add(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_ += size;
  if (carried_ > 0) {
    const size_t take = size < 32 - carried_ ? size : 32 - carried_;
    std::memcpy(carry_ + carried_, p, take);
    carried_ += take;
    p += take;
    size -= take;
    if (carried_ < 32) return;
    add_blocks(lane_, carry_, 32);
    carried_ = 0;
  }
  const size_t done = add_blocks(lane_, p, size);
  if (done < size) std::memcpy(carry_, p + done, size - done);
  carried_ = size - done;
}

uint64_t PieceHash::value() const { return finish(lane_, size_, carry_, carried_); }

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
