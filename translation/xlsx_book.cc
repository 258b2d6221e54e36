// The making of a workbook with libxlsxwriter, for every writer of one:
// libxlsxwriter writes it whole to a scratch file of its own, its parts
// first to scratch files of their own beside it (see tmpfileplus() at the
// end); the file is then read back, checked part by part and cell by
// cell, and removed.
#include "translation/xlsx_book.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/hash.h"
#include "translation/xlsx_file.h"
#include "translation/xlsx_zip.h"

namespace quarlen {
namespace {

// When every workbook says it was made: 2000-01-01 00:00 UTC.
constexpr time_t kXlsxCreated = 946684800;

// The folder of the scratch files of the calling thread's workbooks (the
// innermost WorkbookScratch's), null for the system's temporary folder.
thread_local const std::string* t_scratch_folder = nullptr;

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
// reference and the text of its <t> or <f>) as CheckedSheet::digest() counts them.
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
      const size_t stop = quote_ ? bytes.find(quote_, at) : tag_stop(bytes, at);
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
  // Where in `bytes` from `at` the first quote or '>' is; npos for none.
  static size_t tag_stop(std::string_view bytes, size_t at) {
    for (size_t i = at; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '>' || c == '"' || c == '\'') return i;
    }
    return std::string_view::npos;
  }

  void on_tag() {
    const std::string& t = tag_;
    if (t.empty()) {
      why_ = "it holds an empty tag";
    } else if (t[0] == '?') {
      if (t.back() != '?' || rooted_) why_ = "it holds a broken declaration";
    } else if (t[0] == '!') {
      why_ = "it holds <" + t.substr(0, 12) + ", which the writer does not write";
    } else if (t[0] == '/') {
      const std::string_view name = std::string_view(t).substr(1, t.find_last_not_of(" \t\r\n"));
      if (open_.empty() || open_.back() != name) {
        why_ = "</" + std::string(name) + "> ends " +
               (open_.empty() ? std::string("nothing") : "<" + open_.back() + ">");
        return;
      }
      open_.pop_back();
      if (name == "t" || name == "f") capture_ = false;
      if (name == "c" && digest_) end_cell();
    } else {
      const bool closed = t.back() == '/';
      const std::string_view name = std::string_view(t).substr(0, t.find_first_of(" \t\r\n/"));
      if (name.empty() || (open_.empty() && rooted_)) {
        why_ = name.empty() ? "it holds a tag with no name" : "it holds a second root <" + std::string(name) + ">";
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
      if (!closed) open_.emplace_back(name);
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

CheckedSheet::CheckedSheet(lxw_workbook* book, const char* name) {
  errno = 0;
  sheet_ = workbook_add_worksheet(book, name);
  if (!sheet_) error_ = "libxlsxwriter's workbook_add_worksheet() gave no sheet: " + system_words(errno);
}

lxw_format* CheckedSheet::add_format(lxw_workbook* book) {
  lxw_format* format = ok() ? workbook_add_format(book) : nullptr;
  if (!format && ok()) error_ = "libxlsxwriter's workbook_add_format() gave no format (memory ran out)";
  return format;
}

void CheckedSheet::write_string(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format) {
  // An empty text with no format is no cell.
  if (text.empty() && !format) return;
  if (ok() && check(worksheet_write_string(sheet_, row, col, text.c_str(), format), "worksheet_write_string", row,
                    col)) {
    wrote(row, col, text);
  }
}

void CheckedSheet::wrote(lxw_row_t row, lxw_col_t col, std::string_view text) {
  char cell[32];
  lxw_rowcol_to_cell(cell, row, col);
  digest_.add(cell, text);
}

namespace {

// The rows put are written out to the sheet's stream in pieces this long.
constexpr size_t kRowsPiece = size_t{1} << 16;

// The characters a cell holds at most, as worksheet_write_string() counts
// them.
constexpr size_t kCellCharacters = 32767;

// Appends `text` as XML character data, as libxlsxwriter escapes it.
void append_escaped(std::string_view text, std::string* out) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '&' && c != '<' && c != '>') continue;
    out->append(text.data() + from, i - from);
    *out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
    from = i + 1;
  }
  out->append(text.data() + from, text.size() - from);
}

// Appends the decimal digits of `n`.
void append_number(size_t n, std::string* out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out->append(digits, end);
}

// The name of the cell at `row`, `col` ("D12") in `name`; its length.
size_t cell_name(lxw_row_t row, lxw_col_t col, char* name) {
  char letters[8];
  size_t n = 0;
  for (size_t c = static_cast<size_t>(col) + 1; c > 0; c = (c - 1) / 26) {
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  }
  for (size_t i = 0; i < n; ++i) name[i] = letters[n - 1 - i];
  const auto end = std::to_chars(name + n, name + 24, static_cast<size_t>(row) + 1).ptr;
  *end = '\0';
  return static_cast<size_t>(end - name);
}

// The count of characters of the UTF-8 `text`, as libxlsxwriter counts
// them against the length a cell holds.
size_t characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool CheckedSheet::open_cell(lxw_row_t row, lxw_col_t col, lxw_format* format) {
  if (!ok()) return false;
  if (row >= LXW_ROW_MAX || col >= LXW_COL_MAX) {
    return check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "worksheet_write_string", row, col);
  }
  if (!putting_) {
    // The row libxlsxwriter holds, if any, goes out before these.
    lxw_row* held = sheet_->optimize_row;
    if (!held || !sheet_->file) {
      error_ = "the sheet keeps no stream of rows of its own (not in constant memory)";
      return false;
    }
    const lxw_row_t first = held->row_num + (held->data_changed || held->row_changed ? 1 : 0);
    lxw_worksheet_write_single_row(sheet_);
    if (row < first) return check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "worksheet_write_string", row, col);
    putting_ = true;
    row_at_ = row;
    next_col_ = 0;
    out_ += "<row r=\"";
    append_number(static_cast<size_t>(row) + 1, &out_);
    out_ += "\">";
  } else if (row != row_at_) {
    if (row < row_at_) return check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "worksheet_write_string", row, col);
    out_ += "</row>";
    if (out_.size() >= kRowsPiece) flush_rows();
    row_at_ = row;
    next_col_ = 0;
    out_ += "<row r=\"";
    append_number(static_cast<size_t>(row) + 1, &out_);
    out_ += "\">";
  }
  if (col < next_col_) return check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "worksheet_write_string", row, col);
  next_col_ = static_cast<lxw_col_t>(col + 1);
  row_min_ = std::min(row_min_, row);
  row_max_ = std::max(row_max_, row);
  col_min_ = std::min(col_min_, col);
  col_max_ = std::max(col_max_, col);
  const size_t length = cell_name(row, col, reference_);
  out_ += "<c r=\"";
  out_.append(reference_, length);
  out_ += '"';
  const int32_t style = format ? lxw_format_get_xf_index(format) : 0;
  if (style) {
    out_ += " s=\"";
    append_number(static_cast<size_t>(style), &out_);
    out_ += '"';
  }
  return true;
}

void CheckedSheet::put_string(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format* format) {
  if (text.empty() && !format) return;
  if (ok() && characters(text) > kCellCharacters) {
    check(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED, "worksheet_write_string", row, col);
    return;
  }
  if (!open_cell(row, col, format)) return;
  if (text.empty()) {
    out_ += "/>";
  } else {
    // Space at either end is kept, as libxlsxwriter marks it.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    out_ += space(text.front()) || space(text.back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                      : " t=\"inlineStr\"><is><t>";
    append_escaped(text, &out_);
    out_ += "</t></is></c>";
  }
  digest_.add(reference_, text);
}

void CheckedSheet::put_number(lxw_row_t row, lxw_col_t col, size_t number, lxw_format* format) {
  if (!open_cell(row, col, format)) return;
  out_ += "><v>";
  append_number(number, &out_);
  out_ += "</v></c>";
  digest_.add(reference_, std::string_view());
}

bool CheckedSheet::shares(lxw_row_t row, lxw_col_t col) const {
  for (const Shared& s : shared_) {
    if (s.col == col) return row <= s.last_row;
  }
  return false;
}

void CheckedSheet::put_formula(lxw_row_t row, lxw_col_t col, lxw_row_t last_row, lxw_format* format,
                               std::string_view formula) {
  const bool first = !shares(row, col);
  if (!open_cell(row, col, format)) return;
  if (!first) {
    for (const Shared& s : shared_) {
      if (s.col != col) continue;
      out_ += "><f t=\"shared\" si=\"";
      append_number(static_cast<size_t>(s.index), &out_);
      out_ += "\"/><v>0</v></c>";
    }
    digest_.add(reference_, std::string_view());
    return;
  }
  // The first cell of the column's formula names the cells that share it.
  int index = 0;
  for (Shared& s : shared_) index = std::max(index, s.index + 1);
  const auto kept = std::find_if(shared_.begin(), shared_.end(), [&](const Shared& s) { return s.col == col; });
  const Shared now{col, std::max(row, last_row), index};
  if (kept == shared_.end()) {
    shared_.push_back(now);
  } else {
    *kept = now;
  }
  const std::string first_cell = reference_;
  char last[32];
  const size_t length = cell_name(now.last_row, col, last);
  out_ += "><f t=\"shared\" ref=\"";
  out_ += first_cell;
  out_ += ':';
  out_.append(last, length);
  out_ += "\" si=\"";
  append_number(static_cast<size_t>(index), &out_);
  out_ += "\">";
  append_escaped(formula, &out_);
  out_ += "</f><v>0</v></c>";
  digest_.add(first_cell, formula);
}

void CheckedSheet::flush_rows() {
  if (out_.empty()) return;
  errno = 0;
  if (ok() && std::fwrite(out_.data(), 1, out_.size(), sheet_->file) != out_.size()) {
    error_ = "cannot write the rows of the sheet to its scratch file: " + system_words(errno);
  }
  out_.clear();
}

void CheckedSheet::end_rows() {
  if (!putting_) return;
  out_ += "</row>";
  flush_rows();
  putting_ = false;
  sheet_->dim_rowmin = std::min(sheet_->dim_rowmin, row_min_);
  sheet_->dim_rowmax = std::max(sheet_->dim_rowmax, row_max_);
  sheet_->dim_colmin = std::min(sheet_->dim_colmin, col_min_);
  sheet_->dim_colmax = std::max(sheet_->dim_colmax, col_max_);
  // The sheet stands as libxlsxwriter leaves it once it has written out a
  // row of its own, the last: what it is given later goes below it, and a
  // range (the filters) may end there.
  sheet_->optimize_row->row_num = row_at_;
}

bool CheckedSheet::check(lxw_error e, const char* call, lxw_row_t row, lxw_col_t col) {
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

ScratchWorkbook::ScratchWorkbook() : outer_part_error_(t_part_error) { t_part_error = &part_error_; }

ScratchWorkbook::~ScratchWorkbook() {
  if (book_) workbook_close(book_);
  t_part_error = outer_part_error_;
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(path_), ignored);
  }
}

lxw_workbook* ScratchWorkbook::open(std::string* err) {
  const std::string folder = scratch_folder();
  path_ = path_in(folder, scratch_name());
  if (!claim_scratch(path_, folder, err)) return nullptr;
  // Each row goes out as it is written, its strings in their cells rather
  // than in a table of shared strings: twice as fast on a long script, in
  // a fraction of the memory.
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  parts_ = t_scratch_folder ? folder : std::string();
  if (!parts_.empty()) options.tmpdir = &parts_[0];
  book_ = workbook_new_opt(path_.c_str(), &options);
  if (!book_) {
    *err = "libxlsxwriter's workbook_new_opt() gave no workbook (memory ran out)";
    return nullptr;
  }
  // The same cells give the same bytes: the workbook says it was made at
  // a fixed time, not now.
  lxw_doc_properties properties = {};
  properties.created = kXlsxCreated;
  set_ = workbook_set_properties(book_, &properties);
  return book_;
}

bool ScratchWorkbook::close(const std::string& sheet_error, const CellsDigest& written, std::string* out,
                            std::string* err) {
  out->clear();
  // The workbook is closed even after a failure, which frees it and its
  // scratch files; what it wrote then is not read.
  errno = 0;
  const lxw_error closed = workbook_close(book_);
  const int close_errno = errno;
  book_ = nullptr;
  // A scratch file's failure comes first: what libxlsxwriter says of it,
  // if anything, follows from it.
  if (!part_error_.empty()) {
    *err = part_error_;
  } else if (set_ != LXW_NO_ERROR) {
    *err = failed("workbook_set_properties", set_);
  } else if (!sheet_error.empty()) {
    *err = sheet_error;
  } else if (closed != LXW_NO_ERROR) {
    *err = failed("workbook_close", closed);
    if (close_errno) *err += " (" + system_words(close_errno) + ")";
  } else if (take_workbook(path_, written, out, err)) {
    return true;
  }
  out->clear();
  return false;
}

WorkbookScratch::WorkbookScratch(std::string folder) : folder_(std::move(folder)), outer_(t_scratch_folder) {
  t_scratch_folder = &folder_;
}

WorkbookScratch::~WorkbookScratch() { t_scratch_folder = outer_; }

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

