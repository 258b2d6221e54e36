/*
 * Builds the input of the tests and reads back what the library makes of it. Script records are
 * joined into scripts, which go through the library's write, insert and merge calls. The results
 * come back as plain strings, vectors or small structs that a test can compare. The file and
 * script helpers copy their input first, so one string can serve several calls. With QUARLEN_XLSX
 * set, workbooks are also made, taken apart and zipped again by way of files in the temporary
 * directory, which are removed before the bytes are returned.
 */
#include "tests/test_util.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/merge.h"
#if QUARLEN_XLSX
#include <algorithm>
#include <atomic>

#include <xlsxwriter.h>
#include <zip.h>

#include "translation/xlsx_file.h"
#include "translation/xlsx_zip.h"
#endif
#include "codepage/cp932_table.h"

namespace quarlen {
namespace testing {
namespace {

// Lays out three signature bytes, one length byte, the body and a NUL. The length is written as
// given and never checked against the body, so a test can state a room larger or smaller than its
// text.
std::string byte_record(const char* signature, int length, const std::string& body) {
  // The explicit count of 3 matters because signatures hold NUL bytes, at which a plain C string
  // conversion would stop.
  std::string record(signature, 3);
  // Only the low eight bits are kept, so rooms go up to 255; 300 would be written as 44.
  record.push_back(static_cast<char>(length));
  record += body;
  record.push_back('\0');
  return record;
}

// Any negative length asks for the default, while 0 is kept as an explicit zero. "Ann" gives 3 + 1
// = 4.
int default_length(int length, const std::string& text) {
  return length >= 0 ? length : static_cast<int>(text.size()) + 1;
}

}  // namespace

std::string script_head() { return std::string("HEAD", 4); }

std::string word(const std::string& text, int length) {
  return byte_record("\x00\x04\x00", default_length(length, text), text);
}

// The two mark bytes go into the body but not into the default length: "Ann" states 4, although 2
// + 3 + 1 = 6 bytes follow the length byte.
std::string name(const std::string& name, int length) {
  return byte_record("\x00\x04\x00", default_length(length, name), "\x81\x94" + name);
}

std::string email(const std::string& text, int length) {
  return byte_record("\x3F\x04\x00", default_length(length, text), text);
}

// Unlike the other records, this one has a two-byte signature and a two-byte length, low byte
// first. "Yes" gives 04 00, then the four filler bytes, the text and its NUL.
std::string choice(const std::string& text, int length) {
  int w = default_length(length, text);
  std::string record("\x1D\x08", 2);
  record.push_back(static_cast<char>(w & 0xFF));
  record.push_back(static_cast<char>(w >> 8));
  record += "ABCD";  // four bytes the scan does not interpret
  record += text;
  record.push_back('\0');
  return record;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned so that those from 0x80 up shift to an index of 8 to 15 and
  // not to a negative one.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string to_utf16le(const std::u16string& units) {
  std::string bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string from_utf16le(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Both bytes go through unsigned char, or a low byte from 0x80 up would be sign-extended and
    // overwrite the high half. The bytes 42 30 give 0x3042.
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return units;
}

// The same speaker and text stand on both lines, as in an entry not yet translated. Label "0001"
// with text "Hi" and no speaker gives "●0001●Hi", "○0001○Hi" and an empty line, each ended by CR
// LF.
std::u16string block(const std::u16string& label, const std::u16string& speaker,
                     const std::u16string& text) {
  return u"●" + label + u"●" + speaker + text + u"\r\n" +
         u"○" + label + u"○" + speaker + text + u"\r\n\r\n";
}

// These are 41 units, with the byte order mark and both line ends counted, which makes the 82
// bytes of the file.
std::u16string opening() {
  return u"\uFEFF// 文件上面一行作为参照，下面一行进行修改，两个斜杠代表注释，就像本句\r\n\r\n";
}

std::u16string decode_plainly(const std::string& narrow) {
  std::u16string wide;
  for (size_t i = 0; i < narrow.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(narrow[i]);
    if (b == 0) break;
    if (b < 0x80) {
      wide.push_back(b);
    } else if (kCp932SingleUnits[b - 0x80] != 0) {
      wide.push_back(kCp932SingleUnits[b - 0x80]);
    } else if (i + 1 == narrow.size() || narrow[i + 1] == '\0') {
      wide.push_back(kCp932Unmapped);
      break;
    } else {
      unsigned char trail = static_cast<unsigned char>(narrow[++i]);
      // Each row of this table spans 256 trails, so the row number is the high part of the index:
      // row 3 with trail 0xA0 reads entry 0x3A0.
      wide.push_back(kCp932PairUnits[kCp932LeadRow[b] << 8 | trail]);
    }
  }
  return wide;
}

std::string text_from(const std::string& s, size_t at) {
  // A start beyond the end would make substr throw, so it gives an empty text instead.
  if (at >= s.size()) return "";
  size_t nul = s.find('\0', at);
  return s.substr(at, nul == std::string::npos ? std::string::npos : nul - at);
}

// A list that cannot be opened gives an empty map, so a test should check the size before it
// relies on a loop over the pairs. When a pair is listed twice, the later line wins.
std::map<unsigned, char16_t> load_cp932_pairs(const char* path) {
  std::map<unsigned, char16_t> pairs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned bytes = 0, unit = 0;
    std::istringstream fields(line);
    // std::hex stays in force for both fields: "8140 3000" maps 0x8140 to U+3000.
    fields >> std::hex >> bytes >> unit;
    pairs[bytes] = static_cast<char16_t>(unit);
  }
  return pairs;
}

ProgramResult run_captured(ProgramRun run, const std::vector<std::string>& argv) {
  std::vector<const char*> pointers;
  // The pointers borrow from the strings in `argv`, which stay alive and unchanged until the run
  // has returned.
  for (const std::string& a : argv) pointers.push_back(a.c_str());
  std::ostringstream out, err;
  StreamLineSink out_lines(out), err_lines(err);
  int status = run(static_cast<int>(pointers.size()), pointers.data(), out_lines, err_lines);
  return {status, out.str(), err.str()};
}

// The script comes before the file here, but after it in merge_file. Both are strings, so the
// compiler does not notice a swap. The insertion edits the copy in `result` in place and cannot
// change its size.
bool insert_file(TranslationFormat format, const std::string& script, const std::string& file,
                 std::string* result, Insertion* insertion, std::string* err,
                 InsertMode mode) {
  *result = script;
  // The room is counted in two-byte units, with one to spare for an odd last byte: 5 bytes ask for
  // 3 units. The byte count is passed on separately, since the room is larger than the file.
  FileMemory buffer = heap_file_memory(file.size() / 2 + 1);
  if (!file.empty()) std::memcpy(buffer.get(), file.data(), file.size());
  return insert_translation_file(format, std::move(buffer), file.size(),
                                 reinterpret_cast<unsigned char*>(&(*result)[0]), result->size(),
                                 Codepage::kCp932, insertion, err, mode);
}

// The script is only read here, so it is passed without a copy; what comes of the merge goes to
// `result`.
bool merge_file(TranslationFormat format, const std::string& file, const std::string& script,
                std::string_view script_name, Merge* result, std::string* err,
                const ReferenceRecord* record) {
  FileMemory buffer = heap_file_memory(file.size() / 2 + 1);
  if (!file.empty()) std::memcpy(buffer.get(), file.data(), file.size());
  return merge_translation_file(format, std::move(buffer), file.size(),
                                reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                                script_name, record, result, err);
}

ReferenceRecord kept_record(const std::string& script) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  const std::vector<ScriptEntry> entries = collect_entries(data, script.size());
  ReferenceRecord record = record_of_script(data, script.size(), entries);
  // The sources are added to a record that already exists, from the same entries, so both halves
  // describe the same scan of the script.
  add_sources(data, entries, &record);
  return record;
}

std::string names_and_messages(const std::string& file) {
  // With exceptions turned off, text that is not JSON gives a discarded value here rather than a
  // throw.
  const nlohmann::ordered_json all = nlohmann::ordered_json::parse(file, nullptr, false);
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (const nlohmann::ordered_json& o : all) {
    nlohmann::ordered_json pair = nlohmann::ordered_json::object();
    // The fixed key order puts "name" before "message" whatever the order in the file. An object
    // with neither key still adds an empty one, so positions in the array stay the same.
    for (const char* key : {"name", "message"}) {
      if (o.contains(key)) pair[key] = o[key];
    }
    kept.push_back(pair);
  }
  return kept.dump();
}

// The first two columns differ only in the row with bytes from 0x80 up, as the others are ASCII.
// The last row imitates the syntax of PO and JSON files, so a writer that leaves it unescaped
// would break its own file. No text holds a NUL, and all fit the 39 bytes of odd_script().
const OddText kOddTexts[11] = {
    {"say \"hi\"", "say \"hi\"", "\"q\" \"\""},
    {"back\\slash\\", "back\\slash\\", "\\\\n\\"},
    {"\x01\x07\x08\x0b\x0c\x1b\x1f\x7f", "\x01\x07\x08\x0b\x0c\x1b\x1f\x7f", "\x1f\x01\x7f\x0c"},
    {"tab\there", "tab\there", "\t\t"},
    {"a\nb", "a\nb", "\n\nx"},
    {"a\rb\r", "a\rb\r", "\r"},
    {"a\r\nb\r\n", "a\r\nb\r\n", "x\r\n"},
    {"\n", "\n", "\n"},
    {"  two  spaces  ", "  two  spaces  ", " "},
    {"\x93\xfa\x96\x7b \xb1", "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBD\xB1", "Nihon"},
    {"#: x.s:1\\n\"},{\"label\":\"0002\"", "#: x.s:1\\n\"},{\"label\":\"0002\"",
     "msgstr \"\\\"]\"}"},
};

// "Ann" speaks again after Bob, so the same name occurs in two separate records.
std::string mixed_script() {
  return script_head() + name("Ann") + word("Hello there.") + email("Mail") + word("Bye\r\nnow \"x\"\t\x01") +
         choice("Yes") + name("Bob") + word("\x82\xa0\x82\xa2") + name("Ann") + word("Again");
}

std::string written_file(TranslationFormat format, const std::string& script) {
  std::string file;
  write_translation_file(format, bytes_of(script), script.size(), "scenario/ch01.s", &file);
  return file;
}

std::string odd_script(const std::string& text) {
  // The text must not exceed 39 bytes, as the unsigned subtraction would wrap to a huge count. A
  // text of 8 bytes gets 31 NULs, and the NUL that ends the record brings the room to 40.
  const std::string padded = text + std::string(39 - text.size(), '\0');
  return script_head() + name(padded, 40) + word(padded, 40);
}

// Working byte by byte is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
// above and matches none of the cases. Control characters other than tab, LF and CR are copied as
// they are.
std::string po_escaped(const std::string& utf8, bool cr_mark) {
  std::string out;
  for (char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += cr_mark ? "\xE2\x90\x8D" : "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Binary mode keeps CR LF as it is on Windows. An empty file gives an empty string, which a test
// can tell from "<missing>".
std::string read_file(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The error text is dropped, so for a file that cannot be read only `read` tells of it.
Inserted inserted(TranslationFormat format, const std::string& script, const std::string& file) {
  Inserted r;
  std::string err;
  r.read = insert_file(format, script, file, &r.script, &r.insertion, &err);
  for (const Problem& p : r.insertion.problems) r.problems += format_problem(p) + "\n";
  return r;
}

#if QUARLEN_XLSX
std::vector<std::pair<std::string, std::string>> xlsx_parts(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> parts;
  XlsxZip zip(file);
  std::vector<std::string> names;
  std::string err;
  const bool read = zip.check_every_part(
      [&](const std::string& name, std::string_view bytes) {
        // A part may arrive in several pieces, so a new entry starts only when the name changes;
        // the pieces that follow are appended to it.
        if (parts.empty() || parts.back().first != name) parts.emplace_back(name, std::string());
        parts.back().second += bytes;
      },
      &names, &err);
  if (!read) parts.clear();  // a workbook that does not read has none
  return parts;
}

std::string xlsx_with_parts(const std::string& file, const std::vector<std::pair<std::string, std::string>>& changed) {
  std::vector<std::pair<std::string, std::string>> parts = xlsx_parts(file);
  if (parts.empty()) return std::string();
  // Parts are looked up anew for each change, so when `changed` names a part twice, the later
  // bytes replace the earlier ones even if the part was just added.
  for (const auto& part : changed) {
    const std::string& name = part.first;
    const auto at = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == name; });
    if (at != parts.end()) {
      at->second = part.second;
    } else {
      parts.push_back(part);
    }
  }
  // The atomic counter gives each call in the process its own path, also when tests run on several
  // threads.
  static std::atomic<int> counter{0};
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quarlen-parts-" + std::to_string(reinterpret_cast<uintptr_t>(&file)) + "-" +
                             std::to_string(++counter) + ".xlsx"))
                               .string();
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return std::string();
  bool ok = true;
  for (const auto& [name, bytes] : parts) {
    zip_fileinfo info = {};
    // After the first failure the short circuit skips the remaining minizip calls, while the loop
    // runs on without effect.
    ok = ok &&
         zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose stands on the left so that it runs even after a failure and releases the file. It
  // also writes the zip's directory, so the file can be read only after it.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  std::string out = ok ? read_file(path) : std::string();
  std::filesystem::remove(path);
  return out;  // empty when it could not be made
}

// Cells are written row by row and from left to right, which constant_memory needs, as the library
// then lets go of each finished row. A cell named in several lists becomes a number first, then
// rich text, then a formula; an empty cell is left out even if it is named.
std::string xlsx_of(const std::vector<std::vector<std::string>>& rows, const XlsxCells& how) {
  static std::atomic<int> counter{0};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("quarlen-test-" + std::to_string(reinterpret_cast<uintptr_t>(&rows)) + "-" +
       std::to_string(++counter) + ".xlsx");
  lxw_workbook_options options = {};
  // In this mode the library writes strings into their cells and not into the shared string table.
  options.constant_memory = how.inline_strings;
  lxw_workbook* book = workbook_new_opt(path.string().c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  const auto named = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& text = rows[r][c];
      if (text.empty()) continue;
      char name[32];
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      // Turns the indexes from 0 into the name used in the lists: row 11, column 3 is "D12".
      lxw_rowcol_to_cell(name, row, col);
      if (named(how.numbers, name)) {
        worksheet_write_number(sheet, row, col, std::atof(text.c_str()), nullptr);
      } else if (named(how.rich, name) && text.size() > 1) {
        const std::string first = text.substr(0, text.size() / 2), second = text.substr(text.size() / 2);
        lxw_rich_string_tuple a = {bold, const_cast<char*>(first.c_str())};
        lxw_rich_string_tuple b = {nullptr, const_cast<char*>(second.c_str())};
        lxw_rich_string_tuple* runs[] = {&a, &b, nullptr};
        worksheet_write_rich_string(sheet, row, col, runs, nullptr);
      } else if (named(how.formulas, name)) {
        // The text is also stored as the formula's result, so a reader finds it without
        // calculating anything.
        worksheet_write_formula_str(sheet, row, col, ("=\"" + text + "\"").c_str(), nullptr, text.c_str());
      } else {
        worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
      }
      // This stands apart from the cases above, so a cell of any kind can have a note.
      if (named(how.comments, name)) worksheet_write_comment(sheet, row, col, "a note of the team");
    }
  }
  if (how.other_sheet) worksheet_write_string(workbook_add_worksheet(book, nullptr), 0, 0, "other", nullptr);
  // Closing writes the file and frees the workbook with its sheets and formats, so it must come
  // before the read, and none of their pointers may be used after it.
  workbook_close(book);
  std::string bytes = read_file(path.string());
  std::filesystem::remove(path);
  return bytes;
}

std::vector<std::vector<std::string>> xlsx_sheet(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::string err;
  if (!read_xlsx_sheet(file, &rows, &err)) rows.clear();  // the tests then find no cell
  return rows;
}

// Empty cells keep their separators: "a", "" and "b" give "a||b". A '|' or line feed inside a cell
// is not escaped.
std::string xlsx_text(const std::string& file) {
  std::string text;
  for (const std::vector<std::string>& row : xlsx_sheet(file)) {
    for (size_t c = 0; c < row.size(); ++c) text += (c ? "|" : "") + row[c];
    text += "\n";
  }
  return text;
}

// Counting from 1 leaves 0 free to mean no match. The first row whose column A equals the label
// wins.
size_t xlsx_row(const std::string& file, const std::string& label) {
  const std::vector<std::vector<std::string>> rows = xlsx_sheet(file);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].empty() && rows[r][0] == label) return r + 1;
  }
  return 0;
}

// Column 0 is a valid answer, so SIZE_MAX stands for none; compare with it before using the result
// as an index.
size_t xlsx_column(const std::vector<std::vector<std::string>>& rows, const std::string& header) {
  if (rows.empty()) return SIZE_MAX;
  const auto at = std::find(rows[0].begin(), rows[0].end(), header);
  return at == rows[0].end() ? SIZE_MAX : static_cast<size_t>(at - rows[0].begin());
}
#endif

}  // namespace testing
}  // namespace quarlen
