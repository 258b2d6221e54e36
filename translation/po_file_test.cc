#include "translation/po_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "tests/test_util.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::name;
using testing::script_head;
using testing::word;

// Two speakers, one of them twice; a text with a CR LF, a tab, quotes and
// a backslash; a Japanese text.
const std::string kScript = script_head() + name("Ann") + word("Hello there.") + email("Mail") +
                            name("Ann") + word("Bye\r\nnow \"x\"\t\\") + choice("Yes") +
                            name("Bob") + word("\x82\xa0\x82\xa2");

std::string written(const std::string& script = kScript) {
  std::string po;
  write_po_file(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                "scenario/ch01.s", &po);
  return po;
}

struct Result {
  bool read = false;
  Insertion insertion;
  std::string script;
  std::string problems;
};

Result insert(const std::string& script, const std::string& po) {
  Result r;
  std::string err;
  r.read = testing::insert_file(TranslationFormat::kPo, script, po, &r.script, &r.insertion, &err);
  for (const Problem& p : r.insertion.problems) r.problems += format_problem(p) + "\n";
  if (!r.read) r.problems = "unreadable: " + err;
  return r;
}

// Replaces the first `from` after `anchor` by `to`.
std::string replaced(std::string po, const std::string& anchor, const std::string& from,
                     const std::string& to) {
  const size_t a = po.find(anchor);
  EXPECT_NE(a, std::string::npos) << anchor;
  const size_t at = po.find(from, a);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? po : po.replace(at, from.size(), to);
}

// The entry's msgstr "" after `anchor` becomes `msgstr`.
std::string filled(const std::string& po, const std::string& anchor, const std::string& msgstr) {
  return replaced(po, anchor, "msgstr \"\"", "msgstr " + msgstr);
}

// The line (from 1) where the entry that holds `anchor` starts.
size_t entry_line(const std::string& po, const std::string& anchor) {
  size_t at = po.find(anchor);
  size_t start = po.rfind("\n\n", at);
  start = start == std::string::npos ? 0 : start + 2;
  return 1 + static_cast<size_t>(std::count(po.begin(), po.begin() + start, '\n'));
}

TEST(PoFile, WritesEveryEntryWithItsSpeakerBudgetAndPlace) {
  const std::string po = written();
  EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
  EXPECT_NE(po.find("\"X-Generator: quarlen " QUARLEN_VERSION "\\n\"\n"), std::string::npos);
  EXPECT_NE(
      po.find(
          "#. speaker name of 2 messages; each of their records is checked\n"
          "#. budget: 4 bytes\n#, max-length:4\nmsgctxt \"name\"\nmsgid \"Ann\"\nmsgstr \"\"\n"),
      std::string::npos);
  EXPECT_NE(
      po.find("\n#. speaker: Ann\n#. budget: 12 bytes\n#: scenario/ch01.s:14\n#, max-length:12\n"
              "msgctxt \"0001\"\nmsgid \"Hello there.\"\nmsgstr \"\"\n"),
      std::string::npos);
  // A CR as "␍", each line feed ending a line of the string.
  EXPECT_NE(
      po.find("msgctxt \"0003\"\nmsgid \"\"\n\"Bye\xE2\x90\x8D\\n\"\n\"now \\\"x\\\"\\t\\\\\"\n"),
      std::string::npos);
  EXPECT_NE(po.find("msgctxt \"0004 Cho\"\nmsgid \"Yes\"\n"), std::string::npos);
  EXPECT_NE(po.find("msgid \"\xE3\x81\x82\xE3\x81\x84\"\n"), std::string::npos);
  // The speakers' entries come before the texts, in the order they first speak.
  EXPECT_LT(po.find("msgid \"Bob\""), po.find("msgctxt \"0001\""));
  EXPECT_LT(po.find("msgid \"Ann\""), po.find("msgid \"Bob\""));
}

TEST(PoFile, UntouchedFileGivesTheScriptBack) {
  for (const std::string& script :
       {kScript, script_head(), script_head() + word(""), script_head() + word("a\rb\r")}) {
    Result r = insert(script, written(script));
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.insertion.changed, 0u);
    EXPECT_EQ(r.script, script);
  }
}

// Script names with characters that a PO line, a header field or a "#:"
// reference cannot hold as they are: the header names the script with
// each control character as its picture, the reference with "_" for what
// a client would split or decode there, and the file reads back whole.
TEST(PoFile, ScriptNamesOfAnyCharacterKeepTheFileReadable) {
  const struct {
    std::string name;
    const char* shown;      // as the header comment shows it
    const char* field;      // as Project-Id-Version holds it, escaped
    const char* reference;  // as "#:" gives it
  } kCases[] = {
      {"ch1 \"prologue\".s", "ch1 \"prologue\".s", "ch1 \\\"prologue\\\".s", "ch1_\"prologue\".s"},
      {"back\\slash.s", "back\\slash.s", "back\\\\slash.s", "back\\slash.s"},
      {"tab\there.s", "tab\xE2\x90\x89here.s", "tab\xE2\x90\x89here.s", "tab\xE2\x90\x89here.s"},
      {"a\nb\rc\r\nd.s", "a\xE2\x90\x8A" "b\xE2\x90\x8D" "c\xE2\x90\x8D\xE2\x90\x8A" "d.s",
       "a\xE2\x90\x8A" "b\xE2\x90\x8D" "c\xE2\x90\x8D\xE2\x90\x8A" "d.s",
       "a\xE2\x90\x8A" "b\xE2\x90\x8D" "c\xE2\x90\x8D\xE2\x90\x8A" "d.s"},
      {std::string("\0\x01\x1f\x7f.s", 6), "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1.s",
       "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1.s",
       "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9F\xE2\x90\xA1.s"},
      {"\x0b\x0c\xC2\x85\xE2\x80\xA8\xE2\x80\xA9.s",
       "\xE2\x90\x8B\xE2\x90\x8C\xE2\x90\xA4\xE2\x90\xA4\xE2\x90\xA4.s",
       "\xE2\x90\x8B\xE2\x90\x8C\xE2\x90\xA4\xE2\x90\xA4\xE2\x90\xA4.s",
       "\xE2\x90\x8B\xE2\x90\x8C\xE2\x90\xA4\xE2\x90\xA4\xE2\x90\xA4.s"},
      // An ideographic space, a no-break space, "+" and "%" as a URL has them.
      {"\xE7\xAC\xAC\xE4\xB8\x80\xE3\x80\x80\xC2\xA0" "C++ 100%41.s",
       "\xE7\xAC\xAC\xE4\xB8\x80\xE3\x80\x80\xC2\xA0" "C++ 100%41.s",
       "\xE7\xAC\xAC\xE4\xB8\x80\xE3\x80\x80\xC2\xA0" "C++ 100%41.s",
       "\xE7\xAC\xAC\xE4\xB8\x80__C___100_41.s"},
      {"\xE2\x81\xA8isolated\xE2\x81\xA9.s", "\xE2\x81\xA8isolated\xE2\x81\xA9.s",
       "\xE2\x81\xA8isolated\xE2\x81\xA9.s", "_isolated_.s"},
      {"scenario/\xF0\x9F\x98\x80:2.s", "scenario/\xF0\x9F\x98\x80:2.s",
       "scenario/\xF0\x9F\x98\x80:2.s", "scenario/\xF0\x9F\x98\x80:2.s"},
      // Bytes that are not UTF-8, as a POSIX file name may hold: one U+FFFD
      // for each broken start of a character, as Python and browsers decode them.
      {"\xff\xE3\x81\xED\xA0\x80\xF4\x8F.s",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.s",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.s",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.s"},
      {"", "", "", ""},
  };
  const std::string script = script_head() + name("Ann") + word("Hi");
  for (const auto& c : kCases) {
    std::string po;
    write_po_file(reinterpret_cast<const unsigned char*>(script.data()), script.size(), c.name,
                  &po);
    EXPECT_EQ(po.substr(0, po.find(": the speaker names first")),
              std::string("# Translation of ") + c.shown)
        << c.name;
    EXPECT_NE(po.find(std::string("\n\"Project-Id-Version: ") + c.field + "\\n\"\n"),
              std::string::npos)
        << c.name;
    EXPECT_NE(po.find(std::string("\n#: ") + c.reference + ":14\n"), std::string::npos) << c.name;
    Result r = insert(script, po);
    EXPECT_EQ(r.problems, "") << c.name;
    EXPECT_EQ(r.script, script) << c.name;
  }
}

// Texts and speaker names with what PO escapes or marks, each written,
// read back unchanged, and given a translation of the same characters.
TEST(PoFile, OddTextsAndNamesReadBackAndTakeOddTranslations) {
  for (const testing::OddText& c : testing::kOddTexts) {
    const std::string script = testing::odd_script(c.text);
    const std::string po = written(script);
    // The speaker's comment stays on its line.
    const size_t speaker = po.find("\n#. speaker: ");
    ASSERT_NE(speaker, std::string::npos) << c.text;
    EXPECT_EQ(po.compare(po.find('\n', speaker + 1), 12, "\n#. budget: "), 0) << c.text;
    Result r = insert(script, po);
    EXPECT_EQ(r.problems, "") << c.text;
    EXPECT_EQ(r.script, script) << c.text;
    for (bool mark : {true, false}) {
      const std::string msgstr = "\"" + testing::po_escaped(c.translation, mark) + "\"";
      const std::string both =
          filled(filled(po, "msgctxt \"name\"\n", msgstr), "msgctxt \"0001\"", msgstr);
      r = insert(script, both);
      EXPECT_EQ(r.problems, "") << c.text;
      EXPECT_EQ(testing::hex(r.script), testing::hex(testing::odd_script(c.translation)))
          << c.text;
    }
  }
}

TEST(PoFile, TranslationsGoIntoTheirRooms) {
  std::string po = written();
  po = filled(po, "msgid \"Ann\"", "\"Al\"");
  po = filled(po, "msgctxt \"0001\"", "\"Hi\"\n\"!\"");                 // continued
  po = filled(po, "msgctxt \"0003\"", "\"So\xE2\x90\x8D\\nlong\\r\"");  // "␍" and \r are CRs
  po = filled(po, "msgctxt \"0004 Cho\"", "\"Yes\"");                   // the same: unchanged
  Result r = insert(kScript, po);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 2u);
  EXPECT_EQ(r.insertion.unchanged, 3u);
  std::string want = kScript;
  for (size_t at; (at = want.find(std::string("Ann\0", 4))) != std::string::npos;) {
    want.replace(at, 4, std::string("Al\0\0", 4));
  }
  want.replace(want.find("Hello there."), 13, std::string("Hi!\0\0\0\0\0\0\0\0\0\0", 13));
  want.replace(want.find("Bye"), 15, std::string("So\r\nlong\r\0\0\0\0\0\0", 15));
  EXPECT_EQ(testing::hex(r.script), testing::hex(want));
}

TEST(PoFile, FuzzyTranslationsAreNotUsed) {
  std::string po = written();
  po = replaced(filled(po, "msgctxt \"0001\"", "\"Hi\""), "#: scenario/ch01.s:14\n", "#, ",
                "#, fuzzy, ");
  po = replaced(filled(po, "msgid \"Bob\"", "\"Bo\""), "msgid \"Ann\"", "#, ", "#, fuzzy\n#, ");
  Result r = insert(kScript, po);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 0u);
  EXPECT_EQ(r.insertion.fuzzy, 2u);
  EXPECT_EQ(r.script, kScript);
}

// Each case: what is done to the written file, and the problems; "@X" in
// them stands for the line of the entry that holds X in the changed file.
struct ProblemCase {
  const char* what;
  std::function<std::string(std::string)> change;
  std::string problems;
};

const ProblemCase kProblems[] = {
    {"too long", [](std::string po) { return filled(po, "msgctxt \"0004 Cho\"", "\"Yes, yes\""); },
     "line @0004 Cho, 0004 Cho: the new text in cp932 needs 8 bytes where 4 fit (4 too many)\n"},
    {"no code", [](std::string po) { return filled(po, "msgctxt \"0001\"", "\"Caf\xC3\xA9\""); },
     "line @0001\", 0001: U+00E9 'é' at column 4 has no code in cp932\n"},
    {"a name too long for every record that carries it",
     [](std::string po) { return filled(po, "msgid \"Ann\"", "\"Annie\""); },
     "line @msgid \"Ann\", 0001: the new name in cp932 needs 5 bytes where 4 fit (1 too many)\n"
     "line @msgid \"Ann\", 0003: the new name in cp932 needs 5 bytes where 4 fit (1 too many)\n"},
    {"a message that would become a name",
     [](std::string po) { return filled(po, "msgctxt \"0001\"", "\"\xEF\xBC\x83x\""); },
     "line @0001\", 0001: the new text starts with the bytes 81 94, which would turn this message "
     "into a "
     "speaker name\n"},
    {"a NUL", [](std::string po) { return filled(po, "msgctxt \"0001\"", "\"a\\0b\""); },
     "line @0001\", 0001: U+0000 at column 2 cannot stand in a text: the game would end it "
     "there\n"},
    {"msgid_plural",
     [](std::string po) {
       return replaced(po, "msgctxt \"0004 Cho\"", "msgstr \"\"",
                       "msgid_plural \"Yeses\"\nmsgstr[0] \"A\"\nmsgstr[1] \"B\"");
     },
     "line @0004 Cho, 0004 Cho: msgid_plural: a text of the script has no plural forms\n"},
    {"an edited msgid",
     [](std::string po) { return replaced(po, "0004 Cho", "\"Yes\"", "\"No\""); },
     "line @0004 Cho, 0004 Cho: the msgid does not read as the script's entry: the file was made "
     "from "
     "another script, or the msgid was edited\n"},
    {"a label the script does not have",
     [](std::string po) { return replaced(po, "msgctxt \"0004 Cho\"", "0004 Cho", "0004"); },
     "line @msgctxt \"0004\"\n: msgctxt \"0004\" names no entry of the script, which has 5 "
     "entries\n"
     "0004 Cho: the file has no entry for this label\n"},
    {"an entry twice",
     [](std::string po) { return po + "\nmsgctxt \"0002 Msg\"\nmsgid \"Mail\"\nmsgstr \"M\"\n"; },
     "line @msgstr \"M\", 0002 Msg: a second entry for this label\n"},
    {"an entry missing",
     [](std::string po) {
       return replaced(po, "msgctxt \"0004 Cho\"", "msgctxt \"0004 Cho\"\n", "");
     },
     "line @msgid \"Yes\": an entry without msgctxt: each entry of this file is named by its "
     "msgctxt, the label (\"0012 Msg\") or \"name\"\n"
     "0004 Cho: the file has no entry for this label\n"},
    {"a speaker name missing",
     [](std::string po) { return replaced(po, "msgid \"Bob\"", "msgid \"Bob\"", "msgid \"Rob\""); },
     "line @msgid \"Rob\": msgctxt \"name\": 'Rob' is no speaker name of the script\n"
     "no entry for the speaker name 'Bob' (msgctxt \"name\")\n"},
    {"a string that does not end",
     [](std::string po) { return replaced(po, "0004 Cho", "msgstr \"\"", "msgstr \"Y"); },
     "line %msgstr \"Y: a string that does not end on its line\n"},
    {"an unknown escape", [](std::string po) { return filled(po, "msgctxt \"0001\"", "\"\\q\""); },
     "line %msgstr \"\\q: an unknown escape \\q in a string\n"},
    {"a line that is not PO",
     [](std::string po) {
       return replaced(po, "msgctxt \"0001\"", "msgstr \"\"", "msgstr \"\"\nHello");
     },
     "line %Hello\n\n: this line is not part of a PO entry\n"},
};

TEST(PoFile, ProblemsAreListedWithTheLinesOfTheirEntries) {
  for (const ProblemCase& c : kProblems) {
    const std::string po = c.change(written());
    std::string want = c.problems;
    for (size_t at; (at = want.find_first_of("@%")) != std::string::npos;) {
      // The anchor runs to the next ", " or ": ".
      const size_t end = std::min(want.find(", ", at), want.find(": ", at));
      const std::string anchor = want.substr(at + 1, end - at - 1);
      ASSERT_NE(po.find(anchor), std::string::npos) << c.what << ": " << anchor;
      std::string line;
      if (want[at] == '@') {
        line = std::to_string(entry_line(po, anchor == "0001\"" ? "msgctxt \"0001\"" : anchor));
      } else {
        line = std::to_string(1 + std::count(po.begin(), po.begin() + po.find(anchor), '\n'));
      }
      want.replace(at, anchor.size() + 1, line);
    }
    EXPECT_EQ(insert(kScript, po).problems, want) << c.what;
  }
}

TEST(PoFile, FileThatIsNotUtf8IsRefusedWhole) {
  const std::string po = written() + "# \xFF\n";
  EXPECT_EQ(insert(kScript, po).problems,
            "unreadable: it is not valid UTF-8: a stray byte at byte " +
                std::to_string(po.size() - 2) +
                " (a translation file must be UTF-16 with a byte-order mark, or UTF-8)");
}

// A msgstr with bytes that are not UTF-8, and what the refusal calls them.
struct NotUtf8Case {
  const char* what;
  const char* msgstr;  // for entry 0001, "@" where the bad bytes start
  const char* kind;
};

// Each case's file is refused as a whole, the bad bytes told at their offset.
template <size_t N>
void expect_refused_at_their_byte(const NotUtf8Case (&cases)[N]) {
  for (const NotUtf8Case& c : cases) {
    std::string po = filled(written(), "msgctxt \"0001\"", c.msgstr);
    const size_t at = po.find('@');
    po.erase(at, 1);
    EXPECT_EQ(insert(kScript, po).problems,
              std::string("unreadable: it is not valid UTF-8: ") + c.kind + " at byte " +
                  std::to_string(at) +
                  " (a translation file must be UTF-16 with a byte-order mark, or UTF-8)")
        << c.what;
  }
}

// The reader checks the strings as it decodes them and the rest of each
// line apart: wherever the bad bytes are, the file is refused as a whole.
TEST(PoFile, BytesThatAreNotUtf8AreRefusedWhereverTheyStand) {
  const NotUtf8Case kCases[] = {
      {"a stray byte", "\"ab@\xFF\"", "a stray byte"},
      {"a character cut off at the end of its line", "\"ab\"\n\"@\xE3\x81", "a broken sequence"},
      {"a broken sequence", "\"@\xE3\x81x\"", "a broken sequence"},
      {"an overlong form", "\"a@\xE0\x80\xAF\"", "an invalid sequence"},
      {"a surrogate", "\"@\xED\xA0\x80\"", "an invalid sequence"},
      {"past U+10FFFF", "\"@\xF4\x90\x80\x80\"", "an invalid sequence"},
      {"after the closing quote", "\"ab\" @\xFF", "a stray byte"},
      {"after an escape that is none", "\"\\q@\xFF\"", "a stray byte"},
      {"in a keyword", "\"ab\"\nmsgstr@\xFF \"\"", "a stray byte"},
  };
  expect_refused_at_their_byte(kCases);
}

// The same after a run of three-byte characters, which the reader and the
// check of the other lines take one load each: the bad one is told at its byte.
TEST(PoFile, BytesThatAreNotUtf8AfterARunOfJapaneseAreRefusedAtTheirByte) {
  const NotUtf8Case kCases[] = {
      {"an overlong form", "\"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86@\xE0\x80\xAFx\"", "an invalid sequence"},
      {"a surrogate", "\"\xE3\x81\x82\xE3\x81\x84@\xED\xA0\x80xyz\"", "an invalid sequence"},
      {"a broken sequence", "\"\xE3\x81\x82\xE3\x81\x84@\xE3\x81xyz\"", "a broken sequence"},
      {"a stray byte", "\"\xE3\x81\x82\xE3\x81\x84@\x81\x82\x83\"", "a stray byte"},
      {"in a comment after the entry", "\"ab\"\n# \xE3\x81\x82\xE3\x81\x84\xE3\x81\x86@\xED\xA0\x80.",
       "an invalid sequence"},
  };
  expect_refused_at_their_byte(kCases);
}

TEST(PoFile, CarriageReturnMarkIsNoCharacterOfEitherCodePage) {
  unsigned char bytes[2];
  EXPECT_EQ(encode_char(Codepage::kCp932, kPoCarriageReturn, bytes), 0);
  EXPECT_EQ(encode_char(Codepage::kCp936, kPoCarriageReturn, bytes), 0);
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      ASSERT_EQ(to_wide(pair).find(kPoCarriageReturn), std::u16string::npos)
          << lead << " " << trail;
    }
  }
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

Merge merged(const std::string& old_po, const std::string& script) {
  Merge result;
  std::string err;
  EXPECT_TRUE(testing::merge_file(TranslationFormat::kPo, old_po, script, "scenario/ch01.s", &result, &err))
      << err;
  return result;
}

TEST(PoMerge, AFileThatStillMatchesIsLeftAlone) {
  const std::string po = filled(written(), "msgctxt \"0001\"", "\"Hi\"");
  EXPECT_TRUE(merged(po, kScript).untouched);
  // Even with a problem of its translations: those are the translator's.
  EXPECT_TRUE(merged(filled(po, "msgctxt \"0004 Cho\"", "\"Far too long\""), kScript).untouched);
}

TEST(PoMerge, TranslationsFollowTheirReferencesIntoTheNewScript) {
  std::string po = written();
  po = filled(po, "msgid \"Ann\"", "\"Al\"");
  po = filled(po, "msgctxt \"0001\"", "\"Hi\"");
  // The flags after the msgid of 0001 are 0002 Msg's.
  po = replaced(filled(po, "msgctxt \"0002 Msg\"", "\"Post\""), "msgid \"Hello there.\"",
                "#. budget", "# check with the team\n#. budget");
  po = replaced(po, "# check with the team", "#, max", "#, fuzzy, max");
  po = filled(po, "msgctxt \"0004 Cho\"", "\"Aye\"");
  po += "\n#~ msgctxt \"0009\"\n#~ msgid \"gone\"\n#~ msgstr \"ido\"\n";
  // A new record first, the choice gone: every label moves.
  const std::string script = script_head() + word("New.") + name("Ann") + word("Hello there.") +
                             email("Mail") + name("Ann") + word("Bye\r\nnow \"x\"\t\\") +
                             name("Bob") + word("\x82\xa0\x82\xa2");
  const Merge m = merged(po, script);
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.entries, 5u);
  EXPECT_EQ(m.carried, 2u);  // 0001 -> 0002, 0002 Msg -> 0003 Msg (fuzzy, and so not used)
  EXPECT_EQ(m.fresh, 1u);
  EXPECT_EQ(m.notes, 1u);  // the choice's "Aye"
  EXPECT_NE(m.file.find("msgctxt \"0002\"\nmsgid \"Hello there.\"\nmsgstr \"Hi\"\n"),
            std::string::npos);
  EXPECT_NE(m.file.find(
                "\n\n# check with the team\n#. budget: 5 bytes\n#: scenario/ch01.s:40\n"
                "#, fuzzy, max-length:5\nmsgctxt \"0003 Msg\"\nmsgid \"Mail\"\nmsgstr \"Post\"\n"),
            std::string::npos);
  EXPECT_NE(m.file.find("msgctxt \"name\"\nmsgid \"Ann\"\nmsgstr \"Al\"\n"), std::string::npos);
  EXPECT_NE(m.file.find("\n#~ msgctxt \"0004 Cho\"\n#~ msgid \"Yes\"\n#~ msgstr \"Aye\"\n"),
            std::string::npos);
  EXPECT_NE(m.file.find("\n#~ msgctxt \"0009\"\n#~ msgid \"gone\"\n#~ msgstr \"ido\"\n"),
            std::string::npos);
  // The merged file reads as the new script's, and puts the translations in.
  Result r = insert(script, m.file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 2u);  // 0002, text and name; 0004, its name; the fuzzy one not
  EXPECT_EQ(r.insertion.fuzzy, 1u);
  EXPECT_TRUE(merged(m.file, script).untouched);
}

TEST(PoMerge, AChangedLineIsMeasuredByItsTextWhoeverSpeaksIt) {
  // The speaker stands apart from the text in PO: a line that gained one,
  // or changed it, is as alike as its text ("はい" and "はい!": 0.8).
  const std::string now = script_head() + name("Ann") + word("\x82\xcd\x82\xa2!");
  for (const std::string& speaker : {std::string(), name("Bob"), name("Ann")}) {
    const std::string before = script_head() + speaker + word("\x82\xcd\x82\xa2");
    const Merge m = merged(filled(written(before), "msgctxt \"0001\"", "\"Yes\""), now);
    EXPECT_EQ(m.review, 1u) << speaker;
    EXPECT_EQ(m.notes, 0u) << speaker;
  }
}

TEST(PoMerge, AChangedLinesOwnNameIsKeptForReviewWithItsText) {
  // Ann's record named Al, its line now Bob's: the name is not put in on
  // Bob, nor made his for every record, until the review.
  const std::string before = script_head() + name("Ann") + word("Hello there.") + name("Ann") + word("Bye.");
  const std::string now = script_head() + name("Bob") + word("Hello there!") + name("Ann") + word("Bye.");
  std::vector<Translation> translations(2);
  translations[0].has_name = true;
  translations[0].name = u"Al";
  translations[0].has_text = true;
  translations[0].text = u"Hi.";
  std::string file;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kPo, reinterpret_cast<const unsigned char*>(before.data()),
                                       before.size(), "scenario/ch01.s", translations, &file, &problems));
  const Merge m = merged(file, now);
  EXPECT_EQ(m.review, 1u);
  EXPECT_NE(m.file.find("#, fuzzy, max-length:4\nmsgctxt \"0001 name\"\nmsgid \"Bob\"\nmsgstr \"Al\"\n"),
            std::string::npos)
      << m.file;
  const Result r = insert(now, m.file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 0u);
  EXPECT_EQ(r.script, now);
  EXPECT_TRUE(merged(m.file, now).untouched);
}

TEST(PoMerge, ARecordOfAnEmptySpeakerNameKeepsItsTranslation) {
  // "#. speaker: " with nothing after it is still a speaker: the entry's
  // reference is "[]" and its text, as the script's record says.
  const std::string old_script = script_head() + name("") + word("Hello.") + word("Plain.");
  const std::string po = filled(written(old_script), "msgctxt \"0001\"", "\"Hi\"");
  ASSERT_NE(po.find("#. speaker: \n"), std::string::npos);
  const std::string script =
      script_head() + word("New.") + name("") + word("Hello.") + word("Plain.");
  const Merge m = merged(po, script);
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.carried, 1u);
  EXPECT_EQ(m.notes, 0u);
  EXPECT_NE(m.file.find("msgctxt \"0002\"\nmsgid \"Hello.\"\nmsgstr \"Hi\"\n"), std::string::npos)
      << m.file;
  EXPECT_EQ(m.file.find("#~"), std::string::npos) << m.file;
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

// `po` without the lines a client drops: the budgets' flags and comments.
std::string without_budgets(const std::string& po, bool keep_comments) {
  std::string out;
  size_t at = 0;
  while (at < po.size()) {
    size_t end = po.find('\n', at);
    end = end == std::string::npos ? po.size() : end + 1;
    std::string line = po.substr(at, end - at);
    at = end;
    if (line.rfind("#, max-length:", 0) == 0) continue;
    if (!keep_comments && line.rfind("#. budget: ", 0) == 0) continue;
    const size_t flag = line.find(", max-length:");
    if (flag != std::string::npos) line = line.substr(0, flag) + "\n";
    out += line;
  }
  return out;
}

std::string with_crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(PoMerge, BudgetsAClientDroppedComeBackAndNothingElseChanges) {
  // A translated entry, one marked fuzzy and a translator's comment: each
  // must stay as it was while the budgets come back where they stood.
  std::string po = filled(written(), "msgctxt \"0001\"", "\"Hi\"");
  po.insert(po.rfind("#, max-length:", po.find("msgctxt \"0003\"")) + 3, "fuzzy, ");
  po = filled(po, "msgctxt \"0003\"", "\"Bye\"");
  po.insert(po.find("#. speaker: Bob"), "# checked by Ann\n");
  for (const bool crlf : {false, true}) {
    for (const bool keep_comments : {false, true}) {
      const std::string want = crlf ? with_crlf(po) : po;
      const std::string lost = crlf ? with_crlf(without_budgets(po, keep_comments))
                                    : without_budgets(po, keep_comments);
      ASSERT_NE(lost, want);
      Merge m;
      std::string err;
      ASSERT_TRUE(testing::merge_file(TranslationFormat::kPo, lost, kScript, "scenario/ch01.s", &m, &err))
          << err;
      EXPECT_FALSE(m.untouched);
      EXPECT_GT(m.restored, 0u);
      EXPECT_EQ(m.file, want) << "crlf " << crlf << ", comments kept " << keep_comments;
    }
  }
  // A file with every budget is left as it is.
  EXPECT_TRUE(merged(po, kScript).untouched);
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

// `po` with its entries after the header in reverse order, as a client
// that sorts them may leave them.
std::string reversed_entries(const std::string& po) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = po.find("\n\n", at)) != std::string::npos; at = next + 2) {
    parts.push_back(po.substr(at, next + 1 - at));
  }
  parts.push_back(po.substr(at));
  std::string out = parts[0];
  for (size_t i = parts.size(); i-- > 1;) out += "\n" + parts[i] + (parts[i].back() == '\n' ? "" : "\n");
  return out;
}

TEST(PoFile, ARecordNamedApartFromItsSpeakerKeepsItsOwnName) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
  // 0001 and 0003 are Ann's, 0005 is Bob's.
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::u16string>> names;  // by entry index
    const char* want_own;  // an entry of its own for a record's name, or null
  };
  const Case cases[] = {
      {"one record of two renamed", {{0, u"Al"}}, "msgctxt \"0001 name\""},
      {"two records, two names", {{0, u"Al"}, {2, u"Aa"}}, "msgctxt \"0003 name\""},
      {"every record the same name: once for the speaker", {{0, u"Al"}, {2, u"Al"}}, nullptr},
      {"a speaker renamed, one record keeping the script's name", {{0, u"Al"}, {2, u"Ann"}},
       "msgctxt \"0003 name\""},
  };
  for (const Case& c : cases) {
    std::vector<Translation> translations(5);
    for (const auto& [i, name] : c.names) {
      translations[i].has_name = true;
      translations[i].name = name;
    }
    std::string scripts[3];
    for (TranslationFormat format : {TranslationFormat::kPo, TranslationFormat::kJson}) {
      std::string file;
      std::vector<Problem> problems;
      ASSERT_TRUE(compose_translation_file(format, data, kScript.size(), "scenario/ch01.s",
                                           translations, &file, &problems))
          << c.what;
      std::string err;
      Insertion insertion;
      std::string& script = scripts[format == TranslationFormat::kPo ? 0 : 1];
      ASSERT_TRUE(testing::insert_file(format, kScript, file, &script, &insertion, &err)) << err;
      EXPECT_TRUE(insertion.problems.empty()) << c.what << ": " << format_problem(insertion.problems[0]);
      if (format != TranslationFormat::kPo) continue;
      EXPECT_EQ(c.want_own != nullptr && file.find(c.want_own) != std::string::npos, c.want_own != nullptr)
          << c.what << "\n" << file;
      // Sorted otherwise by a client, it gives the same script.
      ASSERT_TRUE(testing::insert_file(format, kScript, reversed_entries(file), &scripts[2],
                                       &insertion, &err))
          << err;
      EXPECT_EQ(scripts[2], scripts[0]) << c.what;
      // Read back alone and merged with the same script, it stays as it is.
      Merge m;
      ASSERT_TRUE(testing::merge_file(format, file, kScript, "scenario/ch01.s", &m, &err)) << err;
      EXPECT_TRUE(m.untouched) << c.what;
    }
    EXPECT_EQ(scripts[0], scripts[1]) << c.what << ": PO and JSON give different scripts";
    for (const auto& [i, name] : c.names) {
      const std::string narrow(name.begin(), name.end());
      const ScriptEntry entry = collect_entries(reinterpret_cast<const unsigned char*>(scripts[0].data()),
                                                 scripts[0].size())[i];
      EXPECT_EQ(std::string(entry_name(reinterpret_cast<const unsigned char*>(scripts[0].data()), entry)),
                narrow)
          << c.what << ", entry " << i;
    }
  }
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

TEST(PoMerge, AnObsoleteEntryKeepsItsCommentsAndFlagsThroughLaterMerges) {
  std::string po = filled(written(), "msgctxt \"0004 Cho\"", "\"Aye\"");
  po.insert(po.rfind("#, max-length:", po.find("msgctxt \"0004 Cho\"")), "# asked the team\n");
  po.insert(po.rfind("#, max-length:", po.find("msgctxt \"0004 Cho\"")) + 3, "fuzzy, ");
  // The choice goes, then another record changes: two merges.
  const std::string v2 = script_head() + name("Ann") + word("Hello there.") + email("Mail") +
                         name("Ann") + word("Bye\r\nnow \"x\"\t\\") + name("Bob") +
                         word("\x82\xa0\x82\xa2");
  const std::string v3 = script_head() + name("Ann") + word("Hello there!") + email("Mail") +
                         name("Ann") + word("Bye\r\nnow \"x\"\t\\") + name("Bob") +
                         word("\x82\xa0\x82\xa2");
  const std::string kept = "\n# asked the team\n#, fuzzy\n#~ msgctxt \"0004 Cho\"\n#~ msgid \"Yes\"\n"
                           "#~ msgstr \"Aye\"\n";
  const Merge first = merged(po, v2);
  ASSERT_NE(first.file.find(kept), std::string::npos) << first.file;
  const Merge second = merged(first.file, v3);
  EXPECT_NE(second.file.find(kept), std::string::npos) << second.file;
  EXPECT_EQ(second.file.find("# asked the team"), second.file.rfind("# asked the team")) << second.file;
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

TEST(PoMerge, ARecordsOwnNameMarkedForReviewKeepsItsMark) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
  std::vector<Translation> translations(5);
  translations[2].has_name = true;
  translations[2].name = u"Aa";
  std::string po;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kPo, data, kScript.size(), "scenario/ch01.s",
                                       translations, &po, &problems));
  const size_t own = po.find("msgctxt \"0003 name\"");
  ASSERT_NE(own, std::string::npos) << po;
  po.insert(po.rfind("#, max-length:", own) + 3, "fuzzy, ");
  // A choice more at the start: every label shifts, and the merge rewrites the file.
  const std::string v2 = script_head() + choice("New") + kScript.substr(script_head().size());
  const Merge m = merged(po, v2);
  ASSERT_FALSE(m.untouched);
  EXPECT_NE(m.file.find("#, fuzzy, max-length:4\nmsgctxt \"0004 name\"\nmsgid \"Ann\"\nmsgstr \"Aa\"\n"),
            std::string::npos)
      << m.file;
  // Marked for review, the name is not put in.
  const Result r = insert(v2, m.file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.names, 0u);
}

}  // namespace
}  // namespace quarlen
