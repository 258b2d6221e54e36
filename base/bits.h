// Counting the bits of a word.
#ifndef QUARLEN_BASE_BITS_H_
#define QUARLEN_BASE_BITS_H_

#include <cstdint>

namespace quarlen {

// The number of bits set in `w`.
inline int popcount(uint64_t w) {
#if defined(__GNUC__)
  return __builtin_popcountll(w);
#else
  int n = 0;
  for (; w; w &= w - 1) ++n;
  return n;
#endif
}

}  // namespace quarlen

#endif  // QUARLEN_BASE_BITS_H_
