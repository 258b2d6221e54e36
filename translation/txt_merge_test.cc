/*
 * Checks the merge of a filled-in text file with a new script from end to end, on small scripts
 * assembled in memory. A test extracts an old script, edits the resulting UTF-16 units by text
 * replacement as a translator would, and merges them with a script. What comes back is compared as
 * a whole file, as counts or as an exact error message. The helpers convert at the edges, so the
 * tests work on UTF-16 strings while the merge takes and returns bytes.
 */
#include "translation/txt_merge.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_util.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::block;
using testing::choice;
using testing::email;
using testing::from_utf16le;
using testing::name;
using testing::opening;
using testing::script_head;
using testing::to_utf16le;
using testing::word;

// The pointer aims into the storage of `s`, so it holds only while that string lives and keeps its
// size.
const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The translation file that the extractor writes for `script`, as units.
std::u16string extracted(const std::string& script) {
  std::string bytes;
  write_translation_file(TranslationFormat::kText, bytes_of(script), script.size(), "", &bytes);
  return from_utf16le(bytes);
}

// Merges the file `old` (its units, the byte-order mark first) with
// `script`; on failure `err` says why.
bool merge(const std::u16string& old, const std::string& script, Merge* result,
           std::string* err) {
  return testing::merge_file(TranslationFormat::kText, to_utf16le(old), script, "", result, err);
}

// Replaces the first `from` in `file` by `to`.
std::u16string replaced(std::u16string file, const std::u16string& from, const std::u16string& to) {
  size_t at = file.find(from);
  // EXPECT rather than ASSERT, since a fatal assertion cannot stand in a function that returns a
  // value. The test therefore runs on, and the next line must keep npos away from replace(), which
  // would throw.
  EXPECT_NE(at, std::u16string::npos);
  return at == std::u16string::npos ? file : file.replace(at, from.size(), to);
}

const std::u16string kNotes = std::u16string(kNotesHeading) + u"\r\n";

// A little script in Shift_JIS: "はい" (82 CD 82 A2) twice, a speaker, a choice.
const std::string kYes = "\x82\xcd\x82\xa2";
// Five entries: name() adds none of its own but gives the next word its speaker, so 0002 reads
// "[Ann]はい", the e-mail is "0003 Msg" and the choice "0005 Cho". The initialiser reads kYes, which
// must stay defined above it.
const std::string kOld = script_head() + word("Rain.") + name("Ann") + word(kYes) + email("Mail") +
                         word(kYes) + choice("Go");

TEST(TextMerge, AFileThatStillMatchesIsLeftAlone) {
  Merge result;
  std::string err;
  std::u16string file = extracted(kOld);
  ASSERT_TRUE(merge(file, kOld, &result, &err)) << err;
  EXPECT_TRUE(result.untouched);
  // Translated, with notes and blank lines of the translator's own.
  file = replaced(file, u"○0001○Rain.", u"○0001○Wet.");
  file = replaced(file, u"●0003 Msg", u"// a note\r\n\r\n●0003 Msg");
  ASSERT_TRUE(merge(file, kOld, &result, &err)) << err;
  EXPECT_TRUE(result.untouched);
  // A translation the inserter would refuse is still the translator's to fix.
  file = replaced(file, u"○0002○[Ann]", u"○0002○Ann]");
  // Without the opening bracket the line has neither the speaker "[Ann]" nor a new name in
  // brackets, which the reader reports as a problem. The merge must still succeed, as the ● lines
  // match the script.
  ASSERT_TRUE(merge(file, kOld, &result, &err)) << err;
  EXPECT_TRUE(result.untouched);
}

TEST(TextMerge, TranslationsFollowTheirReferences) {
  std::u16string old = extracted(kOld);
  old = replaced(old, u"○0001○Rain.", u"○0001○Wet.");
  old = replaced(old, u"○0002○[Ann]はい", u"○0002○[Ana]Yes.");
  old = replaced(old, u"○0004○はい", u"○0004○Yes!");
  old = replaced(old, u"○0005 Cho○Go", u"○0005 Cho○Up");
  old = replaced(old, u"●0004●", u"// the second yes\r\n●0004●");
  // The new version: a message before everything, the e-mail gone, the
  // choice changed.
  const std::string script = script_head() + word("New.") + word("Rain.") + name("Ann") +
                             word(kYes) + word(kYes) + choice("Stay");
  Merge result;
  std::string err;
  ASSERT_TRUE(merge(old, script, &result, &err)) << err;
  EXPECT_FALSE(result.untouched);
  EXPECT_EQ(result.entries, 5u);
  // Old 0001, 0002 and 0004 are carried to 0002, 0003 and 0004. "New." and "Stay" are the two
  // fresh entries, and the one note is "Up", whose reference "Go" is gone. The removed e-mail was
  // never translated, so it adds no note.
  EXPECT_EQ(result.carried, 3u);
  EXPECT_EQ(result.fresh, 2u);
  EXPECT_EQ(result.notes, 1u);
  // The choice keeps its label 0005 but not its text, so "Up" must not land under "Stay". The note
  // repeats the old ● and ○ lines with their old label.
  const std::u16string want =
      opening() + block(u"0001", u"", u"New.") +
      u"●0002●Rain.\r\n○0002○Wet.\r\n\r\n"
      u"●0003●[Ann]はい\r\n○0003○[Ana]Yes.\r\n\r\n"
      u"// the second yes\r\n"
      u"●0004●はい\r\n○0004○Yes!\r\n\r\n" +
      block(u"0005 Cho", u"", u"Stay") + kNotes + u"// ●0005 Cho●Go\r\n// ○0005 Cho○Up\r\n";
  EXPECT_EQ(from_utf16le(result.file), want);

  // The merged file reads as the new script's, with the carried translations.
  std::string out = script;
  TranslationText text;
  ASSERT_TRUE(decode_translation_bytes(result.file, &text, &err));
  // Insertion writes into the buffer it is given, so it works on the copy `out`; `script` is
  // needed intact for the second merge.
  Insertion insertion =
      insert_translation(reinterpret_cast<unsigned char*>(&out[0]), out.size(), text, Codepage::kCp932);
  // The streamed message is evaluated only when the expectation fails, so problems[0] is not read
  // from an empty list.
  EXPECT_TRUE(insertion.problems.empty()) << format_problem(insertion.problems[0]);
  EXPECT_EQ(insertion.changed, 3u);

  // Merged again with the same script, the merged file stays as it is.
  ASSERT_TRUE(merge(from_utf16le(result.file), script, &result, &err)) << err;
  EXPECT_TRUE(result.untouched);
}

TEST(TextMerge, AnUntranslatedFileBecomesTheFreshExtraction) {
  // "Mail", the unnamed "はい" and "Go" keep their old order while "Rain." moves behind the first
  // two. Blocks still holding the script's text count as neither carried nor notes, wherever they
  // paired.
  const std::string script = script_head() + email("Mail") + word(kYes) + word("Rain.") + choice("Go");
  Merge result;
  std::string err;
  ASSERT_TRUE(merge(extracted(kOld), script, &result, &err)) << err;
  EXPECT_EQ(from_utf16le(result.file), extracted(script));
  EXPECT_EQ(result.carried, 0u);
  EXPECT_EQ(result.notes, 0u);
}

TEST(TextMerge, CommentsOfARemovedBlockGoToTheEnd) {
  std::u16string old = extracted(kOld);
  old = replaced(old, u"●0003 Msg", u"// keep the subject short\r\n●0003 Msg");
  old += u"// the last word of the file\r\n";
  const std::string script = script_head() + word("Rain.") + name("Ann") + word(kYes);
  Merge result;
  std::string err;
  ASSERT_TRUE(merge(old, script, &result, &err)) << err;
  // The comment that already stood after the last block stays there, above the heading; only the
  // one from the removed e-mail block goes below it.
  EXPECT_EQ(from_utf16le(result.file),
            extracted(script) + u"// the last word of the file\r\n" + kNotes +
                u"// keep the subject short\r\n");
}

TEST(TextMerge, ReferencesOverSeveralLines) {
  const std::string old_script = script_head() + word("one\ntwo") + word("three\r\n");
  std::u16string old = extracted(old_script);
  old = replaced(old, u"○0001○one\ntwo", u"○0001○One, two");
  // The text's own line break goes with the replacement, leaving the one that ends the ○ line and
  // the blank line after it.
  old = replaced(old, u"○0002○three\r\n", u"○0002○Three");
  const std::string script = script_head() + word("zero") + word("one\ntwo") + word("three\r\n");
  Merge result;
  std::string err;
  ASSERT_TRUE(merge(old, script, &result, &err)) << err;
  EXPECT_EQ(result.carried, 2u);
  // "zero" shifts both labels by one. The ● side keeps the bare line feed and the trailing break
  // of its text, while each translation stays on a single line.
  EXPECT_EQ(from_utf16le(result.file),
            opening() + block(u"0001", u"", u"zero") +
                u"●0002●one\ntwo\r\n○0002○One, two\r\n\r\n●0003●three\r\n\r\n○0003○Three\r\n\r\n");
}

TEST(TextMerge, FilesWhoseBlocksCannotBeToldApart) {
  const std::u16string fresh = extracted(kOld);
  const struct {
    std::u16string file;
    std::string error;
  } cases[] = {
      {replaced(fresh, u"●0003 Msg", u"stray words\r\n●0003 Msg"),
       "line 9: this line is not part of any block"},
      {replaced(fresh, u"●0001●Rain.\r\n", u""), "line 3: this ○ line has no ● line before it"},
      {replaced(fresh, u"○0001○Rain.\r\n", u""), "line 3, 0001: this block has no ○ line with its label"},
      {replaced(fresh, u"●0001●", u"●0001"), "line 3: this line is not part of any block"},
  };
  for (const auto& c : cases) {
    Merge result;
    std::string err;
    // The new script has none of the old texts, yet the errors must point at lines of the old
    // file.
    EXPECT_FALSE(merge(c.file, script_head() + word("Other."), &result, &err));
    EXPECT_EQ(err, c.error);
  }
}

}  // namespace
}  // namespace quarlen
