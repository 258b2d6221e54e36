// Pairing the entries of two versions of a script as a diff pairs lines:
// a longest common subsequence of their keys, so that repeated texts pair
// with the right occurrences and entries inserted or removed in between do
// not shift the rest.
#ifndef QUARLEN_TRANSLATION_PAIRING_H_
#define QUARLEN_TRANSLATION_PAIRING_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarlen {

// A pair of positions: `first` in the old sequence, `second` in the new.
using Pair = std::pair<size_t, size_t>;

// Pairs equal keys of `old_keys` and `new_keys` along a longest common
// subsequence (Myers' algorithm in linear space), in increasing order of
// both positions. Time stays near (n + m) * d for d differences; where two
// stretches differ in more than a few thousand places the pairing there is
// a good one rather than the longest.
std::vector<Pair> pair_sequences(const std::vector<uint32_t>& old_keys,
                                 const std::vector<uint32_t>& new_keys);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PAIRING_H_
