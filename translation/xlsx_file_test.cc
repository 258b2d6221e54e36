#include "translation/xlsx_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/utf.h"
#include "tests/test_util.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"
#include "translation/xlsx_book.h"

// libxlsxwriter's maker of scratch files, which translation/xlsx_book.cc
// provides in place of the library's own.
extern "C" FILE* tmpfileplus(const char* dir, const char* prefix, char** pathname, int keep);

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::name;
using testing::script_head;
using testing::word;
using testing::xlsx_column;
using testing::xlsx_of;
using testing::xlsx_sheet;
using Rows = std::vector<std::vector<std::string>>;

// WrittenFreshGivesTheScriptBack relies on what this script holds: two speakers, six texts, and a
// third text with control characters. Change the script and its row numbers must change too.
const std::string kScript = testing::mixed_script();

using testing::bytes_of;

std::string written(const std::string& script = kScript) {
  return testing::written_file(TranslationFormat::kXlsx, script);
}

using Result = testing::Inserted;

// Problems come back in the result as one string, a line for each, so a test can compare them all
// at once; an empty string means there were none.
Result insert(const std::string& file, const std::string& script = kScript) {
  return testing::inserted(TranslationFormat::kXlsx, script, file);
}

// The cell of `rows` in the row labelled `label`, in the column `header`.
std::string& cell(Rows* rows, const std::string& label, const std::string& header) {
  // The column is looked up in the header row, so a test that adds a column must push its header
  // before it asks for a cell there. A row shorter than that is widened, which lets the new cell
  // be assigned.
  const size_t c = xlsx_column(*rows, header);
  for (std::vector<std::string>& row : *rows) {
    if (row.empty() || row[0] != label) continue;
    if (row.size() <= c) row.resize(c + 1);
    return row[c];
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a reference still has to be
  // returned; the static string outlives the call.
  ADD_FAILURE() << "no row " << label;
  static std::string none;
  return none;
}

// A workbook of `rows` alone, no other sheet beside: one a merge takes.
std::string alone(const Rows& rows) {
  testing::XlsxCells how;
  how.other_sheet = false;
  return xlsx_of(rows, how);
}

// The flag is set along with the text because has_text is a field of its own, which assigning text
// does not touch.
Translation text(const std::u16string& t) {
  Translation r;
  r.has_text = true;
  r.text = t;
  return r;
}

TEST(XlsxFile, WrittenFreshGivesTheScriptBack) {
  const Rows rows = xlsx_sheet(written());
  ASSERT_EQ(rows.size(), 1u + 2 + 6);  // the header, two speakers, six texts
  EXPECT_EQ(rows[0], (std::vector<std::string>{"label", "kind", "speaker", "reference", "translation",
                                                "budget (bytes)", "bytes", "review", "previous reference",
                                                "previous label"}));
  // Cells 0, 1 and 3 are label, kind and reference. The header and two name rows come first, so
  // text N is at rows[2 + N]: 0002 is rows[4], 0003 is rows[5].
  EXPECT_EQ(rows[1][0] + "|" + rows[1][1] + "|" + rows[1][3], "name 1|name|Ann");
  EXPECT_EQ(rows[4][0] + "|" + rows[4][1] + "|" + rows[4][3], "0002 Msg|Msg|Mail");
  // Read back as the script has it (openpyxl sees it escaped, "_x000D_").
  EXPECT_EQ(rows[5][3], "Bye\r\nnow \"x\"\t\x01");
  // Each translation cell of a fresh workbook is empty, which keeps the script's text, so the
  // script must come out byte for byte the same.
  const Result r = insert(written());
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.script, kScript);
}

// Every text a cell holds comes back as it was written, through the
// model and through the inserter.
TEST(XlsxFile, TextsRoundTrip) {
  // Each text aims at one way to lose characters: XML markup, control characters, a carriage
  // return that an XML parser would turn into a line break, a surrogate pair, text that looks like
  // an escape, outer spaces, and a cell of white space alone. "_x0041_" is stored as
  // "_x005F_x0041_": reading turns the first seven units into "_" and goes on after them, so the
  // rest stays plain.
  const std::u16string texts[] = {
      u"\"quoted\" <b>&amp;</b> & <",
      u"a\u0001b\u001fc\u007f",
      u"line\r\nbreak\rand\nmore",
      u"\U0001F600 beyond the BMP",
      u"_x0041_ is not A, _x005F_ nor _",
      u"  spaces around  ",
      u"\t",
  };
  // One line of script for each text above, in the same order, since translations are matched to
  // entries by position. A new text needs a new word() here.
  const std::string script = script_head() + word("A") + word("B") + word("C") + word("D") + word("E") +
                             word("F") + word("G");
  std::vector<Translation> translations;
  for (const std::u16string& t : texts) translations.push_back(text(t));
  std::string file;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kXlsx, bytes_of(script), script.size(), "s.s",
                                       translations, &file, &problems));
  TranslationModel model;
  std::string err;
  ASSERT_TRUE(read_xlsx_model(file, &model, &err)) << err;
  // Fatal if it fails, because the loop below indexes the entries by the number of texts.
  ASSERT_EQ(model.entries.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_TRUE(model.entries[i].translation.has_text);
    EXPECT_EQ(model.entries[i].translation.text, texts[i]) << i;
  }
  // Read against the script, the texts that cp932 can hold go in as written.
  const std::string ascii = script_head() + word(std::string(40, 'x')) + word(std::string(40, 'y'));
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kXlsx, bytes_of(ascii), ascii.size(), "s.s",
                                       {text(texts[0]), text(u"a\u0001b\r\nc _x0041_")}, &file, &problems));
  const Result r = insert(file, ascii);
  EXPECT_EQ(r.problems, "");
  EXPECT_NE(r.script.find("\"quoted\" <b>&amp;</b> & <"), std::string::npos);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows:
  // "\x01b" would be the single character 0x1B.
  EXPECT_NE(r.script.find(std::string("a\x01" "b\r\nc _x0041_")), std::string::npos);
}

TEST(XlsxFile, WhatACellCannotCarryIsRefused) {
  const std::string script = script_head() + word("A");
  // Half of a surrogate pair has no UTF-8 form, U+FFFE is no character of XML, and 32768 units is
  // one more than a cell holds.
  for (const std::u16string& t : {std::u16string(u"\xD800"), std::u16string(u"\uFFFE"),
                                  std::u16string(32768, u'x')}) {
    std::string file;
    std::vector<Problem> problems;
    EXPECT_FALSE(compose_translation_file(TranslationFormat::kXlsx, bytes_of(script), script.size(), "s.s",
                                          {text(t)}, &file, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].message.find("which a workbook cannot carry"), std::string::npos) << problems[0].message;
  }
}

// A team's sheet: its columns found by their headers in any order, one
// of its own, rows sorted another way, strings inline or rich.
TEST(XlsxFile, ReadByHeadersAndLabels) {
  // The sheet below has no kind column, so a row's kind comes from its label alone. The row "name
  // 1" finds its speaker by the reference "Ann", not by the number; "notes" and "status" match no
  // known header and are read past.
  const std::string script = script_head() + name("Ann") + word("Hi") + word("Bye");
  const Rows team = {
      {"Translation", "notes", "LABEL", "reference", "speaker", "status"},
      {"Yo", "keep short", "0002", "Bye", "", "done"},
      {"Hey", "", "0001", "Hi", "Ann", ""},
      {"Al", "", "name 1", "Ann", "", ""},
  };
  // What the text format gives for the same translations.
  Translation hey = text(u"Hey"), yo = text(u"Yo");
  // In the text format the speaker's new name goes with the first entry that speaker has, where
  // the sheet gives it a row of its own.
  hey.has_name = true;
  hey.name = u"Al";
  std::string txt, want;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kText, bytes_of(script), script.size(), "s.s",
                                       {hey, yo}, &txt, &problems));
  Insertion insertion;
  std::string err;
  ASSERT_TRUE(testing::insert_file(TranslationFormat::kText, script, txt, &want, &insertion, &err));
  ASSERT_EQ(insertion.changed, 2u);
  // The same rows are stored three ways: as plain shared strings, with A2 and A3 (the translations
  // "Yo" and "Hey") as rich text, and as inline strings. All must give the script that the text
  // format gave.
  for (const testing::XlsxCells& how : {testing::XlsxCells{}, testing::XlsxCells{{}, {"A2", "A3"}, false, {}, {}, true},
                                        testing::XlsxCells{{}, {}, true, {}, {}, true}}) {
    SCOPED_TRACE(how.inline_strings ? "inline" : how.rich.empty() ? "shared" : "rich");
    const Result r = insert(xlsx_of(team, how), script);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.insertion.changed, 2u);
    EXPECT_EQ(r.script, want);
  }
}

// The inserter reads each row as it closes and forgets its cells after
// it: rows whose texts fill more than a block of the reader's (a million
// units) between short rows read as the short rows alone do.
TEST(XlsxFile, LongRowsBetweenShortOnesReadWhole) {
  const std::string script = script_head() + word("Hi") + word("Bye") + word("Yes");
  Rows rows = {{"label", "translation"}, {"0001", "Ho"}, {"0002", "Bay"}, {"0003", "Yep"}};
  const Rows short_rows = rows;
  for (int c = 0; c < 40; ++c) {
    rows[0].push_back("team " + std::to_string(c));
    rows[1].push_back(std::string(30000, static_cast<char>('a' + c % 26)));
    rows[3].push_back(std::string(30000, static_cast<char>('A' + c % 26)));
  }
  for (const testing::XlsxCells& how : {testing::XlsxCells{}, testing::XlsxCells{{}, {}, true, {}, {}, true}}) {
    SCOPED_TRACE(how.inline_strings ? "inline" : "shared");
    const Result want = insert(xlsx_of(short_rows, how), script);
    ASSERT_TRUE(want.read);
    ASSERT_EQ(want.insertion.changed, 3u);
    const Result r = insert(xlsx_of(rows, how), script);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.insertion.changed, 3u);
    EXPECT_EQ(r.script, want.script);
  }
}

TEST(XlsxFile, ProblemsNameTheirCellAndRow) {
  const std::string script = script_head() + word("Hi") + word("Bye");
  // The number cases differ in what follows. With a bad translation in B2 the label is still
  // readable, so 0001 counts as seen and only one problem appears. With a bad label in A2 the row
  // belongs to no entry, so 0001 is reported missing as well, without a line.
  const struct {
    const char* what;
    std::string file;
    std::string problems;
  } cases[] = {
      {"a number where the translation is text",
       xlsx_of({{"label", "translation"}, {"0001", "12"}, {"0002", "Yo"}}, {{"B2"}, {}, false, {}, {}, true}),
       "line 2, 0001: the cell B2 holds a number (or a date) where the translation is text\n"},
      {"a number as a label", xlsx_of({{"label", "translation"}, {"1", "x"}, {"0002", "Yo"}}, {{"A2"}, {}, false, {}, {}, true}),
       "line 2: the cell A2 holds a number (or a date) where the label is text\n"
       "0001: the sheet has no row for this label\n"},
      {"no translation column", xlsx_of({{"label", "text"}, {"0001", "x"}}),
       "line 1: the first sheet has no column \"translation\" in its header row\n"},
      {"a label twice", xlsx_of({{"label", "translation"}, {"0001", "a"}, {"0002", ""}, {"0001", "b"}}),
       "line 4, 0001: a second row for this label\n"},
      {"a label the script lacks", xlsx_of({{"label", "translation"}, {"0001", ""}, {"0002", ""}, {"0003", "x"}}),
       "line 4: the row \"0003\" names no entry of the script, which has 2 entries\n"},
      {"not a zip", "PK\x03\x04 not really",
       "line 1: the file is not a workbook (.xlsx): it is no zip archive\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = insert(c.file, script);
    // A faulty workbook is reported through problems, so the read itself succeeds; writable() is
    // what keeps the script from being written.
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.problems, c.problems);
    EXPECT_FALSE(r.insertion.writable());
  }
}

// A workbook cut short, or with a byte of its packed parts changed, is
// refused whole, and so is one that claims parts larger than it could pack.
TEST(XlsxFile, DamagedWorkbooksAreRefused) {
  const std::string file = written();
  std::string flipped = file;
  // XOR with 0x55 changes every byte it touches. The last 400 bytes are left alone, so the record
  // at the zip's end, by which an archive is opened, stays intact. Adding 400 to `at`, not
  // subtracting it from the size, keeps the unsigned arithmetic from wrapping on a small file.
  for (size_t at = 200; at + 400 < flipped.size(); at += 97) flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  for (const std::string& bad : {file.substr(0, file.size() / 2), flipped}) {
    const Result r = insert(bad);
    ASSERT_TRUE(r.read);
    EXPECT_FALSE(r.insertion.writable());
    // Only the start is compared, since the damage may show as a file that is no zip, a missing
    // part or a part that fails to unpack; the message begins with "the " in each case.
    EXPECT_EQ(r.problems.rfind("line 1: the ", 0), 0u) << r.problems;
    TranslationModel model;
    std::string err;
    EXPECT_FALSE(read_xlsx_model(bad, &model, &err));
  }
}

// The sheet is read in the pieces its zip unpacks to (64 KiB): a
// reference to U+0000, a CDATA section holding one, a comment that ends a
// cell's text, references, a character of three bytes and a "?" of the
// text read the same wherever a piece ends in them.
TEST(XlsxFile, ASheetReadsTheSameWhereverItsPiecesEnd) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
  const std::string row2 =
      "</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>A&#0;B</t></is></c>"
      "<c r=\"B2\" t=\"inlineStr\"><is><t><![CDATA[x&#x00;y]]></t></is></c>"
      "<c r=\"C2\" t=\"inlineStr\"><is><t>ab<!--&#0;-->cd</t></is></c>"
      "<c r=\"D2\" t=\"inlineStr\"><is><t>caf&#xE9;&amp;\xe3\x81\x82</t></is></c>"
      "<c r=\"E2\"><v>12</v></c><c r=\"F2\" t=\"inlineStr\"><is><t>Why?&#0;</t></is></c></row>"
      "</sheetData></worksheet>";
  const std::vector<std::string> want = {std::string("A\0B", 3), "x&#x00;y", "ab", "caf\xc3\xa9&\xe3\x81\x82", "12",
                                     std::string("Why?\0", 5)};
  const std::string file = alone({{"label", "translation"}});
  for (size_t before = 0; before < 300; ++before) {
    SCOPED_TRACE(before);
    const std::string pad(65536 - head.size() - row2.size() + before, 'p');
    const std::string sheet = testing::xlsx_with_parts(file, {{"xl/worksheets/sheet1.xml", head + pad + row2}});
    ASSERT_FALSE(sheet.empty());
    std::vector<std::vector<std::string>> rows;
    std::string err;
    ASSERT_TRUE(read_xlsx_sheet(sheet, &rows, &err)) << err;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::vector<std::string>{pad});
    EXPECT_EQ(rows[1], want);
  }
}

// Bytes that are not UTF-8 are refused where the sheet's parser meets
// them, named by their cell where they are in one; a document type is
// refused whole.
TEST(XlsxFile, WhatIsNotUTF8OrDeclaresATypeIsRefused) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>label</t></is></c></row>";
  const std::string tail = "</sheetData></worksheet>";
  const struct {
    const char* what;
    std::string sheet;
    std::string err;
  } cases[] = {
      {"a byte of no character in a cell",
       head + "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>a\xff" "b</t></is></c></row>" + tail,
       "the cell B2 is not UTF-8"},
      {"a character cut short in a cell",
       head + "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>a\xe3\x81</t></is></c></row>" + tail,
       "the cell C2 is not UTF-8"},
      {"a byte of no character between rows", head + "<row r=\"2\"/>\xff" + tail,
       "the part xl/worksheets/sheet1.xml of the workbook is not UTF-8"},
      {"a document type",
       "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + head.substr(head.find("<worksheet")) + tail,
       "the part xl/worksheets/sheet1.xml of the workbook is not XML: it declares a document type"},
  };
  const std::string file = alone({{"label", "translation"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = testing::xlsx_with_parts(file, {{"xl/worksheets/sheet1.xml", c.sheet}});
    ASSERT_FALSE(bad.empty());
    std::vector<std::vector<std::string>> rows;
    std::string err;
    EXPECT_FALSE(read_xlsx_sheet(bad, &rows, &err));
    EXPECT_EQ(err, c.err);
  }
}

// After a game update the merge keeps a team's column beside each row's
// translation, a changed line's translation for review, and the rest as
// notes; the review cell holds it back until it is emptied.
TEST(XlsxFile, MergeKeepsTheTeamsColumnsAndMarksReview) {
  const std::string v1 = script_head() + word("Good morning to you") + word("Did you bring an umbrella") +
                         word("Gone soon");
  // The new first line moves every label by one: 0001 becomes 0002 unchanged, 0002 becomes 0003
  // with a question mark added, and the old 0003 is gone. That gives one translation carried, one
  // for review and one note.
  const std::string v2 = script_head() + word("A new line") + word("Good morning to you") +
                         word("Did you bring an umbrella?");
  Rows rows = xlsx_sheet(written(v1));
  rows[0].push_back("translator");
  cell(&rows, "0001", "translation") = "Morning";
  cell(&rows, "0001", "translator") = "kim";
  cell(&rows, "0002", "translation") = "Umbrella?";
  cell(&rows, "0002", "translator") = "lee";
  cell(&rows, "0003", "translation") = "Bye";
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, alone(rows), v2, "s.s", &m, &err)) << err;
  EXPECT_EQ(m.carried, 1u);
  EXPECT_EQ(m.review, 1u);
  EXPECT_EQ(m.notes, 1u);
  Rows merged = xlsx_sheet(m.file);
  ASSERT_EQ(merged.size(), 5u);  // the header, three texts, a note
  EXPECT_EQ(merged[0].back(), "translator");
  EXPECT_EQ(cell(&merged, "0002", "translation") + "|" + cell(&merged, "0002", "translator"), "Morning|kim");
  EXPECT_EQ(cell(&merged, "0003", "translation") + "|" + cell(&merged, "0003", "review") + "|" +
                cell(&merged, "0003", "previous reference") + "|" + cell(&merged, "0003", "previous label") +
                "|" + cell(&merged, "0003", "translator"),
            "Umbrella?|review|Did you bring an umbrella|0002|lee");
  EXPECT_EQ(cell(&merged, "note 1", "kind") + "|" + cell(&merged, "note 1", "reference") + "|" +
                cell(&merged, "note 1", "translation") + "|" + cell(&merged, "note 1", "previous label"),
            "note|Gone soon|Bye|0003");
  EXPECT_EQ(count_notes(TranslationFormat::kXlsx, m.file), 1u);

  // Only "Morning" goes in; "Umbrella?" is counted as fuzzy while its review cell holds text.
  // Emptying that cell moves it from one count to the other.
  Result r = insert(m.file, v2);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 1u);
  EXPECT_EQ(r.insertion.fuzzy, 1u);
  cell(&merged, "0003", "review").clear();
  r = insert(xlsx_of(merged), v2);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 2u);
  EXPECT_EQ(r.insertion.fuzzy, 0u);

  // Merged again over another update, the note and the team's cells stay.
  const std::string v3 = script_head() + word("Good morning to you") + word("Did you bring an umbrella?");
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, alone(merged), v3, "s.s", &m, &err)) << err;
  Rows again = xlsx_sheet(m.file);
  EXPECT_EQ(cell(&again, "0001", "translator"), "kim");
  EXPECT_EQ(cell(&again, "0002", "translator"), "lee");
  EXPECT_EQ(count_notes(TranslationFormat::kXlsx, m.file), 1u);
  EXPECT_EQ(cell(&again, "note 1", "translation"), "Bye");
}

// A merge that would rewrite a workbook refuses one that holds what the
// writer does not write again, naming it; the same workbook still the
// script's is left as it is.
TEST(XlsxFile, MergeRefusesWhatARewriteWouldLose) {
  const std::string v1 = script_head() + word("Good morning") + word("Bye");
  const std::string v2 = script_head() + word("A new line") + word("Good morning") + word("Bye");
  Rows rows = xlsx_sheet(written(v1));
  // The writer's ten columns fill A to J, so this one is K, and K2 is the team's cell on the row
  // of 0001.
  rows[0].push_back("team");
  cell(&rows, "0001", "translation") = "Morning";
  cell(&rows, "0001", "team") = "kim";
  // Starts each case with no second sheet, so that a case holds only what it sets and the message
  // names nothing else.
  const auto with = [](auto set) {
    testing::XlsxCells how;
    how.other_sheet = false;
    set(&how);
    return how;
  };
  const struct {
    const char* what;
    testing::XlsxCells how;
    const char* said;
  } kCases[] = {
      {"another sheet", with([](testing::XlsxCells* h) { h->other_sheet = true; }), "the sheet \"Sheet2\""},
      {"a note on a cell", with([](testing::XlsxCells* h) { h->comments = {"E2"}; }),
       "notes (comments) of the first sheet"},
      {"a formula of the team's", with([](testing::XlsxCells* h) { h->formulas = {"K2"}; }),
       "the formula of the cell K2 (its value would stay)"},
      {"all three", with([](testing::XlsxCells* h) {
         h->other_sheet = true;
         h->comments = {"A1"};
         h->formulas = {"K2"};
       }),
       "the sheet \"Sheet2\", notes (comments) of the first sheet and the formula of the cell K2"},
  };
  // Each file is merged twice. Against v2 it would have to be rewritten, so it is refused and no
  // output is left; against v1, the script it was made from, nothing is rewritten and so nothing
  // can be lost.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string file = xlsx_of(rows, c.how);
    Merge m;
    std::string err;
    EXPECT_FALSE(testing::merge_file(TranslationFormat::kXlsx, file, v2, "s.s", &m, &err));
    EXPECT_NE(err.find(std::string("writing it again would lose ") + c.said), std::string::npos) << err;
    EXPECT_TRUE(m.file.empty());
    ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, file, v1, "s.s", &m, &err)) << err;
    EXPECT_TRUE(m.untouched);
  }
  // The same rows without any extras merge into v2, which shows that the refusals came from the
  // extras and not from the team's column.
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, alone(rows), v2, "s.s", &m, &err)) << err;
  Rows merged = xlsx_sheet(m.file);
  EXPECT_EQ(cell(&merged, "0002", "translation") + "|" + cell(&merged, "0002", "team"), "Morning|kim");
}

// The relationships part of a sheet, with one relationship of each type
// and target of `to`.
std::string sheet_rels(const std::vector<std::pair<std::string, std::string>>& to) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < to.size(); ++i) {
    xml += "<Relationship Id=\"rId" + std::to_string(i + 1) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + to[i].first +
           "\" Target=\"" + to[i].second + "\"/>";
  }
  return xml + "\n</Relationships>";
}

// A drawing part holding `anchors`, as a spreadsheet program writes one.
std::string drawing_of(const std::string& anchors) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
         anchors + "</xdr:wsDr>";
}

// An anchor of a drawing from B2 to D6 holding `element`.
std::string anchor_of(const std::string& element) {
  return "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>"
         "<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col>"
         "<xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>" +
         element + "<xdr:clientData/></xdr:twoCellAnchor>";
}

// What a spreadsheet program adds to a workbook by itself (an empty
// drawing, styles, a theme, document properties, the calculation chain,
// printer settings) holds nothing of the team's: the merge rewrites the
// workbook without them. A drawing that holds something is refused, named
// with its part and its sheet, and the workbook is left as it is.
TEST(XlsxFile, MergeDropsWhatASpreadsheetProgramAddsAlone) {
  const std::string v1 = script_head() + word("Good morning") + word("Bye");
  const std::string v2 = script_head() + word("A new line") + word("Good morning") + word("Bye");
  Rows rows = xlsx_sheet(written(v1));
  rows[0].push_back("team");
  cell(&rows, "0001", "translation") = "Morning";
  cell(&rows, "0001", "team") = "kim";
  const std::string ours = alone(rows);
  const std::string rels_path = "xl/worksheets/_rels/sheet1.xml.rels";
  const std::string drawing_path = "xl/drawings/drawing1.xml";
  const std::string drawing_rels = sheet_rels({{"drawing", "../drawings/drawing1.xml"}});
  const std::string picture =
      "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"1\" name=\"Image 1\"/><xdr:cNvPicPr/></xdr:nvPicPr>"
      "<xdr:blipFill><a:blip r:embed=\"rId1\"/></xdr:blipFill><xdr:spPr/></xdr:pic>";
  const std::string chart =
      "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/>"
      "</xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></a:graphic></xdr:graphicFrame>";
  const std::string shape = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"Shape 1\"/><xdr:cNvSpPr/></xdr:nvSpPr>"
                            "<xdr:spPr/></xdr:sp>";
  const std::string where = " of the first sheet \"Sheet1\" (its part xl/drawings/drawing1.xml)";
  using Parts = std::vector<std::pair<std::string, std::string>>;
  const auto names = [](const Parts& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.push_back(p.first);
    return out;
  };
  std::string written_again;
  {
    Merge m;
    std::string err;
    ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, ours, v2, "s.s", &m, &err)) << err;
    written_again = m.file;
  }
  const struct {
    const char* what;
    Parts parts;
    std::string lost;  // empty: the merge takes it
  } kCases[] = {
      {"a workbook as we wrote it", {}, ""},
      {"an empty drawing, referenced from the sheet",
       {{rels_path, drawing_rels}, {drawing_path, drawing_of("")}},
       ""},
      {"an empty drawing of a self-closed root",
       {{rels_path, drawing_rels},
        {drawing_path, "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>"}},
       ""},
      {"a drawing the sheet names but the zip lacks", {{rels_path, drawing_rels}}, ""},
      {"printer settings and an empty drawing",
       {{rels_path, sheet_rels({{"printerSettings", "../printerSettings/printerSettings1.bin"},
                                {"drawing", "../drawings/drawing1.xml"}})},
        {"xl/printerSettings/printerSettings1.bin", std::string("\0\1\2", 3)},
        {drawing_path, drawing_of("")}},
       ""},
      {"a theme, the calculation chain and document properties",
       {{"xl/theme/theme1.xml", "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>"},
        {"xl/calcChain.xml", "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
        {"docProps/custom.xml", "<Properties/>"}},
       ""},
      {"a picture", {{rels_path, drawing_rels}, {drawing_path, drawing_of(anchor_of(picture))}},
       "pictures" + where},
      {"a chart", {{rels_path, drawing_rels}, {drawing_path, drawing_of(anchor_of(chart))}}, "charts" + where},
      {"a shape, a picture and a chart",
       {{rels_path, drawing_rels},
        {drawing_path, drawing_of(anchor_of(shape) + anchor_of(picture) + anchor_of(chart) + anchor_of(shape))}},
       "shapes, pictures and charts" + where},
      {"a drawing that is not XML", {{rels_path, drawing_rels}, {drawing_path, "<xdr:wsDr"}},
       "drawings, pictures or charts" + where},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string file = testing::xlsx_with_parts(ours, c.parts);
    Merge m;
    std::string err;
    if (c.lost.empty()) {
      ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, file, v2, "s.s", &m, &err)) << err;
      Rows merged = xlsx_sheet(m.file);
      EXPECT_EQ(cell(&merged, "0002", "translation") + "|" + cell(&merged, "0002", "team"), "Morning|kim");
      // Written anew, as the workbook we wrote is: nothing added is left.
      EXPECT_EQ(names(testing::xlsx_parts(m.file)), names(testing::xlsx_parts(written_again)));
      continue;
    }
    EXPECT_FALSE(testing::merge_file(TranslationFormat::kXlsx, file, v2, "s.s", &m, &err));
    EXPECT_EQ(err, "writing it again would lose " + c.lost + "; move them to a file of their own first");
    EXPECT_TRUE(m.file.empty());
    ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, file, v1, "s.s", &m, &err)) << err;
    EXPECT_TRUE(m.untouched);
  }
}

// The sheet's part of the workbook `file`; empty when it has none.
std::string sheet_part(const std::string& file) {
  for (const auto& part : testing::xlsx_parts(file)) {
    if (part.first == "xl/worksheets/sheet1.xml") return part.second;
  }
  return "";
}

// A sheet written cell by cell, each through libxlsxwriter's own call or
// into the rows the sheet writes itself.
class CellsSheet : public CheckedSheet {
 public:
  CellsSheet(lxw_workbook* book, bool own_rows) : CheckedSheet(book, "entries"), own_rows_(own_rows) {
    format_ = add_format(book);
    if (format_) format_set_bold(format_);
  }

  void text(lxw_row_t row, lxw_col_t col, const std::string& text, bool formatted) {
    lxw_format* format = formatted ? format_ : nullptr;
    if (own_rows_) {
      put_string(row, col, text, format);
    } else {
      write_string(row, col, text, format);
    }
  }

  void number(lxw_row_t row, lxw_col_t col, size_t n) {
    if (own_rows_) {
      put_number(row, col, n, format_);
    } else if (check(worksheet_write_number(sheet_, row, col, static_cast<double>(n), format_),
                     "worksheet_write_number", row, col)) {
      wrote(row, col, std::string_view());
    }
  }

  void finish(lxw_row_t last_row) {
    end_rows();
    check(worksheet_autofilter(sheet_, 0, 0, last_row, 3), "worksheet_autofilter");
  }

 private:
  bool own_rows_;
  lxw_format* format_ = nullptr;
};

// The rows a sheet writes itself are those libxlsxwriter's own calls
// write, byte for byte: each text escaped as it escapes it, its space at
// either end kept, an empty cell with a format blank, a number, a column
// left out; the header libxlsxwriter holds goes out first, and the filters
// may end on the last row.
TEST(XlsxFile, TheSheetsOwnRowsAreThoseOfLibxlsxwriter) {
  const std::string texts[] = {"plain",   " leading space", "trailing tab\t", "line\nbreak", "a & b < c > d",
                               "\"q\" 'a'", "\xE6\x97\xA5\xE6\x9C\xAC", "", "_x0001_ kept",  "tab\tinside"};
  std::string workbook[2], err[2];
  for (int own = 0; own < 2; ++own) {
    ScratchWorkbook book;
    lxw_workbook* b = book.open(&err[own]);
    ASSERT_TRUE(b) << err[own];
    CellsSheet sheet(b, own == 1);
    sheet.text(0, 0, "header", true);
    sheet.text(0, 3, "last", true);
    lxw_row_t row = 0;
    for (const std::string& t : texts) {
      ++row;
      sheet.text(row, 0, t, true);
      sheet.text(row, 1, t, false);
      sheet.number(row, 3, row * 7);
    }
    sheet.finish(row);
    ASSERT_TRUE(sheet.ok()) << sheet.error();
    ASSERT_TRUE(book.close(sheet.error(), sheet.digest(), &workbook[own], &err[own])) << err[own];
  }
  EXPECT_EQ(sheet_part(workbook[1]), sheet_part(workbook[0]));
  EXPECT_NE(sheet_part(workbook[1]).find("<autoFilter ref=\"A1:D11\"/>"), std::string::npos);
  EXPECT_EQ(workbook[1], workbook[0]);
}

// The count of bytes is one formula for its column: written out in its
// first row, saying the last row with a budget, every later row with a
// budget pointing back at it, none on the notes rows; its value 0 until a
// program works it out.
TEST(XlsxFile, TheCountOfBytesIsOneSharedFormula) {
  const std::string v1 = script_head() + word("Good morning") + word("Gone soon");
  const std::string v2 = script_head() + word("A new line") + word("Good morning") + word("Bye");
  Rows rows = xlsx_sheet(written(v1));
  cell(&rows, "0002", "translation") = "Bye";
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kXlsx, alone(rows), v2, "s.s", &m, &err)) << err;
  ASSERT_EQ(m.notes, 1u);
  const struct {
    std::string file;
    size_t last;  // the last row with a budget
    size_t rows;
  } cases[] = {{written(), 9, 9}, {m.file, 4, 5}};
  for (const auto& c : cases) {
    const std::string sheet = sheet_part(c.file);
    const std::regex counts("<c r=\"G([0-9]+)\"[^>]*>(.*?)</c>");
    std::vector<std::string> got;
    for (auto i = std::sregex_iterator(sheet.begin(), sheet.end(), counts); i != std::sregex_iterator(); ++i) {
      if ((*i)[1].str() != "1") got.push_back((*i)[1].str() + ":" + (*i)[2].str());
    }
    ASSERT_EQ(got.size(), c.last - 1) << sheet;
    const std::string head = "2:<f t=\"shared\" ref=\"G2:G" + std::to_string(c.last) + "\" si=\"0\">IF(E2=\"\",0,";
    EXPECT_EQ(got[0].substr(0, head.size()), head);
    const std::string tail = "</f><v>0</v>";
    EXPECT_EQ(got[0].substr(got[0].size() - tail.size()), tail);
    for (size_t r = 1; r < got.size(); ++r) {
      EXPECT_EQ(got[r], std::to_string(r + 2) + ":<f t=\"shared\" si=\"0\"/><v>0</v>");
    }
    EXPECT_EQ(xlsx_sheet(c.file).size(), c.rows);
    EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"G2:G" + std::to_string(c.rows) + "\">"), std::string::npos);
  }
}


namespace fs = std::filesystem;

// Sets the environment variables that name the temporary folder (TMPDIR;
// TMP and TEMP on Windows) to one folder while it lives, then puts back
// what they were.
class TempFolderNamed {
 public:
  explicit TempFolderNamed(const std::string& folder) {
    for (const char* name : kNames) {
      const char* was = std::getenv(name);
      kept_.push_back(was ? std::string(was) : std::string());
      had_.push_back(was != nullptr);
      set(name, folder.c_str());
    }
  }
  ~TempFolderNamed() {
    for (size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], had_[i] ? kept_[i].c_str() : nullptr);
  }
  TempFolderNamed(const TempFolderNamed&) = delete;
  TempFolderNamed& operator=(const TempFolderNamed&) = delete;

 private:
#ifdef _WIN32
  static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
  static void set(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
  static constexpr const char* kNames[] = {"TMPDIR"};
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
#endif
  std::vector<std::string> kept_;
  std::vector<bool> had_;
};

// A folder of the test's own under the temporary folder, removed after.
class XlsxScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarlen-scratch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_, ignored)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  // The folder `leaf` of the test's folder, made.
  std::string folder(const std::string& leaf) const {
    fs::create_directories(dir_ / leaf);
    return (dir_ / leaf).u8string();
  }

  fs::path dir_;
};

// The names in `folder`, none for a folder that is not there.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder), error)) {
    names.insert(e.path().filename().u8string());
  }
  return names;
}

// The names in `folder` of what this process's workbooks left there.
std::set<std::string> ours_in(const std::string& folder) {
#ifdef _WIN32
  const std::string mark = ".quarlen-" + std::to_string(_getpid()) + "-";
#else
  const std::string mark = ".quarlen-" + std::to_string(getpid()) + "-";
#endif
  std::set<std::string> ours;
  for (const std::string& name : names_in(folder)) {
    if (name.find(mark) != std::string::npos) ours.insert(name);
  }
  return ours;
}

// The workbook of `script` with a team's column and two translations.
std::string team_workbook(const std::string& script) {
  Rows rows = xlsx_sheet(written(script));
  rows[0].push_back("translator");
  cell(&rows, "0001", "translation") = "Morning";
  cell(&rows, "0001", "translator") = "kim";
  cell(&rows, "0002", "translation") = "Bye";
  return alone(rows);
}

// The workbook `file` merged over `script`.
std::string merged_over(const std::string& file, const std::string& script) {
  Merge m;
  std::string err;
  EXPECT_TRUE(testing::merge_file(TranslationFormat::kXlsx, file, script, "s.s", &m, &err)) << err;
  return m.file;
}

// A workbook is made in the folder it goes to and leaves nothing there nor
// anywhere else, whatever TMPDIR says; its bytes are the same as when it
// is made in the temporary folder.
TEST_F(XlsxScratch, AWorkbookLeavesNothingBehind) {
  // The old workbook's translation of "Gone soon" becomes a note.
  const std::string team = team_workbook(script_head() + word("Good morning") + word("Gone soon"));
  const std::string v2 = script_head() + word("A new line") + word("Good morning");
  const std::string fresh = written();
  const std::string merged = merged_over(team, v2);
  ASSERT_FALSE(fresh.empty());
  ASSERT_FALSE(merged.empty());
  const std::string temp = fs::temp_directory_path().u8string();
  const std::string out = folder("out");
  const std::string locked = folder("locked");
  fs::permissions(fs::u8path(locked), fs::perms::owner_read | fs::perms::owner_exec);
  testing::write_file((dir_ / "a file").u8string(), "x");
  const struct {
    const char* what;
    std::string tmpdir;
  } kCases[] = {
      {"TMPDIR a folder that takes files", folder("tmp")},
      {"TMPDIR a folder that cannot be written", locked},
      {"TMPDIR a folder that is not there", (dir_ / "none").u8string()},
      {"TMPDIR a file", (dir_ / "a file").u8string()},
  };
  const std::set<std::string> here = ours_in(".");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A file named in a folder, even one removed at once, changes its time.
    std::error_code none;
    const fs::file_time_type tmpdir_time = fs::last_write_time(fs::u8path(c.tmpdir), none);
    {
      const TempFolderNamed named(c.tmpdir);
      const WorkbookScratch scratch(out);
      EXPECT_EQ(written(), fresh);
      EXPECT_EQ(workbook_write_error(), "");
      EXPECT_EQ(merged_over(team, v2), merged);
      EXPECT_EQ(names_in(out), std::set<std::string>());
    }
    EXPECT_EQ(names_in(out), std::set<std::string>());
    if (fs::is_directory(fs::u8path(c.tmpdir))) {
      EXPECT_EQ(names_in(c.tmpdir), std::set<std::string>());
      EXPECT_TRUE(fs::last_write_time(fs::u8path(c.tmpdir)) == tmpdir_time);
    }
    EXPECT_EQ(ours_in(temp), std::set<std::string>());
    EXPECT_EQ(ours_in("."), here);
  }
  // Without a scratch folder, the workbook is made in the temporary folder,
  // and leaves nothing there either.
  EXPECT_EQ(written(), fresh);
  EXPECT_EQ(ours_in(temp), std::set<std::string>());
}

// libxlsxwriter makes the scratch files of the parts with tmpfileplus(),
// which the writer's own stands in for: in the folder it is given and
// nowhere else, whatever TMPDIR says, and gone once closed.
TEST_F(XlsxScratch, PartsAreMadeInTheirFolderAlone) {
  const std::string out = folder("out");
  const std::string tmp = folder("tmp");
  const TempFolderNamed named(tmp);
  std::FILE* file = tmpfileplus(out.c_str(), nullptr, nullptr, 0);
  ASSERT_NE(file, nullptr);
  const std::string bytes(100000, 'x');
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  EXPECT_EQ(std::fflush(file), 0);
  std::rewind(file);
  std::string back(bytes.size() + 1, '\0');
  EXPECT_EQ(std::fread(&back[0], 1, back.size(), file), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  std::fclose(file);
  EXPECT_EQ(names_in(out), std::set<std::string>());
  // A folder that is not there gives none, where the library's own would
  // make it in TMPDIR.
  EXPECT_EQ(tmpfileplus((dir_ / "none").u8string().c_str(), nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(names_in(tmp), std::set<std::string>());
}

// A scratch folder that cannot take a file gives no workbook, and says
// why; the scratch folder around it holds again once it ends.
TEST_F(XlsxScratch, AFolderThatCannotBeWrittenGivesNoWorkbook) {
  testing::write_file((dir_ / "a file").u8string(), "x");
  const std::string locked = folder("locked");
  fs::permissions(fs::u8path(locked), fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"a folder that is not there", (dir_ / "none").u8string()},
      {"a file where the folder would be", (dir_ / "a file").u8string()},
      {"a file's folder", (dir_ / "a file" / "in").u8string()},
  };
  // Permissions bind only those who are not the system's administrator.
  testing::write_file((fs::u8path(locked) / "probe").u8string(), "x");
  if (testing::read_file((fs::u8path(locked) / "probe").u8string()) == "<missing>") {
    cases.push_back({"a folder that cannot be written", locked});
  }
  const std::string out = folder("out");
  const WorkbookScratch outer(out);
  const std::string team = team_workbook(script_head() + word("Hi") + word("Bye"));
  for (const auto& [what, where] : cases) {
    SCOPED_TRACE(what);
    {
      const WorkbookScratch inner(where);
      EXPECT_EQ(written(), "");
      EXPECT_EQ(workbook_write_error().rfind("cannot make a scratch file in '" + where + "': ", 0), 0u)
          << workbook_write_error();
      Merge m;
      std::string err;
      testing::merge_file(TranslationFormat::kXlsx, team, script_head() + word("Hi") + word("New"), "s.s", &m,
                          &err);
      EXPECT_EQ(m.file, "");
      EXPECT_NE(workbook_write_error(), "");
    }
    EXPECT_FALSE(written().empty());
    EXPECT_EQ(workbook_write_error(), "");
    EXPECT_EQ(names_in(out), std::set<std::string>());
  }
}

// A script of more entries than a sheet has rows for is refused with the
// count and the limit, fresh and merged with notes beside; one that fills
// the sheet to its last row is written.
TEST(XlsxSheetLimit, AScriptLongerThanTheSheetIsRefused) {
  constexpr size_t kRows = 1048576;  // a sheet's rows, its header among them
  const std::string line = word("a");
  std::string full = script_head();
  full.reserve(4 + kRows * line.size());
  for (size_t i = 0; i + 1 < kRows; ++i) full += line;
  const std::string over = full + line;
  EXPECT_EQ(written(over), "");
  EXPECT_EQ(workbook_write_error(),
            "the script needs 1048577 rows on the sheet (the header, the names, the texts and the notes), "
            "and a sheet holds at most 1048576");

  const std::string filled = written(full);
  EXPECT_FALSE(filled.empty());
  EXPECT_EQ(workbook_write_error(), "");

  // An old translation that finds no place takes a notes row, one too many.
  const std::string old = alone({{"label", "kind", "reference", "translation"}, {"0001", "", "Gone", "Bye"}});
  Merge m;
  std::string err;
  testing::merge_file(TranslationFormat::kXlsx, old, full, "s.s", &m, &err);
  EXPECT_EQ(m.file, "");
  EXPECT_NE(workbook_write_error().find("needs 1048577 rows"), std::string::npos) << workbook_write_error();
}

}  // namespace
}  // namespace quarlen
