#include "translation/similarity.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"

namespace quarlen {

double Similarity::ratio(std::u16string_view a, std::u16string_view b, double at_least) {
  const size_t total = a.size() + b.size();
  if (total == 0) return 1;
  // What the two share at their ends is common to them, and costs nothing
  // more to count.
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  a.remove_prefix(same);
  b.remove_prefix(same);
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
    ++same;
  }
  const auto of = [total](size_t common) { return 2.0 * static_cast<double>(common) / total; };
  if (a.empty() || b.empty()) return of(same);
  // Bounds before the reckoning: the shorter text, then the characters.
  if (of(same + std::min(a.size(), b.size())) < at_least) return of(same);
  if (of(same + common_at_most(a, b)) < at_least) return of(same);
  return of(same + (a.size() < b.size() ? common(b, a) : common(a, b)));
}

size_t Similarity::common_at_most(std::u16string_view a, std::u16string_view b) {
  for (char16_t c : b) ++counts_[c & 0xFF];
  size_t matched = 0;
  for (char16_t c : a) {
    uint32_t& n = counts_[c & 0xFF];
    if (n) --n, ++matched;
  }
  for (char16_t c : b) counts_[c & 0xFF] = 0;
  return matched;
}

size_t Similarity::common(std::u16string_view a, std::u16string_view b) {
  // The characters of b in a small table probed in place, each with the
  // bits of the places where it stands in b.
  const size_t words = (b.size() + 63) / 64;
  size_t room = 16;
  while (room < 2 * b.size()) room <<= 1;
  slots_.assign(room, 0);
  chars_.clear();
  masks_.clear();
  const size_t mask = room - 1;
  const auto find = [&](char16_t c) -> uint32_t& {
    size_t at = (c * 0x9E37u) & mask;
    while (slots_[at] != 0 && chars_[slots_[at] - 1] != c) at = (at + 1) & mask;
    return slots_[at];
  };
  for (size_t j = 0; j < b.size(); ++j) {
    uint32_t& slot = find(b[j]);
    if (slot == 0) {
      chars_.push_back(b[j]);
      masks_.resize(masks_.size() + words, 0);
      slot = static_cast<uint32_t>(chars_.size());
    }
    masks_[(slot - 1) * words + j / 64] |= uint64_t{1} << (j % 64);
  }
  // Allison and Dix's bit-vector reckoning: a zero bit for each character
  // of b matched so far along a longest common subsequence.
  row_.assign(words, ~uint64_t{0});
  for (char16_t c : a) {
    const uint32_t slot = find(c);
    if (slot == 0) continue;
    const uint64_t* m = &masks_[(slot - 1) * words];
    uint64_t carry = 0;
    for (size_t w = 0; w < words; ++w) {
      const uint64_t v = row_[w];
      const uint64_t u = v & m[w];
      const uint64_t sum = v + u + carry;
      carry = sum < v || (carry && sum == v) ? 1 : 0;
      row_[w] = sum | (v & ~m[w]);
    }
  }
  size_t ones = 0;
  for (size_t w = 0; w < words; ++w) {
    uint64_t v = row_[w];
    if (w + 1 == words && b.size() % 64) v &= (uint64_t{1} << (b.size() % 64)) - 1;
    ones += static_cast<size_t>(popcount(v));
  }
  return b.size() - ones;
}

}  // namespace quarlen
