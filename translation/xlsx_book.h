// A workbook made with libxlsxwriter, as every writer of one makes it:
// each call checked, the whole workbook written to a scratch file in the
// folder of the file being written (see WorkbookScratch in xlsx_file.h),
// read back, its zip checked part by part and its sheet cell by cell, and
// removed. Only translation/xlsx_*.cc include it.
#ifndef QUARLEN_TRANSLATION_XLSX_BOOK_H_
#define QUARLEN_TRANSLATION_XLSX_BOOK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <xlsxwriter.h>

#include "base/hash.h"

namespace quarlen {

// The cells of a sheet, as a sum that no order of writing changes: the
// hash of each cell's reference ("D12") with its text (a formula's, with
// no "=" before it; none for a number or a blank), and their count.
struct CellsDigest {
  uint64_t sum = 0;
  size_t cells = 0;

  void add(std::string_view reference, std::string_view text) {
    const uint64_t where = hash_bytes(reference.data(), reference.size());
    const uint64_t what = hash_bytes(text.data(), text.size());
    uint64_t h = (where * 0x9E3779B97F4A7C15u) ^ what;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    sum += h ^ (h >> 29);
    ++cells;
  }
  bool operator==(const CellsDigest& o) const { return sum == o.sum && cells == o.cells; }
};

// The one sheet of a workbook being written. Each call that writes is
// checked: at the first that fails, error() says why and nothing more is
// written. digest() sums up the cells it wrote, for the check of the
// sheet read back.
class CheckedSheet {
 public:
  // Adds the sheet `name` to `book`.
  CheckedSheet(lxw_workbook* book, const char* name);

  // Whether every call so far went through; error() says why not.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const CellsDigest& digest() const { return digest_; }

 protected:
  // A format of the workbook; null, with error_ set, when it gives none.
  lxw_format* add_format(lxw_workbook* book);

  // Writes `text` in a cell (an empty one, with its format, a blank).
  void write_string(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format);

  // Counts the cell at `row`, `col` holding `text` in the digest.
  void wrote(lxw_row_t row, lxw_col_t col, std::string_view text);

  // Whether `call` went through; keeps the first failure, `e` (on the cell
  // at `row`, `col` when `col` is one).
  bool check(lxw_error e, const char* call, lxw_row_t row = 0, lxw_col_t col = LXW_COL_MAX);

  lxw_worksheet* sheet_ = nullptr;
  std::string error_;
  CellsDigest digest_;
};

// A workbook being made: open() gives it, in constant memory (each row
// goes out as it is written, its strings in their cells), dated at a fixed
// time so that the same cells give the same bytes; close() closes it and
// takes its bytes once they read back whole. Its scratch file goes
// whatever comes of it, and the workbook is closed if close() was not.
class ScratchWorkbook {
 public:
  ScratchWorkbook();
  ~ScratchWorkbook();
  ScratchWorkbook(const ScratchWorkbook&) = delete;
  ScratchWorkbook& operator=(const ScratchWorkbook&) = delete;

  // The workbook to write in; null, with `err` in words that follow
  // "cannot write FILE: ", when it cannot be had.
  lxw_workbook* open(std::string* err);

  // Closes the workbook whose sheet ended with `sheet_error` (empty when
  // every call went through) having written the cells of `written`, and
  // gives its bytes in `out`: false, with `err` and `out` empty, at the
  // first failure of the scratch files, the workbook's calls or its
  // read-back.
  bool close(const std::string& sheet_error, const CellsDigest& written, std::string* out, std::string* err);

 private:
  std::string path_;        // of the scratch workbook, once claimed
  std::string parts_;       // the folder of its parts' scratch files, "" for the system's
  std::string part_error_;  // the first failure of a part's scratch file
  std::string* outer_part_error_;
  lxw_workbook* book_ = nullptr;
  lxw_error set_ = LXW_NO_ERROR;  // what setting its properties gave
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLSX_BOOK_H_
