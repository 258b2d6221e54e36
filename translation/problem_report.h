// A report of what keeps a game's translation from going in, for review
// in a spreadsheet or a script: one row per problem, per warning and per
// entry to review (a PO translation marked fuzzy), as CSV (UTF-8 with a
// byte-order mark, quoted as RFC 4180 says), as a JSON array of objects,
// or as a workbook whose one sheet holds the CSV's rows, every cell text.
#ifndef QUARLEN_TRANSLATION_PROBLEM_REPORT_H_
#define QUARLEN_TRANSLATION_PROBLEM_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/checks.h"
#include "translation/insertion.h"

namespace quarlen {

// The report's kind, by the extension of its file.
enum class ReportFormat { kCsv, kJson, kXlsx };

// The kind a report's file name asks for: ".csv", ".json" or ".xlsx", in
// any case, whether or not this build writes it. False for any other name.
bool report_format_of_path(std::string_view path, ReportFormat* format);

// Whether this build writes reports of `format`: a workbook needs the
// workbook's libraries (QUARLEN_XLSX).
bool report_format_built(ReportFormat format);

// The extensions of the kinds this build writes, as words list them:
// ".csv, .json or .xlsx".
std::string report_extensions();

// A report being made, a file at a time.
class ProblemReport {
 public:
  explicit ProblemReport(ReportFormat format);

  // Adds the problems, warnings and reviews of the insertion of `file`.
  void add(std::string_view file, const Insertion& insertion);

  // Adds what the named checks found in `file`, each row of the kind of its check's name.
  void add_checks(std::string_view file, const std::vector<CheckWarning>& warnings);

  // Adds an error about a file as a whole (one that cannot be read, say).
  void add_error(std::string_view file, std::string_view message);

  // The report's bytes in `out`, once every file is in; a workbook's
  // scratch files go in `folder` (that of the report, "" for the current
  // one). False, with `err` and `out` empty, when a workbook cannot be
  // made (a text report always can).
  bool finish(const std::string& folder, std::string* out, std::string* err);

 private:
  void row(std::string_view file, const Problem& p, const char* kind);

  ReportFormat format_;
  std::string out_;
  size_t rows_ = 0;
  std::vector<std::vector<std::string>> cells_;  // a workbook's rows, kept until it is made
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PROBLEM_REPORT_H_
