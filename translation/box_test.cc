#include "translation/box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_memory.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

// `n` hiragana あ in code page 932: two bytes, two cells each.
std::string kana(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\x82\xa0";
  return s;
}

TEST(BoxCells, OneByteOneCellTwoBytesTwoCells) {
  const struct {
    const char* what;
    std::string bytes;
    size_t cells;
  } cases[] = {
      {"ASCII", "Hello!", 6},
      {"two-byte kana", kana(3), 6},
      {"halfwidth katakana (one byte)", "\xb1\xb2\xb3", 3},
      {"mixed", "A" + kana(1) + "\xb1", 4},
      {"breaks count none", kana(1) + "\r\n" + kana(1) + "\n", 4},
      {"a lead byte at the very end", "A\x82", 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cp932_cells(c.bytes), c.cells) << c.what;
}

TEST(BoxCells, OfACharacterByTheBuildsCodePage) {
  const struct {
    char32_t c;
    Codepage cp;
    size_t cells;
  } cases[] = {
      {U'a', Codepage::kCp932, 1},         {U'\u3042', Codepage::kCp932, 2},  // あ
      {U'\uff71', Codepage::kCp932, 1},    // halfwidth ｱ: one byte in 932
      {U'\u4e2d', Codepage::kCp936, 2},    // 中
      {U'a', Codepage::kCp936, 1},         {U'\U0001F600', Codepage::kCp932, 2},  // no code: two
      {U'\n', Codepage::kCp932, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_cells(c.c, c.cp), c.cells) << static_cast<unsigned>(c.c) << " " << codepage_name(c.cp);
  }
}

// A game whose messages were broken at 52 cells and at most 3 lines gives
// that box back, and its line break, though a few odd texts lie outside.
TEST(BoxLearning, AGameBrokenAtAKnownBoxGivesItBack) {
  for (const char* line_break : {"\r\n", "\n"}) {
    BoxLearner learner;
    for (int i = 0; i < 60; ++i) {
      const size_t lines = 1 + i % 3;
      std::string text;
      for (size_t l = 0; l < lines; ++l) {
        // The last line of a text is shorter; the others reach the edge.
        text += (l + 1 < lines ? kana(26) : kana(5 + i % 20)) + (l + 1 < lines ? line_break : "");
      }
      learner.add(BoxKind::kMessage, text);
    }
    // The odd ones: a line past the edge and a text of five lines.
    learner.add(BoxKind::kMessage, kana(31) + line_break + kana(2));
    learner.add(BoxKind::kMessage, kana(4) + line_break + kana(4) + line_break + kana(4) + line_break +
                                       kana(4) + line_break + kana(4));
    // Short one-line messages, which do not pull the width down.
    for (int i = 0; i < 20; ++i) learner.add(BoxKind::kMessage, kana(3));
    const auto learned = learner.learn();
    const LearnedBox& message = learned[static_cast<size_t>(BoxKind::kMessage)];
    EXPECT_EQ(message.box.width, 52u) << line_break;
    EXPECT_EQ(message.box.lines, 3u) << line_break;
    EXPECT_EQ(message.line_break, std::string(line_break) == "\n" ? LineBreak::kLf : LineBreak::kCrLf);
    EXPECT_EQ(message.texts, 82u);
    EXPECT_EQ(message.broken, 42u);
    EXPECT_EQ(message.outside, 2u);
    EXPECT_FALSE(learned[static_cast<size_t>(BoxKind::kEmail)].box.known());
  }
}

// Texts without a line break show no box: the game wraps them itself.
TEST(BoxLearning, AGameWithoutBreaksWrapsByItself) {
  BoxLearner learner;
  for (int i = 0; i < 30; ++i) learner.add(BoxKind::kMessage, kana(10 + i));
  for (int i = 0; i < 5; ++i) learner.add(BoxKind::kChoice, kana(4));
  for (const LearnedBox& learned : learner.learn()) {
    EXPECT_FALSE(learned.box.known());
    EXPECT_EQ(learned.line_break, LineBreak::kNone);
    EXPECT_EQ(learned.outside, 0u);
  }
  EXPECT_EQ(learner.learn()[0].texts, 30u);
}

// A box is learned only from kMinBrokenTexts texts holding a break or
// more: a few broken ones (one short script's) would give a box as narrow
// as their lines. Below it the kind has no box, though its break is known.
TEST(BoxLearning, TooFewBrokenTextsLearnNoBox) {
  const struct {
    const char* what;
    size_t broken;     // texts of two lines, the first 3 cells wide
    size_t one_line;   // texts of one line, 40 cells wide
    bool learned;
  } cases[] = {
      {"one broken text of a small script", 1, 0, false},
      {"one fewer than the least", kMinBrokenTexts - 1, 0, false},
      {"many one-line texts do not make up for it", kMinBrokenTexts - 1, 200, false},
      {"the least", kMinBrokenTexts, 0, true},
      {"more", kMinBrokenTexts + 20, 5, true},
      {"none broken: the game wraps them itself", 0, 30, false},
  };
  for (const auto& c : cases) {
    BoxLearner learner;
    for (size_t i = 0; i < c.broken; ++i) learner.add(BoxKind::kMessage, "Hi!\r\n" + kana(1));
    for (size_t i = 0; i < c.one_line; ++i) learner.add(BoxKind::kMessage, kana(20));
    const LearnedBox learned = learner.learn()[static_cast<size_t>(BoxKind::kMessage)];
    EXPECT_EQ(learned.box.known(), c.learned) << c.what;
    EXPECT_EQ(learned.too_few(), c.broken > 0 && !c.learned) << c.what;
    EXPECT_EQ(learned.broken, c.broken) << c.what;
    EXPECT_EQ(learned.texts, c.broken + c.one_line) << c.what;
    // The break shows in a single text; with no box, no text lies outside it.
    EXPECT_EQ(learned.line_break, c.broken > 0 ? LineBreak::kCrLf : LineBreak::kNone) << c.what;
    EXPECT_EQ(learned.box.width, c.learned ? 3u : 0u) << c.what;
    if (!c.learned) {
      EXPECT_EQ(learned.outside, 0u) << c.what;
    }
    // What is learned of a kind with too few is what quarlen.toml sets.
    std::array<LearnedBox, kBoxKindCount> all{};
    all[static_cast<size_t>(BoxKind::kMessage)] = learned;
    std::array<Box, kBoxKindCount> set{};
    EXPECT_EQ(choose_boxes(all, set).any(), c.learned) << c.what;
    set[static_cast<size_t>(BoxKind::kMessage)].width = 30;
    EXPECT_EQ(choose_boxes(all, set).box[static_cast<size_t>(BoxKind::kMessage)].width, 30u) << c.what;
  }
}

// Scripts learned one by one and merged in order learn what one learner
// of all their texts does.
TEST(BoxLearning, MergedLearnersLearnAsOne) {
  BoxLearner one, a, b;
  for (int i = 0; i < 40; ++i) {
    const std::string text = kana(10 + i % 17) + "\n" + kana(3 + i % 5);
    one.add(BoxKind::kEmail, text);
    (i < 25 ? a : b).add(BoxKind::kEmail, text);
  }
  a.merge(std::move(b));
  const auto merged = a.learn(), whole = one.learn();
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    EXPECT_EQ(merged[k].box.width, whole[k].box.width);
    EXPECT_EQ(merged[k].box.lines, whole[k].box.lines);
    EXPECT_EQ(merged[k].texts, whole[k].texts);
  }
}

TEST(BoxLearning, WhatIsSetStandsOverWhatIsLearned) {
  std::array<LearnedBox, kBoxKindCount> learned{};
  learned[0].box = {52, 3};
  learned[0].line_break = LineBreak::kCrLf;
  std::array<Box, kBoxKindCount> set{};
  set[0].width = 40;   // the lines stay learned
  set[3] = {16, 1};    // the name, which the game never breaks
  const Boxes boxes = choose_boxes(learned, set);
  EXPECT_EQ(boxes.box[0].width, 40u);
  EXPECT_EQ(boxes.box[0].lines, 3u);
  EXPECT_EQ(boxes.box[3].width, 16u);
  EXPECT_FALSE(boxes.box[1].known());
  // A kind the game never breaks is broken as its other texts are.
  EXPECT_EQ(boxes.line_break[3], LineBreak::kCrLf);
  EXPECT_TRUE(boxes.any());
  EXPECT_FALSE(choose_boxes({}, {}).any());
}

TEST(BoxMeasure, EachLineWiderThanTheBoxAndTheLinesPastIt) {
  const struct {
    const char* what;
    std::u16string text;
    Box box;
    std::vector<BoxOverflow> over;
  } cases[] = {
      {"fits", u"abcde\nabc", {5, 2}, {}},
      {"one line too wide", u"abcdef\nabc", {5, 2}, {{1, 6, 5}}},
      {"a CR LF is no cell", u"abcde\r\nabcde", {5, 2}, {}},
      {"full width counts two", u"\u3042\u3042\u3042", {5, 1}, {{1, 6, 5}}},
      {"too many lines", u"a\nb\nc", {5, 2}, {{0, 3, 2}}},
      {"both, in order", u"abcdefg\nb\nc", {5, 2}, {{1, 7, 5}, {0, 3, 2}}},
      {"a width alone", u"a\nb\nc\nd", {5, 0}, {}},
      {"lines alone", u"abcdefghij", {0, 1}, {}},
      {"an empty last line counts", u"abc\n", {5, 1}, {{0, 2, 1}}},
  };
  for (const auto& c : cases) {
    const std::vector<BoxOverflow> over = measure_in_box(c.text.data(), c.text.size(), Codepage::kCp932, c.box);
    ASSERT_EQ(over.size(), c.over.size()) << c.what;
    for (size_t i = 0; i < over.size(); ++i) {
      EXPECT_EQ(over[i].line, c.over[i].line) << c.what;
      EXPECT_EQ(over[i].cells, c.over[i].cells) << c.what;
      EXPECT_EQ(over[i].limit, c.over[i].limit) << c.what;
    }
  }
  EXPECT_EQ(box_overflow_message({2, 58, 52}, BoxKind::kMessage),
            "line 2 is 58 cells wide where the message box holds 52 (6 too many)");
  EXPECT_EQ(box_overflow_message({0, 4, 3}, BoxKind::kEmail), "4 lines where the e-mail box holds 3");
}

// The inserter measures each changed text and name against its own box,
// as warnings that leave the insertion writable.
TEST(BoxCheck, ChangedTextsAndNamesAgainstTheirOwnBoxes) {
  using testing::name;
  using testing::word;
  const std::string script = testing::script_head() + name(kana(6)) + word(kana(30)) +
                             word(kana(30)) + testing::choice(kana(12));
  const std::vector<ScriptEntry> entries =
      collect_entries(reinterpret_cast<const unsigned char*>(script.data()), script.size());
  ASSERT_EQ(entries.size(), 3u);
  std::vector<Translation> translations(entries.size());
  translations[0].has_text = true;
  translations[0].text = u"A line that runs past the box\nand one more\nand a third";
  translations[0].has_name = true;
  translations[0].name = u"Longname";
  translations[1].has_text = true;
  translations[1].text = u"Short.";
  translations[2].has_text = true;
  translations[2].text = u"A choice far too wide";
  std::string file;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kPo, reinterpret_cast<const unsigned char*>(script.data()),
                                       script.size(), "a.s", translations, &file, &problems));
  Boxes boxes;
  boxes.box[static_cast<size_t>(BoxKind::kMessage)] = {20, 2};
  boxes.box[static_cast<size_t>(BoxKind::kName)] = {6, 1};
  // No box for choices: they are not measured.
  const BoxWork work{boxes};
  std::string copy = script;
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  std::copy(file.begin(), file.end(), reinterpret_cast<char*>(memory.get()));
  Insertion insertion;
  std::string err;
  ASSERT_TRUE(insert_translation_file(TranslationFormat::kPo, std::move(memory), file.size(),
                                      reinterpret_cast<unsigned char*>(copy.data()), copy.size(), Codepage::kCp932,
                                      &insertion, &err, InsertMode::kWhole, &work))
      << err;
  EXPECT_TRUE(insertion.writable());
  std::vector<std::string> messages;
  for (const Problem& w : insertion.box_warnings) {
    EXPECT_EQ(w.kind, ProblemKind::kBox);
    EXPECT_EQ(w.label, "0001");
    EXPECT_GT(w.line, 0u);
    messages.push_back(w.message);
  }
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"3 lines where the message box holds 2",
                                                "line 1 is 29 cells wide where the message box holds 20 (9 too many)",
                                                "line 1 is 8 cells wide where the name box holds 6 (2 too many)"}));
  for (const Problem& w : insertion.box_warnings) {
    if (w.needed != 29) continue;
    EXPECT_EQ(w.budget, 20u);
    EXPECT_EQ(w.translation, "A line that runs past the box\nand one more\nand a third");
  }
}

}  // namespace
}  // namespace quarlen
