// Helpers shared by the tests: script records built byte by byte, UTF-16LE
// read back into units, and the entry blocks a translation file should hold.
#ifndef QUARLEN_TESTS_TEST_UTIL_H_
#define QUARLEN_TESTS_TEST_UTIL_H_

#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace testing {

// The four bytes that open every test script; the scan never looks at them.
std::string script_head();

// A tabShowWord message; `length` defaults to the text and its NUL.
std::string word(const std::string& text, int length = -1);

// A tabShowWord name record ("＃" + name); `length` defaults to the name and its NUL.
std::string name(const std::string& name, int length = -1);

// A tabShowEmail message; `length` defaults to the text and its NUL.
std::string email(const std::string& text, int length = -1);

// A tabShowLoadGoto choice; `length` defaults to the text and its NUL.
std::string choice(const std::string& text, int length = -1);

// The bytes in lower-case hex, two digits each, nothing between.
std::string hex(const std::string& bytes);

// Units as UTF-16LE bytes, low byte first.
std::string to_utf16le(const std::u16string& units);

// UTF-16LE bytes read back as units; an odd last byte is dropped.
std::u16string from_utf16le(const std::string& bytes);

// The block one entry should add to the translation text file.
std::u16string block(const std::u16string& label, const std::u16string& speaker,
                     const std::u16string& text);

// The 82-byte opening of every translation text file, as units (mark first).
std::u16string opening();

// Code page 932 decoded one character at a time straight from the tables,
// which the unit tests check entry by entry: the yardstick for the
// decoder's fast loops in the fuzz targets.
std::u16string decode_plainly(const std::string& narrow);

// The text at `at` of a script: up to the first NUL or the end.
std::string text_from(const std::string& s, size_t at);

// The pairs of a "LLTT UUUU" list (hex lead and trail byte, then the
// unit; lines starting with "#" are comments), as lead << 8 | trail -> unit.
std::map<unsigned, char16_t> load_cp932_pairs(const char* path);

// What a program's run gave: its exit status and both of its streams.
struct ProgramResult {
  int status;
  std::string out;
  std::string err;
};

// Runs `run` on the command line `argv` (the program path first) with both
// streams kept in memory.
ProgramResult run_captured(ProgramRun run, const std::vector<std::string>& argv);

// Puts the translation file `file` of `format` into a copy of `script`,
// which goes to `result`, as the programs do; false, with `err`, when the
// file cannot be read at all.
bool insert_file(TranslationFormat format, const std::string& script, const std::string& file,
                 std::string* result, Insertion* insertion, std::string* err,
                 InsertMode mode = InsertMode::kWhole);

// What quarlen-insert makes of the translation file `file` of `format`
// for `script`: whether it reads, the insertion, the new script, and its
// problems one a line, as format_problem gives them.
struct Inserted {
  bool read = false;
  Insertion insertion;
  std::string script;
  std::string problems;
};
Inserted inserted(TranslationFormat format, const std::string& script, const std::string& file);

// Carries the translation file `file` of `format` over to `script`, as
// quarlen extract does, with the record kept beside the file if given.
bool merge_file(TranslationFormat format, const std::string& file, const std::string& script,
                std::string_view script_name, Merge* result, std::string* err,
                const ReferenceRecord* record = nullptr);

// The record quarlen extract keeps beside the JSON file of `script`: its
// keys, and each entry's label and text.
ReferenceRecord kept_record(const std::string& script);

// The JSON file `file` as a machine-translation step hands it back: each
// object's "name" and "message" alone, on one line.
std::string names_and_messages(const std::string& file);

// UTF-8 as the content of a PO string, escaped plainly: backslash, quote,
// tab and line feed, and a CR as "␍" or, without `cr_mark`, as "\r".
std::string po_escaped(const std::string& utf8, bool cr_mark);

// A text with what the translation formats escape or mark, and a
// translation of such characters.
struct OddText {
  const char* text;         // code page 932, as a script holds it
  const char* utf8;         // the same in UTF-8
  const char* translation;  // UTF-8, ASCII
};

// The odd texts that the formats' tests write, read back and translate.
extern const OddText kOddTexts[11];

// A script of two speakers' messages, a mail, a choice, a text with a CR
// LF, quotes, a tab and a control character, and one in Shift-JIS: what
// the XLIFF and workbook tests write and read back.
std::string mixed_script();

// The bytes of a script held in `s`, as the library takes them.
inline const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The translation file of `format` that quarlen extract writes for
// `script`, which it names "scenario/ch01.s".
std::string written_file(TranslationFormat format, const std::string& script);

// A script of one message whose speaker's name and text are both `text`
// (up to 39 bytes), each padded with NULs to a room of 40 bytes.
std::string odd_script(const std::string& text);

// Reads a whole file, or returns "<missing>" when it cannot be opened. Paths
// here are UTF-8 on Windows, as the run takes them.
std::string read_file(const std::string& path);

// Writes `bytes` to `path`, replacing it.
void write_file(const std::string& path, const std::string& bytes);

#if QUARLEN_XLSX
// How xlsx_of() writes its cells: those named in `numbers` ("D12") as
// numbers, those in `rich` as rich text of two runs, the first bold; with
// `inline_strings` every string in its cell rather than shared; those in
// `formulas` as a formula that gives their text, those in `comments` with
// a note (comment) beside; `other_sheet` whether a second sheet follows.
struct XlsxCells {
  std::vector<std::string> numbers, rich;
  bool inline_strings = false;
  std::vector<std::string> formulas, comments;
  bool other_sheet = true;
};

// A workbook whose first sheet holds `rows` (each its cells from column A,
// an empty cell left out) as strings, but as `how` says, and a second
// sheet "Sheet2" that holds "other" in A1 unless `how` leaves it out.
std::string xlsx_of(const std::vector<std::vector<std::string>>& rows, const XlsxCells& how = {});

// The parts of the workbook `file`, each its name and bytes, in its zip's
// order; none when it does not read.
std::vector<std::pair<std::string, std::string>> xlsx_parts(const std::string& file);

// The workbook `file` with each part of `changed` in place of the part of
// its name, or after the others, zipped again with minizip; empty when it
// cannot be made.
std::string xlsx_with_parts(const std::string& file,
                            const std::vector<std::pair<std::string, std::string>>& changed);

// The first sheet of a workbook, row by row (see read_xlsx_sheet).
std::vector<std::vector<std::string>> xlsx_sheet(const std::string& file);

// The first sheet as text: each row's cells joined by '|', a line a row.
std::string xlsx_text(const std::string& file);

// The row (from 1) whose label cell is `label`, 0 for none.
size_t xlsx_row(const std::string& file, const std::string& label);

// The column (from 0) of the header `header` in `rows`' first row.
size_t xlsx_column(const std::vector<std::vector<std::string>>& rows, const std::string& header);
#endif

}  // namespace testing
}  // namespace quarlen

#endif  // QUARLEN_TESTS_TEST_UTIL_H_
