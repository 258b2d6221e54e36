#include "translation/xlsx_report.h"

#include "translation/xlsx_book.h"
#include "translation/xlsx_common.h"
#include "translation/xlsx_file.h"

namespace quarlen {
namespace {

// The sheet of the table, written row by row.
class ReportSheet : public CheckedSheet {
 public:
  ReportSheet(lxw_workbook* book, const char* name, const std::vector<ReportColumn>& columns)
      : CheckedSheet(book, name), columns_(columns) {
    header_ = add_format(book);
    text_ = add_format(book);
    wrapped_ = add_format(book);
    if (!ok()) return;
    // The built-in Text number format ("@"): what is typed in stays text too.
    for (lxw_format* format : {header_, text_, wrapped_}) {
      format_set_num_format_index(format, 49);
      format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
    }
    format_set_bold(header_);
    format_set_bottom(header_, LXW_BORDER_THIN);
    format_set_text_wrap(wrapped_);
    for (size_t c = 0; c < columns_.size(); ++c) {
      check(worksheet_set_column(sheet_, column(c), column(c), columns_[c].width, format(c)),
            "worksheet_set_column");
    }
    // The header row stays in sight, its filters over every row below.
    worksheet_freeze_panes(sheet_, 1, 0);
    for (size_t c = 0; c < columns_.size(); ++c) write_string(0, column(c), columns_[c].header, header_);
  }

  // Writes the next row, its cells by column.
  void row(const std::vector<std::string>& cells) {
    if (!ok()) return;
    ++row_;
    for (size_t c = 0; c < cells.size() && c < columns_.size(); ++c) {
      if (!cells[c].empty()) write_string(row_, column(c), escaped_cell(cells[c]), format(c));
    }
  }

  // The filters, over the header and every row.
  void finish() {
    if (ok() && !columns_.empty()) {
      check(worksheet_autofilter(sheet_, 0, 0, row_, column(columns_.size() - 1)), "worksheet_autofilter");
    }
  }

 private:
  // Column `c`, which the caller keeps below LXW_COL_MAX.
  static lxw_col_t column(size_t c) { return static_cast<lxw_col_t>(c); }

  // The format of the cells of column `c`.
  lxw_format* format(size_t c) const { return columns_[c].wrap ? wrapped_ : text_; }

  const std::vector<ReportColumn>& columns_;
  lxw_format *header_ = nullptr, *text_ = nullptr, *wrapped_ = nullptr;
  lxw_row_t row_ = 0;
};

}  // namespace

bool write_report_workbook(const char* name, const std::vector<ReportColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows, std::string* out,
                           std::string* err) {
  out->clear();
  if (rows.size() >= LXW_ROW_MAX) {
    *err = "the report has " + std::to_string(rows.size()) + " rows, and a sheet holds at most " +
           std::to_string(LXW_ROW_MAX - 1) + " below its header";
    return false;
  }
  if (columns.size() > LXW_COL_MAX) {
    *err = "the report has " + std::to_string(columns.size()) + " columns, and a sheet holds at most " +
           std::to_string(LXW_COL_MAX);
    return false;
  }
  ScratchWorkbook workbook;
  lxw_workbook* book = workbook.open(err);
  if (!book) return false;
  ReportSheet sheet(book, name, columns);
  for (const std::vector<std::string>& cells : rows) sheet.row(cells);
  sheet.finish();
  return workbook.close(sheet.error(), sheet.digest(), out, err);
}

}  // namespace quarlen
