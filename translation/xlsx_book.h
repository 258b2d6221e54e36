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
#include <vector>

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

  // Writes `text` in a cell (an empty one, with its format, a blank;
  // with none, nothing).
  void write_string(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format);

  // Counts the cell at `row`, `col` holding `text` in the digest.
  void wrote(lxw_row_t row, lxw_col_t col, std::string_view text);

  // The sheet's own rows: the cells of a long sheet written here, in the
  // stream of rows libxlsxwriter keeps for a sheet in constant memory, as
  // its worksheet_write_*() would write them, without a call of its own
  // and an allocation for each cell. Each cell comes after every cell
  // written before it (its row after theirs, or its column after theirs
  // in the same row); the rows libxlsxwriter holds go out first. Counted in
  // the digest as write_string() counts them. end_rows() hands the sheet
  // back to libxlsxwriter.
  void put_string(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format);
  void put_number(lxw_row_t row, lxw_col_t col, size_t number, lxw_format* format);

  // The formula `formula()` gives (with no "=") in the cell at `row`,
  // `col`, shared with the cells below it up to `last_row`: written out in
  // the first cell of the column, which says the rows it goes down to,
  // each later one pointing back at it. Its references are relative: in
  // each row, they are those of the first moved down by as many rows. Its
  // value, until a program works it out, is 0.
  template <typename Formula>
  void put_shared_formula(lxw_row_t row, lxw_col_t col, lxw_row_t last_row, lxw_format* format, Formula formula) {
    if (shares(row, col)) {
      put_formula(row, col, last_row, format, std::string_view());
    } else {
      put_formula(row, col, last_row, format, formula());
    }
  }

  // Writes out the rows put so far; libxlsxwriter's calls go on after them.
  void end_rows();

  // Whether `call` went through; keeps the first failure, `e` (on the cell
  // at `row`, `col` when `col` is one).
  bool check(lxw_error e, const char* call, lxw_row_t row = 0, lxw_col_t col = LXW_COL_MAX);

  lxw_worksheet* sheet_ = nullptr;
  std::string error_;
  CellsDigest digest_;

 private:
  // Whether the cell at `row`, `col` takes a formula shared from above.
  bool shares(lxw_row_t row, lxw_col_t col) const;
  // The formula cell of put_shared_formula(), `formula` empty when shared.
  void put_formula(lxw_row_t row, lxw_col_t col, lxw_row_t last_row, lxw_format* format, std::string_view formula);
  // Opens the cell at `row`, `col` in `out_` ("<c r=\"D12\" s=\"2\""), its
  // reference in `reference_`; false, with error_, when it cannot come
  // there.
  bool open_cell(lxw_row_t row, lxw_col_t col, lxw_format* format);
  // Writes out `out_` to the sheet's stream.
  void flush_rows();

  // A formula shared down a column: its column, its last row, its number.
  struct Shared {
    lxw_col_t col;
    lxw_row_t last_row;
    int index;
  };
  std::vector<Shared> shared_;
  std::string out_;        // the rows put and not yet written out
  bool putting_ = false;   // whether a row of put_*() is open
  lxw_row_t row_at_ = 0;   // the row open
  lxw_col_t next_col_ = 0; // the first column a cell of that row may have
  lxw_row_t row_min_ = LXW_ROW_MAX, row_max_ = 0;
  lxw_col_t col_min_ = LXW_COL_MAX, col_max_ = 0;
  char reference_[32] = {};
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
