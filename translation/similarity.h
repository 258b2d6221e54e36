// How alike two texts are, as a translation memory's fuzzy match measures
// it: twice the characters of a longest common subsequence over the
// characters of both. Equal texts give 1, texts with no character in
// common 0; "傘、持ってきた？" and "鞄、持ってきた？" give 14/16.
#ifndef QUARLEN_TRANSLATION_SIMILARITY_H_
#define QUARLEN_TRANSLATION_SIMILARITY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quarlen {

// Measures texts, its tables kept from one question to the next.
class Similarity {
 public:
  // The ratio of `a` and `b`, in [0, 1]; two empty texts are alike (1).
  // Where the ratio is certain to be below `at_least`, from the lengths or
  // the characters the two hold, it may give any value below it sooner.
  double ratio(std::u16string_view a, std::u16string_view b, double at_least = 0);

 private:
  // The length of a longest common subsequence, bit-parallel over `b`.
  size_t common(std::u16string_view a, std::u16string_view b);
  // How many characters of `a` could be matched in `b` at most, by a count
  // of the characters' low bits.
  size_t common_at_most(std::u16string_view a, std::u16string_view b);

  std::vector<uint64_t> masks_;   // by distinct character of b: where it stands, a bit each
  std::vector<uint64_t> row_;     // the bit vector of the reckoning
  std::vector<char16_t> chars_;   // the table of b's characters, by their place in masks_
  std::vector<uint32_t> slots_;   // character table: index into chars_ + 1, 0 for empty
  uint32_t counts_[256] = {};
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_SIMILARITY_H_
