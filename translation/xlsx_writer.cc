// The workbook written with libxlsxwriter: fresh for a script, and merged
// with what an old file carries, through the one writer, made and read
// back as xlsx_book.h says.
#include "translation/xlsx_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/po_common.h"
#include "translation/xlsx_book.h"
#include "translation/xlsx_common.h"

namespace quarlen {
namespace {

// The live count of the bytes of the translation in cell `cell` (as
// "E2"), with no "=" before it: see xlsx_file.h for what it counts.
std::string bytes_formula(const std::string& cell) {
  const std::string code = "_xlfn.UNICODE(MID(" + cell + ",ROW(INDIRECT(\"1:\"&LEN(" + cell + "))),1))";
  return "IF(" + cell + "=\"\",0,SUMPRODUCT(2-(" + code + "<128)-(" + code + ">=65377)*(" + code +
         "<=65439)))";
}

// Why the calling thread's last workbook failed, as far as it fits. Only
// trivial types are thread_local here: MinGW-w64's static runtime runs the
// destructors of thread_local objects after their thread's storage is
// gone, and a worker thread with a std::string there crashes at its end.
struct LastError {
  char text[4096];
  size_t size;
};
thread_local LastError t_last_error = {};

// The sheet of entries being written, row by row.
class Sheet : public CheckedSheet {
 public:
  // In constant memory, the sheet's rows go to a scratch file from the
  // start. Each row after the header up to the row `last_budgeted` has a
  // budget and its count of bytes.
  Sheet(lxw_workbook* book, const std::vector<std::string>& own, size_t last_budgeted)
      : CheckedSheet(book, "entries"), own_(own), last_budgeted_(static_cast<lxw_row_t>(last_budgeted)) {
    if (!ok()) return;
    header_ = add_format(book);
    reference_ = add_format(book);
    text_ = add_format(book);
    over_ = add_format(book);
    if (!ok()) return;
    format_set_bold(header_);
    format_set_bottom(header_, LXW_BORDER_THIN);
    format_set_bg_color(reference_, 0xEDEDED);
    format_set_text_wrap(reference_);
    format_set_align(reference_, LXW_ALIGN_VERTICAL_TOP);
    format_set_text_wrap(text_);
    format_set_align(text_, LXW_ALIGN_VERTICAL_TOP);
    format_set_font_color(over_, LXW_COLOR_RED);
    format_set_bold(over_);
    for (int c = 0; c < kXlsxColumns; ++c) write_string(0, c, kXlsxHeaders[c], header_);
    for (size_t c = 0; c < own_.size(); ++c) {
      write_string(0, column(kXlsxColumns + c), escaped_cell(own_[c]), header_);
    }
  }

  // Writes the next row: its cells by column, the team's own cells from
  // `extra` (as append_field() keeps them), `budget` unless null (on the
  // rows up to `last_budgeted` alone).
  void row(const std::string* cells, const size_t* budget, std::string_view extra) {
    if (!ok()) return;
    if (row_ + 1 >= LXW_ROW_MAX) {
      error_ = "a sheet holds at most " + std::to_string(LXW_ROW_MAX) + " rows";
      return;
    }
    ++row_;
    // The translator's cells stand apart from the script's, shaded.
    const auto format_of = [&](int c) { return c == kXlsxTranslation || c == kXlsxReview ? text_ : reference_; };
    for (int c = 0; c < kXlsxBudget; ++c) {
      if (!cells[c].empty()) put_string(row_, c, escaped_cell(cells[c]), format_of(c));
    }
    if (budget) {
      put_number(row_, kXlsxBudget, *budget, reference_);
      // One formula for the column, each row's moved down to its row.
      put_shared_formula(row_, kXlsxBytes, last_budgeted_, reference_, [&] {
        char cell[32];
        lxw_rowcol_to_cell(cell, row_, kXlsxTranslation);
        return bytes_formula(cell);
      });
    }
    for (int c = kXlsxBytes + 1; c < kXlsxColumns; ++c) {
      if (!cells[c].empty()) put_string(row_, c, escaped_cell(cells[c]), format_of(c));
    }
    const std::vector<std::string> kept = split_fields(extra);
    for (size_t c = 0; c < kept.size() && c < own_.size(); ++c) {
      if (!kept[c].empty()) put_string(row_, column(kXlsxColumns + c), escaped_cell(kept[c]), text_);
    }
  }

  // The frozen header, the filters, the widths and the red count.
  void finish() {
    end_rows();
    if (!ok()) return;
    const lxw_col_t last = column(kXlsxColumns + own_.size() - 1);
    worksheet_freeze_panes(sheet_, 1, 0);
    check(worksheet_autofilter(sheet_, 0, 0, row_, last), "worksheet_autofilter");
    const double widths[kXlsxColumns] = {14, 7, 14, 48, 48, 9, 7, 8, 30, 12};
    for (int c = 0; c < kXlsxColumns; ++c) {
      check(worksheet_set_column(sheet_, c, c, widths[c], nullptr), "worksheet_set_column");
    }
    if (!own_.empty()) check(worksheet_set_column(sheet_, kXlsxColumns, last, 20, nullptr), "worksheet_set_column");
    if (row_ > 0) {
      lxw_conditional_format over = {};
      over.type = LXW_CONDITIONAL_TYPE_FORMULA;
      std::string rule = "=AND(ISNUMBER($F2),$G2>$F2)";
      over.value_string = &rule[0];
      over.format = over_;
      check(worksheet_conditional_format_range(sheet_, 1, kXlsxBytes, row_, kXlsxBytes, &over),
            "worksheet_conditional_format_range");
    }
  }

 private:
  // Column `c`, which the writer keeps below LXW_COL_MAX.
  static lxw_col_t column(size_t c) { return static_cast<lxw_col_t>(c); }

  const std::vector<std::string>& own_;
  lxw_format *header_ = nullptr, *reference_ = nullptr, *text_ = nullptr, *over_ = nullptr;
  lxw_row_t last_budgeted_;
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

// Calls `f` with the cells of each of the old file's notes rows that
// `obsolete` keeps (see read_xlsx_model), in their order.
template <typename F>
void for_each_old_note(std::string_view obsolete, F f) {
  while (!obsolete.empty()) {
    const size_t end = obsolete.find('\n');
    const std::vector<std::string> kept = split_fields(obsolete.substr(0, end));
    obsolete = end == std::string_view::npos ? std::string_view() : obsolete.substr(end + 1);
    if (kept.size() >= kXlsxColumns) f(kept);
  }
}

// The rows of the workbook of `entries` that have a budget, the names'
// and the texts', the header's before them among them: those up to the
// notes.
size_t rows_budgeted(const std::vector<ScriptEntry>& entries, size_t speakers, const Carried* carried) {
  size_t rows = 1 + speakers + entries.size();
  if (!carried) return rows;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Translation* t = carried->entries[i];
    if (t && t->has_name && entries[i].has_speaker) ++rows;
  }
  return rows;
}

// The rows the workbook of `entries` takes, its header among them, of
// which `budgeted` go before the notes.
size_t rows_needed(size_t budgeted, const Carried* carried) {
  size_t rows = budgeted;
  if (!carried) return rows;
  rows += carried->unplaced_names.size() + carried->unplaced.size();
  for_each_old_note(carried->old->obsolete, [&](const std::vector<std::string>&) { ++rows; });
  return rows;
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

  // What failed, kept for workbook_write_error() whichever way this ends.
  std::string write_error;
  struct Kept {
    const std::string& error;
    ~Kept() {
      t_last_error.size = std::min(error.size(), sizeof t_last_error.text);
      std::memcpy(t_last_error.text, error.data(), t_last_error.size);
    }
  } kept{write_error};
  const size_t budgeted = rows_budgeted(entries, speakers.size(), carried);
  const size_t rows = rows_needed(budgeted, carried);
  if (rows > LXW_ROW_MAX) {
    write_error = "the script needs " + std::to_string(rows) + " rows on the sheet (the header, the names, the "
                    "texts and the notes), and a sheet holds at most " + std::to_string(LXW_ROW_MAX);
    return entries.size();
  }

  if (kXlsxColumns + own.size() > LXW_COL_MAX) {
    write_error = "the workbook has " + std::to_string(own.size()) + " columns of the team's own beside its " +
                    std::to_string(kXlsxColumns) + ", and a sheet holds at most " + std::to_string(LXW_COL_MAX);
    return entries.size();
  }

  ScratchWorkbook workbook;
  lxw_workbook* book = workbook.open(&write_error);
  if (!book) return entries.size();
  Sheet sheet(book, own, budgeted - 1);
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
  for (size_t i = 0; i < entries.size() && sheet.ok(); ++i) {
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
    for_each_old_note(carried->old->obsolete, [&](const std::vector<std::string>& kept) {
      note("");
      for (int c = kXlsxKind + 1; c < kXlsxColumns; ++c) cells[c] = kept[c];
      std::string extra;
      for (size_t c = kXlsxColumns; c < kept.size(); ++c) append_field(kept[c], &extra);
      sheet.row(cells, nullptr, extra);
    });
  }
  sheet.finish();
  workbook.close(sheet.error(), sheet.digest(), result, &write_error);
  return entries.size();
}

std::string workbook_write_error() { return std::string(t_last_error.text, t_last_error.size); }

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
