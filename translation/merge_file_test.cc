#include "translation/merge_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_memory.h"
#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::name;
using testing::script_head;
using testing::word;

// `text` with NULs after it, to fill a room of `room` bytes with its own NUL.
std::string roomy(const std::string& text, size_t room) { return text + std::string(room - text.size() - 1, '\0'); }

// A script whose rooms are larger than their texts, a speaker with two
// messages, an e-mail and a choice; and its next version, one line
// changed and one added.
const std::string kScript = script_head() + word(roomy("It rains.", 24), 24) + name("Misa") +
                            word(roomy("Good morning.", 30), 30) + email(roomy("Subject: ten", 20), 20) +
                            name("Misa") + word("Shall we go?") + choice("Lend it", 12);
const std::string kUpdated = script_head() + word(roomy("It rains.", 24), 24) + name("Misa") +
                             word(roomy("Good morning!", 30), 30) + email(roomy("Subject: ten", 20), 20) +
                             word("A new line.") + name("Misa") + word("Shall we go?") + choice("Lend it", 12);

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The file of `format` for `script` holding `texts` by entry (empty: none).
std::string file_with(TranslationFormat format, const std::string& script, const std::vector<std::u16string>& texts) {
  const size_t n = collect_entries(bytes_of(script), script.size()).size();
  std::vector<Translation> translations(n);
  for (size_t i = 0; i < texts.size() && i < n; ++i) {
    if (texts[i].empty()) continue;
    translations[i].has_text = true;
    translations[i].text = texts[i];
  }
  std::string out;
  std::vector<Problem> problems;
  EXPECT_TRUE(compose_translation_file(format, bytes_of(script), script.size(), "ch01.s", translations, &out,
                                       &problems));
  return out;
}

// `file`, a file of the old script, carried over to the new one as extract carries it.
std::string carried_over(TranslationFormat format, const std::string& file) {
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  std::memcpy(memory.get(), file.data(), file.size());
  Merge merge;
  std::string err;
  EXPECT_TRUE(merge_translation_file(format, std::move(memory), file.size(), bytes_of(kUpdated), kUpdated.size(),
                                     "ch01.s", nullptr, &merge, &err))
      << err;
  return merge.file;
}

// The translations a file reads as, entry by entry, and what it keeps as notes.
TranslationModel model_of(TranslationFormat format, const std::string& file) {
  TranslationModel model;
  TranslationText units;
  std::string err;
  const std::vector<uint64_t> none;
  const KeySet hints(&none);
  if (format == TranslationFormat::kText) {
    EXPECT_TRUE(decode_translation_bytes(file, &units, &err)) << err;
    EXPECT_TRUE(format_row(format).read_model({}, units, hints, &model, &err)) << err;
  } else {
    EXPECT_TRUE(format_row(format).read_model(file, units, hints, &model, &err)) << err;
  }
  return model;
}

std::vector<TranslationFormat> merged_formats() {
  return std::vector<TranslationFormat>(std::begin(kTranslationFormats), std::end(kTranslationFormats));
}

// Each case: what each side holds, by entry, and what the merge must give.
struct Case {
  const char* what;
  std::vector<std::u16string> base, ours, theirs, expected;
  size_t conflicts;
};

const Case kCases[] = {
    {"ours alone", {u"A"}, {u"A", u"B"}, {u"A"}, {u"A", u"B"}, 0},
    {"theirs alone", {u"A"}, {u"A"}, {u"A", u"", u"C"}, {u"A", u"", u"C"}, 0},
    {"each side its own entries", {u"A"}, {u"A", u"B"}, {u"A", u"", u"C", u"", u"D"}, {u"A", u"B", u"C", u"", u"D"}, 0},
    {"both the same", {}, {u"A", u"B"}, {u"A", u"B"}, {u"A", u"B"}, 0},
    {"both the same and more", {}, {u"A", u"B"}, {u"A", u"B", u"C"}, {u"A", u"B", u"C"}, 0},
    {"removed on one side", {u"A", u"B"}, {u"", u"B"}, {u"A", u"B", u"C"}, {u"", u"B", u"C"}, 0},
    {"both different", {u"A"}, {u"X", u"B"}, {u"Y", u"", u"C"}, {u"X", u"B", u"C"}, 1},
};

// Every case in every format: the entries that changed on one side alone
// are that side's, written as the format's writer writes them for the
// script; a conflict keeps ours and is counted.
TEST(MergeFile, CasesInEveryFormat) {
  for (TranslationFormat format : merged_formats()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(format_name(format)) + ": " + c.what);
      FileMerge result;
      std::string err;
      ASSERT_TRUE(merge_translation_versions(format, file_with(format, kScript, c.base),
                                             file_with(format, kScript, c.ours), file_with(format, kScript, c.theirs),
                                             &result, &err))
          << err;
      EXPECT_EQ(result.conflicts, c.conflicts);
      if (c.conflicts == 0) {
        EXPECT_EQ(result.file, file_with(format, kScript, c.expected));
        continue;
      }
      const TranslationModel merged = model_of(format, result.file);
      ASSERT_EQ(merged.entries.size(), 5u);
      for (size_t i = 0; i < c.expected.size(); ++i) {
        if (c.expected[i].empty()) continue;
        const Translation& t = merged.entries[i].translation;
        EXPECT_TRUE(t.has_text);
        EXPECT_NE(t.text.find(c.expected[i]), std::u16string::npos) << i;
      }
      EXPECT_EQ(result.conflict_labels, std::vector<std::string>{"0001"});
    }
  }
}

// Both sides changed one entry differently: ours stands in the entry,
// marked for review where the format marks it, and theirs is kept where
// the format keeps notes; nothing of either is lost.
TEST(MergeFile, AConflictKeepsBothSides) {
  for (TranslationFormat format : merged_formats()) {
    SCOPED_TRACE(format_name(format));
    FileMerge result;
    std::string err;
    ASSERT_TRUE(merge_translation_versions(format, file_with(format, kScript, {}),
                                           file_with(format, kScript, {u"", u"Ours here"}),
                                           file_with(format, kScript, {u"", u"Theirs here"}), &result, &err))
        << err;
    EXPECT_EQ(result.conflicts, 1u);
    EXPECT_EQ(result.conflict_labels, std::vector<std::string>{"0002"});
    const TranslationModel merged = model_of(format, result.file);
    const Translation& t = merged.entries[1].translation;
    EXPECT_NE(t.text.find(u"Ours here"), std::u16string::npos);
    if (format == TranslationFormat::kText) {
      EXPECT_EQ(count_notes(format, result.file), 1u);
      EXPECT_FALSE(t.comments.empty());
    } else if (format == TranslationFormat::kJson) {
      EXPECT_TRUE(t.review);
      EXPECT_NE(t.extra.find("\"theirs_message\":\"Theirs here\""), std::string::npos) << t.extra;
    } else {
      EXPECT_TRUE(t.review);
      EXPECT_EQ(count_notes(format, result.file), 1u);
    }
    // Merged once more with itself as one side, the conflict is settled.
    ASSERT_TRUE(merge_translation_versions(format, file_with(format, kScript, {}), result.file, result.file, &result,
                                           &err));
    EXPECT_EQ(result.conflicts, 0u);
  }
}

// The parts of one entry merge apart: a comment added on one side and the
// text changed on the other is no conflict, in the formats that keep
// comments.
TEST(MergeFile, OneSidesCommentAndTheOthersText) {
  for (TranslationFormat format : {TranslationFormat::kText, TranslationFormat::kPo}) {
    SCOPED_TRACE(format_name(format));
    const std::string base = file_with(format, kScript, {u"Rain"});
    const std::string theirs = file_with(format, kScript, {u"Rain."});
    std::vector<Translation> translations(5);
    translations[0].has_text = true;
    translations[0].text = u"Rain";
    translations[0].comments = {format == TranslationFormat::kText ? "// the first line" : "# the first line"};
    std::string ours;
    std::vector<Problem> problems;
    ASSERT_TRUE(compose_translation_file(format, bytes_of(kScript), kScript.size(), "ch01.s", translations, &ours,
                                         &problems));
    FileMerge result;
    std::string err;
    ASSERT_TRUE(merge_translation_versions(format, base, ours, theirs, &result, &err)) << err;
    EXPECT_EQ(result.conflicts, 0u);
    const TranslationModel merged = model_of(format, result.file);
    EXPECT_EQ(merged.entries[0].translation.comments, translations[0].comments);
    EXPECT_NE(merged.entries[0].translation.text.find(u"Rain."), std::u16string::npos);
  }
}

// One side carried over to a new version of the game: the merge is that
// side's file with the other's changes carried over as extract carries
// them, whichever side it is.
TEST(MergeFile, AGameUpdateOnOneSide) {
  for (TranslationFormat format : merged_formats()) {
    SCOPED_TRACE(format_name(format));
    const std::string base = file_with(format, kScript, {u"A"});
    const std::string edited = file_with(format, kScript, {u"A", u"", u"E-mail done"});
    const std::string updated = carried_over(format, base);
    const std::string expected = carried_over(format, edited);
    FileMerge result;
    std::string err;
    ASSERT_TRUE(merge_translation_versions(format, base, edited, updated, &result, &err)) << err;
    EXPECT_TRUE(result.game_update);
    EXPECT_EQ(result.file, expected);
    ASSERT_TRUE(merge_translation_versions(format, base, updated, edited, &result, &err)) << err;
    EXPECT_EQ(result.file, expected);
  }
}

// Files of two different scripts are no two sides of one file.
TEST(MergeFile, TwoScriptsAreRefused) {
  const std::string other = script_head() + word("Something else") + word("entirely") + choice("Other");
  for (TranslationFormat format : merged_formats()) {
    SCOPED_TRACE(format_name(format));
    FileMerge result;
    std::string err;
    EXPECT_FALSE(merge_translation_versions(format, file_with(format, kScript, {}), file_with(format, kScript, {u"A"}),
                                            file_with(format, other, {u"B"}), &result, &err));
    EXPECT_NE(err.find("two"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace quarlen
