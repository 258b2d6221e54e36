// The workbook written with libxlsxwriter: fresh for a script, and merged
// with what an old file carries, through the one writer.
#include "translation/xlsx_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unordered_map>

#include <xlsxwriter.h>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/po_common.h"
#include "translation/xlsx_common.h"

namespace quarlen {
namespace {

// When every workbook says it was made: 2000-01-01 00:00 UTC.
constexpr time_t kXlsxCreated = 946684800;

// The live count of the bytes of the translation in cell `cell` (as
// "E2"): see xlsx_file.h for what it counts.
std::string bytes_formula(const std::string& cell) {
  const std::string code = "_xlfn.UNICODE(MID(" + cell + ",ROW(INDIRECT(\"1:\"&LEN(" + cell + "))),1))";
  return "=IF(" + cell + "=\"\",0,SUMPRODUCT(2-(" + code + "<128)-(" + code + ">=65377)*(" + code +
         "<=65439)))";
}

// The sheet being written, row by row.
class Sheet {
 public:
  Sheet(lxw_workbook* book, const std::vector<std::string>& own)
      : sheet_(workbook_add_worksheet(book, "entries")), own_(own) {
    header_ = workbook_add_format(book);
    format_set_bold(header_);
    format_set_bottom(header_, LXW_BORDER_THIN);
    reference_ = workbook_add_format(book);
    format_set_bg_color(reference_, 0xEDEDED);
    format_set_text_wrap(reference_);
    format_set_align(reference_, LXW_ALIGN_VERTICAL_TOP);
    text_ = workbook_add_format(book);
    format_set_text_wrap(text_);
    format_set_align(text_, LXW_ALIGN_VERTICAL_TOP);
    over_ = workbook_add_format(book);
    format_set_font_color(over_, LXW_COLOR_RED);
    format_set_bold(over_);
    for (int c = 0; c < kXlsxColumns; ++c) worksheet_write_string(sheet_, 0, c, kXlsxHeaders[c], header_);
    for (size_t c = 0; c < own_.size(); ++c) {
      worksheet_write_string(sheet_, 0, column(kXlsxColumns + c), escaped_cell(own_[c]).c_str(), header_);
    }
  }

  // Writes the next row: its cells by column, the team's own cells from
  // `extra` (as append_field() keeps them), `budget` unless null.
  void row(const std::string* cells, const size_t* budget, std::string_view extra) {
    ++row_;
    for (int c = 0; c < kXlsxColumns; ++c) {
      if (c == kXlsxBudget || c == kXlsxBytes || cells[c].empty()) continue;
      // The translator's cells stand apart from the script's, shaded.
      lxw_format* format = c == kXlsxTranslation || c == kXlsxReview ? text_ : reference_;
      worksheet_write_string(sheet_, row_, c, escaped_cell(cells[c]).c_str(), format);
    }
    if (budget) {
      worksheet_write_number(sheet_, row_, kXlsxBudget, static_cast<double>(*budget), reference_);
      char cell[32];
      lxw_rowcol_to_cell(cell, row_, kXlsxTranslation);
      worksheet_write_formula(sheet_, row_, kXlsxBytes, bytes_formula(cell).c_str(), reference_);
    }
    const std::vector<std::string> kept = split_fields(extra);
    for (size_t c = 0; c < kept.size() && c < own_.size(); ++c) {
      if (!kept[c].empty()) {
        worksheet_write_string(sheet_, row_, column(kXlsxColumns + c), escaped_cell(kept[c]).c_str(), text_);
      }
    }
  }

  // The frozen header, the filters, the widths and the red count.
  void finish() {
    const lxw_col_t last = column(kXlsxColumns + own_.size() - 1);
    worksheet_freeze_panes(sheet_, 1, 0);
    worksheet_autofilter(sheet_, 0, 0, row_, last);
    const double widths[kXlsxColumns] = {14, 7, 14, 48, 48, 9, 7, 8, 30, 12};
    for (int c = 0; c < kXlsxColumns; ++c) worksheet_set_column(sheet_, c, c, widths[c], nullptr);
    if (!own_.empty()) worksheet_set_column(sheet_, kXlsxColumns, last, 20, nullptr);
    if (row_ > 0) {
      lxw_conditional_format over = {};
      over.type = LXW_CONDITIONAL_TYPE_FORMULA;
      std::string rule = "=AND(ISNUMBER($F2),$G2>$F2)";
      over.value_string = &rule[0];
      over.format = over_;
      worksheet_conditional_format_range(sheet_, 1, kXlsxBytes, row_, kXlsxBytes, &over);
    }
  }

 private:
  static lxw_col_t column(size_t c) { return static_cast<lxw_col_t>(std::min<size_t>(c, 16383)); }

  lxw_worksheet* sheet_;
  const std::vector<std::string>& own_;
  lxw_format *header_, *reference_, *text_, *over_;
  lxw_row_t row_ = 0;
};

// `units` in UTF-8, cut to what a cell holds; a lone surrogate becomes
// U+FFFD, as check_xlsx_carries refuses it first.
std::string cell_of(std::u16string_view units) {
  std::u16string kept(units.substr(0, std::min(units.size(), kXlsxCellUnits)));
  if (!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF) kept.pop_back();
  for (size_t i = 0; i < kept.size(); ++i) {
    const char16_t c = kept[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < kept.size() && kept[i + 1] >= 0xDC00 && kept[i + 1] <= 0xDFFF) {
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      kept[i] = 0xFFFD;
    }
  }
  std::string out;
  append_utf8(kept.data(), kept.size(), &out);
  return out;
}

// The cells of the translation `t` on a row: its text (or `text`), review
// mark and earlier reference.
void put_translation(const Translation& t, std::u16string_view text, std::string* cells) {
  cells[kXlsxTranslation] = cell_of(text);
  if (t.review && !text.empty()) {
    cells[kXlsxReview] = kXlsxReviewMark;
    if (t.has_previous) {
      cells[kXlsxPreviousReference] = cell_of(t.previous);
      cells[kXlsxPreviousLabel] = t.previous_label;
    }
  }
}

// Writes the workbook to a file of its own, as libxlsxwriter does, and
// takes its bytes: false when it cannot.
bool take_workbook(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A path for a workbook being written, that no other writer takes.
std::filesystem::path scratch_path() {
  static std::atomic<unsigned long long> counter{0};
  std::random_device random;
  const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
  std::error_code ignored;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ignored);
  if (ignored) dir = ".";
  return dir / ("quarlen-" + std::to_string(tag) + "-" + std::to_string(++counter) + ".xlsx");
}

}  // namespace

size_t write_xlsx_file(const unsigned char* data, size_t size,
                       const std::vector<ScriptEntry>& entries, const Carried* carried,
                       std::string* result) {
  result->clear();
  std::unordered_map<std::u16string, size_t> index;
  const std::vector<PoSpeaker> speakers = speakers_of(data, size, entries, &index);
  const std::vector<std::string> own =
      carried ? split_fields(carried->old->header) : std::vector<std::string>();

  const std::filesystem::path path = scratch_path();
  // Each row goes out as it is written, its strings in their cells rather
  // than in a table of shared strings: twice as fast on a long script, in
  // a fraction of the memory.
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.string().c_str(), &options);
  if (!book) return entries.size();
  // The same script and translations give the same bytes: the workbook
  // says it was made at a fixed time, not now.
  lxw_doc_properties properties = {};
  properties.created = kXlsxCreated;
  workbook_set_properties(book, &properties);
  Sheet sheet(book, own);
  std::string cells[kXlsxColumns];
  const auto clear = [&] {
    for (std::string& c : cells) c.clear();
  };

  for (size_t s = 0; s < speakers.size(); ++s) {
    const PoSpeaker& speaker = speakers[s];
    clear();
    cells[kXlsxLabel] = std::string(kXlsxNamePrefix) + std::to_string(s + 1);
    cells[kXlsxKind] = kXlsxNameKind;
    cells[kXlsxReference] = cell_of(speaker.name);
    std::string_view extra;
    if (carried) {
      const auto found = carried->names.find(speaker.name);
      if (found != carried->names.end()) {
        const Translation& t = *found->second;
        put_translation(t, t.has_text ? std::u16string_view(t.text) : std::u16string_view(), cells);
        extra = t.extra;
      }
    }
    sheet.row(cells, &speaker.budget, extra);
  }

  std::u16string text, name;
  char label[kLabelRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    const Translation* t = carried ? carried->entries[i] : nullptr;
    const std::string labelled(label, format_label(entry.kind, static_cast<int>(i + 1), label));
    text.clear();
    append_wide(entry_text(data, entry), &text);
    clear();
    cells[kXlsxLabel] = labelled;
    const size_t space = labelled.find(' ');
    cells[kXlsxKind] = space == std::string::npos ? "" : labelled.substr(space + 1);
    if (entry.has_speaker) {
      name.clear();
      append_wide(entry_name(data, entry), &name);
      cells[kXlsxSpeaker] = cell_of(name);
    }
    cells[kXlsxReference] = cell_of(text);
    if (t) put_translation(*t, t->has_text ? std::u16string_view(t->text) : std::u16string_view(), cells);
    const size_t budget = text_budget(data, size, entry.room());
    sheet.row(cells, &budget, t ? std::string_view(t->extra) : std::string_view());
    if (t && t->has_name && entry.has_speaker) {
      clear();
      cells[kXlsxLabel] = labelled + std::string(kXlsxRecordNameSuffix);
      cells[kXlsxKind] = kXlsxNameKind;
      cells[kXlsxReference] = cell_of(name);
      cells[kXlsxTranslation] = cell_of(t->name);
      if (t->name_review) cells[kXlsxReview] = kXlsxReviewMark;
      const size_t name_budget = text_budget(data, size, entry.name_room());
      sheet.row(cells, &name_budget, std::string_view());
    }
  }

  // The translations that found no place, then the notes the file had.
  if (carried) {
    size_t n = 0;
    const auto note = [&](std::string_view old_label) {
      clear();
      cells[kXlsxLabel] = std::string(kXlsxNotePrefix) + std::to_string(++n);
      cells[kXlsxKind] = kXlsxNoteKind;
      cells[kXlsxPreviousLabel] = std::string(old_label);
    };
    for (const auto* named : carried->unplaced_names) {
      note(kXlsxNameKind);
      cells[kXlsxReference] = cell_of(named->first);
      put_translation(named->second, named->second.text, cells);
      cells[kXlsxPreviousLabel] = kXlsxNameKind;
      sheet.row(cells, nullptr, named->second.extra);
    }
    for (const ModelEntry* e : carried->unplaced) {
      note(e->label);
      if (e->text_at > 0) cells[kXlsxSpeaker] = cell_of(std::u16string_view(e->reference).substr(1, e->text_at - 2));
      cells[kXlsxReference] = cell_of(std::u16string_view(e->reference).substr(e->text_at));
      const Translation& old = e->translation;
      cells[kXlsxTranslation] = cell_of(old.text);
      if (old.review) cells[kXlsxReview] = kXlsxReviewMark;
      sheet.row(cells, nullptr, old.extra);
    }
    // The old notes, as their rows stood (see read_xlsx_model), renumbered.
    std::string_view rows = carried->old->obsolete;
    while (!rows.empty()) {
      const size_t end = rows.find('\n');
      const std::vector<std::string> kept = split_fields(rows.substr(0, end));
      rows = end == std::string_view::npos ? std::string_view() : rows.substr(end + 1);
      if (kept.size() < kXlsxColumns) continue;
      note("");
      for (int c = kXlsxKind + 1; c < kXlsxColumns; ++c) cells[c] = kept[c];
      std::string extra;
      for (size_t c = kXlsxColumns; c < kept.size(); ++c) append_field(kept[c], &extra);
      sheet.row(cells, nullptr, extra);
    }
  }
  sheet.finish();
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR || !take_workbook(path, result)) result->clear();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return entries.size();
}

void check_xlsx_carries(const Translation& t, std::u16string_view, const std::string& label,
                        std::vector<Problem>* problems) {
  const auto check = [&](const std::u16string& units, const char* what) {
    std::string ignored;
    if (!check_utf16_pairs(units.data(), units.size(), 0, &ignored)) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds half of a surrogate pair, which a workbook cannot carry"});
    } else if (units.find_first_of(u"\uFFFE\uFFFF") != std::u16string::npos) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds U+FFFE or U+FFFF, which a workbook cannot carry"});
    } else if (units.size() > kXlsxCellUnits) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " is over 32767 characters long, which a workbook cannot carry in one cell"});
    }
  };
  if (t.has_name) check(t.name, "name");
  if (t.has_text) check(t.text, "text");
}

}  // namespace quarlen
