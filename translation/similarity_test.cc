#include "translation/similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quarlen {
namespace {

// The ratio by the textbook table of a longest common subsequence.
double plain_ratio(const std::u16string& a, const std::u16string& b) {
  if (a.empty() && b.empty()) return 1;
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return 2.0 * static_cast<double>(t[a.size()][b.size()]) / static_cast<double>(a.size() + b.size());
}

TEST(Similarity, AgreesWithTheTextbookTable) {
  // Lengths across the 64-unit words of the reckoning, small alphabets so
  // that texts share much, and characters whose low bytes collide.
  std::mt19937 random(11);
  const char16_t alphabet[] = {u'a', u'b', u'c', u'あ', u'い', 0x0161, 0x0261, 0xD83D, 0xDE00};
  Similarity similarity;
  for (int round = 0; round < 4000; ++round) {
    const size_t letters = 1 + random() % 9;
    std::u16string a(random() % 150, u'a'), b(random() % 150, u'a');
    for (char16_t& c : a) c = alphabet[random() % letters];
    for (char16_t& c : b) c = alphabet[random() % letters];
    if (round % 3 == 0) b = a.substr(0, a.size() / 2) + u"x" + a.substr(a.size() / 2);
    ASSERT_DOUBLE_EQ(similarity.ratio(a, b), plain_ratio(a, b)) << "round " << round;
  }
}

TEST(Similarity, ChangesOfALine) {
  struct Case {
    const char16_t* before;
    const char16_t* after;
    bool alike;  // at 0.6
  } cases[] = {
      {u"ああ、おはよう。傘、持ってきた？", u"ああ、おはよう。傘、持ってきたか？", true},  // one character added
      {u"ああ、おはよう。傘、持ってきた？", u"ああ、おはよう。鞄、持ってきた？", true},    // a word replaced
      {u"ああ、おはよう。傘、持ってきた？", u"今日は雨が降らないらしい。", false},          // rewritten
      {u"はい", u"いいえ", false},
      {u"はい", u"はい！", true},
      {u"", u"", true},
      {u"", u"はい", false},
  };
  Similarity similarity;
  for (const Case& c : cases) {
    const double r = similarity.ratio(c.before, c.after, 0.6);
    EXPECT_EQ(r >= 0.6, c.alike) << std::u16string(c.before).size() << ": " << r;
    // The bound only ever gives an earlier answer, never another side of it.
    EXPECT_EQ(similarity.ratio(c.before, c.after) >= 0.6, c.alike);
  }
}

}  // namespace
}  // namespace quarlen
