/*
 * Builds small scripts from byte records, has the project's own writers make a translation file
 * from them, edits lines of that file, inserts it, and compares the resulting bytes, counts and
 * problem texts with exact expectations. The text-format tests go through extracted(), with_line()
 * and insert(), which bundles insertion, script bytes and decode error in one Result. The tests
 * across formats compose a file from Translation values instead and loop over kTranslationFormats.
 * Insertion changes a script in place, so each run works on its own copy and the shared constants
 * stay as they were.
 */
#include "translation/insertion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/utf.h"
#include "script/scanner.h"
#include "tests/test_util.h"
#include "translation/txt_extraction.h"
#include "translation/translation_format.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::from_utf16le;
using testing::hex;
using testing::name;
using testing::script_head;
using testing::to_utf16le;
using testing::word;

// The translation file that the extractor writes for `script`, as units.
std::u16string extracted(const std::string& script) {
  // The real opening writer and scanner fill the stream, so a change in the extractor's layout
  // reaches the tests here. The scanner's other two streams are captured and dropped. The returned
  // units still start with the byte-order mark, which callers have to allow for.
  std::ostringstream translation, err, out;
  write_file_opening(translation);
  scan_records(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
               ScanStreams{translation, err, out});
  return from_utf16le(translation.str());
}

// Replaces the line that starts with `prefix` (the first one) by `line`.
std::u16string with_line(std::u16string file, const std::u16string& prefix,
                         const std::u16string& line) {
  // Searching for a line feed plus the prefix keeps a match from starting in the middle of a line;
  // it also means that the file's very first line cannot be found.
  size_t at = file.find(u"\n" + prefix);
  EXPECT_NE(at, std::u16string::npos) << "no line starts with the prefix";
  if (at == std::u16string::npos) return file;
  // The line runs to the next CR LF, so a lone LF inside it does not end it. If no CR LF follows,
  // the count passed to replace() is huge and gets cut to the rest of the string.
  size_t end = file.find(u"\r\n", at + 1);
  // The old CR LF stays in place after the new text. A replacement that holds CR LF itself
  // therefore adds whole lines, which is how the cases with stray lines and second blocks are
  // made.
  return file.replace(at + 1, end - at - 1, line);
}

// When decoding fails, decode_error alone is filled: the script stays empty and the insertion
// keeps its zero counts.
struct Result {
  Insertion insertion;
  std::string script;  // after the insertion
  std::string decode_error;
};

// Decodes the file's bytes first, then inserts into a copy of the script. A failed decoding
// returns before the copy is made, so what the script holds has no influence on a decode error.
Result insert(const std::string& script, const std::string& file_bytes,
              Codepage cp = Codepage::kCp932) {
  Result result;
  TranslationText text;
  if (!decode_translation_bytes(file_bytes, &text, &result.decode_error)) return result;
  // insert_translation() writes through the pointer it gets, so it must be given this copy and not
  // the caller's constant, which other tests use too.
  result.script = script;
  result.insertion = insert_translation(reinterpret_cast<unsigned char*>(&result.script[0]),
                                        result.script.size(), text, cp);
  return result;
}

// Takes the file as units and writes it as UTF-16LE with exactly one byte-order mark: a mark at
// the start is cut off before one is put in front. Tests can so pass the result of extracted() or
// with_line() unchanged.
Result insert(const std::string& script, const std::u16string& file,
              Codepage cp = Codepage::kCp932) {
  return insert(script, to_utf16le(u"\uFEFF" + file.substr(file[0] == 0xFEFF ? 1 : 0)), cp);
}

// Each problem ends with a line break, so an empty string means no problem at all, and an expected
// string has to end with "\n" after its last problem.
std::string problems(const Insertion& insertion) {
  std::string all;
  for (const Problem& p : insertion.problems) all += format_problem(p) + "\n";
  return all;
}

// A byte-order mark at the start of the units is encoded like any other unit. That makes
// utf8(file) the case with a mark and utf8(file.substr(1)) the one without.
std::string utf8(const std::u16string& units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

// A script with every kind of entry, a speaker, a text with line breaks in
// it, and odd bytes that decode to U+30FB.
const std::string kStory = script_head() + name("\x94\xFC\x8D\xE7") + word("\x82\xA0\x82\xA2") +
                           word("two\nlines\r\nhere") + email("Mail \x82") + choice("Go") +
                           word("end\r") + word("\x85\x40 odd");

// Saving a file in another encoding or with other line ends, or adding notes and blank lines, must
// not count as an edit. The odd bytes of kStory are the hard part: 85 40 reads as U+30FB, but
// encoding U+30FB in cp932 gives 81 45, so the script comes back whole only if unchanged texts are
// not written again from their decoded form.
TEST(Insertion, UntouchedFileGivesTheScriptBack) {
  const std::u16string file = extracted(kStory);
  std::u16string lf;  // every CR LF turned into LF, as some editors save
  for (size_t i = 0; i < file.size(); ++i) {
    // A CR is dropped only when an LF comes right after it; a CR standing alone is content and
    // stays.
    if (!(file[i] == u'\r' && i + 1 < file.size() && file[i + 1] == u'\n')) lf.push_back(file[i]);
  }
  std::string be;
  // High byte first, for every unit, so the leading U+FEFF comes out as FE FF and marks the file
  // as big-endian.
  for (char16_t u : file) be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  const struct {
    const char* what;
    std::string bytes;
  } encodings[] = {
      {"UTF-16LE", to_utf16le(file)},
      {"UTF-16BE", be},
      {"UTF-8 with BOM", utf8(file)},
      {"UTF-8", utf8(file.substr(1))},
      {"LF line ends", to_utf16le(lf)},
      {"notes and blank lines between blocks",
       to_utf16le(with_line(file, u"○0003 Msg○", u"○0003 Msg○Mail \u30FB\r\n// note\r\n \t") +
                  u"\r\n// the end\r\n")},
  };
  for (const auto& e : encodings) {
    Result got = insert(kStory, e.bytes);
    EXPECT_EQ(got.decode_error, "") << e.what;
    EXPECT_EQ(problems(got.insertion), "") << e.what;
    // kStory has seven records but six entries: the name record belongs to the message after it
    // and is not counted on its own.
    EXPECT_EQ(got.insertion.entries, 6u) << e.what;
    EXPECT_EQ(got.insertion.unchanged, 6u) << e.what;
    EXPECT_EQ(got.insertion.changed, 0u) << e.what;
    EXPECT_EQ(got.script, kStory) << e.what;
  }
}

// Each new text is shorter than its room or fills it exactly, and the expected script shows that
// the bytes left over become NULs, so nothing of the old text remains. For example 行く is the four
// bytes 8D 73 82 AD in the seven-byte room of "Go far", which leaves three NULs.
TEST(Insertion, NewTextsGoIntoTheirRooms) {
  const std::string script = script_head() + name("Ann") + word("Hello") + email("Mail", 4) +
                             choice("Go far") + word("Bye");
  std::u16string file = extracted(script);
  file = with_line(file, u"○0001○", u"○0001○[Bo]Hi");          // new name and text
  file = with_line(file, u"○0002 Msg○", u"○0002 Msg○Post");    // exactly the room, a NUL after it
  file = with_line(file, u"○0003 Cho○", u"○0003 Cho○行く");     // Japanese
  // Nothing after the label is a translation to an empty text, not a missing translation: all four
  // bytes of the room of "Bye" become NUL and the entry counts as changed.
  file = with_line(file, u"○0004○", u"○0004○");                // empty
  Result got = insert(script, file);
  EXPECT_EQ(problems(got.insertion), "");
  // Four and not five: the new name and new text on the line of 0001 belong to one entry.
  EXPECT_EQ(got.insertion.changed, 4u);
  EXPECT_EQ(got.script, script_head() + name(std::string("Bo\0", 3), 4) +
                            word(std::string("Hi\0\0\0", 5), 6) + email("Post", 4) +
                            choice(std::string("\x8d\x73\x82\xad\0\0", 6), 7) +
                            word(std::string("\0\0\0", 3), 4));
}

// The name in brackets and the text after it are compared with the script separately. Repeating
// [Ann] leaves the name alone, and repeating Hello leaves the text alone, so each of the first two
// runs changes one half.
TEST(Insertion, SpeakerKeptOrRenamed) {
  const std::string script = script_head() + name("Ann") + word("Hello");
  const std::u16string file = extracted(script);
  Result kept = insert(script, with_line(file, u"○0001○", u"○0001○[Ann]Howdy"));
  EXPECT_EQ(kept.script, script_head() + name("Ann") + word(std::string("Howdy", 5)));
  Result renamed = insert(script, with_line(file, u"○0001○", u"○0001○[Ed]Hello"));
  EXPECT_EQ(renamed.script, script_head() + name(std::string("Ed\0", 3), 4) + word("Hello"));
  EXPECT_EQ(renamed.insertion.changed, 1u);
  // A renamed speaker is no translated text, nor the other way round.
  EXPECT_EQ(kept.insertion.texts, 1u);
  EXPECT_EQ(kept.insertion.names, 0u);
  EXPECT_EQ(renamed.insertion.texts, 0u);
  EXPECT_EQ(renamed.insertion.names, 1u);
  // With both halves new, texts and names each go up by one while changed stays at one, so texts
  // plus names may exceed changed.
  Result both = insert(script, with_line(file, u"○0001○", u"○0001○[Ed]Howdy"));
  EXPECT_EQ(both.insertion.changed, 1u);
  EXPECT_EQ(both.insertion.texts, 1u);
  EXPECT_EQ(both.insertion.names, 1u);
}

// Under cp936 every kept text and name of one script, each entry a case:
// re-encoded in its room, or left in its cp932 bytes with a warning at its
// entry's line, the same from a file of each format as its writer makes it.
struct KeptCase {
  const char* what;
  // Both strings must have the same length, since insertion never moves a record: the expected
  // script is simply all the wants joined together.
  std::string record, want;  // the record in the script, and after the insertion
  const char* warning;       // the warning's text after the label, or nullptr
};

// The order matters. Each case makes one entry, so index i becomes entry i + 1, and the labels in
// the expected warnings are worked out from that. A case inserted in the middle shifts those
// labels, and the index of the choice record that the test names has to move with it.
const KeptCase kKept[] = {
    {"a kept speaker name 美咲 (its text ASCII)", name("\x94\xFC\x8D\xE7") + word("Hi"),
     name("\xC3\xC0\x86\x44") + word("Hi"), nullptr},
    {"a kept message text, in a room with bytes to spare",
     word(std::string("\x82\xA0\x82\xA2\0\0", 6), 7),
     word(std::string("\xA4\xA2\xA4\xA4\0\0", 6), 7), nullptr},
    {"pure ASCII", email("Hello"), email("Hello"), nullptr},
    {"halfwidth katakana: no code in cp936", word("\xB6\xC5"), word("\xB6\xC5"),
     "the kept text is left in code page 932: U+FF76 'ｶ' has no code in cp936; U+FF85 'ﾅ' has "
     "no code in cp936"},
    {"bytes that are not valid cp932", choice("\x85\x40!"), choice("\x85\x40!"),
     "the kept text is left in code page 932: its bytes in the script are not valid cp932, and so "
     "cannot be read"},
    {"a room where the cp936 form fits exactly", email("\x88\xA4"), email("\x90\xDB"), nullptr},
    // Last: its record is cut at the end of the file, where no NUL follows.
    {"a cp936 form longer than its room", word("\x82\xA0", 2).substr(0, 6),
     word("\x82\xA0", 2).substr(0, 6),
     "the kept text is left in code page 932: in cp936 it needs 2 bytes where 1 fit (1 too many)"},
};

// One script holds all seven cases, and each format's writer makes an unedited file from it.
// Inserting with cp932 is the control run, which must touch nothing; cp936 must give the
// re-encoded bytes and the warnings. For example あ goes from 82 A0 to A4 A2, in the same number of
// bytes.
TEST(Insertion, KeptTextsAreEncodedAgainInAnotherCodePage) {
  std::string script = script_head(), want = script_head();
  for (const KeptCase& c : kKept) script += c.record, want += c.want;
  for (TranslationFormat format : kTranslationFormats) {
    SCOPED_TRACE(format_name(format));
    std::string file;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
    // The count returned must equal the number of cases, which confirms that every record was
    // taken as exactly one entry before labels are derived from indexes.
    ASSERT_EQ(write_translation_file(format, data, script.size(), "kept.s", &file), 7u);
    for (Codepage cp : {Codepage::kCp932, Codepage::kCp936}) {
      SCOPED_TRACE(codepage_name(cp));
      std::string got = script;
      // The memory is asked for as half the byte count plus one, which rounds up for an odd size:
      // 7 bytes ask for 4 units of two bytes. It is made anew on each pass because the insertion
      // call takes it over by move.
      FileMemory memory = heap_file_memory(file.size() / 2 + 1);
      std::copy(file.begin(), file.end(), reinterpret_cast<char*>(memory.get()));
      Insertion insertion;
      std::string err;
      ASSERT_TRUE(insert_translation_file(format, std::move(memory), file.size(),
                                          reinterpret_cast<unsigned char*>(&got[0]), got.size(), cp,
                                          &insertion, &err))
          << err;
      EXPECT_EQ(problems(insertion), "");
      // Kept texts count as unchanged under cp936 as well, although their bytes in the script may
      // differ afterwards: changed and unchanged speak of what the file asks for, not of bytes.
      EXPECT_EQ(insertion.unchanged, 7u);
      if (cp == Codepage::kCp932) {  // byte for byte the script, and no word
        EXPECT_EQ(hex(got), hex(script));
        EXPECT_TRUE(insertion.warnings.empty());
        continue;
      }
      EXPECT_EQ(hex(got), hex(want));
      // Each warning stands at the line of its entry's block, or object.
      std::vector<std::string> warned;
      for (const Problem& w : insertion.warnings) {
        warned.push_back(w.label + ": " + w.message);
#if QUARLEN_XLSX
        if (format == TranslationFormat::kXlsx) {
          // A workbook's line is the row of the entry.
          EXPECT_EQ(w.line, testing::xlsx_row(file, w.label)) << w.label;
          continue;
        }
#endif
        // The text format is UTF-16LE and is decoded; the other formats are widened byte by byte.
        // That garbles characters outside ASCII, but does no harm here, because those formats are
        // compared only by an ASCII line start.
        const std::u16string units = format == TranslationFormat::kText
                                         ? from_utf16le(file)
                                         : std::u16string(file.begin(), file.end());
        size_t at = 0;
        for (size_t line = 1; line < w.line && at != std::u16string::npos; ++line) {
          at = units.find(u'\n', at) + 1;
        }
        ASSERT_NE(at, std::u16string::npos);
        const std::u16string line = units.substr(at, units.find(u'\n', at) - at);
        const std::u16string label(w.label.begin(), w.label.end());
        // Indexed by the numeric value of the format, so the order must follow the enum. The text
        // and trans-unit starts contain the label and pin the exact entry; the other two show only
        // that the line opens an entry.
        const std::u16string expected[] = {u"○" + label + u"○", u"#. budget", u"  {",
                                           u"      <trans-unit id=\"" + label + u"\""};
        // Workbooks left the loop above, so they have no line start here and QUARLEN_XLSX takes
        // them off the count. A format added to kTranslationFormats stops the build until it gets
        // its line start.
        static_assert(std::size(expected) == std::size(kTranslationFormats) - QUARLEN_XLSX,
                      "a line for each format of text");
        // rfind() from position 0 can match only at the start, so this tests that the line begins
        // with the expected text.
        EXPECT_EQ(line.rfind(expected[static_cast<int>(format)], 0), 0u)
            << w.label << " at line " << w.line;
      }
      std::vector<std::string> expected;
      for (size_t i = 0; i < sizeof kKept / sizeof kKept[0]; ++i) {
        if (!kKept[i].warning) continue;
        // Index 4 is the choice record, whose label carries its kind. The other two cases with a
        // warning are messages labelled with the bare number, so the labels are 0004, 0005 Cho and
        // 0007.
        const char* kind = i == 4 ? " Cho" : "";
        expected.push_back("000" + std::to_string(i + 1) + kind + ": " + kKept[i].warning);
      }
      EXPECT_EQ(warned, expected);
    }
  }
}

// A partial insertion, each entry a case, from a file of each format: an
// entry with a problem stays as the script has it, whole, and every other
// translation goes in.
struct PartialCase {
  const char* what;
  std::string record;       // in the script
  Translation translation;  // what the file gives for it
  std::string want;         // after a partial insertion
  // kReview can serve as the mark for "no problem" because none of these translations is fuzzy;
  // the test leaves such cases out of the expected kinds.
  ProblemKind problem;      // kReview for none
};

// An empty name means that the speaker is not translated. An empty text, in contrast, would still
// be a translation, since has_text is set regardless.
Translation translated(const std::u16string& text, const std::u16string& name = u"") {
  Translation t;
  t.has_text = true;
  t.text = text;
  t.has_name = !name.empty();
  t.name = name;
  return t;
}

// The first case is the reason entries are handled whole: "Yo" would fit, but "Annabelle" does not
// fit the room of "Ann", so neither goes in and the script does not end up with a new text under
// an old name.
const PartialCase kPartial[] = {
    {"a new name over its budget keeps the text that fits out too", name("Ann") + word("Hi"),
     translated(u"Yo", u"Annabelle"), name("Ann") + word("Hi"), ProblemKind::kOverBudget},
    {"over its budget", word("Hello"), translated(u"Good morning"), word("Hello"),
     ProblemKind::kOverBudget},
    {"no code", email("Mail"), translated(u"Caf\u00e9"), email("Mail"), ProblemKind::kNoCode},
    {"unchanged", choice("Yes"), Translation(), choice("Yes"), ProblemKind::kReview},
    {"goes in", word("Bye"), translated(u"Yo"), word(std::string("Yo\0", 3), 4),
     ProblemKind::kReview},
};

// The same composed file is inserted in both modes. Both must list the same problems in the same
// order; they differ in what is written, in the counts and in whether the result may be saved.
TEST(Insertion, PartialLeavesEntriesWithProblemsAsTheScriptHasThem) {
  std::string script = script_head(), want = script_head();
  std::vector<Translation> translations;
  std::vector<std::string> kinds;
  for (const PartialCase& c : kPartial) {
    script += c.record;
    want += c.want;
    translations.push_back(c.translation);
    if (c.problem != ProblemKind::kReview) kinds.push_back(problem_kind_name(c.problem));
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  for (TranslationFormat format : kTranslationFormats) {
    SCOPED_TRACE(format_name(format));
    std::string file;
    std::vector<Problem> composing;
    ASSERT_TRUE(compose_translation_file(format, data, script.size(), "partial.s", translations,
                                         &file, &composing));
    for (InsertMode mode : {InsertMode::kWhole, InsertMode::kPartial}) {
      const bool partial = mode == InsertMode::kPartial;
      SCOPED_TRACE(partial ? "partial" : "whole");
      std::string got, err;
      Insertion insertion;
      ASSERT_TRUE(testing::insert_file(format, script, file, &got, &insertion, &err, mode)) << err;
      std::vector<std::string> got_kinds;
      for (const Problem& p : insertion.problems) got_kinds.push_back(problem_kind_name(p.kind));
      EXPECT_EQ(got_kinds, kinds) << problems(insertion);
      EXPECT_EQ(insertion.writable(), partial);
      // Of the five entries three have a problem, one is unchanged and one goes in. Partial mode
      // therefore leaves 3 and changes 1, while whole mode counts all 4 that the file wants
      // changed and leaves none.
      EXPECT_EQ(insertion.left, partial ? 3u : 0u);
      // Whole, the entries with problems count as changed; partial, only
      // what went in does.
      EXPECT_EQ(insertion.changed, partial ? 1u : 4u);
      EXPECT_EQ(insertion.names, partial ? 0u : 1u);
      EXPECT_EQ(insertion.unchanged, 1u);
      // Bytes are compared in partial mode only: after problems in whole mode the data may hold
      // some of the new texts, and its exact content is not promised.
      if (partial) {
        EXPECT_EQ(hex(got), hex(want));
      }
    }
  }
}

// The é has a code in cp936 but none in cp932, so success shows that the chosen code page is the
// one used. The three characters take six bytes, and the other six of the room of "Hello world"
// become NUL.
TEST(Insertion, OtherCodePage) {
  const std::string script = script_head() + word("Hello world");
  Result got = insert(script, with_line(extracted(script), u"○0001○", u"○0001○你好é"),
                      Codepage::kCp936);
  EXPECT_EQ(problems(got.insertion), "");
  EXPECT_EQ(got.script, script_head() + word(std::string("\xC4\xE3\xBA\xC3\xA8\xA6\0\0\0\0\0", 11), 12));
}

// Each case: a script, the ○ line (or lines) put into its file, and the
// problems the run must list. Lines count from 1; the header takes two.
struct ProblemCase {
  const char* what;
  std::string script;
  std::u16string prefix, line;  // the line that starts with `prefix` becomes `line`
  // Holds every line the run reports, so a case also fails when an extra problem turns up beside
  // the expected one.
  std::string problems;
};

// As the last record "Hello" has a room of 6 bytes with no NUL after it, so one byte is kept for
// the terminator and 5 fit. With another record behind it, as in kTwo, all 6 can be used.
const std::string kOne = script_head() + word("Hello");
const std::string kTwo = script_head() + word("Hello") + email("Mail");

// Columns count from the start of the line, label included: ○0001○ takes six, so in "Café" the é
// is at column 10. One wrong line can cause two problems, as when ○0002○ stands in the block of
// 0001: that block lacks its ○ line, and the line found there belongs to no block.
const ProblemCase kProblems[] = {
    {"too long", kOne, u"○0001○", u"○0001○Hello!",
     "line 4, 0001: the new text in cp932 needs 6 bytes where 5 fit (1 too many)\n"},
    {"exactly the room, at the end of the file", script_head() + word("Hi", 2).substr(0, 6),
     u"○0001○", u"○0001○Ho",
     "line 4, 0001: the new text in cp932 needs 2 bytes where 1 fit (1 too many)\n"},
    {"no code", kOne, u"○0001○", u"○0001○Caf\u00e9 \u2014 \U0001F600",
     "line 4, 0001: U+00E9 'é' at column 10 has no code in cp932; U+2014 '—' at column 12 has no "
     "code in cp932; U+1F600 '😀' at column 14 has no code in cp932\n"},
    {"a NUL", kOne, u"○0001○", std::u16string(u"○0001○a\0b", 9),
     "line 4, 0001: U+0000 at column 8 cannot stand in a text: the game would end it there\n"},
    {"a message that would become a name", kOne, u"○0001○", u"○0001○＃Al",
     "line 4, 0001: the new text starts with the bytes 81 94, which would turn this message into a "
     "speaker name\n"},
    {"a speaker without brackets", script_head() + name("Ann") + word("Hello"), u"○0001○",
     u"○0001○Ann: Hi",
     "line 4, 0001: this entry has a speaker: the ○ line must go on with the name in brackets, the "
     "reference's or a new [NAME], then the text\n"},
    {"a new name too long", script_head() + name("Ann") + word("Hello"), u"○0001○",
     u"○0001○[Annabel]Hi",
     "line 4, 0001: the new name in cp932 needs 7 bytes where 4 fit (3 too many)\n"},
    {"an edited reference", kTwo, u"●0001●", u"●0001●Hullo",
     "line 3, 0001: the ● line does not read as the script's entry: the file was made from another "
     "script, or the reference line was edited\n"},
    {"a ○ line with another label", kTwo, u"○0001○", u"○0002○Hi",
     "line 4, 0001: the ○ line is missing or has another label: it must start with ○0001○\n"
     "line 4: this ○ line has no ● line before it\n"},
    {"a block missing", kTwo, u"●0001●", u"// ●0001●Hello",
     "line 4: this ○ line has no ● line before it\n"
     "line 6, 0001: no block for this entry (the blocks must stand in the script's order)\n"},
    {"a second block", kTwo, u"●0002 Msg●", u"●0001●Hello\r\n○0001○Hi\r\n\r\n●0002 Msg●Mail",
     "line 6, 0001: a second block for this entry\n"},
    {"a stray line", kTwo, u"○0001○", u"○0001○Hi\r\nHi again",
     "line 5: this line is not part of any block\n"},
    {"a label the script does not have", kTwo, u"●0002 Msg●", u"●0003 Msg●Mail",
     "line 6: this ● line's label names no entry of the script, which has 2 entries\n"
     "0002 Msg: no block for this entry: the file ends before it\n"},
    {"a translation over two lines", script_head() + word("a\nb"), u"○0001○a", u"○0001○x\r\ny",
     "line 6: this line is not part of any block\n"},
};

// Every format but the text one tells a translation that reads as the
// script's text from one that changes it by comparing the ASCII both
// start with byte for unit, then decoding the rest: a text the same as
// the script's is unchanged wherever its ASCII ends, one that differs
// anywhere (its first character, after the ASCII, in its length) changes.
TEST(Insertion, TranslationsTheSameAsTheScriptAreToldApartInEveryFormat) {
  // Every changed translation still fits the room of its script text, so a failing case points at
  // the comparison and not at a budget.
  struct Case {
    const char* what;
    std::string script_text;  // cp932
    std::u16string translation;
    bool changed;
  };
  const Case cases[] = {
      {"ASCII, the same", "Hello", u"Hello", false},
      {"ASCII, its last character", "Hello", u"Hellp", true},
      {"ASCII, shorter", "Hello", u"Hell", true},
      {"ASCII, then Japanese, the same", "ab\x82\xa0" "c", u"abあc", false},
      {"ASCII, then another Japanese character", "ab\x82\xa0" "c", u"abいc", true},
      {"ASCII where the script has Japanese", "ab\x82\xa0" "c", u"abxyc", true},
      {"Japanese where the script has ASCII", "abxyz", u"abあz", true},
      {"its first character", "ab\x82\xa0" "c", u"xbあc", true},
      {"the same but the last character", "ab\x82\xa0" "c", u"abあd", true},
      {"only the ASCII of the script's text", "ab\x82\xa0" "c", u"ab", true},
      {"Japanese first, the same", "\x82\xa0" "bc", u"あbc", false},
      {"halfwidth katakana, the same", "a\xb1", u"aｱ", false},
  };
  for (TranslationFormat format : kTranslationFormats) {
    // The text format is left out because its file repeats each text on an editable line, and the
    // tests above cover its comparison.
    if (format == TranslationFormat::kText) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format_name(format)) + ": " + c.what);
      // The tested text is the second entry. The first gets an empty Translation and must stay
      // unchanged, so the changed count of 1 or 0 comes from the second alone.
      const std::string script = script_head() + word("Hi") + word(c.script_text);
      Translation first, second;
      second.has_text = true;
      second.text = c.translation;
      std::string file;
      std::vector<Problem> problems;
      ASSERT_TRUE(compose_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()),
                                           script.size(), "s.s", {first, second}, &file, &problems));
      const testing::Inserted r = testing::inserted(format, script, file);
      ASSERT_TRUE(r.read);
      EXPECT_EQ(r.problems, "");
      EXPECT_EQ(r.insertion.changed, c.changed ? 1u : 0u);
      // A translation equal to the script's text must also leave the bytes as they are, beyond not
      // being counted.
      if (!c.changed) {
        EXPECT_EQ(r.script, script);
      }
    }
  }
}

// Each case edits one place in a freshly extracted file, and the full report must match to the
// letter, so a reworded message in the inserter has to be changed in kProblems too.
TEST(Insertion, ProblemsAreListedWithTheirLines) {
  for (const ProblemCase& c : kProblems) {
    Result got = insert(c.script, with_line(extracted(c.script), c.prefix, c.line));
    EXPECT_EQ(problems(got.insertion), c.problems) << c.what;
  }
}

// A problem in one entry must not stop the check of the next. "Hello there" needs 11 bytes where 6
// fit, since a record follows it, and the ö of the second entry is still found at column 8: six
// for the label, then W.
TEST(Insertion, EveryProblemOfTheFileIsListed) {
  const std::string script = script_head() + word("Hello") + word("World");
  std::u16string file = extracted(script);
  file = with_line(file, u"○0001○", u"○0001○Hello there");
  file = with_line(file, u"○0002○", u"○0002○Wörld");
  EXPECT_EQ(problems(insert(script, file).insertion),
            "line 4, 0001: the new text in cp932 needs 11 bytes where 6 fit (5 too many)\n"
            "line 7, 0002: U+00F6 'ö' at column 8 has no code in cp932\n");
}

TEST(Insertion, UnreadableFiles) {
  // Byte positions count from the start of the file with the byte-order mark included: after FF FE
  // and one good unit, the lone surrogate is at byte 4. The hint about accepted encodings appears
  // only for bytes without a mark, where UTF-8 was merely assumed. Inputs that contain NUL bytes
  // give their length, as a plain literal would stop at the first one.
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"\xFF\xFE\x41", "it is UTF-16 with an odd number of bytes"},
      {std::string("\xFF\xFE\x41\x00\x00\xD8\x41\x00", 8), "it is UTF-16 with a lone surrogate at byte 4"},
      {std::string("\xFE\xFF\xDC\x00", 4), "it is UTF-16 with a lone surrogate at byte 2"},
      {"ok \xE9t\xE9",
       "it is not valid UTF-8: a broken sequence at byte 3 (a translation file must be UTF-16 with a "
       "byte-order mark, or UTF-8)"},
      {"\xEF\xBB\xBF\xED\xA0\x80", "it is not valid UTF-8: an invalid sequence at byte 3"},
      {"\xC0\xAF", "it is not valid UTF-8: a stray byte at byte 0 (a translation file must be UTF-16 "
                   "with a byte-order mark, or UTF-8)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(insert(kOne, c.bytes).decode_error, c.error) << testing::hex(c.bytes);
  }
}

}  // namespace
}  // namespace quarlen
