// A table of texts as a workbook of one sheet, for a report to read in a
// spreadsheet: a header row in bold, frozen, with filters over every row;
// every cell a string, in the Text number format, so that "0001" stays
// "0001" and "=A1" is no formula, even once edited. A character below
// U+0020 other than a line break or a tab is written "_xHHHH_", and
// "_x005F_" before what would read so, as in the translation's workbook.
#ifndef QUARLEN_TRANSLATION_XLSX_REPORT_H_
#define QUARLEN_TRANSLATION_XLSX_REPORT_H_

#include <string>
#include <vector>

namespace quarlen {

// A column of the table: its header, its width in characters, and
// whether its long texts wrap onto more lines of their row.
struct ReportColumn {
  const char* header;
  double width;
  bool wrap;
};

// Writes the sheet `name` of `columns` and `rows` (each its cells in the
// columns' order; an empty one left blank) as a workbook in `out`, its
// scratch files where WorkbookScratch says. False, with `err` in words
// that follow "cannot write FILE: " and `out` empty, when it cannot be
// made whole: every call to libxlsxwriter is checked, and the workbook is
// read back before it is given.
bool write_report_workbook(const char* name, const std::vector<ReportColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows, std::string* out,
                           std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLSX_REPORT_H_
