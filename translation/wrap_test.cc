/*
 * Checks how a text is broken into lines for a box of so many cells and lines, and where a break
 * may fall at all. A table of texts goes through wrap_text with its own settings, and both the
 * outcome and the text given back are compared; the result is then wrapped again to show that it
 * is stable. Two shorter tests cover a box of one line and the positions break_opportunities
 * allows, which do not depend on a width.
 */
#include "translation/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"

namespace quarlen {
namespace {

// Texts are compared as UTF-8, so that a mismatch is reported as a byte string rather than as
// UTF-16 units.
std::string utf8(const std::u16string& units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

// The wrap of one text, with what came of it; kFits and the kinds that
// leave a text give it back as it was.
TEST(Wrap, ATableOfTexts) {
  const struct {
    const char* what;
    std::u16string text;
    // Filled in order: the box as {cells, lines}, the line break, the code page, the byte budget
    // and the rewrap flag; what a row leaves out keeps its default. Ten kana take 20 bytes in
    // CP932, so an added LF needs a budget of 21, while a break that replaces a space leaves
    // "abcde fghij" at 11.
    WrapSettings settings;
    WrapOutcome outcome;
    // For "aaa bb cc ddddd" in 6 cells, filling greedily gives "aaa bb", "cc", "ddddd" with 0, 4
    // and 1 cells over; the balanced lines expected leave 3, 1 and 1.
    std::u16string wrapped;
  } cases[] = {
      {"English that fits", u"Good morning!", {{20, 3}}, WrapOutcome::kFits, u"Good morning!"},
      {"English words, balanced rather than greedy",
       u"aaa bb cc ddddd",
       {{6, 3}},
       WrapOutcome::kWrapped,
       u"aaa\nbb cc\nddddd"},
      {"English broken at spaces, CR LF",
       u"The rain woke me up early this morning.",
       {{16, 3}, LineBreak::kCrLf},
       WrapOutcome::kWrapped,
       u"The rain woke me\r\nup early this\r\nmorning."},
      {"a word longer than the box", u"Supercalifragilistic is a word", {{10, 5}}, WrapOutcome::kTooWide,
       u"Supercalifragilistic is a word"},
      {"several spaces: the break takes the last",
       u"one  two   three",
       {{10, 3}},
       WrapOutcome::kWrapped,
       u"one  two  \nthree"},
      {"several spaces left at a line's end count",
       u"one  two   three",
       {{9, 3}},
       WrapOutcome::kWrapped,
       u"one \ntwo  \nthree"},
      {"the translator's break kept",
       u"Short.\nA second line that is too long",
       {{16, 3}},
       WrapOutcome::kWrapped,
       u"Short.\nA second line\nthat is too long"},
      {"the translator's breaks taken out with rewrap",
       u"A\nsecond line that is too long",
       {{16, 3}, LineBreak::kLf, Codepage::kCp932, SIZE_MAX, true},
       WrapOutcome::kWrapped,
       u"A second line\nthat is too long"},
      {"too many lines for the box", u"aaaa bbbb cccc dddd", {{9, 1}}, WrapOutcome::kTooLong,
       u"aaaa bbbb cccc dddd"},
      {"Japanese: no line starts with 。 or 」",
       u"「おはよう」と言った。先輩は笑った。",
       {{12, 4}},
       WrapOutcome::kWrapped,
       u"「おはよう」\nと言った。先\n輩は笑った。"},
      {"Japanese: small kana stay with what comes before",
       u"ちょっとまってよ",
       {{6, 3}},
       WrapOutcome::kWrapped,
       u"ちょっ\nとまっ\nてよ"},
      {"Japanese: no line ends with 「",
       u"あいう「えお」",
       {{8, 2}},
       WrapOutcome::kWrapped,
       u"あいう\n「えお」"},
      {"Chinese: ，。《》 kept by their rules",
       u"我读了《红楼梦》，很好看。",
       {{14, 3}, LineBreak::kLf, Codepage::kCp936},
       WrapOutcome::kWrapped,
       u"我读了《红楼\n梦》，很好看。"},
      {"half and full width mixed",
       u"ＨＰが10回復した。MPは5。",
       {{12, 3}},
       WrapOutcome::kWrapped,
       u"ＨＰが10回復\nした。MPは\n5。"},
      {"halfwidth katakana count one cell",
       u"ｱｲｳｴｵｶｷｸｹｺ ｻｼｽｾｿ",
       {{10, 2}},
       WrapOutcome::kWrapped,
       u"ｱｲｳｴｵｶｷｸｹｺ\nｻｼｽｾｿ"},
      {"a break that costs bytes fits its budget",
       u"あいうえおかきくけこ",
       {{10, 2}, LineBreak::kLf, Codepage::kCp932, 21},
       WrapOutcome::kWrapped,
       u"あいうえお\nかきくけこ"},
      {"a budget too tight for a break that costs bytes",
       u"あいうえおかきくけこ",
       {{10, 2}, LineBreak::kLf, Codepage::kCp932, 20},
       WrapOutcome::kOverBudget,
       u"あいうえおかきくけこ"},
      {"a break on a space costs nothing, even at the budget",
       u"abcde fghij",
       {{5, 2}, LineBreak::kLf, Codepage::kCp932, 11},
       WrapOutcome::kWrapped,
       u"abcde\nfghij"},
      {"a text past its budget already is left",
       u"abcde fghij",
       {{5, 2}, LineBreak::kLf, Codepage::kCp932, 10},
       WrapOutcome::kOverBudget,
       u"abcde fghij"},
      {"no width: nothing to wrap to", u"aaaa bbbb", {{0, 1}}, WrapOutcome::kFits, u"aaaa bbbb"},
  };
  for (const auto& c : cases) {
    const WrapResult result = wrap_text(c.text, c.settings);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(utf8(result.text), utf8(c.wrapped)) << c.what;
    // Whatever it gives, a second wrap leaves.
    const WrapResult again = wrap_text(result.text, c.settings);
    EXPECT_EQ(utf8(again.text), utf8(result.text)) << c.what;
    // A text left too wide, too long or over budget still is so the second time; only a wrapped
    // one must now fit, its inserted breaks counted in the budget.
    if (result.outcome == WrapOutcome::kWrapped) {
      EXPECT_EQ(again.outcome, WrapOutcome::kFits) << c.what;
    }
  }
}

// A name is one line: too wide for its box, it cannot be wrapped.
TEST(Wrap, ANameTooWideIsLeft) {
  WrapSettings name;
  name.box = {6, 1};
  // Six letters fill the six cells exactly: the width is inclusive.
  EXPECT_EQ(wrap_text(u"Takumi", name).outcome, WrapOutcome::kFits);
  // Breaks into "Sir Ed" and "Oak", each within six cells, but the box has one line.
  EXPECT_EQ(wrap_text(u"Sir Ed Oak", name).outcome, WrapOutcome::kTooLong);
  // Eleven letters without a space offer no break, so the width fails before the line count
  // matters.
  EXPECT_EQ(wrap_text(u"Bartholomew", name).outcome, WrapOutcome::kTooWide);
}

TEST(Wrap, OpportunitiesFollowTheLineBreakingRules) {
  const std::u16string text = u"a b「c」。d";
  const std::vector<bool> allowed = break_opportunities(text, Codepage::kCp932);
  // a|␣b: not before the space, after it; not after 「; not before 」 or 。
  const std::vector<bool> expected = {false, false, true, false, false, false, false, true, false};
  // Stops the test on a wrong size, as the loop reads up to and including index text.size().
  ASSERT_EQ(allowed.size(), text.size() + 1);
  for (size_t j = 0; j <= text.size(); ++j) EXPECT_EQ(allowed[j], expected[j]) << j;
}

}  // namespace
}  // namespace quarlen
