/*
 * Checks pair_sequences in two ways: on short random inputs its pair count must equal that of a
 * plain quadratic table, and on larger or hand-made inputs the answer is known from how they were
 * built. expect_valid proves pairs are legal but not that they are the most possible, so tests add
 * a count or an exact list.
 */
#include "translation/pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quarlen {
namespace {

// The length of a longest common subsequence, by the textbook table.
size_t lcs_length(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Row and column 0 stand for an empty prefix and stay 0, so empty inputs give 0.
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// Every pair joins equal keys, and both positions only ever increase.
void expect_valid(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                  const std::vector<Pair>& pairs) {
  for (size_t k = 0; k < pairs.size(); ++k) {
    // The bounds are asserted because the next check indexes with them; a failure leaves only this
    // helper, and the calling test goes on.
    ASSERT_LT(pairs[k].first, a.size());
    ASSERT_LT(pairs[k].second, b.size());
    EXPECT_EQ(a[pairs[k].first], b[pairs[k].second]);
    if (k > 0) {
      EXPECT_LT(pairs[k - 1].first, pairs[k].first);
      EXPECT_LT(pairs[k - 1].second, pairs[k].second);
    }
  }
}

TEST(Pairing, LongestOnRandomSequences) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t alphabet = 1 + random() % 6;
    // Lengths run from 0 to 13, so empty sequences come up, and the search stays far below its
    // step limit, where it must be exact.
    std::vector<uint32_t> a(random() % 14), b(random() % 14);
    for (uint32_t& x : a) x = random() % alphabet;
    for (uint32_t& x : b) x = random() % alphabet;
    std::vector<Pair> pairs = pair_sequences(a, b);
    expect_valid(a, b, pairs);
    // Only lengths are compared, since several longest pairings can tie.
    ASSERT_EQ(pairs.size(), lcs_length(a, b)) << "round " << round;
  }
}

TEST(Pairing, RepeatedLinesPairWithTheirOwnOccurrences) {
  // "……" twice, with a line inserted between: the second pairs with the second.
  const std::vector<uint32_t> a = {1, 9, 2, 9, 3};
  const std::vector<uint32_t> b = {1, 9, 2, 7, 9, 3};
  const std::vector<Pair> want = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}};
  EXPECT_EQ(pair_sequences(a, b), want);
}

TEST(Pairing, LargeSequencesWithFewDifferences) {
  std::vector<uint32_t> a(200000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i % 1000);
  std::vector<uint32_t> b = a;
  b.erase(b.begin() + 50000, b.begin() + 50010);
  b.insert(b.begin() + 150000, {5000, 5001, 5002});
  b[100000] = 6000;
  std::vector<Pair> pairs = pair_sequences(a, b);
  expect_valid(a, b, pairs);
  // Ten erased keys and one overwritten lose their partners; the three inserted keys exist only in
  // b.
  EXPECT_EQ(pairs.size(), a.size() - 11);
}

TEST(Pairing, SequencesWithNothingInCommon) {
  // 60000 differences exceed the limit of 2048 steps, so this runs the fallback split, which must
  // still shrink each stretch.
  std::vector<uint32_t> a(30000), b(30000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i), b[i] = static_cast<uint32_t>(i + a.size());
  EXPECT_TRUE(pair_sequences(a, b).empty());
  EXPECT_TRUE(pair_sequences({}, b).empty());
  EXPECT_TRUE(pair_sequences(a, {}).empty());
}

}  // namespace
}  // namespace quarlen
