// The workbook written with libxlsxwriter: fresh for a script, and merged
// with what an old file carries, through the one writer. libxlsxwriter
// writes it whole to a file of its own, its parts first to files of their
// own beside it; the file is then read back, its zip checked, and removed.
#include "translation/xlsx_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <xlsxwriter.h>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/po_common.h"
#include "translation/xlsx_common.h"
#include "translation/xlsx_zip.h"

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

// The folder of the scratch files of the calling thread's workbooks (the
// innermost WorkbookScratch's), null for the system's temporary folder.
thread_local const std::string* t_scratch_folder = nullptr;

// Why the calling thread's last workbook failed.
thread_local std::string t_write_error;

// The system's words for the error number `error`.
std::string system_words(int error) {
  return error ? std::generic_category().message(error) : std::string("the system says no more");
}

// libxlsxwriter's words for `e`, as they follow a colon: its first
// letter small, no full stop at the end.
std::string words_of(lxw_error e) {
  std::string words = lxw_strerror(e);
  if (!words.empty() && words.back() == '.') words.pop_back();
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

// Why the workbook failed: libxlsxwriter's `call` gave `e` (`where`, as
// " on the cell D12", may say where).
std::string failed(const char* call, lxw_error e, const std::string& where = std::string()) {
  return std::string("libxlsxwriter's ") + call + "()" + where + " failed: " + words_of(e);
}

// The sheet being written, row by row. Each call that writes is checked:
// at the first that fails, error() says why and nothing more is written.
class Sheet {
 public:
  Sheet(lxw_workbook* book, const std::vector<std::string>& own) : own_(own) {
    // In constant memory, the sheet's rows go to a scratch file from the start.
    errno = 0;
    sheet_ = workbook_add_worksheet(book, "entries");
    if (!sheet_) {
      error_ = "libxlsxwriter's workbook_add_worksheet() gave no sheet: " + system_words(errno);
      return;
    }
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

  // Whether every call so far went through; error() says why not.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Writes the next row: its cells by column, the team's own cells from
  // `extra` (as append_field() keeps them), `budget` unless null.
  void row(const std::string* cells, const size_t* budget, std::string_view extra) {
    if (!ok()) return;
    if (row_ + 1 >= LXW_ROW_MAX) {
      error_ = "a sheet holds at most " + std::to_string(LXW_ROW_MAX) + " rows";
      return;
    }
    ++row_;
    for (int c = 0; c < kXlsxColumns; ++c) {
      if (c == kXlsxBudget || c == kXlsxBytes || cells[c].empty()) continue;
      // The translator's cells stand apart from the script's, shaded.
      lxw_format* format = c == kXlsxTranslation || c == kXlsxReview ? text_ : reference_;
      write_string(row_, c, escaped_cell(cells[c]), format);
    }
    if (budget) {
      check(worksheet_write_number(sheet_, row_, kXlsxBudget, static_cast<double>(*budget), reference_),
            "worksheet_write_number", row_, kXlsxBudget);
      char cell[32];
      lxw_rowcol_to_cell(cell, row_, kXlsxTranslation);
      check(worksheet_write_formula(sheet_, row_, kXlsxBytes, bytes_formula(cell).c_str(), reference_),
            "worksheet_write_formula", row_, kXlsxBytes);
    }
    const std::vector<std::string> kept = split_fields(extra);
    for (size_t c = 0; c < kept.size() && c < own_.size(); ++c) {
      if (!kept[c].empty()) write_string(row_, column(kXlsxColumns + c), escaped_cell(kept[c]), text_);
    }
  }

  // The frozen header, the filters, the widths and the red count.
  void finish() {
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
  static lxw_col_t column(size_t c) { return static_cast<lxw_col_t>(std::min<size_t>(c, 16383)); }

  // A format of the workbook; null, with error_ set, when it gives none.
  lxw_format* add_format(lxw_workbook* book) {
    lxw_format* format = ok() ? workbook_add_format(book) : nullptr;
    if (!format && ok()) error_ = "libxlsxwriter's workbook_add_format() gave no format (memory ran out)";
    return format;
  }

  void write_string(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format) {
    if (ok()) check(worksheet_write_string(sheet_, row, col, text.c_str(), format), "worksheet_write_string", row, col);
  }

  // Keeps the first failure: `call` gave `e` (on the cell at `row`, `col`
  // when `col` is one).
  void check(lxw_error e, const char* call, lxw_row_t row = 0, lxw_col_t col = LXW_COL_MAX) {
    if (e == LXW_NO_ERROR || !ok()) return;
    std::string where;
    if (col < LXW_COL_MAX) {
      char cell[32];
      lxw_rowcol_to_cell(cell, row, col);
      where = std::string(" on the cell ") + cell;
    }
    error_ = failed(call, e, where);
  }

  lxw_worksheet* sheet_ = nullptr;
  const std::vector<std::string>& own_;
  lxw_format *header_ = nullptr, *reference_ = nullptr, *text_ = nullptr, *over_ = nullptr;
  lxw_row_t row_ = 0;
  std::string error_;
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

// The file at `path` (UTF-8) opened as fopen() does.
std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(std::filesystem::u8path(path).c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// `folder` with `name` in it.
std::string path_in(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
#ifdef _WIN32
  if (last == '\\' || last == ':') return folder + name;
#endif
  return last == '/' ? folder + name : folder + "/" + name;
}

// The folder the calling thread's workbooks are written in, as UTF-8.
std::string scratch_folder() {
  if (t_scratch_folder) return t_scratch_folder->empty() ? std::string(".") : *t_scratch_folder;
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
  return error ? std::string(".") : dir.u8string();
}

// The name of a workbook being written, that no other writer takes: one of
// those a later run sweeps when this one stopped before it removed it.
std::string scratch_name() {
  static std::atomic<unsigned long long> counter{0};
#ifdef _WIN32
  const long long pid = _getpid();
#else
  const long long pid = getpid();
#endif
  return ".workbook.quarlen-" + std::to_string(pid) + "-" + std::to_string(++counter);
}

// `folder` as libxlsxwriter's scratch files of parts take it: tmpfileplus
// stats the folder and opens them by a narrow name, and for a folder it
// does not find falls back on TMPDIR and the system's folder (TMP and TEMP
// on Windows), then the current one. So no separator ends it (the C
// library's stat() on Windows finds no "C:\dir\"), and on Windows it is
// spelt in the system's code page, or by its short name where that code
// page lacks one of its characters; a folder that has neither is left to
// the fallback, where a part's file goes when it is closed.
std::string parts_folder(std::string folder) {
#ifdef _WIN32
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  if (GetACP() == CP_UTF8) return folder;
  const auto narrow = [](const std::wstring& wide, std::string* out) {
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, &lost);
    if (n <= 0 || lost) return false;
    out->assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &(*out)[0], n,
                        nullptr, &lost);
    return !lost;
  };
  const std::wstring wide = std::filesystem::u8path(folder).wstring();
  std::string out;
  if (narrow(wide, &out)) return out;
  const DWORD room = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (room > 0) {
    std::wstring short_name(room, L'\0');
    const DWORD n = GetShortPathNameW(wide.c_str(), &short_name[0], room);
    if (n > 0 && n < room) {
      short_name.resize(n);
      if (narrow(short_name, &out)) return out;
    }
  }
  return folder;
#else
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
#endif
}

// Makes the file at `path` empty, so that the folder is known to take it
// before libxlsxwriter makes anything; false, with `err`, when it cannot.
bool claim_scratch(const std::string& path, const std::string& folder, std::string* err) {
  errno = 0;
  std::FILE* file = open_file(path, "wb");
  if (!file || std::fclose(file) != 0) {
    *err = "cannot make a scratch file in '" + folder + "': " + system_words(errno);
    return false;
  }
  return true;
}

// Whether `part`, when it is XML, ends with the end tag of its root.
bool xml_ends_whole(const XlsxPartEnds& part) {
  const std::string& name = part.name;
  const auto ends_with = [](std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
  };
  if (!ends_with(name, ".xml") && !ends_with(name, ".rels")) return true;
  // The root is the first element, after the declaration and any comment.
  std::string_view head = part.head;
  size_t at = 0;
  while ((at = head.find('<', at)) != std::string_view::npos && at + 1 < head.size() &&
         (head[at + 1] == '?' || head[at + 1] == '!')) {
    ++at;
  }
  if (at == std::string_view::npos) return false;
  const size_t end = head.find_first_of(" \t\r\n/>", at + 1);
  if (end == std::string_view::npos) return false;
  const std::string root(head.substr(at + 1, end - at - 1));
  std::string_view tail = part.tail;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.remove_suffix(1);
  return ends_with(tail, "</" + root + ">") || (head[end] == '/' && ends_with(tail, "/>"));
}

// Reads the workbook libxlsxwriter wrote at `path` into `out` and checks
// it: every byte the file has, and a zip whose every part reads whole
// and that has each part this writer makes. False, with `err`, when not.
bool take_workbook(const std::string& path, std::string* out, std::string* err) {
  out->clear();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
  if (error) {
    *err = "cannot read back the workbook written: " + error.message();
    return false;
  }
  errno = 0;
  std::FILE* file = open_file(path, "rb");
  if (!file) {
    *err = "cannot read back the workbook written: " + system_words(errno);
    return false;
  }
  if (size < out->max_size()) out->reserve(static_cast<size_t>(size));
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->append(chunk, n);
  const int read_error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  std::fclose(file);
  if (read_error) {
    *err = "cannot read back the workbook written: " + system_words(read_error);
    return false;
  }
  if (out->size() != size) {
    *err = "the workbook read back has " + std::to_string(out->size()) + " bytes where its file had " +
           std::to_string(size);
    return false;
  }
  XlsxZip zip(*out);
  std::vector<XlsxPartEnds> parts;
  std::string why;
  if (!zip.ok()) {
    *err = "the workbook written is no whole zip archive";
    return false;
  }
  if (!zip.check_every_part(&parts, &why)) {
    *err = "the workbook written does not read back: " + why;
    return false;
  }
  static const char* const kParts[] = {
      "[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml", "xl/workbook.xml",
      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml", "xl/worksheets/sheet1.xml"};
  for (const char* name : kParts) {
    if (std::none_of(parts.begin(), parts.end(), [&](const XlsxPartEnds& p) { return p.name == name; })) {
      *err = std::string("the workbook written lacks its part ") + name;
      return false;
    }
  }
  // libxlsxwriter writes each part to a scratch file before it packs it,
  // and a write that failed there (a full disk) goes unsaid: such a part
  // is packed cut short, which its end shows.
  for (const XlsxPartEnds& part : parts) {
    if (!xml_ends_whole(part)) {
      *err = "the part " + part.name + " of the workbook written is cut short";
      return false;
    }
  }
  return true;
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

// The rows the workbook of `entries` takes, its header among them.
size_t rows_needed(const std::vector<ScriptEntry>& entries, size_t speakers, const Carried* carried) {
  size_t rows = 1 + speakers + entries.size();
  if (!carried) return rows;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Translation* t = carried->entries[i];
    if (t && t->has_name && entries[i].has_speaker) ++rows;
  }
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

  t_write_error.clear();
  const size_t rows = rows_needed(entries, speakers.size(), carried);
  if (rows > LXW_ROW_MAX) {
    t_write_error = "the script needs " + std::to_string(rows) + " rows on the sheet (the header, the names, the "
                    "texts and the notes), and a sheet holds at most " + std::to_string(LXW_ROW_MAX);
    return entries.size();
  }

  const std::string folder = scratch_folder();
  const std::string path = path_in(folder, scratch_name());
  // The scratch workbook goes, whatever comes of it.
  struct Removed {
    const std::string& path;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove(std::filesystem::u8path(path), ignored);
    }
  } removed{path};
  if (!claim_scratch(path, folder, &t_write_error)) return entries.size();

  // Each row goes out as it is written, its strings in their cells rather
  // than in a table of shared strings: twice as fast on a long script, in
  // a fraction of the memory.
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  std::string parts = t_scratch_folder ? parts_folder(folder) : std::string();
  if (!parts.empty()) options.tmpdir = &parts[0];
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) {
    t_write_error = "libxlsxwriter's workbook_new_opt() gave no workbook (memory ran out)";
    return entries.size();
  }
  // The same script and translations give the same bytes: the workbook
  // says it was made at a fixed time, not now.
  lxw_doc_properties properties = {};
  properties.created = kXlsxCreated;
  const lxw_error set = workbook_set_properties(book, &properties);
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
  // The workbook is closed even after a failure, which frees it and its
  // scratch files; what it wrote then is not read.
  errno = 0;
  const lxw_error closed = workbook_close(book);
  const int close_errno = errno;
  if (set != LXW_NO_ERROR) {
    t_write_error = failed("workbook_set_properties", set);
  } else if (!sheet.ok()) {
    t_write_error = sheet.error();
  } else if (closed != LXW_NO_ERROR) {
    t_write_error = failed("workbook_close", closed);
    if (close_errno) t_write_error += " (" + system_words(close_errno) + ")";
  } else if (take_workbook(path, result, &t_write_error)) {
    return entries.size();
  }
  result->clear();
  return entries.size();
}

const std::string& workbook_write_error() { return t_write_error; }

WorkbookScratch::WorkbookScratch(std::string folder) : folder_(std::move(folder)), outer_(t_scratch_folder) {
  t_scratch_folder = &folder_;
}

WorkbookScratch::~WorkbookScratch() { t_scratch_folder = outer_; }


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
