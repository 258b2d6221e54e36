// The workbook written with libxlsxwriter: fresh for a script, and merged
// with what an old file carries, through the one writer. libxlsxwriter
// writes it whole to a file of its own, its parts first to scratch files
// of their own beside it (see tmpfileplus() at the end); the file is then
// read back, checked part by part and cell by cell, and removed.
#include "translation/xlsx_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <xlsxwriter.h>

#include "base/hash.h"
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

// Why the calling thread's last workbook failed, as far as it fits. Only
// trivial types are thread_local here: MinGW-w64's static runtime runs the
// destructors of thread_local objects after their thread's storage is
// gone, and a worker thread with a std::string there crashes at its end.
struct LastError {
  char text[4096];
  size_t size;
};
thread_local LastError t_last_error = {};

// Where the first failure of a scratch file of a part of the workbook
// being written on this thread goes (see tmpfileplus() below), which
// libxlsxwriter may not say; null between workbooks.
thread_local std::string* t_part_error = nullptr;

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

// The cells of a sheet, as a sum that no order of writing changes: the
// hash of each cell's reference ("D12") with its text (a formula's, with
// no "=" before it; none for a number or a blank), and their count.
struct CellsDigest {
  uint64_t sum = 0;
  size_t cells = 0;

  void add(std::string_view reference, std::string_view text) {
    const uint64_t where = hash_bytes(reference.data(), reference.size());
    const uint64_t what = hash_bytes(text.data(), text.size());
    uint64_t h = (where * 0x9E3779B97F4A7C15u) ^ what;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    sum += h ^ (h >> 29);
    ++cells;
  }
  bool operator==(const CellsDigest& o) const { return sum == o.sum && cells == o.cells; }
};

// The sheet being written, row by row. Each call that writes is checked:
// at the first that fails, error() says why and nothing more is written.
// digest() sums up the cells it wrote, for the check of the sheet read back.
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
  const CellsDigest& digest() const { return digest_; }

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
      if (check(worksheet_write_number(sheet_, row_, kXlsxBudget, static_cast<double>(*budget), reference_),
                "worksheet_write_number", row_, kXlsxBudget)) {
        wrote(row_, kXlsxBudget, std::string_view());
      }
      char cell[32];
      lxw_rowcol_to_cell(cell, row_, kXlsxTranslation);
      const std::string formula = bytes_formula(cell);
      if (check(worksheet_write_formula(sheet_, row_, kXlsxBytes, formula.c_str(), reference_),
                "worksheet_write_formula", row_, kXlsxBytes)) {
        wrote(row_, kXlsxBytes, std::string_view(formula).substr(1));
      }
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
  // Column `c`, which the writer keeps below LXW_COL_MAX.
  static lxw_col_t column(size_t c) { return static_cast<lxw_col_t>(c); }

  // A format of the workbook; null, with error_ set, when it gives none.
  lxw_format* add_format(lxw_workbook* book) {
    lxw_format* format = ok() ? workbook_add_format(book) : nullptr;
    if (!format && ok()) error_ = "libxlsxwriter's workbook_add_format() gave no format (memory ran out)";
    return format;
  }

  // Writes `text` in a cell (an empty one, with its format, a blank).
  void write_string(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format) {
    if (ok() && check(worksheet_write_string(sheet_, row, col, text.c_str(), format), "worksheet_write_string", row,
                      col)) {
      wrote(row, col, text);
    }
  }

  // Counts the cell at `row`, `col` holding `text` in the digest.
  void wrote(lxw_row_t row, lxw_col_t col, std::string_view text) {
    char cell[32];
    lxw_rowcol_to_cell(cell, row, col);
    digest_.add(cell, text);
  }

  // Whether `call` went through; keeps the first failure, `e` (on the cell
  // at `row`, `col` when `col` is one).
  bool check(lxw_error e, const char* call, lxw_row_t row = 0, lxw_col_t col = LXW_COL_MAX) {
    if (e == LXW_NO_ERROR) return ok();
    if (!ok()) return false;
    std::string where;
    if (col < LXW_COL_MAX) {
      char cell[32];
      lxw_rowcol_to_cell(cell, row, col);
      where = std::string(" on the cell ") + cell;
    }
    error_ = failed(call, e, where);
    return false;
  }

  lxw_worksheet* sheet_ = nullptr;
  const std::vector<std::string>& own_;
  lxw_format *header_ = nullptr, *reference_ = nullptr, *text_ = nullptr, *over_ = nullptr;
  lxw_row_t row_ = 0;
  std::string error_;
  CellsDigest digest_;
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

// Appends the code point `c` (below U+110000) in UTF-8.
void append_code_point(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `text` with the XML's references to characters ("&amp;", "&#10;") as
// the characters.
std::string unescaped_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    static const struct {
      const char* name;
      char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool known = false;
    for (const auto& k : kNamed) {
      if (name == k.name) {
        out += k.c;
        known = true;
      }
    }
    if (!known && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      char32_t code = 0;
      bool digits = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < name.size() && digits && code <= 0x10FFFF; ++k) {
        const char c = name[k];
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        digits = d >= 0;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(d);
      }
      if (digits && code <= 0x10FFFF) {
        append_code_point(code, &out);
        known = true;
      }
    }
    if (!known) {
      out += text[i];
      continue;
    }
    i = end;
  }
  return out;
}

// Reads an XML part of the workbook as it is unpacked, a piece at a time:
// whether each element ends as it began, inside one root, nothing cut
// short; for the sheet, with a digest, the sum of its cells (<c>: its
// reference and the text of its <t> or <f>) as Sheet::digest() counts them.
// libxlsxwriter writes every part to a scratch file before it packs it,
// and a write that failed there (a full disk) goes unsaid: what it lost
// shows here.
class XmlScan {
 public:
  explicit XmlScan(CellsDigest* digest) : digest_(digest) {}

  void feed(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size() && why_.empty()) {
      if (!in_tag_) {
        const size_t open = bytes.find('<', at);
        const std::string_view text = bytes.substr(at, open == std::string_view::npos ? open : open - at);
        if (capture_) text_.append(text.data(), text.size());
        if (open == std::string_view::npos) return;
        in_tag_ = true;
        tag_.clear();
        at = open + 1;
        continue;
      }
      // In a tag, up to its end or a quote, or the end of a quoted value.
      const size_t stop = quote_ ? bytes.find(quote_, at) : bytes.find_first_of("\"'>", at);
      if (stop == std::string_view::npos) {
        tag_.append(bytes.data() + at, bytes.size() - at);
        return;
      }
      const char c = bytes[stop];
      tag_.append(bytes.data() + at, stop - at);
      at = stop + 1;
      if (quote_) {
        quote_ = 0;
      } else if (c != '>') {
        quote_ = c;
      } else {
        in_tag_ = false;
        on_tag();
        continue;
      }
      tag_ += c;
    }
  }

  // Whether the part read whole; false, with `err`, when it did not.
  bool finish(std::string* err) {
    if (why_.empty() && (in_tag_ || !open_.empty() || !rooted_)) why_ = "it ends before its root element does";
    if (why_.empty()) return true;
    *err = why_;
    return false;
  }

 private:
  void on_tag() {
    const std::string& t = tag_;
    if (t.empty()) {
      why_ = "it holds an empty tag";
    } else if (t[0] == '?') {
      if (t.back() != '?' || rooted_) why_ = "it holds a broken declaration";
    } else if (t[0] == '!') {
      why_ = "it holds <" + t.substr(0, 12) + ", which the writer does not write";
    } else if (t[0] == '/') {
      const std::string name = t.substr(1, t.find_last_not_of(" \t\r\n") );
      if (open_.empty() || open_.back() != name) {
        why_ = "</" + name + "> ends " + (open_.empty() ? std::string("nothing") : "<" + open_.back() + ">");
        return;
      }
      open_.pop_back();
      if (name == "t" || name == "f") capture_ = false;
      if (name == "c" && digest_) end_cell();
    } else {
      const bool closed = t.back() == '/';
      const std::string name = t.substr(0, t.find_first_of(" \t\r\n/"));
      if (name.empty() || (open_.empty() && rooted_)) {
        why_ = name.empty() ? "it holds a tag with no name" : "it holds a second root <" + name + ">";
        return;
      }
      rooted_ = true;
      if (digest_ && name == "c") {
        if (in_cell_) {
          why_ = "a cell begins in the cell " + reference_;
          return;
        }
        const size_t r = t.find(" r=\"");
        const size_t end = r == std::string::npos ? r : t.find('"', r + 4);
        if (end == std::string::npos) {
          why_ = "a cell has no reference";
          return;
        }
        reference_ = t.substr(r + 4, end - r - 4);
        text_.clear();
        in_cell_ = true;
        if (closed) end_cell();
      } else if (digest_ && (name == "t" || name == "f") && in_cell_ && !closed) {
        capture_ = true;
      }
      if (!closed) open_.push_back(name);
    }
  }

  void end_cell() {
    if (text_.find('&') == std::string::npos) {
      digest_->add(reference_, text_);
    } else {
      digest_->add(reference_, unescaped_xml(text_));
    }
    in_cell_ = false;
    capture_ = false;
  }

  CellsDigest* digest_;  // null but for the sheet
  bool in_tag_ = false;
  char quote_ = 0;
  std::string tag_;                // what is between the "<" and the ">" so far
  std::vector<std::string> open_;  // the elements open, outermost first
  bool rooted_ = false;
  bool in_cell_ = false, capture_ = false;
  std::string reference_, text_;  // of the cell being read
  std::string why_;               // what is wrong, once something is
};

// Reads the workbook libxlsxwriter wrote at `path` into `out` and checks
// it: every byte the file has, and a zip whose every part reads whole,
// that has each part this writer makes, each XML part whole, and a sheet
// that holds the cells of `written`. False, with `err`, when not.
bool take_workbook(const std::string& path, const CellsDigest& written, std::string* out, std::string* err) {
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
  if (!zip.ok()) {
    *err = "the workbook written is no whole zip archive";
    return false;
  }
  constexpr const char* kSheet = "xl/worksheets/sheet1.xml";
  CellsDigest read;
  std::vector<std::string> parts;
  std::vector<XmlScan> scans;  // one a part, in the order of `parts`
  std::string why;
  const auto scan_every_part = [&] {
    while (scans.size() < parts.size()) scans.emplace_back(parts[scans.size()] == kSheet ? &read : nullptr);
  };
  const auto sink = [&](const std::string&, std::string_view bytes) {
    scan_every_part();
    scans.back().feed(bytes);
  };
  if (!zip.check_every_part(sink, &parts, &why)) {
    *err = "the workbook written does not read back: " + why;
    return false;
  }
  scan_every_part();
  static const char* const kParts[] = {
      "[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml", "xl/workbook.xml",
      "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml", kSheet};
  for (const char* name : kParts) {
    if (std::find(parts.begin(), parts.end(), name) == parts.end()) {
      *err = std::string("the workbook written lacks its part ") + name;
      return false;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    const bool xml = name.size() > 4 && (name.compare(name.size() - 4, 4, ".xml") == 0 ||
                                         (name.size() > 5 && name.compare(name.size() - 5, 5, ".rels") == 0));
    if (!xml) continue;
    if (!scans[i].finish(&why)) {
      *err = "the part " + name + " of the workbook written is damaged (" + why +
             "): libxlsxwriter lost some of what it wrote to its scratch files";
      return false;
    }
  }
  if (!(read == written)) {
    *err = "the sheet of the workbook written holds " + std::to_string(read.cells) + " cells where " +
           std::to_string(written.cells) + " were written" +
           (read.cells == written.cells ? std::string(", some of them not as they were written") : std::string()) +
           ": libxlsxwriter lost some of what it wrote to its scratch files";
    return false;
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

// A scratch file of a part of a workbook: its descriptor, and its folder
// for the words of a failure.
struct PartFile {
  int fd;
  std::string folder;
};

// Keeps the first failure of a part's scratch file: what could not be done
// ("make", "write") in `folder`, and the system's error number.
void part_failed(const char* what, const std::string& folder, int error) {
  if (t_part_error && t_part_error->empty()) {
    *t_part_error = std::string("cannot ") + what + " a scratch file in '" + folder + "': " + system_words(error);
  }
}

#if defined(__GLIBC__) || defined(__EMSCRIPTEN__)
// The stream of a part's scratch file goes through these, which keep the
// failures libxlsxwriter does not look at (it writes with fprintf() and
// flushes without a look at the result).
ssize_t part_read(void* cookie, char* buf, size_t n) {
  PartFile* part = static_cast<PartFile*>(cookie);
  ssize_t got;
  do {
    got = ::read(part->fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) part_failed("read", part->folder, errno);
  return got;
}

ssize_t part_write(void* cookie, const char* buf, size_t n) {
  PartFile* part = static_cast<PartFile*>(cookie);
  size_t done = 0;
  while (done < n) {
    const ssize_t wrote = ::write(part->fd, buf + done, n - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      part_failed("write", part->folder, wrote < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  return static_cast<ssize_t>(done);
}

// The offset's type is off64_t in glibc, off_t in musl.
template <typename Offset>
int part_seek(void* cookie, Offset* offset, int whence) {
  const auto at = ::lseek(static_cast<PartFile*>(cookie)->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) return -1;
  *offset = static_cast<Offset>(at);
  return 0;
}

int part_close(void* cookie) {
  PartFile* part = static_cast<PartFile*>(cookie);
  const int closed = ::close(part->fd);
  delete part;
  return closed;
}
#endif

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
  std::string write_error, part_error;
  struct Kept {
    const std::string& error;
    ~Kept() {
      t_part_error = nullptr;
      t_last_error.size = std::min(error.size(), sizeof t_last_error.text);
      std::memcpy(t_last_error.text, error.data(), t_last_error.size);
    }
  } kept{write_error};
  t_part_error = &part_error;
  const size_t rows = rows_needed(entries, speakers.size(), carried);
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
  if (!claim_scratch(path, folder, &write_error)) return entries.size();

  // Each row goes out as it is written, its strings in their cells rather
  // than in a table of shared strings: twice as fast on a long script, in
  // a fraction of the memory.
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  std::string parts = t_scratch_folder ? folder : std::string();
  if (!parts.empty()) options.tmpdir = &parts[0];
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) {
    write_error = "libxlsxwriter's workbook_new_opt() gave no workbook (memory ran out)";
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
  // A scratch file's failure comes first: what libxlsxwriter says of it,
  // if anything, follows from it.
  if (!part_error.empty()) {
    write_error = part_error;
  } else if (set != LXW_NO_ERROR) {
    write_error = failed("workbook_set_properties", set);
  } else if (!sheet.ok()) {
    write_error = sheet.error();
  } else if (closed != LXW_NO_ERROR) {
    write_error = failed("workbook_close", closed);
    if (close_errno) write_error += " (" + system_words(close_errno) + ")";
  } else if (take_workbook(path, sheet.digest(), result, &write_error)) {
    return entries.size();
  }
  result->clear();
  return entries.size();
}

std::string workbook_write_error() { return std::string(t_last_error.text, t_last_error.size); }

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

// libxlsxwriter makes the scratch file of each part of a workbook with
// tmpfileplus(), from its third_party folder; the link takes this one in
// its place (it comes with the writer, before the library's archive; a
// shared libxlsxwriter calls it through its table of symbols). The
// library's own names the file "tmp.XXXXXXXXXX", where a run killed
// before it removes it leaves it for good, goes to TMPDIR, the system's
// temporary folder or the current one where `dir` fails, and opens it by
// a narrow name on Windows. This one makes it in `dir` alone (the
// system's temporary folder without one): with no name where the system
// can (Linux), else named as the writer's scratch workbooks are, which
// the next run sweeps, and removed at once (on Windows, when it is
// closed); and it keeps its failures for the writer to say (see
// part_write).
extern "C" FILE* tmpfileplus(const char* dir, const char* prefix, char** pathname, int keep) {
  using namespace quarlen;
  (void)prefix;
  std::string folder = dir ? std::string(dir) : std::string();
  if (folder.empty()) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    folder = error ? std::string(".") : temp.u8string();
  }
  const bool named = pathname || keep;
  int fd = -1;
  std::string path;
#if defined(O_TMPFILE) && !defined(_WIN32)
  if (!named) fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
#endif
  for (int tries = 0; fd < 0 && tries < 10; ++tries) {
    path = path_in(folder, scratch_name());
#ifdef _WIN32
    fd = _wopen(std::filesystem::u8path(path).c_str(),
                _O_BINARY | _O_CREAT | _O_EXCL | _O_RDWR | (named ? 0 : _O_TEMPORARY), _S_IREAD | _S_IWRITE);
#else
    fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 && !named) ::unlink(path.c_str());
#endif
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    part_failed("make", folder, error);
    errno = error;
    return nullptr;
  }
#ifdef _WIN32
  FILE* file = _fdopen(fd, "w+b");
  if (!file) _close(fd);
#elif defined(__GLIBC__) || defined(__EMSCRIPTEN__)
  cookie_io_functions_t io = {};
  io.read = part_read;
  io.write = part_write;
  io.seek = part_seek;
  io.close = part_close;
  PartFile* part = new PartFile{fd, folder};
  FILE* file = fopencookie(part, "w+", io);
  if (!file) {
    ::close(fd);
    delete part;
  }
#else
  FILE* file = fdopen(fd, "w+b");
  if (!file) ::close(fd);
#endif
  if (!file) {
    const int error = errno;
    part_failed("make", folder, error);
    errno = error;
    return nullptr;
  }
  if (pathname) *pathname = strdup(path.c_str());
  return file;
}
