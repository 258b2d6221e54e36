// Counting the bits of a word.
#ifndef QUARLEN_BASE_BITS_H_
#define QUARLEN_BASE_BITS_H_

#include <cstdint>

namespace quarlen {

// The number of bits set in `w`.
inline int popcount(uint64_t w) {
#if defined(__GNUC__) && (defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__)))
  return __builtin_popcountll(w);
#else
  // An x86 build for every processor has no instruction for it (the
  // compiler's own is a call): counted in the word, in pairs, nibbles, bytes.
  w -= (w >> 1) & 0x5555555555555555u;
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((w * 0x0101010101010101u) >> 56);
#endif
}

}  // namespace quarlen

#endif  // QUARLEN_BASE_BITS_H_
