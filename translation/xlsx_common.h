// What the workbook's writer and reader share: its columns, its row
// labels, the escapes of its cells, and how the cells of a team's own
// columns are kept in the model. Only translation/xlsx_*.cc include it.
#ifndef QUARLEN_TRANSLATION_XLSX_COMMON_H_
#define QUARLEN_TRANSLATION_XLSX_COMMON_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarlen {

// The writer's columns, in its order.
enum XlsxColumn {
  kXlsxLabel, kXlsxKind, kXlsxSpeaker, kXlsxReference, kXlsxTranslation, kXlsxBudget,
  kXlsxBytes, kXlsxReview, kXlsxPreviousReference, kXlsxPreviousLabel, kXlsxColumns
};

// Their headers, as written; read in any case.
constexpr const char* kXlsxHeaders[kXlsxColumns] = {
    "label", "kind", "speaker", "reference", "translation", "budget (bytes)",
    "bytes", "review", "previous reference", "previous label"};

// The label of a speaker name's row is this and its number from 1
// ("name 1"); a record's own name's is its label and the suffix
// ("0002 name"); a note's, the prefix and its number ("note 1").
constexpr std::string_view kXlsxNamePrefix = "name ";
constexpr std::string_view kXlsxRecordNameSuffix = " name";
constexpr std::string_view kXlsxNotePrefix = "note ";
// The kinds of rows that are no entry of the script.
constexpr const char* kXlsxNameKind = "name";
constexpr const char* kXlsxNoteKind = "note";
// What the writer puts in a review cell.
constexpr const char* kXlsxReviewMark = "review";
// A cell holds at most this many UTF-16 units.
constexpr size_t kXlsxCellUnits = 32767;

// Appends `cell` to `fields`, as a length and the bytes: the cells of a
// team's own columns, in a Translation's `extra` or the model's header.
inline void append_field(std::string_view cell, std::string* fields) {
  *fields += std::to_string(cell.size());
  *fields += ':';
  fields->append(cell.data(), cell.size());
}

// The cells that append_field() put in `fields`.
inline std::vector<std::string> split_fields(std::string_view fields) {
  std::vector<std::string> cells;
  size_t at = 0;
  while (at < fields.size()) {
    size_t n = 0, i = at;
    while (i < fields.size() && fields[i] >= '0' && fields[i] <= '9' && n < fields.size()) {
      n = n * 10 + static_cast<size_t>(fields[i++] - '0');
    }
    if (i >= fields.size() || fields[i] != ':' || n > fields.size() - i - 1) break;
    cells.emplace_back(fields.substr(i + 1, n));
    at = i + 1 + n;
  }
  return cells;
}

// Whether `s` at `at` starts an escape "_xHHHH_".
inline bool is_cell_escape(std::string_view s, size_t at) {
  if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// `utf8` as a cell's text: each character below U+0020 but a tab and a
// line break as "_xHHHH_", and "_x005F_" before a "_" that would start one.
inline std::string escaped_cell(std::string_view utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n') {
      out += "_x00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      out.push_back('_');
    } else if (c == '_' && is_cell_escape(utf8, i)) {
      out += "_x005F_";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The text of a cell as the file holds it, each "_xHHHH_" its character.
inline void unescape_cell(std::u16string* units) {
  std::u16string out;
  out.reserve(units->size());
  const auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < units->size(); ++i) {
    const std::u16string& u = *units;
    if (u[i] == u'_' && i + 7 <= u.size() && u[i + 1] == u'x' && u[i + 6] == u'_') {
      int code = 0;
      bool ok = true;
      for (size_t k = i + 2; k < i + 6 && ok; ++k) {
        const int d = hex(u[k]);
        ok = d >= 0;
        code = code * 16 + d;
      }
      if (ok) {
        out.push_back(static_cast<char16_t>(code));
        i += 6;
        continue;
      }
    }
    out.push_back(u[i]);
  }
  *units = std::move(out);
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLSX_COMMON_H_
