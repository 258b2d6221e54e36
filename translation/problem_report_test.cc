/*
 * Checks how a path's extension picks the report's format and, where QUARLEN_XLSX is on, what the
 * finished workbook holds. One table of cases pairs each input with the row it must give:
 * report_of() feeds the inputs through a ProblemReport, and the workbook test reads the bytes back
 * and compares them with the same table. Cell types, styles, filters and panes are then checked in
 * the raw XML of the parts, by plain string search. The remaining tests take a report of no rows,
 * failures of finish(), and two makings of the same rows.
 */
#include "translation/problem_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_util.h"
#include "translation/insertion.h"

namespace quarlen {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(ReportFormat, ChosenByTheExtensionInAnyCase) {
  const struct {
    const char* path;
    bool known;
    // Compared only where `known` is true; in the other rows it is a filler.
    ReportFormat format;
  } cases[] = {
      {"out/report.csv", true, ReportFormat::kCsv},
      {"report.JSON", true, ReportFormat::kJson},
      {"report.Xlsx", true, ReportFormat::kXlsx},
      {"report.ods", false, ReportFormat::kCsv},
      {"report.xlsx.txt", false, ReportFormat::kCsv},
      {"xlsx", false, ReportFormat::kCsv},
  };
  for (const auto& c : cases) {
    ReportFormat format = ReportFormat::kCsv;
    EXPECT_EQ(report_format_of_path(c.path, &format), c.known) << c.path;
    if (c.known) {
      EXPECT_EQ(format, c.format) << c.path;
    }
  }
  EXPECT_TRUE(report_format_built(ReportFormat::kCsv));
  EXPECT_TRUE(report_format_built(ReportFormat::kJson));
  // QUARLEN_XLSX is used as a value here, not only in #if, so it must be defined as a number, 0
  // included.
  EXPECT_EQ(report_format_built(ReportFormat::kXlsx), QUARLEN_XLSX != 0);
  EXPECT_EQ(report_extensions(), QUARLEN_XLSX ? ".csv, .json or .xlsx" : ".csv or .json");
}

#if QUARLEN_XLSX

// The rows in cases() follow this order by position. A new column also shifts the last letter J in
// the filter ranges, the cell I2 in the failure test and the column indexes whose widths are
// compared.
const std::vector<std::string> kHeader = {"file",   "line", "label",     "kind",        "needed",
                                          "budget", "over", "reference", "translation", "message"};

// A problem of `kind` on `line` of the entry `label`.
Problem problem(ProblemKind kind, size_t line, const std::string& label, const std::string& reference,
                const std::string& translation, const std::string& message) {
  // Four members are set by position, so their order in Problem matters. `needed` and `budget`
  // keep their initial values, for which the expected rows leave the three number cells blank.
  Problem p{line, label, message, kind};
  p.reference = reference;
  p.translation = translation;
  return p;
}

// What goes into the report, and the row it gives, each cell as text.
struct Case {
  const char* what;
  Insertion insertion;           // added for the file tr/ch02.po, unless `file_error`
  const char* file_error;        // the message of an error about the file as a whole
  std::vector<std::string> row;  // the row it gives
};

// Each case must give exactly one row, and in this order: the workbook test expects all.size() + 1
// rows and matches case r with sheet row r + 1.
std::vector<Case> cases() {
  std::vector<Case> all;
  {
    Insertion in;
    Problem over = problem(ProblemKind::kOverBudget, 12, "0001", "駅前は人でいっぱいだった。",
                           "The square was \"packed\",\nfull", "needs 30 bytes where 27 fit (3 too many)");
    // No member set here holds the difference, yet the row expects 3 under `over`: 30 - 27.
    over.needed = 30;
    over.budget = 27;
    in.problems.push_back(over);
    all.push_back({"a problem over budget, its numbers and the label 0001 as text", in, nullptr,
                   {"tr/ch02.po", "12", "0001", "over budget", "30", "27", "3", "駅前は人でいっぱいだった。",
                    "The square was \"packed\",\nfull", "needs 30 bytes where 27 fit (3 too many)"}});
  }
  {
    Insertion in;
    // The kind is kFile but the row expects "warning": the list a problem is put in decides that
    // cell here, not its kind.
    in.warnings.push_back(problem(ProblemKind::kFile, 30, "0009", "ﾃｽﾄ", "",
                                  "warning: the kept text is left in code page 932"));
    all.push_back({"a warning", in, nullptr,
                   {"tr/ch02.po", "30", "0009", "warning", "", "", "", "ﾃｽﾄ", "",
                    "warning: the kept text is left in code page 932"}});
  }
  // Texts a spreadsheet would take for a formula or a number stay text,
  // as they are, with no "'" before them.
  const char* const formulas[] = {"=SUM(A1:A9)", "+81 3", "-1", "@once", "0012", "1e3"};
  // Read as numbers, 0012 would come back as 12 and 1e3 as 1000, so getting the same characters
  // back shows that the cell held text.
  for (const char* text : formulas) {
    Insertion in;
    in.reviews.push_back(problem(ProblemKind::kReview, 40, "0004 Cho", "急ぐ", text, "marked fuzzy"));
    all.push_back({"a review whose translation reads as a formula or a number", in, nullptr,
                   {"tr/ch02.po", "40", "0004 Cho", "review", "", "", "", "急ぐ", text, "marked fuzzy"}});
  }
  {
    Insertion in;
    // The underscore ends the \x escape, so this is the byte 1 followed by a literal _x0041_. In a
    // workbook's strings that sequence stands for the letter A, and XML 1.0 allows no raw byte 1,
    // so both must be escaped to come back unchanged.
    in.problems.push_back(problem(ProblemKind::kNoCode, 7, "0003 Cho", "手を振る", "Wav\u00e9\tx\x01_x0041_",
                                  "U+00E9 at column 4 has no code in cp932"));
    all.push_back({"a tab, a control character and what reads as an escape", in, nullptr,
                   {"tr/ch02.po", "7", "0003 Cho", "no code", "", "", "", "手を振る", "Wav\u00e9\tx\x01_x0041_",
                    "U+00E9 at column 4 has no code in cp932"}});
  }
  all.push_back({"an error about a file as a whole", Insertion(), "cannot read translation file 'tr/x.po'",
                 {"tr/x.po", "", "", "file", "", "", "", "", "", "cannot read translation file 'tr/x.po'"}});
  return all;
}

// The report of every case, in the kind `format`.
std::string report_of(ReportFormat format, const std::string& folder = ".") {
  ProblemReport report(format);
  for (const Case& c : cases()) {
    if (c.file_error) {
      // A case has no other place for the name of the failing file, so it is taken from the first
      // cell of the expected row.
      const std::string file = c.row[0];
      report.add_error(file, c.file_error);
    } else {
      report.add("tr/ch02.po", c.insertion);
    }
  }
  std::string bytes, err;
  // ASSERT_TRUE cannot be used in a function that returns a value. After a failure the caller
  // still gets `bytes`, so it has to check for an empty result itself.
  EXPECT_TRUE(report.finish(folder, &bytes, &err)) << err;
  return bytes;
}

// The value of the attribute `name` in the tag that starts at `at` of `xml`.
std::string attribute(const std::string& xml, size_t at, const std::string& name) {
  const size_t end = xml.find('>', at);
  const size_t found = xml.find(" " + name + "=\"", at);
  // A match past the closing '>' belongs to a later tag. An absent attribute and an empty one both
  // give an empty string.
  if (found == std::string::npos || found > end) return std::string();
  // Skips the space, the name, the '=' and the opening quote: for ` r="A1"` that is 1 + 3 = 4
  // characters. The space in the search keeps a short name from matching the end of a longer one.
  const size_t begin = found + name.size() + 3;
  return xml.substr(begin, xml.find('"', begin) - begin);
}

// Every start of the tag `<tag ` in `xml` from `from` up to `to`.
std::vector<size_t> tags(const std::string& xml, const std::string& tag, size_t from = 0,
                         size_t to = std::string::npos) {
  std::vector<size_t> at;
  // The space after the name keeps "c" from matching `<col ` and "col" from matching `<cols>`; a
  // tag without attributes is therefore not found.
  for (size_t i = xml.find("<" + tag + " ", from); i < to && i != std::string::npos;
       i = xml.find("<" + tag + " ", i + 1)) {
    at.push_back(i);
  }
  return at;
}

TEST(ProblemReportWorkbook, HoldsEachRowAsTheCsvDoesEveryCellText) {
  const std::string xlsx = report_of(ReportFormat::kXlsx);
  ASSERT_FALSE(xlsx.empty());
  const Rows sheet = testing::xlsx_sheet(xlsx);
  const std::vector<Case> all = cases();
  ASSERT_EQ(sheet.size(), all.size() + 1);
  EXPECT_EQ(sheet[0], kHeader);
  for (size_t r = 0; r < all.size(); ++r) {
    std::vector<std::string> got = sheet[r + 1];
    got.resize(kHeader.size());  // the blank cells at the end of a row
    EXPECT_EQ(got, all[r].row) << all[r].what;
  }

  std::string part, styles;
  for (const auto& [name, bytes] : testing::xlsx_parts(xlsx)) {
    if (name == "xl/worksheets/sheet1.xml") part = bytes;
    if (name == "xl/styles.xml") styles = bytes;
  }
  ASSERT_FALSE(part.empty());
  // The formats of the cells, in their order: each must be Text (49).
  const size_t xfs = styles.find("<cellXfs");
  std::vector<std::string> number_formats;
  // A cell's `s` counts within cellXfs alone. The styles part can hold xf tags in cellStyleXfs
  // too, which would shift the indexes, so the search stays between these two tags.
  for (size_t at : tags(styles, "xf", xfs, styles.find("</cellXfs>"))) {
    number_formats.push_back(attribute(styles, at, "numFmtId"));
  }
  // Every cell a string in the cell, none a number or a formula, each in
  // the Text format.
  const std::vector<size_t> cells = tags(part, "c");
  EXPECT_FALSE(cells.empty());
  for (size_t at : cells) {
    const std::string reference = attribute(part, at, "r");
    EXPECT_EQ(attribute(part, at, "t"), "inlineStr") << reference;
    // A cell without `s` has style 0. The leading "0" makes the empty string parse as 0 where
    // std::stoul would throw, and leaves "3" as "03", still 3 in base 10.
    const size_t style = std::stoul("0" + attribute(part, at, "s"));
    ASSERT_LT(style, number_formats.size()) << reference;
    EXPECT_EQ(number_formats[style], "49") << reference;
  }
  EXPECT_EQ(part.find("<f>"), std::string::npos);
  // The filters over the header and every row; the header row frozen.
  const std::vector<size_t> filter = tags(part, "autoFilter");
  ASSERT_EQ(filter.size(), 1u);
  // With the ten cases above, this is A1:J11.
  EXPECT_EQ(attribute(part, filter[0], "ref"), "A1:J" + std::to_string(all.size() + 1));
  const std::vector<size_t> pane = tags(part, "pane");
  ASSERT_EQ(pane.size(), 1u);
  EXPECT_EQ(attribute(part, pane[0], "ySplit"), "1");
  EXPECT_EQ(attribute(part, pane[0], "state"), "frozen");
  // Each column a width of its own, the texts' wider than the numbers'.
  const std::vector<size_t> columns = tags(part, "col");
  ASSERT_EQ(columns.size(), kHeader.size());
  // Columns 1 and 7 are `line` and `reference`; the size check above makes both indexes valid.
  EXPECT_LT(std::stod(attribute(part, columns[1], "width")), std::stod(attribute(part, columns[7], "width")));
}

TEST(ProblemReportWorkbook, WithNoRowsHoldsItsHeaderUnderFilters) {
  ProblemReport report(ReportFormat::kXlsx);
  std::string bytes, err;
  ASSERT_TRUE(report.finish(".", &bytes, &err)) << err;
  EXPECT_EQ(testing::xlsx_sheet(bytes), Rows{kHeader});
  for (const auto& [name, part] : testing::xlsx_parts(bytes)) {
    if (name == "xl/worksheets/sheet1.xml") {
      EXPECT_NE(part.find("<autoFilter ref=\"A1:J1\"/>"), std::string::npos);
    }
  }
}

TEST(ProblemReportWorkbook, ThatCannotBeMadeIsAnErrorWithNothingGiven) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const std::filesystem::path missing = temp / "quarlen_report_no_such_folder";
  const std::filesystem::path beside = temp / "quarlen_report_scratch";
  // Leftovers of an earlier run would spoil the checks at the end, which need one folder absent
  // and the other empty.
  std::filesystem::remove_all(missing);
  std::filesystem::remove_all(beside);
  std::filesystem::create_directories(beside);
  const struct {
    const char* what;
    std::string folder;
    // 32768 characters is one more than the 32767 a cell holds. The translation is the ninth
    // column, I, and the first row under the header is 2, hence the cell I2 in the expected error.
    std::string translation;
    const char* error;
  } cases[] = {
      {"a folder that takes no scratch file", (missing / "inside").u8string(), "x",
       "cannot make a scratch file in"},
      {"a cell over what a cell holds, never cut", beside.u8string(), std::string(32768, 'x'),
       "libxlsxwriter's worksheet_write_string() on the cell I2 failed: "},
  };
  for (const auto& c : cases) {
    Insertion in;
    in.problems.push_back(problem(ProblemKind::kFile, 3, "0001", "a", c.translation, "wrong"));
    ProblemReport report(ReportFormat::kXlsx);
    report.add("tr/ch02.po", in);
    // Starts non-empty so that the check below shows finish() clearing it on failure.
    std::string bytes = "left over", err;
    EXPECT_FALSE(report.finish(c.folder, &bytes, &err)) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
  }
  // Nothing of the making is left.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(std::filesystem::is_empty(beside));
  std::filesystem::remove_all(beside);
}

// Each call builds its own cases and its own report, so a value that changes from one making to
// the next, such as a scratch file's name, can show up here if it gets into the bytes.
TEST(ProblemReportWorkbook, TheSameRowsGiveTheSameBytes) {
  EXPECT_EQ(report_of(ReportFormat::kXlsx), report_of(ReportFormat::kXlsx));
}

#endif  // QUARLEN_XLSX

}  // namespace
}  // namespace quarlen
