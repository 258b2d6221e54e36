/*
 * Takes XLIFF files along the path a translator's file takes: a script is written out, the XML is
 * changed by plain string replacement, and the result is put back into the script. The checks
 * compare the new script's bytes, the counts of the insertion and the problem text. Translations
 * given as values go through compose_translation_file instead, and updates of a script through
 * testing::merge_file. The helpers replaced() and composed() record a failure without stopping the
 * test, so a later check may fail as a consequence of an earlier one.
 */
#include "translation/xliff_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf.h"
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

// The tests lean on what this script holds: the speakers Ann and Bob, the texts "Hello there.",
// "Mail" and "Yes", and labels such as "0002 Msg" and "0004 Cho". If mixed_script() drops one of
// them, the replacements below find nothing to replace.
const std::string kScript = testing::mixed_script();

using testing::bytes_of;

// The units come with a source and notes but no target, so a test adds a translation by putting a
// <target> in after a <source>.
std::string written(const std::string& script = kScript) {
  return testing::written_file(TranslationFormat::kXliff, script);
}

// `file` with its first `from` replaced by `to`.
std::string replaced(std::string file, const std::string& from, const std::string& to) {
  // The first match counts: speaker names' units stand before the texts' units, so
  // "<source>Ann</source>" hits the name's unit. The guard below is needed because
  // std::string::replace throws when given npos as its position.
  const size_t at = file.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' in\n" << file;
  return at == std::string::npos ? file : file.replace(at, from.size(), to);
}

using Result = testing::Inserted;

// Takes the script before the file, while the shorter overload below takes the file first. Both
// are strings, so swapped arguments would compile.
Result insert(TranslationFormat format, const std::string& script, const std::string& file) {
  return testing::inserted(format, script, file);
}

Result insert(const std::string& file, const std::string& script = kScript) {
  return insert(TranslationFormat::kXliff, script, file);
}

// The file of `translations` (one per entry) in `format`.
std::string composed(TranslationFormat format, const std::string& script,
                     const std::vector<Translation>& translations) {
  std::string file;
  std::vector<Problem> problems;
  // Meant for translations the format can carry. A test that expects a refusal calls
  // compose_translation_file itself, since a false result here counts as a failure.
  EXPECT_TRUE(compose_translation_file(format, bytes_of(script), script.size(), "s.s", translations,
                                       &file, &problems))
      << (problems.empty() ? "" : problems[0].message);
  return file;
}

// text(u"") is a translation that is present but empty, which differs from a default Translation
// with has_text unset.
Translation text(const std::u16string& units) {
  Translation t;
  t.has_text = true;
  t.text = units;
  return t;
}

TEST(XliffFile, WritesAUnitAName) {
  const std::string file = written(script_head() + name("Ann") + word("Hi & <bye>") + choice("Yes"));
  // Compares everything from <body> to the end of the file, so the order of units, the indentation
  // and the wording of the notes are all fixed here. The budget counts the script's bytes and not
  // the escaped ones: "Hi & <bye>" is 10 bytes, though its <source> is longer. The choice has no
  // speaker, and so no speaker note.
  EXPECT_EQ(file.substr(file.find("<body>")),
            "<body>\n"
            "      <trans-unit id=\"name 1\" resname=\"name 1\" maxbytes=\"4\" size-unit=\"byte\" "
            "xml:space=\"preserve\">\n"
            "        <source>Ann</source>\n"
            "        <note from=\"quarlen\">speaker name of 1 message; each of their records is "
            "checked</note>\n"
            "        <note from=\"quarlen\">budget: 4 bytes</note>\n"
            "      </trans-unit>\n"
            "      <trans-unit id=\"0001\" resname=\"0001\" maxbytes=\"10\" size-unit=\"byte\" "
            "xml:space=\"preserve\">\n"
            "        <source>Hi &amp; &lt;bye&gt;</source>\n"
            "        <note from=\"quarlen\">speaker: Ann</note>\n"
            "        <note from=\"quarlen\">budget: 10 bytes</note>\n"
            "      </trans-unit>\n"
            "      <trans-unit id=\"0002 Cho\" resname=\"0002 Cho\" maxbytes=\"3\" size-unit=\"byte\" "
            "xml:space=\"preserve\">\n"
            "        <source>Yes</source>\n"
            "        <note from=\"quarlen\">budget: 3 bytes</note>\n"
            "      </trans-unit>\n"
            "    </body>\n"
            "  </file>\n"
            "</xliff>\n");
  EXPECT_NE(file.find("<file original=\"scenario/ch01.s\" source-language=\"ja\" datatype=\"plaintext\">"),
            std::string::npos);
}

TEST(XliffFile, ControlCharactersAndCrAreCarried) {
  const std::string file = written(script_head() + word("a\r\nb\x01\x1f\tc\""));
  // Byte 0x01 becomes the picture U+2401, in UTF-8 E2 90 81, and 0x1F becomes U+241F, E2 90 9F.
  // The LF, the tab and the quote stay as they are because this is element content; in an
  // attribute append_xml would escape them too.
  EXPECT_NE(file.find("<source>a&#13;\nb\xE2\x90\x81\xE2\x90\x9F\tc\"</source>"), std::string::npos)
      << file;
}

// The odd texts as written read back unchanged, and take odd translations.
TEST(XliffFile, OddTextsAndNamesReadBackAndTakeOddTranslations) {
  for (const testing::OddText& c : testing::kOddTexts) {
    const std::string script = testing::odd_script(c.text);
    const std::string file = written(script);
    // With no target in the file nothing is put in, so the script has to come back byte for byte.
    Result r = insert(file, script);
    EXPECT_EQ(r.problems, "") << c.text;
    EXPECT_EQ(r.script, script) << c.text;
    // Starts as an empty text that append_utf16 then fills. The name gets the same string, because
    // the script expected below is built from that one string.
    Translation t = text(u"");
    append_utf16(c.translation, &t.text);
    t.has_name = true;
    t.name = t.text;
    r = insert(composed(TranslationFormat::kXliff, script, {t}), script);
    EXPECT_EQ(r.problems, "") << c.text;
    EXPECT_EQ(testing::hex(r.script), testing::hex(testing::odd_script(c.translation))) << c.text;
  }
}

// Every string comes back: written as a translation, read into the model,
// and put in as PO puts it in.
TEST(XliffFile, RoundTripsOfTranslations) {
  // The literal "&amp;" has to return as five characters, so its "&" is escaped again on writing.
  // U+007F is not below 0x20 and is written as itself, not as a picture. The lone "\r", "\n" and "
  // " would be lost if the parser trimmed or normalised white space. U+1F600 is the pair D83D
  // DE00, which append_xml joins as 0x10000 + 0xF400 + 0x200 into one four-byte character.
  const std::u16string cases[] = {
      u"\"quoted\" 'single'", u"<tag> & &amp; ]]> >", u"\u0001\u0002\u0008\u000b\u000c\u001b\u001f\u007f",
      u"a\rb\r", u"a\r\nb\r\n", u"\n", u"\r", u"\t tab  ", u" ", u"\U0001F600 \U00020B9F",
      u"\u3042\uff71", u"\u00e9\u00a0\u2028", u"name 1",
  };
  const std::string script = testing::odd_script("x");
  for (const std::u16string& c : cases) {
    Translation t = text(c);
    t.has_name = true;
    t.name = c;
    const std::string file = composed(TranslationFormat::kXliff, script, {t});
    TranslationModel model;
    std::string err;
    ASSERT_TRUE(read_xliff_model(file, &model, &err)) << err;
    ASSERT_EQ(model.entries.size(), 1u);
    EXPECT_EQ(model.entries[0].translation.text, c) << file;
    // One name for all of the speaker's records goes in the speaker's unit.
    ASSERT_EQ(model.names.size(), 1u);
    EXPECT_EQ(model.names[0].second.text, c) << file;
    // Some of these strings may not fit the script's code page or room. The test does not say
    // which: it asks that XLIFF and PO give the same outcome, be it a new script or the same
    // problems.
    const Result xliff = insert(file, script);
    const Result po = insert(TranslationFormat::kPo, script, composed(TranslationFormat::kPo, script, {t}));
    // The same problems, each at its own format's line.
    ASSERT_EQ(xliff.insertion.problems.size(), po.insertion.problems.size());
    for (size_t i = 0; i < po.insertion.problems.size(); ++i) {
      EXPECT_EQ(xliff.insertion.problems[i].label, po.insertion.problems[i].label);
      EXPECT_EQ(xliff.insertion.problems[i].message, po.insertion.problems[i].message);
    }
    EXPECT_EQ(testing::hex(xliff.script), testing::hex(po.script));
  }
}

TEST(XliffFile, WhatItCannotCarryIsRefused) {
  const std::string script = script_head() + word("x", 20);
  const struct {
    std::u16string text;
    const char* problem;
  } cases[] = {
      {u"a\u2401b", "holds a control picture"},
      {std::u16string(1, u'\xd800'), "half of a surrogate pair"},
      {u"\uffff", "U+FFFE or U+FFFF"},
      {u"", "is empty"},
  };
  for (const auto& c : cases) {
    std::string file;
    std::vector<Problem> problems;
    EXPECT_FALSE(compose_translation_file(TranslationFormat::kXliff, bytes_of(script), script.size(), "s.s",
                                          {text(c.text)}, &file, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].message.find(c.problem), std::string::npos) << problems[0].message;
    EXPECT_EQ(problems[0].label, "0001");
  }
}

TEST(XliffFile, TranslationsGoIntoTheirRooms) {
  std::string file = written();
  file = replaced(file, "<source>Ann</source>\n", "<source>Ann</source>\n<target>Al</target>\n");
  // The states "final" and "signed-off" count as done, so these targets are put in just like the
  // one above that has no state.
  file = replaced(file, "<source>Hello there.</source>\n",
                  "<source>Hello there.</source><target state=\"final\">Hi!</target>");
  file = replaced(file, "<source>Mail</source>\n", "<source>Mail</source><target state=\"signed-off\">So&#13;\nl</target>");
  // The name of the record "0006" alone.
  file = replaced(file, "</body>",
                  "<trans-unit id=\"0006 name\"><source>Ann</source><target>Ana</target></trans-unit>"
                  "</body>");
  const Result r = insert(file);
  EXPECT_EQ(r.problems, "");
  // The count is of records, so a new name and a new text in 0001 make one change. Of the two
  // names, "Al" comes from the speaker's unit and "Ana" from the unit of record 0006 itself, which
  // wins over the speaker's for that record.
  EXPECT_EQ(r.insertion.changed, 3u);  // 0001 (name and text), 0002 Msg, 0006 (its name)
  EXPECT_EQ(r.insertion.names, 2u);
  EXPECT_NE(r.script.find("Al\0"), std::string::npos);
  // The length of 6 takes the closing NUL into the search, so the text must end right after the
  // "l". The "&#13;" and the plain line feed after it come back as CR LF.
  EXPECT_NE(r.script.find(std::string("So\r\nl\0", 6)), std::string::npos);
  EXPECT_NE(r.script.find(std::string("Ana\0", 4)), std::string::npos);
}

TEST(XliffFile, ReviewAndOtherStatesAreNotPutIn) {
  // The writer makes the first of these states; the other two are states of XLIFF 1.2 that a tool
  // may set. The target is counted as fuzzy and the script stays as it was.
  for (const char* state : {"needs-review-translation", "needs-translation", "needs-review-l10n"}) {
    const std::string file = replaced(written(), "<source>Yes</source>\n",
                                      "<source>Yes</source><target state=\"" + std::string(state) +
                                          "\">Oui</target>");
    const Result r = insert(file);
    EXPECT_EQ(r.problems, "") << state;
    EXPECT_EQ(r.insertion.changed, 0u) << state;
    EXPECT_EQ(r.insertion.fuzzy, 1u) << state;
    EXPECT_EQ(r.script, kScript) << state;
  }
}

TEST(XliffFile, ProblemsOfABrokenFileTellTheUnit) {
  const std::string file = written();
  // Each case breaks one thing, and the expected text is a part of the problem, with the line
  // where it matters. Replacing an id leaves resname="0003" in place, which shows that the reader
  // goes by the id. The unit for "Rob" shows that a name's unit is matched by its source and not
  // by its number.
  const struct {
    const char* what;
    std::string file;
    const char* problems;
  } cases[] = {
      {"over its budget", replaced(file, "<source>Yes</source>", "<source>Yes</source><target>Oui, oui</target>"),
       "line 33, 0004 Cho: the new text in cp932 needs 8 bytes where 4 fit"},
      {"not XML", replaced(file, "</source>", "</sorce>"), "line 10: the file is not valid XML: Start-end tags mismatch"},
      {"not XLIFF", "<?xml version=\"1.0\"?><root/>", "line 1: the file is not XLIFF"},
      {"two files", replaced(file, "</xliff>", "<file original=\"b\"><body/></file></xliff>"),
       "the file holds 2 <file> elements"},
      {"no unit for a label", replaced(file, "id=\"0003\"", "id=\"0009\""), "names no entry of the script"},
      {"a unit twice", replaced(file, "id=\"0003\"", "id=\"0001\""), "a second unit for this label"},
      {"a unit of no kind", replaced(file, "id=\"0003\"", "id=\"x\""), "is neither a label"},
      {"markup in a target",
       replaced(file, "<source>Yes</source>", "<source>Yes</source><target>O<ph id=\"1\"/>ui</target>"),
       "holds markup (<ph>)"},
      {"a name's unit with another source", replaced(file, "<source>Bob</source>", "<source>Rob</source>"),
       "has no speaker name of the script as its source"},
      {"a record's name on a text without a speaker",
       replaced(file, "</body>", "<trans-unit id=\"0003 name\"><source>x</source></trans-unit></body>"),
       "names no message with a speaker"},
      {"not UTF-8", replaced(file, "Mail", "M\xff"), "the file is not UTF-8"},
  };
  for (const auto& c : cases) {
    const Result r = insert(c.file);
    // Even a file that is not XML counts as read: what is wrong with it comes out as a problem,
    // and one such problem is enough to make the insertion not writable.
    EXPECT_TRUE(r.read) << c.what;
    EXPECT_NE(r.problems.find(c.problems), std::string::npos) << c.what << ":\n" << r.problems;
    EXPECT_FALSE(r.insertion.writable()) << c.what;
  }
}

// The reader parses the file in its own bytes: a problem's line is the
// file's as it was, however the parser changed what comes before it
// (escapes and CR LF shortened, a line break in a tag or an attribute
// overwritten).
TEST(XliffFile, ProblemsTellTheLinesOfTheFileAsItWas) {
  // Both changes stand before the unit "0004 Cho", whose line is checked. A count taken from the
  // buffer after parsing would be off, since "&#10;" turns into a line feed the file never had and
  // the real ones in tags and attributes are overwritten.
  std::string file = replaced(written(), "<trans-unit id=\"0002 Msg\"", "<trans-unit\n  id=\"0002 Msg\"");
  file = replaced(file, "<source>Hello there.</source>",
                  "<source>Hello there.</source>\n<note from=\"x&amp;&#10;y\nz\"\n>a&amp;b&#10;&lt;\r\n"
                  "c&#13;\r\n\n&quot;d\r</note\n>");
  const std::string over = replaced(file, "<source>Yes</source>", "<source>Yes</source><target>Oui, oui</target>");
  std::string crlf;
  for (char c : over) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The line of the first `what` in `text`.
  const auto line_of = [](const std::string& text, const std::string& what) {
    // Counts line feeds alone, so a CR without one starts no line. `what` has to occur in `text`.
    return std::to_string(1 + std::count(text.begin(), text.begin() + text.find(what), '\n'));
  };
  const std::string unit = "trans-unit id=\"0004 Cho\"";
  // Turning LF into CR LF adds no line feed, so the first two cases expect the same line. In the
  // third the stray "<" comes after the unit's id, so the line can be taken from the file before
  // that change.
  const struct {
    const char* what;
    std::string file;
    std::string problem;
  } cases[] = {
      {"over its budget", over, "line " + line_of(over, unit) + ", 0004 Cho: the new text"},
      {"over its budget, CR LF", crlf, "line " + line_of(crlf, unit) + ", 0004 Cho: the new text"},
      {"not XML", replaced(file, unit, unit + "<"), "line " + line_of(file, unit) + ": the file is not valid XML"},
  };
  for (const auto& c : cases) {
    const Result r = insert(c.file);
    EXPECT_NE(r.problems.find(c.problem), std::string::npos) << c.what << ":\n" << r.problems;
  }
}

TEST(XliffFile, ReadsWhatToolsChange) {
  std::string file = written();
  // A BOM, CR LF line breaks, no xml:space, the units in another order
  // and a target in CDATA.
  std::string crlf;
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The bare "&" is allowed because it is in CDATA, and has to reach the script as it stands.
  crlf = replaced(crlf, "<source>Yes</source>", "<source>Yes</source><target><![CDATA[S&i]]></target>");
  const Result r = insert("\xEF\xBB\xBF" + crlf);
  EXPECT_EQ(r.problems, "");
  // One change means that the CR LF breaks did not make edits out of the other units.
  EXPECT_EQ(r.insertion.changed, 1u);
  EXPECT_NE(r.script.find("S&i"), std::string::npos);
}

// The merge after an update: a changed line kept for review, a line gone
// to the notes, the translator's own notes kept; a second merge keeps the
// notes and numbers the new ones on.
TEST(XliffFile, MergeAfterAnUpdate) {
  // "Bye" moves from label 0004 to 0003 when "Gone line" goes, so a merge that matched by label
  // would give it "Parti".
  const std::string v1 = script_head() + name("Ann") + word("Good morning to you") +
                         word("Did you bring an umbrella today") + word("Gone line") + word("Bye");
  const std::string v2 = script_head() + name("Ann") + word("Good morning to you") +
                         word("Did you bring an umbrella today?") + word("Bye") + word("New");
  std::string old = written(v1);
  old = replaced(old, "<source>Ann</source>\n", "<source>Ann</source><target>Anna</target>\n");
  old = replaced(old, "<source>Good morning to you</source>\n",
                 "<source>Good morning to you</source><target>Bonjour</target>"
                 "<note from=\"translator\">mine &amp; only</note>\n");
  old = replaced(old, "<source>Did you bring an umbrella today</source>\n",
                 "<source>Did you bring an umbrella today</source><target>Parapluie</target>\n");
  old = replaced(old, "<source>Gone line</source>\n", "<source>Gone line</source><target>Parti</target>\n");
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXliff, old, v2, "s.s", &m, &err)) << err;
  EXPECT_EQ(m.review, 1u);
  EXPECT_EQ(m.notes, 1u);
  // The merge writes the target anew, on a line of its own and with a state, though the old file
  // had neither.
  EXPECT_NE(m.file.find("<source>Ann</source>\n        <target state=\"translated\">Anna</target>"),
            std::string::npos)
      << m.file;
  EXPECT_NE(m.file.find("<target state=\"translated\">Bonjour</target>"), std::string::npos);
  // The "&amp;" must not be escaped a second time when the note is carried over.
  EXPECT_NE(m.file.find("<note from=\"translator\">mine &amp; only</note>"), std::string::npos);
  EXPECT_NE(m.file.find("<source>Did you bring an umbrella today?</source>\n"
                        "        <target state=\"needs-review-translation\">Parapluie</target>"),
            std::string::npos);
  // The earlier source is kept beside the new one, so that a reviewer can see what changed.
  EXPECT_NE(m.file.find("<note from=\"quarlen-previous\">Did you bring an umbrella today</note>"),
            std::string::npos);
  // The resname is the label the lost line had in the old file, not one of the new script, where
  // 0003 is now "Bye".
  EXPECT_NE(m.file.find("<trans-unit id=\"note 1\" resname=\"0003\" translate=\"no\""), std::string::npos)
      << m.file;
  EXPECT_EQ(count_notes(TranslationFormat::kXliff, m.file), 1u);
  const Result r = insert(m.file, v2);
  EXPECT_EQ(r.problems, "");
  // The fuzzy one is "Parapluie", still marked for review. The note is counted but is not a
  // problem.
  EXPECT_EQ(r.insertion.fuzzy, 1u);
  EXPECT_EQ(r.insertion.notes, 1u);
  EXPECT_EQ(r.insertion.changed, 1u);  // Anna and Bonjour, on one record

  // Another update drops "Bonjour" too: its note is the second.
  const std::string v3 = script_head() + name("Ann") + word("Morning") +
                         word("Did you bring an umbrella today?") + word("Bye") + word("New") + word("More");
  // "Morning" is too far from "Good morning to you" to keep its translation, even for review.
  Merge again;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXliff, m.file, v3, "s.s", &again, &err)) << err;
  // Counts the notes this merge added, while count_notes below counts those in the file: the one
  // from before and the new one.
  EXPECT_EQ(again.notes, 1u);
  EXPECT_EQ(count_notes(TranslationFormat::kXliff, again.file), 2u);
  EXPECT_NE(again.file.find("<trans-unit id=\"note 2\" resname=\"0001\""), std::string::npos) << again.file;
  EXPECT_NE(again.file.find("<trans-unit id=\"note 1\" resname=\"0003\""), std::string::npos);
  // Merged once more against the same script, it is left as it is.
  Merge same;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXliff, again.file, v3, "s.s", &same, &err)) << err;
  // Merging has to settle: with the script unchanged, the notes already in the file are neither
  // added again nor renumbered.
  EXPECT_TRUE(same.untouched);
}

}  // namespace
}  // namespace quarlen
