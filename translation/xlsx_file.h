// The translation file as a workbook (.xlsx), for spreadsheets. Its first
// sheet holds the entries, one a row under a frozen header row with
// filters on; the columns, found by their header when read:
//
//   label | kind | speaker | reference | translation | budget (bytes) | bytes | review
//   | previous reference | previous label
//
// A speaker name has a row of its own ("name N", kind "name", the name as
// its reference), in the order they first speak, then come the texts in
// the script's order; a record named apart from its speaker has a row
// "LABEL name". An empty translation keeps the script's text. "bytes" is a
// live count of the translation's bytes in code page 932, red when over
// the budget: it counts a character below U+0080 and a half-width katakana
// (U+FF61..U+FF9F) as one byte and every other as two. That is right for
// whatever code page 932 holds; a character beyond U+FFFF counts as four
// and one the code page lacks as two, where the inserter refuses both.
// The programs' check stays the judge. A "review" cell that holds
// anything keeps its row's translation back (the merge writes "review"
// there for a changed line, with the earlier reference and label beside
// it); empty it to put the translation in. Other columns are a team's
// own: read past, and kept by the merge. Rows are found by their label,
// in any order; other sheets are not read. Translations that found no
// place after a merge are kept on rows "note N" of kind "note", never put
// in. A character below U+0020 other than a line break or a tab is
// written "_xHHHH_", and "_x005F_" before what would read so, as
// spreadsheets do.
#ifndef QUARLEN_TRANSLATION_XLSX_FILE_H_
#define QUARLEN_TRANSLATION_XLSX_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/entries.h"
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/txt_reader.h"

namespace quarlen {

// Writes the workbook of the script of `size` bytes at `data` (its
// `entries`) to `out`; with `carried`, the old file's translations, names,
// notes and columns of its own go in, as a merge takes them. Returns the
// number of entries; `out` is empty when the workbook could not be made
// (workbook_write_error() says why), and never empty otherwise. Every
// call to libxlsxwriter is checked, and the workbook is read back and its
// zip checked whole before it is given.
size_t write_xlsx_file(const unsigned char* data, size_t size,
                       const std::vector<ScriptEntry>& entries, const Carried* carried,
                       std::string* out);

// Why the last workbook that the calling thread wrote could not be made,
// in words that follow "cannot write FILE: "; empty after one written.
std::string workbook_write_error();

// While one lives, the workbooks that the calling thread writes keep their
// scratch files in `folder` (the folder of the file being written, "" or
// "." for the current one) and nowhere else: the whole workbook before it
// is read back, ".workbook.quarlen-PID-N", removed once read, whether or
// not it was written whole, and the parts libxlsxwriter makes on the way,
// which never outlive their file's handle. One made while another lives
// holds until it ends, and the other again after. Without one, both go
// to the system's temporary folder.
class WorkbookScratch {
 public:
  explicit WorkbookScratch(std::string folder);
  ~WorkbookScratch();
  WorkbookScratch(const WorkbookScratch&) = delete;
  WorkbookScratch& operator=(const WorkbookScratch&) = delete;

 private:
  std::string folder_;
  const std::string* outer_;  // the folder of the one this one stands in for, null for none
};

// Reads the workbook `file` against the entries of the script at `data`:
// the edits it asks for, with spans into `units`, and its problems, each
// with the row of its entry as its line and the entry's label; a cell
// that holds a number or a date where text belongs is named ("D12").
void read_xlsx_file(std::string_view file, const unsigned char* data, size_t size,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits);

// Reads the workbook `file` alone into `model`: each labelled row with its
// speaker and reference, translation, review mark, earlier reference and
// the cells of the team's own columns, each speaker name's row, and the
// notes rows. False, with `err`, when it cannot be read.
bool read_xlsx_model(std::string_view file, TranslationModel* model, std::string* err);

// The first sheet of `file` as it stands, row by row from row 1, each row
// its cells' text by column from A ("" where none; a number as written):
// what a client left, for a look at every cell. False, with `err`, when
// it cannot be read.
bool read_xlsx_sheet(std::string_view file, std::vector<std::vector<std::string>>* rows,
                     std::string* err);

// The notes rows of `file` that have a translation.
size_t count_xlsx_notes(std::string_view file);

// What a workbook cannot carry of the translation `t` of the entry
// `label`: half of a surrogate pair, U+FFFE and U+FFFF, more than 32767
// units in one cell.
void check_xlsx_carries(const Translation& t, std::u16string_view script_text,
                        const std::string& label, std::vector<Problem>* problems);

// What the parts of the workbook of `size` bytes at `file` unpack to in
// all, as its zip's central directory says, nothing unpacked: the most
// that reading it unpacks, since no part is unpacked past its size. False
// when it is no zip.
bool xlsx_inflated_size(const unsigned char* file, size_t size, uint64_t* bytes);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLSX_FILE_H_
