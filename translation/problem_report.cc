#include "translation/problem_report.h"

#include <cstdio>

#include "base/ascii_case.h"

namespace quarlen {
namespace {

// The columns, in order, as the CSV heading and the JSON keys name them.
constexpr const char* kColumns[] = {"file",   "line", "label",     "kind",        "needed",
                                    "budget", "over", "reference", "translation", "message"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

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
  if (ends_with_ignoring_case(path, ".csv")) {
    *format = ReportFormat::kCsv;
    return true;
  }
  if (ends_with_ignoring_case(path, ".json")) {
    *format = ReportFormat::kJson;
    return true;
  }
  return false;
}

ProblemReport::ProblemReport(ReportFormat format) : format_(format) {
  if (format_ == ReportFormat::kJson) {
    out_ = "[";
    return;
  }
  // The byte-order mark tells a spreadsheet on Windows the file is UTF-8.
  out_ = "\xEF\xBB\xBF";
  for (size_t c = 0; c < kColumnCount; ++c) out_ += std::string(c ? "," : "") + kColumns[c];
  out_ += "\r\n";
}

void ProblemReport::add(std::string_view file, const Insertion& insertion) {
  for (const Problem& p : insertion.problems) row(file, p, problem_kind_name(p.kind));
  for (const Problem& w : insertion.warnings) row(file, w, "warning");
  for (const Problem& r : insertion.reviews) row(file, r, problem_kind_name(r.kind));
}

void ProblemReport::add_error(std::string_view file, std::string_view message) {
  row(file, Problem{0, "", std::string(message)}, problem_kind_name(ProblemKind::kFile));
}

void ProblemReport::row(std::string_view file, const Problem& p, const char* kind) {
  const bool over = p.kind == ProblemKind::kOverBudget;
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
  if (format_ == ReportFormat::kCsv) {
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (c) out_ += ',';
      put_csv(values[c], !number[c], &out_);
    }
    out_ += "\r\n";
  } else {
    out_ += rows_ ? ",\n  {" : "\n  {";
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (c) out_ += ", ";
      put_json_string(kColumns[c], &out_);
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

std::string ProblemReport::finish() {
  if (format_ == ReportFormat::kJson) out_ += rows_ ? "\n]\n" : "]\n";
  return std::move(out_);
}

}  // namespace quarlen
