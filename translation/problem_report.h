// A report of what keeps a game's translation from going in, for review
// in a spreadsheet or a script: one row per problem, per warning and per
// entry to review (a PO translation marked fuzzy), as CSV (UTF-8 with a
// byte-order mark, quoted as RFC 4180 says) or as a JSON array of objects.
#ifndef QUARLEN_TRANSLATION_PROBLEM_REPORT_H_
#define QUARLEN_TRANSLATION_PROBLEM_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "translation/insertion.h"

namespace quarlen {

// The report's kind, by the extension of its file.
enum class ReportFormat { kCsv, kJson };

// The kind a report's file name asks for: ".csv" or ".json", in any case.
// False for any other name.
bool report_format_of_path(std::string_view path, ReportFormat* format);

// A report being made, a file at a time.
class ProblemReport {
 public:
  explicit ProblemReport(ReportFormat format);

  // Adds the problems, warnings and reviews of the insertion of `file`.
  void add(std::string_view file, const Insertion& insertion);

  // Adds an error about a file as a whole (one that cannot be read, say).
  void add_error(std::string_view file, std::string_view message);

  // The report's bytes, once every file is in.
  std::string finish();

 private:
  void row(std::string_view file, const Problem& p, const char* kind);

  ReportFormat format_;
  std::string out_;
  size_t rows_ = 0;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PROBLEM_REPORT_H_
