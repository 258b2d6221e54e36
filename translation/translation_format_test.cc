#include "translation/translation_format.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/utf.h"
#include "tests/test_util.h"
#include "translation/json_file.h"
#include "translation/txt_merge.h"

namespace quarlen {
namespace {

using testing::script_head;
using testing::to_utf16le;
using testing::word;

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced, so `from` needs enough context to be the right one. EXPECT
  // is used because ASSERT cannot leave a function that returns a value; a miss is recorded and
  // the text comes back unchanged.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no '" << from << "' in [" << text << "]";
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

#if QUARLEN_XLSX
// The workbook `file` with the translation `t` on the row whose reference
// is `reference`, and the review mark of that row taken off with `clear`,
// as a spreadsheet saves it.
std::string xlsx_translated(const std::string& file, const std::string& reference, const std::string& t,
                            bool clear = false) {
  std::vector<std::vector<std::string>> rows = testing::xlsx_sheet(file);
  // The columns are looked up by their header names, so the helper does not depend on their order.
  const size_t ref = testing::xlsx_column(rows, "reference"), tr = testing::xlsx_column(rows, "translation");
  const size_t review = testing::xlsx_column(rows, "review");
  for (std::vector<std::string>& row : rows) {
    // A row may be shorter than the header. One without a reference cell is passed over before
    // row[ref] is read.
    if (row.size() <= ref || row[ref] != reference) continue;
    // Makes sure that both cells exist before they are written. With translation at index 4 and
    // review at 7 the row gets at least 8 cells, and a longer row keeps its length.
    row.resize(std::max(row.size(), std::max(tr, review) + 1));
    row[tr] = t;
    if (clear) row[review].clear();
    testing::XlsxCells alone;  // merged, a workbook of other sheets is refused
    alone.other_sheet = false;
    return testing::xlsx_of(rows, alone);
  }
  // Reached only when no row matched. The unchanged workbook is returned so that the caller can go
  // on and fail with its own message as well.
  ADD_FAILURE() << "no row of the reference '" << reference << "'";
  return file;
}
#endif

// The UTF-16LE text file of `lines`, each ended by CR LF, after the mark.
std::string text_file(const std::u16string& lines) { return to_utf16le(u"\uFEFF" + lines); }

// What counts as a note is a translation set aside, not a line. In the second text case "// mine"
// is a comment and "// y" continues an original, so the two "○" lines give 2. In PO an empty
// msgstr counts once a following line gives it text, as "Ed" does. Files that cannot be read are
// expected to give 0.
TEST(CountNotes, WhatEachFormatKeepsAside) {
  const std::u16string heading(kNotesHeading);
  // `notes` is the expected count and `what` names the case in a failure. The literal of the UTF-8
  // case is split after \x8B because a hex escape takes all the hex digits that follow: unsplit,
  // 0002 would become part of the escape.
  const struct {
    const char* what;
    TranslationFormat format;
    std::string file;
    size_t notes;
  } cases[] = {
      {"text: none", TranslationFormat::kText, text_file(u"●0001●A\r\n○0001○B\r\n"), 0},
      {"text: two notes below the heading, one of two lines, and a comment",
       TranslationFormat::kText,
       text_file(u"●0001●A\r\n○0001○A\r\n\r\n" + heading + u"\r\n// mine\r\n// ●0002●x\r\n// y\r\n"
                 u"// ○0002○z\r\n// ●0003 Msg●p\r\n// ○0003 Msg○q\r\n"),
       2},
      {"text: LF breaks, no heading line: a comment of the translator's", TranslationFormat::kText,
       text_file(u"●0001●A\n○0001○A\n// ●0002●x\n// ○0002○z\n"), 0},
      {"text: a heading line with more on it is none", TranslationFormat::kText,
       text_file(heading + u"!\r\n// ○0002○z\r\n"), 0},
      {"text: UTF-8 and LF", TranslationFormat::kText,
       "\xEF\xBB\xBF// quarlen: translations kept from an earlier version of the script, whose "
       "entries are not in it any more\n// \xE2\x97\x8B" "0002\xE2\x97\x8Bz\n",
       1},
      {"text: not a text file", TranslationFormat::kText, "\xFF\xFE\x41", 0},
      {"po: a live msgstr, an obsolete one empty", TranslationFormat::kPo,
       "msgctxt \"0001\"\nmsgid \"A\"\nmsgstr \"B\"\n\n#~ msgctxt \"0002\"\n#~ msgid \"x\"\n"
       "#~ msgstr \"\"\n",
       0},
      {"po: obsolete on one line and over two, with CR LF and a previous msgid",
       TranslationFormat::kPo,
       "msgid \"\"\nmsgstr \"\"\n\n#~ msgctxt \"0002\"\r\n#~ msgid \"x\"\r\n#~ msgstr \"y\"\r\n\r\n"
       "#, fuzzy\n#~| msgid \"old\"\n#~ msgctxt \"name\"\n#~ msgid \"Ann\"\n#~ msgstr \"\"\n"
       "#~ \"Ed\"\n",
       2},
      {"po: two obsolete entries without an empty line between", TranslationFormat::kPo,
       "#~ msgid \"x\"\n#~ msgstr \"y\"\n#~ msgid \"z\"\n#~ msgstr[0] \"w\"", 2},
      {"po: saved as UTF-16", TranslationFormat::kPo,
       to_utf16le(u"\uFEFF#~ msgid \"x\"\n#~ msgstr \"y\"\n"), 1},
      {"json: unplaced objects", TranslationFormat::kJson,
       "[\n{\"label\":\"0004 Cho\",\"message\":\"Aye\"},\n{\"message\":\"B\"}\n]\n", 2},
      {"json: an empty array", TranslationFormat::kJson, "[]", 0},
      {"json: not an array", TranslationFormat::kJson, "{\"message\":\"B\"}", 0},
      {"json: not JSON", TranslationFormat::kJson, "[{\"message\":", 0},
      {"xliff: a live target, a note with a target and one without", TranslationFormat::kXliff,
       "<xliff version=\"1.2\"><file original=\"s.s\" source-language=\"ja\" datatype=\"plaintext\">"
       "<body><trans-unit id=\"0001\"><source>A</source><target>B</target></trans-unit>"
       "<group id=\"quarlen-notes\" translate=\"no\"><trans-unit id=\"note 1\"><source>x</source>"
       "<target>y</target></trans-unit><trans-unit id=\"note 2\"><source>z</source></trans-unit>"
       "</group></body></file></xliff>",
       1},
      {"xliff: not XML", TranslationFormat::kXliff, "<xliff><file><body><group id=\"quarlen-notes\">", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_notes(c.format, c.file), c.notes) << c.what;
  }
}

// What a merge keeps aside is what the count finds, over two merges in a row.
TEST(CountNotes, WhatMergesKept) {
  // Each step loses one translated text. Bb has no place in v2, which gives the first note, and Aa
  // has none in v3, which gives the second. The versions have 2, 3 and 4 entries.
  const std::string v1 = script_head() + word("Aa") + word("Bb");
  // Each version has another number of entries: a JSON file of as many
  // objects would still read as the script's.
  const std::string v2 = script_head() + word("Aa") + word("Cc") + word("Ee");  // Bb gone
  const std::string v3 = script_head() + word("Dd") + word("Cc") + word("Ee") + word("Ff");  // Aa too
  // The pointer is into the string it is given, so it is used only with the scripts above, which
  // live to the end of the test.
  const auto data = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  for (TranslationFormat format : kTranslationFormats) {
    SCOPED_TRACE(format_name(format));
    std::string file;
    write_translation_file(format, data(v1), v1.size(), "s.s", &file);
    if (format == TranslationFormat::kText) {
      std::u16string units = testing::from_utf16le(file);
      // A fresh text file repeats the original on its "○" line. Adding "!" makes the line differ
      // from it, so ○0001○Aa becomes ○0001○Aa! and counts as translated.
      for (const std::u16string from : {u"○0001○Aa", u"○0002○Bb"}) {
        units.replace(units.find(from), from.size(), from + u"!");
      }
      file = to_utf16le(units);
    } else if (format == TranslationFormat::kPo) {
      // The msgid is part of the search, because a bare empty msgstr would match the first one in
      // the file, whichever entry it belongs to.
      for (const char* text : {"Aa", "Bb"}) {
        file = replaced(file, "msgid \"" + std::string(text) + "\"\nmsgstr \"\"",
                        "msgid \"" + std::string(text) + "\"\nmsgstr \"!\"");
      }
    } else if (format == TranslationFormat::kJson) {
      for (const char* text : {"Aa", "Bb"}) {
        // A fresh JSON file has the original as its message, so translating means replacing that
        // value.
        file = replaced(file, "\"message\":\"" + std::string(text) + "\"", "\"message\":\"!\"");
      }
    } else if (format == TranslationFormat::kXlsx) {
#if QUARLEN_XLSX
      // The enum has kXlsx in every build but the helper does not, hence the condition inside the
      // branch. Without the workbook the loop does not produce this format.
      for (const char* text : {"Aa", "Bb"}) file = xlsx_translated(file, text, "!");
#endif
    } else {
      for (const char* text : {"Aa", "Bb"}) {
        // A fresh XLIFF unit has no target yet, so one is put in right behind its source.
        file = replaced(file, "<source>" + std::string(text) + "</source>",
                        "<source>" + std::string(text) + "</source><target>!</target>");
      }
    }
    // Adds up the notes of the merges so far: 1 after v2 and 2 after v3, since a merge has to keep
    // the notes that an earlier one left in the file.
    size_t kept = 0;
    for (const std::string* script : {&v2, &v3}) {
      Merge merge;
      std::string err;
      ASSERT_TRUE(testing::merge_file(format, file, *script, "s.s", &merge, &err)) << err;
      // A file left untouched would make the counts below meaningless, so the merge must really
      // have rewritten it.
      EXPECT_FALSE(merge.untouched);
      EXPECT_EQ(merge.notes, 1u);
      kept += merge.notes;
      // The output of this merge is the old file of the next one.
      file = merge.file;
      // JSON notes come in an output of their own for each merge, so the count is 1 both times. In
      // the other formats they gather in the file, which holds 1 and then 2.
      if (format == TranslationFormat::kJson) {
        EXPECT_EQ(count_notes(format, merge.unplaced), 1u);
      } else {
        EXPECT_EQ(count_notes(format, file), kept);
      }
    }
  }
}

// The first file has no number in its name. From the second on, the number stands between the base
// name and ".unplaced".
TEST(CountNotes, UnplacedFilesBesideTheJsonFile) {
  EXPECT_EQ(unplaced_json_path("tr/ch01.json", 1), "tr/ch01.unplaced.json");
  EXPECT_EQ(unplaced_json_path("tr/ch01.json", 2), "tr/ch01.2.unplaced.json");
}

// The files of unplaced notes are named by the row of the kind that keeps
// them, as that kind's writer names them; the other kinds keep none beside
// their files, and the listing of a folder knows the notes by their names.
TEST(CountNotes, TheRowNamesTheFilesOfUnplacedNotes) {
  for (TranslationFormat format : kTranslationFormats) {
    const std::string path = std::string("tr/CH01") + format_extension(format);
    if (format == TranslationFormat::kJson) {
      EXPECT_TRUE(format_row(format).keeps_record);
      for (int n : {1, 2, 999}) EXPECT_EQ(unplaced_notes_path(format, path, n), unplaced_json_path(path, n));
    } else {
      EXPECT_FALSE(format_row(format).keeps_record) << format_name(format);
      EXPECT_EQ(unplaced_notes_path(format, path, 1), "") << format_name(format);
    }
  }
  EXPECT_EQ(unplaced_notes_path(TranslationFormat::kJson, "tr/CH01.JSON", 3), "tr/CH01.3.unplaced.json");
  const std::pair<const char*, bool> names[] = {
      {"ch01.unplaced.json", true}, {"ch01.2.UNPLACED.JSON", true}, {"ch01.json", false},
      {"ch01.unplaced.txt", false}, {"unplaced.json", false},
  };
  for (const auto& [name, notes] : names) EXPECT_EQ(is_unplaced_notes_name(name), notes) << name;
}

// The page's select shows each kind by its label, and its code page select
// each code page by its name with its label: none may be missing or twice.
TEST(FormatLabel, EveryKindAndCodePageHasOneOfItsOwn) {
  std::set<std::string> seen;
  for (TranslationFormat format : kTranslationFormats) {
    const std::string label = format_label(format);
    EXPECT_FALSE(label.empty()) << format_name(format);
    EXPECT_TRUE(seen.insert(label).second) << label;
  }
  for (Codepage cp : kCodepages) {
    const std::string label = codepage_label(cp);
    EXPECT_FALSE(label.empty()) << codepage_name(cp);
    EXPECT_TRUE(seen.insert(label).second) << label;
    Codepage parsed;
    EXPECT_TRUE(parse_codepage(codepage_name(cp), &parsed) && parsed == cp) << codepage_name(cp);
  }
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

using testing::script_head;
using testing::word;

// The fresh file of `script` in `format` with every text of `texts`
// translated as "T" and its place ("T1", "T2", ...).
std::string translated(TranslationFormat format, const std::string& script,
                       const std::vector<std::string>& texts) {
  std::string file;
  write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                         "s.s", &file);
  for (size_t i = 0; i < texts.size(); ++i) {
    // The label is "000" and one digit, 0001 for the first text, so this helper serves lists of up
    // to nine texts.
    const std::string t = "T" + std::to_string(i + 1), label = "000" + std::to_string(i + 1);
    if (format == TranslationFormat::kText) {
      std::u16string units = testing::from_utf16le(file);
      const std::u16string line = u"○" + std::u16string(label.begin(), label.end()) + u"○";
      // Starts just behind the closing "○" and replaces up to the carriage return, so whatever the
      // line held gives way to the translation and the line break stays.
      const size_t at = units.find(line) + line.size();
      units.replace(at, units.find(u'\r', at) - at, std::u16string(t.begin(), t.end()));
      file = to_utf16le(units);
    } else if (format == TranslationFormat::kPo) {
      // Here and in the branches below the entry is found by its original text and not by its
      // label, so the texts in the list should differ from each other.
      file = replaced(file, "msgid \"" + texts[i] + "\"\nmsgstr \"\"", "msgid \"" + texts[i] + "\"\nmsgstr \"" + t + "\"");
    } else if (format == TranslationFormat::kJson) {
      file = replaced(file, "\"message\":\"" + texts[i] + "\"", "\"message\":\"" + t + "\"");
    } else if (format == TranslationFormat::kXlsx) {
#if QUARLEN_XLSX
      file = xlsx_translated(file, texts[i], t);
#endif
    } else {
      file = replaced(file, "<source>" + texts[i] + "</source>",
                      "<source>" + texts[i] + "</source><target>" + t + "</target>");
    }
  }
  return file;
}

// How many times `what` stands in `file`, read as the format's text.
size_t occurrences(TranslationFormat format, const std::string& file, const std::string& what) {
  std::string text = file;
  // The text file is turned from UTF-16 into UTF-8, and a workbook into its text form, so that the
  // searches can use plain strings for every format.
  if (format == TranslationFormat::kText) {
    const std::u16string units = testing::from_utf16le(file);
    text.clear();
    append_utf8(units.data(), units.size(), &text);
  }
#if QUARLEN_XLSX
  if (format == TranslationFormat::kXlsx) text = testing::xlsx_text(file);
#endif
  size_t n = 0;
  // The search goes on one character after each match, so overlapping matches count too: "aa"
  // stands twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MergeForReview, ChangesOfALineInEveryFormat) {
  const std::vector<std::string> v1 = {"Good morning to you", "Did you bring an umbrella today",
                                       "See you at the station", "Bye"};
  struct Change {
    const char* what;
    std::vector<std::string> v2;
    size_t review, carried, notes;
  } changes[] = {
      {"one character added", {v1[0], "Did you bring an umbrella today?", v1[2], v1[3]}, 1, 3, 0},
      {"a word replaced", {v1[0], "Did you bring your umbrella today", v1[2], v1[3]}, 1, 3, 0},
      {"a line rewritten", {v1[0], "The rain stopped an hour ago", v1[2], v1[3]}, 0, 3, 1},
      {"a line moved, unchanged", {v1[0], v1[2], v1[1], v1[3], "New"}, 0, 4, 0},
  };
  const auto script_of = [](const std::vector<std::string>& texts) {
    std::string s = script_head();
    for (const std::string& t : texts) s += word(t);
    return s;
  };
  const std::string old_script = script_of(v1);
  // Each format as quarlen wrote it, and the JSON file as a
  // machine-translation step hands it back, names and messages alone,
  // merged by its record.
  struct Client {
    TranslationFormat format;
    bool names_and_messages;
  };
  std::vector<Client> clients;
  for (TranslationFormat format : kTranslationFormats) clients.push_back({format, false});
  clients.push_back({TranslationFormat::kJson, true});
  const ReferenceRecord record = testing::kept_record(old_script);
  for (const Client& client : clients) {
    const TranslationFormat format = client.format;
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(format_name(format)) + (client.names_and_messages ? ", names and messages" : "") +
                   ": " + c.what);
      const std::string new_script = script_of(c.v2);
      std::string old_file = translated(format, old_script, v1);
      if (client.names_and_messages) old_file = testing::names_and_messages(old_file);
      Merge m;
      std::string err;
      ASSERT_TRUE(testing::merge_file(format, old_file, new_script, "s.s", &m, &err,
                                      client.names_and_messages ? &record : nullptr))
          << err;
      EXPECT_EQ(m.review, c.review);
      EXPECT_EQ(m.carried, c.carried);
      EXPECT_EQ(m.notes, c.notes);
      EXPECT_EQ(m.fresh, c.v2.size() - c.carried - c.review);
      // The kept translation stands on its new entry with the old text
      // beside it, in the format's own way; nothing else is marked.
      const std::string& file = m.file;
      if (format == TranslationFormat::kText) {
        EXPECT_EQ(occurrences(format, file, "// quarlen: this line changed"), c.review);
        EXPECT_EQ(occurrences(format, file, "// ●0002●" + v1[1] + "\r\n// ○0002○T2\r\n●0002●"), c.review);
      } else if (format == TranslationFormat::kPo) {
        EXPECT_EQ(occurrences(format, file, "#, fuzzy"), c.review);
        EXPECT_EQ(occurrences(format, file, "#| msgctxt \"0002\"\n#| msgid \"" + v1[1] + "\"\nmsgctxt \"0002\"\nmsgid \"" +
                                                c.v2[1] + "\"\nmsgstr \"T2\""),
                  c.review);
      } else if (format == TranslationFormat::kXliff) {
        EXPECT_EQ(occurrences(format, file, "needs-review-translation"), c.review);
        EXPECT_EQ(occurrences(format, file, "<source>" + c.v2[1] +
                                                "</source>\n        <target state=\"needs-review-translation\">T2</target>\n"),
                  c.review);
        EXPECT_EQ(occurrences(format, file, "<note from=\"quarlen-previous-label\">0002</note>\n"
                                            "        <note from=\"quarlen-previous\">" + v1[1] + "</note>"),
                  c.review);
      } else if (format == TranslationFormat::kXlsx) {
        // label|kind|speaker|reference|translation|budget|bytes|review|previous reference|previous label
        EXPECT_EQ(occurrences(format, file, "|0|review|"), c.review);  // not the header
        EXPECT_EQ(occurrences(format, file, "0002|||" + c.v2[1] + "|T2|"), c.review);
        EXPECT_EQ(occurrences(format, file, "|review|" + v1[1] + "|0002\n"), c.review);
      } else {
        EXPECT_EQ(occurrences(format, file, "\"fuzzy\""), c.review);
        EXPECT_EQ(occurrences(format, file, "\"label\":\"0002\",\"message\":\"T2\""), c.review);
        EXPECT_EQ(occurrences(format, file, "\"source\":\"" + c.v2[1] + "\",\"fuzzy\":true,\"previous_source\":\"" +
                                                v1[1] + "\"}"),
                  c.review);
        // A rewritten line's translation is in the notes with its label and source.
        EXPECT_EQ(occurrences(format, m.unplaced, "{\"label\":\"0002\",\"message\":\"T2\","), c.notes);
        EXPECT_EQ(occurrences(format, m.unplaced, "\"source\":\"" + v1[1] + "\"}"), c.notes);
      }
      // The inserter leaves it out and lists it for review; merged again,
      // the file is left as it is.
      std::string result;
      Insertion insertion;
      ASSERT_TRUE(testing::insert_file(format, new_script, file, &result, &insertion, &err)) << err;
      EXPECT_TRUE(insertion.problems.empty());
      EXPECT_EQ(insertion.changed, c.carried);
      EXPECT_EQ(insertion.fuzzy, c.review);
      EXPECT_EQ(insertion.reviews.size(), c.review);
      Merge again;
      ASSERT_TRUE(testing::merge_file(format, file, new_script, "s.s", &again, &err)) << err;
      EXPECT_TRUE(again.untouched);
      if (!c.review) continue;
      // With the mark taken off, the translation goes in.
      std::string cleared;
      if (format == TranslationFormat::kText) {
        std::u16string units = testing::from_utf16le(file);
        const std::u16string line = u"○0002○" + std::u16string(c.v2[1].begin(), c.v2[1].end());
        units.replace(units.find(line), line.size(), u"○0002○T2");
        cleared = to_utf16le(units);
      } else if (format == TranslationFormat::kPo) {
        cleared = replaced(file, "#, fuzzy, ", "#, ");
      } else if (format == TranslationFormat::kJson) {
        cleared = replaced(file, "\"fuzzy\":true", "\"fuzzy\":false");
      } else if (format == TranslationFormat::kXlsx) {
#if QUARLEN_XLSX
        cleared = xlsx_translated(file, c.v2[1], "T2", true);
#endif
      } else {
        cleared = replaced(file, "state=\"needs-review-translation\"", "state=\"final\"");
      }
      ASSERT_TRUE(testing::insert_file(format, new_script, cleared, &result, &insertion, &err)) << err;
      EXPECT_TRUE(insertion.problems.empty());
      EXPECT_EQ(insertion.changed, c.carried + 1);
      EXPECT_EQ(insertion.fuzzy, 0u);
    }
  }
}

// A NUL in a translation would end the text in the game there: the
// inserter refuses it by the same words whichever way the format writes
// it, a reference to U+0000 in XML too (which pugixml alone would cut the
// text at), and puts nothing in.
TEST(InsertTranslationFile, ANulIsRefusedByTheSameWordsInEveryFormat) {
  const std::string script = script_head() + word("Hello");
  const auto file_of = [&](TranslationFormat format) {
    std::string file;
    write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()), script.size(), "s.s",
                           &file);
    return file;
  };
  const auto xliff = [&](const std::string& target) {
    return replaced(file_of(TranslationFormat::kXliff), "<source>Hello</source>",
                    "<source>Hello</source><target>" + target + "</target>");
  };
#if QUARLEN_XLSX
  // The translation cell in the shared strings as `xml` stands, past what
  // the library that writes the sheet would escape.
  const auto xlsx = [&](const std::string& xml) {
    const std::string file = xlsx_translated(file_of(TranslationFormat::kXlsx), "Hello", "@T@");
    for (const auto& [name, bytes] : testing::xlsx_parts(file)) {
      if (name == "xl/sharedStrings.xml") {
        return testing::xlsx_with_parts(file, {{name, replaced(bytes, "@T@", xml)}});
      }
    }
    ADD_FAILURE() << "no shared strings";
    return file;
  };
#endif
  std::u16string text = testing::from_utf16le(file_of(TranslationFormat::kText));
  text.replace(text.find(u"○0001○") + 6, 5, std::u16string(u"A\0B", 3));
  const struct {
    const char* what;
    TranslationFormat format;
    std::string file;
  } kCases[] = {
      {"text: the character itself", TranslationFormat::kText, to_utf16le(text)},
      {"PO: \\0", TranslationFormat::kPo, replaced(file_of(TranslationFormat::kPo), "msgid \"Hello\"\nmsgstr \"\"",
                                                  "msgid \"Hello\"\nmsgstr \"A\\0B\"")},
      {"JSON: \\u0000", TranslationFormat::kJson,
       replaced(file_of(TranslationFormat::kJson), "\"message\":\"Hello\"", "\"message\":\"A\\u0000B\"")},
      {"XLIFF: &#0;", TranslationFormat::kXliff, xliff("A&#0;B")},
      {"XLIFF: &#x0000;", TranslationFormat::kXliff, xliff("A&#x0000;B")},
      {"XLIFF: &#00;", TranslationFormat::kXliff, xliff("A&#00;B")},
      {"XLIFF: the control picture", TranslationFormat::kXliff, xliff("A\u2400B")},
#if QUARLEN_XLSX
      {"workbook: _x0000_", TranslationFormat::kXlsx, xlsx("A_x0000_B")},
      {"workbook: &#0;", TranslationFormat::kXlsx, xlsx("A&#0;B")},
      {"workbook: &#x0;", TranslationFormat::kXlsx, xlsx("A&#x0;B")},
#endif
  };
  const std::string words = "0001: U+0000 at column 2 cannot stand in a text: the game would end it there";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const testing::Inserted r = testing::inserted(c.format, script, c.file);
    ASSERT_TRUE(r.read);
    EXPECT_FALSE(r.insertion.writable());
    ASSERT_EQ(r.insertion.problems.size(), 1u) << r.problems;
    EXPECT_EQ(r.insertion.problems[0].kind, ProblemKind::kNoCode);
    const size_t at = r.problems.find(", 0001: ");
    ASSERT_NE(at, std::string::npos) << r.problems;
    // The text format counts its columns from the start of the ○ line.
    const std::string said = r.problems.substr(at + 2);
    EXPECT_EQ(c.format == TranslationFormat::kText ? replaced(said, "column 8", "column 2") : said, words + "\n");
  }
  // A unit after the reference is told by its own line, as it is after
  // the picture.
  const std::string two = script_head() + word("Hello") + word("Bye");
  std::string file;
  write_translation_file(TranslationFormat::kXliff, reinterpret_cast<const unsigned char*>(two.data()), two.size(),
                         "s.s", &file);
  file = replaced(file, "<source>Bye</source>", "<source>Bye</source><target>Goodbye</target>");
  const testing::Inserted picture = testing::inserted(
      TranslationFormat::kXliff, two,
      replaced(file, "<source>Hello</source>", "<source>Hello</source><target>A\u2400B\u2400</target>"));
  const testing::Inserted reference = testing::inserted(
      TranslationFormat::kXliff, two,
      replaced(file, "<source>Hello</source>", "<source>Hello</source><target>A&#0;B&#x000;</target>"));
  EXPECT_NE(picture.problems.find(", 0002: the new text in cp932 needs 7 bytes where 3 fit"), std::string::npos)
      << picture.problems;
  EXPECT_EQ(reference.problems, picture.problems);

  // Where nothing is a reference, "&#0;" is text as any other.
  const testing::Inserted cdata = testing::inserted(TranslationFormat::kXliff, script, xliff("<![CDATA[&#0;]]>"));
  EXPECT_EQ(cdata.problems, "");
  EXPECT_EQ(cdata.insertion.changed, 1u);
}

// The file of `format` that quarlen extract writes for `script`.
std::string written(TranslationFormat format, const std::string& script) {
  std::string file;
  write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()), script.size(), "s.s",
                         &file);
  return file;
}

TEST(FormatOfContent, TellsEachKindByItsFirstBytes) {
  const std::string script = script_head() + word("Hello");
  for (TranslationFormat format : kTranslationFormats) {
    TranslationFormat found;
    EXPECT_TRUE(format_of_content(written(format, script), &found)) << format_name(format);
    EXPECT_EQ(found, format) << format_name(format);
  }
  const std::u16string units = testing::from_utf16le(written(TranslationFormat::kText, script));
  std::string utf8_text;
  append_utf8(units.data() + 1, units.size() - 1, &utf8_text);  // past its mark
  const struct {
    const char* what;
    std::string bytes;
    bool known;
    TranslationFormat format;
  } kCases[] = {
      {"the text file in UTF-8", utf8_text, true, TranslationFormat::kText},
      {"the text file in UTF-8 from its first block", "\xE2\x97\x8F" "0001\xE2\x97\x8FHello\r\n", true,
       TranslationFormat::kText},
      {"UTF-16 with no sign of another kind", to_utf16le(u"\uFEFFhello"), true, TranslationFormat::kText},
      {"PO in UTF-16", to_utf16le(u"\uFEFF# comment\r\nmsgid \"\""), true, TranslationFormat::kPo},
      {"PO in UTF-16BE", std::string("\xFE\xFF\0#", 4), true, TranslationFormat::kPo},
      {"PO after blank lines", "\r\n\n  msgid \"\"\n", true, TranslationFormat::kPo},
      {"PO from its context", "msgctxt \"0001\"\n", true, TranslationFormat::kPo},
      {"JSON with a byte-order mark", "\xEF\xBB\xBF  [\n", true, TranslationFormat::kJson},
      {"a JSON object", "{\"a\":1}", true, TranslationFormat::kJson},
      {"XLIFF without its declaration", "<xliff version=\"1.2\">", true, TranslationFormat::kXliff},
      {"a zip archive", std::string("PK\3\4", 4), true, TranslationFormat::kXlsx},
      {"plain words", "hello", false, TranslationFormat::kText},
      {"nothing", "", false, TranslationFormat::kText},
      {"blanks", " \r\n", false, TranslationFormat::kText},
      {"half a zip's mark", "PK", false, TranslationFormat::kText},
      {"other XML", "<html>", false, TranslationFormat::kText},
  };
  for (const auto& c : kCases) {
    TranslationFormat found = TranslationFormat::kText;
    EXPECT_EQ(format_of_content(c.bytes, &found), c.known) << c.what;
    if (c.known) {
      EXPECT_EQ(found, c.format) << c.what;
    }
  }
}

// A file of one kind under another kind's name is not read as that kind:
// inserting it, merging it and reading it say what it is and how to name it.
TEST(MisnamedFile, EveryKindUnderAnothersNameSaysWhichItIs) {
  const std::string script = script_head() + word("Hello");
  for (TranslationFormat kind : kTranslationFormats) {
    const std::string file = written(kind, script);
    for (TranslationFormat named : kTranslationFormats) {
      const std::string what = std::string(format_name(kind)) + " named " + format_extension(named);
      std::string result, err;
      Insertion insertion;
      const bool read = testing::insert_file(named, script, file, &result, &insertion, &err);
      if (named == kind) {
        EXPECT_TRUE(read && insertion.problems.empty()) << what << ": " << err;
        continue;
      }
      EXPECT_FALSE(read) << what;
      const std::string tail = "; rename it to end in " + std::string(format_extension(kind)) + " in place of " +
                               format_extension(named);
      EXPECT_EQ(err.rfind("it is not ", 0), 0u) << what << ": " << err;
      EXPECT_EQ(err.size() >= tail.size() ? err.substr(err.size() - tail.size()) : err, tail) << what;
      Merge merge;
      std::string merge_err;
      EXPECT_FALSE(testing::merge_file(named, file, script + word("Bye"), "s.s", &merge, &merge_err)) << what;
      EXPECT_EQ(merge_err, err) << what;
    }
  }
  // The words in full, for a PO file that was saved as .json.
  std::string result, err;
  Insertion insertion;
  EXPECT_FALSE(testing::insert_file(TranslationFormat::kJson, script, written(TranslationFormat::kPo, script),
                                    &result, &insertion, &err));
  EXPECT_EQ(err, "it is not JSON: it looks like a PO file (it starts with \"#\"); rename it to end in .po in "
                 "place of .json");
  // A file of its own kind that does not read keeps its reader's words.
  EXPECT_TRUE(testing::insert_file(TranslationFormat::kJson, script, "[{\"label\":\"0001\"}", &result,
                                   &insertion, &err));
  ASSERT_EQ(insertion.problems.size(), 1u);
  EXPECT_EQ(insertion.problems[0].message.rfind("the file is not valid JSON: ", 0), 0u)
      << insertion.problems[0].message;
  // UTF-16 PO reads as PO, which its first bytes say it is.
  std::u16string po = u"\uFEFF";
  ASSERT_TRUE(append_utf16(written(TranslationFormat::kPo, script), &po));
  EXPECT_TRUE(testing::insert_file(TranslationFormat::kPo, script, to_utf16le(po), &result, &insertion, &err))
      << err;
  EXPECT_TRUE(insertion.problems.empty());
}

// Makes a file with one note by a merge, reads it into a model, and composes the script's file
// twice, with and without that model. Only the composition that is given the model may keep the
// note.
TEST(ComposeTranslationFile, KeepsTheNotesOfAFileOfItsFormat) {
  const std::string v1 = script_head() + word("Aa") + word("Bb");
  const std::string v2 = script_head() + word("Aa") + word("Cc") + word("Ee");  // Bb gone
  const auto data = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // JSON keeps its notes in a file beside it, which nothing composes.
  for (TranslationFormat format : {TranslationFormat::kText, TranslationFormat::kPo, TranslationFormat::kXliff}) {
    SCOPED_TRACE(format_name(format));
    std::string file;
    write_translation_file(format, data(v1), v1.size(), "s.s", &file);
    // Bb translated, then carried over to v2, where it finds no place.
    if (format == TranslationFormat::kText) {
      std::u16string units = testing::from_utf16le(file);
      // The 8 is the length of the text searched for, in UTF-16 units: two circles, four digits
      // and two letters.
      units.replace(units.find(u"○0002○Bb"), 8, u"○0002○Bb!");
      file = to_utf16le(units);
    } else if (format == TranslationFormat::kPo) {
      file = replaced(file, "msgid \"Bb\"\nmsgstr \"\"", "msgid \"Bb\"\nmsgstr \"!\"");
    } else {
      file = replaced(file, "<source>Bb</source>", "<source>Bb</source><target>!</target>");
    }
    Merge merge;
    std::string err;
    ASSERT_TRUE(testing::merge_file(format, file, v2, "s.s", &merge, &err)) << err;
    // The rest of the test depends on the merged file holding exactly one note, so it stops here
    // if that is not so.
    ASSERT_EQ(count_notes(format, merge.file), 1u);
    TranslationText units;
    // Only the text format's reader works from decoded units. For the others `units` stays empty
    // and the reader takes the bytes of the file.
    if (format == TranslationFormat::kText) {
      ASSERT_TRUE(decode_translation_bytes(merge.file, &units, &err)) << err;
    }
    // KeySet is built from the address of a vector, so even an empty set of hints needs a named
    // one.
    std::vector<uint64_t> no_keys;
    TranslationModel model;
    ASSERT_TRUE(format_row(format).read_model(merge.file, units, KeySet(&no_keys), &model, &err)) << err;
    // Composed with the model's notes, the file is the merge's (nothing
    // else of it was translated; XLIFF's reader gives each note back on
    // one line); without them, it keeps none.
    const std::vector<Translation> none(3);
    std::vector<Problem> problems;
    std::string with, without;
    // Both calls share `problems`, and a problem left there would make the second return false, so
    // its success also shows that the first reported none.
    ASSERT_TRUE(compose_translation_file(format, data(v2), v2.size(), "s.s", none, &with, &problems, &model));
    ASSERT_TRUE(compose_translation_file(format, data(v2), v2.size(), "s.s", none, &without, &problems));
    if (format != TranslationFormat::kXliff) {
      EXPECT_EQ(with, merge.file);
    }
    EXPECT_EQ(count_notes(format, with), 1u);
    EXPECT_EQ(count_notes(format, without), 0u);
  }
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

// A line removed by the update: its translation is a note of the format
// with its old label and source, the JSON file handed back as names and
// messages alone too, whose record keeps them.
TEST(MergeNotes, EachNoteCarriesItsLabelAndSourceInEveryFormat) {
  const std::vector<std::string> v1 = {"Good morning", "See you at the station", "Bye"};
  const std::string old_script = script_head() + word(v1[0]) + word(v1[1]) + word(v1[2]);
  const std::string new_script = script_head() + word(v1[0]) + word(v1[2]);
  const ReferenceRecord record = testing::kept_record(old_script);
  const struct {
    TranslationFormat format;
    bool names_and_messages;
    std::vector<std::string> note;  // what the note holds, in the format's text (a workbook's rows as xlsx_text gives them)
  } cases[] = {
      {TranslationFormat::kText, false, {"// ●0002●See you at the station\r\n// ○0002○T2\r\n"}},
      {TranslationFormat::kPo, false, {"#~ msgctxt \"0002\"\n#~ msgid \"See you at the station\"\n#~ msgstr \"T2\"\n"}},
      {TranslationFormat::kJson, false, {"{\"label\":\"0002\",\"message\":\"T2\",", ",\"source\":\"See you at the station\"}"}},
      {TranslationFormat::kJson, true, {"{\"label\":\"0002\",\"message\":\"T2\",\"source\":\"See you at the station\"}"}},
      {TranslationFormat::kXliff, false, {"resname=\"0002\" translate=\"no\" xml:space=\"preserve\">\n          "
                                          "<source>See you at the station</source>\n          "
                                          "<target state=\"translated\">T2</target>\n"}},
#if QUARLEN_XLSX
      {TranslationFormat::kXlsx, false, {"note 1|note||See you at the station|T2|||||0002\n"}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + (c.names_and_messages ? ", names and messages" : ""));
    std::string old_file = translated(c.format, old_script, v1);
    if (c.names_and_messages) old_file = testing::names_and_messages(old_file);
    Merge m;
    std::string err;
    ASSERT_TRUE(testing::merge_file(c.format, old_file, new_script, "s.s", &m, &err,
                                    c.names_and_messages ? &record : nullptr))
        << err;
    EXPECT_EQ(m.notes, 1u);
    const std::string& notes = c.format == TranslationFormat::kJson ? m.unplaced : m.file;
    for (const std::string& part : c.note) {
      EXPECT_EQ(occurrences(c.format, notes, part), 1u) << part;
    }
  }
}

}  // namespace
}  // namespace quarlen
