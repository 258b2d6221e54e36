#include "translation/problem_report.h"

#include <cstdio>
#include <iterator>

#include "base/ascii_case.h"
#include "translation/xlsx_report.h"
#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

// The kinds of report, by extension, and whether this build writes each.
constexpr struct {
  ReportFormat format;
  const char* extension;
  bool built;
} kKinds[] = {
    {ReportFormat::kCsv, ".csv", true},
    {ReportFormat::kJson, ".json", true},
    {ReportFormat::kXlsx, ".xlsx", QUARLEN_XLSX != 0},
};

// The columns, in order, as the CSV heading, the JSON keys and the
// workbook's header row name them, with their width in the workbook and
// whether their texts wrap there.
constexpr ReportColumn kColumns[] = {
    {"file", 30, false},   {"line", 6, false},   {"label", 12, false},     {"kind", 12, false},
    {"needed", 8, false},  {"budget", 8, false}, {"over", 6, false},       {"reference", 40, true},
    {"translation", 40, true}, {"message", 60, true}};
constexpr size_t kColumnCount = std::size(kColumns);

// A CSV field: quoted when it holds a comma, a quote, a line break or
// spaces at an end; quotes doubled inside. A text that a spreadsheet would
// take for a formula (it opens with "=", "+", "-", "@", a tab or a CR)
// opens with "'", which spreadsheets show it behind as text.
void put_csv(std::string_view value, bool text, std::string* out) {
  std::string guarded;
  if (text && !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
    guarded = "'" + std::string(value);
    value = guarded;
  }
  const std::string_view field = value;
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    *out += field;
    return;
  }
  *out += '"';
  for (char c : field) {
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

// A JSON string, its quotes and control characters escaped.
void put_json_string(std::string_view text, std::string* out) {
  *out += '"';
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (u < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          *out += escaped;
        } else {
          *out += c;
        }
    }
  }
  *out += '"';
}

}  // namespace

bool report_format_of_path(std::string_view path, ReportFormat* format) {
  for (const auto& kind : kKinds) {
    if (ends_with_ignoring_case(path, kind.extension)) {
      *format = kind.format;
      return true;
    }
  }
  return false;
}

bool report_format_built(ReportFormat format) {
  for (const auto& kind : kKinds) {
    if (kind.format == format) return kind.built;
  }
  return false;
}

std::string report_extensions() {
  std::vector<const char*> built;
  for (const auto& kind : kKinds) {
    if (kind.built) built.push_back(kind.extension);
  }
  std::string words;
  for (size_t i = 0; i < built.size(); ++i) {
    words += (i == 0 ? "" : i + 1 == built.size() ? " or " : ", ") + std::string(built[i]);
  }
  return words;
}

ProblemReport::ProblemReport(ReportFormat format) : format_(format) {
  if (format_ == ReportFormat::kJson) {
    out_ = "[";
    return;
  }
  if (format_ == ReportFormat::kXlsx) return;
  // The byte-order mark tells a spreadsheet on Windows the file is UTF-8.
  out_ = "\xEF\xBB\xBF";
  for (size_t c = 0; c < kColumnCount; ++c) out_ += std::string(c ? "," : "") + kColumns[c].header;
  out_ += "\r\n";
}

void ProblemReport::add(std::string_view file, const Insertion& insertion) {
  for (const Problem& p : insertion.problems) row(file, p, problem_kind_name(p.kind));
  for (const Problem& w : insertion.warnings) row(file, w, "warning");
  for (const Problem& w : insertion.box_warnings) row(file, w, problem_kind_name(w.kind));
  for (const Problem& r : insertion.reviews) row(file, r, problem_kind_name(r.kind));
}

void ProblemReport::add_checks(std::string_view file, const std::vector<CheckWarning>& warnings) {
  for (const CheckWarning& w : warnings) row(file, w.problem, check_row(w.check).name);
}

void ProblemReport::add_error(std::string_view file, std::string_view message) {
  row(file, Problem{0, "", std::string(message)}, problem_kind_name(ProblemKind::kFile));
}

void ProblemReport::row(std::string_view file, const Problem& p, const char* kind) {
  // A text over its bytes, or over its box in cells or lines.
  const bool over = p.kind == ProblemKind::kOverBudget || p.kind == ProblemKind::kBox;
  // Each value as text; `number` marks those a JSON report gives as
  // numbers, and an empty one there is null.
  const std::string values[kColumnCount] = {
      std::string(file),
      p.line > 0 ? std::to_string(p.line) : "",
      p.label,
      kind,
      over ? std::to_string(p.needed) : "",
      over ? std::to_string(p.budget) : "",
      over && p.needed > p.budget ? std::to_string(p.needed - p.budget) : "",
      p.reference,
      p.translation,
      p.message};
  const bool number[kColumnCount] = {false, true, false, false, true, true, true, false, false, false};
  if (format_ == ReportFormat::kXlsx) {
    // Every cell a text as it is: the workbook marks it text, where the
    // CSV file needs a "'" before a formula's sign.
    cells_.emplace_back(std::begin(values), std::end(values));
  } else if (format_ == ReportFormat::kCsv) {
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (c) out_ += ',';
      put_csv(values[c], !number[c], &out_);
    }
    out_ += "\r\n";
  } else {
    out_ += rows_ ? ",\n  {" : "\n  {";
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (c) out_ += ", ";
      put_json_string(kColumns[c].header, &out_);
      out_ += ": ";
      if (!number[c]) {
        put_json_string(values[c], &out_);
      } else {
        out_ += values[c].empty() ? "null" : values[c];
      }
    }
    out_ += '}';
  }
  ++rows_;
}

bool ProblemReport::finish(const std::string& folder, std::string* out, std::string* err) {
  out->clear();
  if (format_ == ReportFormat::kXlsx) {
#if QUARLEN_XLSX
    const WorkbookScratch scratch(folder);
    return write_report_workbook("report", std::vector<ReportColumn>(std::begin(kColumns), std::end(kColumns)),
                                 cells_, out, err);
#else
    (void)folder;
    *err = "this build writes no workbook (.xlsx)";
    return false;
#endif
  }
  if (format_ == ReportFormat::kJson) out_ += rows_ ? "\n]\n" : "]\n";
  *out = std::move(out_);
  return true;
}

}  // namespace quarlen
