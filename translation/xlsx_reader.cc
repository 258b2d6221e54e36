// The workbook read with minizip (the zip, from memory: see xlsx_zip.h),
// pugixml (its small parts) and expat (its shared strings and its sheet,
// streamed as they are unpacked, so that no part is held whole): against
// its script, as the inserter reads it, and alone into the model, as a
// merge reads it.
#include "translation/xlsx_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <expat.h>
#include <pugixml.hpp>

#include "base/ascii_case.h"
#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/scanner.h"
#include "translation/edit_collector.h"
#include "translation/po_common.h"
#include "translation/speaker_names.h"
#include "translation/xml_nodes.h"
#include "translation/xlsx_common.h"
#include "translation/xlsx_zip.h"

namespace quarlen {
namespace {

// The value of `node`'s attribute whose name ends in `name` after any prefix.
std::string_view attribute_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    const size_t colon = n.find(':');
    if (colon != std::string_view::npos) n = n.substr(colon + 1);
    if (n == name) return a.value();
  }
  return std::string_view();
}

// Parses one part as XML; false, with `err`, when it is not. A reference
// to U+0000 in it is read as "_x0000_", the workbook's own way of writing
// U+0000 in a cell, which the cell's text takes back, so that the inserter
// refuses it as it refuses that.
bool parse_part(const std::string& bytes, const char* name, pugi::xml_document* doc, std::string* err) {
  std::string replaced;
  const std::string& xml = replace_nul_references(bytes, "_x0000_", &replaced) ? replaced : bytes;
  const pugi::xml_parse_result r =
      doc->load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                       pugi::encoding_utf8);
  if (!r) *err = std::string("the part ") + name + " of the workbook is not XML: " + r.description();
  return static_cast<bool>(r);
}

// The path of a part that `target` names from the folder `from` ("xl/").
std::string part_path(std::string_view from, std::string_view target) {
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  std::string path(from);
  while (target.substr(0, 3) == "../") {
    target.remove_prefix(3);
    const size_t slash = path.find_last_of('/', path.size() >= 2 ? path.size() - 2 : 0);
    path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  }
  return path + std::string(target);
}

// One cell of the sheet: its text, or what it holds in place of text.
struct Cell {
  uint32_t column = 0;  // from 0
  bool formula = false;  // its text is what a formula gave
  const char* not_text = nullptr;  // "a number", ...: what it holds instead of text
  std::u16string_view text;  // in the sheet's CellTexts, or a shared string
};

// The texts of a sheet's cells, one after another in blocks that never
// move, so that a cell costs no allocation of its own.
class CellTexts {
 public:
  // A lasting copy of `units`.
  std::u16string_view keep(std::u16string_view units) {
    if (units.size() > room_) {
      // The block after the last in use, when clear() left one big enough.
      if (used_ < blocks_.size() && sizes_[used_] >= units.size()) {
        room_ = sizes_[used_];
      } else {
        room_ = std::max(kBlock, units.size());
        blocks_.emplace(blocks_.begin() + static_cast<std::ptrdiff_t>(used_), new char16_t[room_]);
        sizes_.insert(sizes_.begin() + static_cast<std::ptrdiff_t>(used_), room_);
      }
      at_ = blocks_[used_++].get();
    }
    std::copy(units.begin(), units.end(), at_);
    const std::u16string_view kept(at_, units.size());
    at_ += units.size();
    room_ -= units.size();
    return kept;
  }

  // Forgets every text kept, keeping the blocks for the next ones: the
  // views handed out before point into texts to come.
  void clear() {
    used_ = 0;
    room_ = 0;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;  // units
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  std::vector<size_t> sizes_;  // the units of each block
  size_t used_ = 0;            // blocks in use, the last of them at at_
  char16_t* at_ = nullptr;
  size_t room_ = 0;  // units left after at_ in the last block in use
};

// The shared strings of a workbook, each a view of the blocks that keep
// them one after another.
struct SharedTexts {
  CellTexts kept;
  std::vector<std::u16string_view> items;  // in the part's order
};

// One row of the sheet, its cells in order.
struct SheetRow {
  uint32_t number = 0;  // from 1
  std::vector<Cell> cells;
};

// The name of a cell ("D12").
std::string cell_name(uint32_t column, uint32_t row) {
  std::string letters;
  for (uint32_t c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// Reads a cell reference ("D12") into its column (from 0) and row.
bool parse_reference(std::string_view r, uint32_t* column, uint32_t* row) {
  size_t i = 0;
  uint32_t c = 0, n = 0;
  while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z')) && c < 20000) {
    c = c * 26 + static_cast<uint32_t>((r[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (i == 0 || i == r.size()) return false;
  for (; i < r.size(); ++i) {
    if (r[i] < '0' || r[i] > '9' || n > 10000000) return false;
    n = n * 10 + static_cast<uint32_t>(r[i] - '0');
  }
  *column = c - 1;
  *row = n;
  return n > 0;
}

// A reference to U+0000 (&#0;, &#x00;) of an XML part given in pieces,
// with "_x0000_" in its place, as replace_nul_references() gives it for
// bytes whole: outside CDATA sections, comments and processing
// instructions. expat refuses such a reference; the stand-in is the
// workbook's own way of writing U+0000, which the cell's text takes back,
// so that the inserter refuses it as it refuses that.
class NulReferences {
 public:
  // The bytes of `piece`, after those held back from the last one, that
  // need no more look: all of them when `last`. They stay until the next
  // call.
  std::string_view feed(std::string_view piece, bool last) {
    std::string_view in = piece;
    if (!held_.empty()) {
      held_.append(piece);
      joined_.swap(held_);
      held_.clear();
      in = joined_;
    }
    out_.clear();
    size_t at = 0, copied = 0, hold = in.size();
    // The next '&', '!' and '?' from `at`, found once each: a section
    // opens with "<!" or "<?", and text holds few of them.
    size_t found[3] = {0, 0, 0};
    bool known[3] = {false, false, false};
    const auto next_of = [&](int k, char c) {
      if (!known[k] || found[k] < at) {
        const void* f = std::memchr(in.data() + at, c, in.size() - at);
        found[k] = f ? static_cast<size_t>(static_cast<const char*>(f) - in.data()) : in.size();
        known[k] = true;
      }
      return found[k];
    };
    while (at < in.size()) {
      if (until_) {
        const size_t length = std::char_traits<char>::length(until_);
        const size_t end = in.find(until_, at);
        if (end != std::string_view::npos) {
          at = end + length;
          until_ = nullptr;
          continue;
        }
        // Its end may start in the last bytes.
        if (!last) hold = std::max(at, in.size() - std::min(in.size(), length - 1));
        break;
      }
      const size_t next = std::min({next_of(0, '&'), next_of(1, '!'), next_of(2, '?')});
      if (next == in.size()) break;
      const std::string_view rest = in.substr(next);
      if (rest[0] != '&') {
        const char before = next > 0 ? in[next - 1] : before_;
        at = next + 1;
        if (before != '<') continue;
        const auto may_open = [&](std::string_view opening) {
          return rest.size() < opening.size() && opening.substr(0, rest.size()) == rest;
        };
        if (!last && (may_open("![CDATA[") || may_open("!--"))) {
          hold = next;
          break;
        }
        until_ = rest.substr(0, 8) == "![CDATA[" ? "]]>" : rest.substr(0, 3) == "!--" ? "-->"
                 : rest[0] == '?'                  ? "?>" : nullptr;
        continue;
      }
      const bool hex = rest.size() > 2 && rest[1] == '#' && rest[2] == 'x';
      size_t i = hex ? 3 : 2;
      while (i < rest.size() && rest[i] == '0') ++i;
      if (i >= rest.size() && !last && i < kMostZeros && (rest.size() < 2 || rest[1] == '#')) {
        hold = next;  // the reference may go on in the next piece
        break;
      }
      if (rest.size() > 1 && rest[1] == '#' && i > (hex ? 3u : 2u) && i < rest.size() && rest[i] == ';') {
        out_.append(in.substr(copied, next - copied));
        out_.append("_x0000_");
        copied = next + i + 1;
      }
      at = std::max(next + 1, copied);
    }
    if (hold > 0) before_ = in[hold - 1];
    held_.assign(in.substr(hold));
    if (copied == 0) return in.substr(0, hold);
    out_.append(in.substr(copied, hold - copied));
    return out_;
  }

 private:
  static constexpr size_t kMostZeros = 1024;  // a reference held back for more would be no NUL's
  std::string held_;    // the bytes that may be the start of what the next piece ends
  std::string joined_;  // those and the piece after them
  std::string out_;     // the bytes given, where a stand-in went in
  char before_ = 0;     // the byte before the first of the next piece
  const char* until_ = nullptr;  // the end of the section being passed over, or null
};

// Whether the bytes at `at` start with no UTF-8 character: a sequence cut
// short by the end of `at` is taken as whole.
bool starts_not_utf8(std::string_view at) {
  if (at.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(at[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                        : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
  if (length == 0) return true;
  if (at.size() < length) return false;
  std::string ignored;
  return !check_utf8(at.substr(0, length), 0, &ignored);
}

// An XML part of the workbook read through expat while it is unpacked, in
// pieces: what it holds is handed to start() and end() of each element,
// and the first run of text of an element, as pugixml's child_value()
// gives it (a comment, a processing instruction, a CDATA section or an
// element ends a run; a reference does not), to the string capture()
// names. A document type is refused: a workbook declares none, and so no
// entity of its own.
class PartReader {
 public:
  virtual ~PartReader() = default;

  // Reads the part `name` of `zip`: false, with `err`, when it cannot be
  // unpacked, is not XML or UTF-8, or a handler refused it.
  bool read(XlsxZip* zip, const std::string& name, std::string* err) {
    name_ = name;
    parser_ = XML_ParserCreate("UTF-8");
    if (!parser_) {
      *err = "no memory to read the part " + name + " of the workbook";
      return false;
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &PartReader::on_start, &PartReader::on_end);
    XML_SetCharacterDataHandler(parser_, &PartReader::on_text);
    XML_SetCdataSectionHandler(parser_, &PartReader::on_cdata, &PartReader::on_mark);
    XML_SetCommentHandler(parser_, [](void* self, const XML_Char*) { on_mark(self); });
    XML_SetProcessingInstructionHandler(parser_, [](void* self, const XML_Char*, const XML_Char*) { on_mark(self); });
    XML_SetStartDoctypeDeclHandler(parser_, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
      PartReader* r = static_cast<PartReader*>(self);
      r->refuse("the part " + r->name_ + " of the workbook is not XML: it declares a document type");
    });
    const bool unpacked = zip->read_in_pieces(name, [this](std::string_view piece) { parse(piece, false); }, err);
    if (unpacked) parse(std::string_view(), true);
    XML_ParserFree(parser_);
    parser_ = nullptr;
    if (!unpacked) return false;
    if (!why_.empty()) *err = why_;
    return why_.empty();
  }

 protected:
  // The element `name` (its prefix left out) opens at depth(), 1 for the
  // root, with its `attributes` (name, value, ..., null).
  virtual void start(std::string_view name, const XML_Char** attributes) = 0;
  // The element at depth() closes.
  virtual void end() = 0;
  // What is said when the part is not UTF-8 where it is read now.
  virtual std::string not_utf8() const { return "the part " + name_ + " of the workbook is not UTF-8"; }

  int depth() const { return depth_; }

  // Appends the first run of text of the element at depth() to `text`.
  void capture(std::string* text) {
    text_ = text;
    text_depth_ = depth_;
    run_ = Run::kWaiting;
  }

  // Told of each element that opens under a string item (<si>, <is>) at
  // depth `item`, gives its text in `text`: each <t>, or the <t> of each
  // of its runs, leaving out the phonetic runs.
  void item_element(std::string_view name, int item, std::string* text) {
    if (depth_ == item + 1) {
      in_run_ = name == "r";
      run_taken_ = false;
      if (name == "t") capture(text);
    } else if (depth_ == item + 2 && in_run_ && !run_taken_ && name == "t") {
      run_taken_ = true;
      capture(text);
    }
  }

  // Stops the reading, which gives `why`.
  void refuse(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }

  // The value of the attribute `name` (as it stands), or "".
  static std::string_view attribute(const XML_Char** attributes, const char* name) {
    for (const XML_Char** a = attributes; *a; a += 2) {
      if (std::strcmp(a[0], name) == 0) return a[1];
    }
    return std::string_view();
  }

 private:
  enum class Run { kWaiting, kIn, kDone };

  void parse(std::string_view piece, bool last) {
    if (!why_.empty()) return;  // the rest is only unpacked, for its CRC
    fed_ = nuls_.feed(piece, last);
    if (XML_Parse(parser_, fed_.data(), static_cast<int>(fed_.size()), last) == XML_STATUS_OK) {
      fed_before_ += fed_.size();
      return;
    }
    if (!why_.empty()) return;
    const XML_Error code = XML_GetErrorCode(parser_);
    const uint64_t at = static_cast<uint64_t>(XML_GetCurrentByteIndex(parser_));
    const bool cut = code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_TOKEN;
    if ((code == XML_ERROR_INVALID_TOKEN || cut) && at >= fed_before_ && at - fed_before_ <= fed_.size() &&
        (starts_not_utf8(fed_.substr(static_cast<size_t>(at - fed_before_))) ||
         code == XML_ERROR_PARTIAL_CHAR)) {
      why_ = not_utf8();
    } else {
      why_ = "the part " + name_ + " of the workbook is not XML: " + XML_ErrorString(code) + " at its line " +
             std::to_string(XML_GetCurrentLineNumber(parser_));
    }
  }

  void mark() {
    if (run_ == Run::kIn) run_ = Run::kDone;
  }

  static void on_mark(void* self) { static_cast<PartReader*>(self)->mark(); }

  static void on_cdata(void* self) {
    PartReader* r = static_cast<PartReader*>(self);
    r->mark();
    if (r->text_ && r->depth_ == r->text_depth_ && r->run_ == Run::kWaiting) r->run_ = Run::kIn;
  }

  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    PartReader* r = static_cast<PartReader*>(self);
    r->mark();
    ++r->depth_;
    std::string_view local = name;
    const size_t colon = local.find(':');
    if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
    r->start(local, attributes);
  }

  static void on_end(void* self, const XML_Char*) {
    PartReader* r = static_cast<PartReader*>(self);
    if (r->text_ && r->depth_ == r->text_depth_) r->text_ = nullptr;
    r->end();
    --r->depth_;
    r->mark();
  }

  static void on_text(void* self, const XML_Char* text, int length) {
    PartReader* r = static_cast<PartReader*>(self);
    if (!r->text_ || r->depth_ != r->text_depth_ || r->run_ == Run::kDone) return;
    r->text_->append(text, static_cast<size_t>(length));
    r->run_ = Run::kIn;
  }

  XML_Parser parser_ = nullptr;
  std::string name_;
  std::string why_;  // why the part was refused, once it is
  NulReferences nuls_;
  std::string_view fed_;     // the bytes last handed to expat
  uint64_t fed_before_ = 0;  // and how many came before them
  int depth_ = 0;
  std::string* text_ = nullptr;  // where the text being captured goes, or null
  int text_depth_ = 0;
  Run run_ = Run::kWaiting;
  bool in_run_ = false;     // in a run (<r>) of a string item
  bool run_taken_ = false;  // and its <t> taken
};


// An unsigned number as pugixml's as_ullong() reads an attribute: after
// white space, a sign ("-" gives 0) and "0x" for hex, the digits up to the
// first that is none; past UINT64_MAX, UINT64_MAX.
uint64_t attribute_number(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\r' || v[i] == '\n')) ++i;
  const bool negative = i < v.size() && v[i] == '-';
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  const bool hex = i + 1 < v.size() && v[i] == '0' && (v[i + 1] | 0x20) == 'x';
  if (hex) i += 2;
  uint64_t n = 0;
  bool over = false;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    const int lower = c | 0x20;
    const int digit = c >= '0' && c <= '9' ? c - '0' : hex && lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    if (digit < 0) break;
    const uint64_t base = hex ? 16 : 10;
    over = over || n > (UINT64_MAX - static_cast<uint64_t>(digit)) / base;
    n = n * base + static_cast<uint64_t>(digit);
  }
  if (negative) return 0;
  return over ? UINT64_MAX : n;
}

// The shared strings part: each item's text, its "_xHHHH_" read.
class SharedStrings : public PartReader {
 public:
  explicit SharedStrings(SharedTexts* strings) : strings_(strings) {}

 protected:
  void start(std::string_view name, const XML_Char**) override {
    if (depth() == 2) {
      in_item_ = name == "si";
      utf8_.clear();
    } else if (in_item_) {
      item_element(name, 2, &utf8_);
    }
  }

  void end() override {
    if (depth() != 2 || !in_item_) return;
    in_item_ = false;
    units_.clear();
    if (!append_utf16(utf8_, &units_)) return refuse(not_utf8());
    if (utf8_.find("_x") != std::string::npos) unescape_cell(&units_);
    strings_->items.push_back(strings_->kept.keep(units_));
  }

  std::string not_utf8() const override { return "the shared strings of the workbook are not UTF-8"; }

 private:
  SharedTexts* strings_;
  bool in_item_ = false;
  std::string utf8_;
  std::u16string units_;  // the item's text, before it is kept
};

// What is handed each row of a sheet as it is read, in place of keeping
// it; its cells' texts last until the next row.
using RowSink = std::function<void(const SheetRow&)>;

// The first sheet's rows: <row> elements of its first <sheetData>, each
// of its <c> cells read as text or as what it holds in place of text.
// With `each_row`, each row goes there as it closes, and `rows` and the
// texts of the rows before it are left alone.
class SheetCells : public PartReader {
 public:
  SheetCells(const std::vector<std::u16string_view>& strings, CellTexts* texts, std::vector<SheetRow>* rows,
             size_t* units, const RowSink* each_row = nullptr)
      : strings_(strings), texts_(texts), rows_(rows), units_(units), each_row_(each_row) {}

 protected:
  void start(std::string_view name, const XML_Char** attributes) override {
    switch (depth()) {
      case 2:
        in_data_ = !data_seen_ && name == "sheetData";
        data_seen_ = data_seen_ || in_data_;
        break;
      case 3:
        in_row_ = in_data_ && name == "row";
        if (in_row_) {
          if (each_row_) {
            row_.cells.clear();  // its room kept for the next
          } else {
            row_ = SheetRow();
            row_.cells.reserve(cells_before_);  // rows of a sheet are much alike
          }
          const uint64_t given = attribute_number(attribute(attributes, "r"));
          row_.number = given > row_number_ && given < 10000000 ? static_cast<uint32_t>(given) : row_number_ + 1;
          row_number_ = row_.number;
          column_ = 0;
        }
        break;
      case 4:
        in_cell_ = in_row_ && name == "c";
        if (in_cell_) {
          reference_.assign(attribute(attributes, "r"));
          type_.assign(attribute(attributes, "t"));
          value_.clear();
          item_.clear();
          has_value_ = has_item_ = in_item_ = formula_ = false;
        }
        break;
      case 5:
        if (!in_cell_) break;
        formula_ = formula_ || name == "f";
        if (name == "v" && !has_value_) {
          has_value_ = true;
          capture(&value_);
        }
        in_item_ = name == "is" && !has_item_;
        has_item_ = has_item_ || in_item_;
        break;
      default:
        if (in_item_) item_element(name, 5, &item_);
    }
  }

  void end() override {
    switch (depth()) {
      case 2: in_data_ = false; break;
      case 3:
        if (in_row_ && each_row_) {
          (*each_row_)(row_);
          texts_->clear();
        } else if (in_row_) {
          cells_before_ = row_.cells.size();
          rows_->push_back(std::move(row_));
        }
        in_row_ = false;
        break;
      case 4:
        if (in_cell_) cell();
        in_cell_ = false;
        break;
      case 5: in_item_ = false; break;
      default: break;
    }
  }

  std::string not_utf8() const override {
    if (!in_cell_) return PartReader::not_utf8();
    Cell cell;
    uint32_t at_row = 0;
    const uint32_t column = parse_reference(reference_, &cell.column, &at_row) ? cell.column : column_;
    return "the cell " + cell_name(column, row_.number) + " is not UTF-8";
  }

 private:
  // The cell that closed.
  void cell() {
    Cell cell;
    uint32_t at_row = 0;
    cell.column = parse_reference(reference_, &cell.column, &at_row) ? cell.column : column_;
    column_ = cell.column + 1;
    cell.formula = formula_;
    if (type_ == "s") {
      const unsigned long long n = has_value_ ? std::strtoull(value_.c_str(), nullptr, 10) : strings_.size();
      if (n >= strings_.size()) {
        return refuse("the cell " + cell_name(cell.column, row_.number) + " names a shared string the workbook lacks");
      }
      cell.text = strings_[static_cast<size_t>(n)];
    } else if (type_ == "inlineStr" || type_ == "str") {
      const std::string& utf8 = type_ == "inlineStr" ? item_ : value_;
      units_of_.clear();
      if (!append_utf16(utf8, &units_of_)) {
        return refuse("the cell " + cell_name(cell.column, row_.number) + " is not UTF-8");
      }
      if (utf8.find("_x") != std::string::npos) unescape_cell(&units_of_);
      cell.text = texts_->keep(units_of_);
    } else if (has_value_) {
      cell.not_text = type_ == "b" ? "a truth value" : type_ == "e" ? "an error" : type_ == "d" ? "a date" :
                      "a number (or a date)";
      // Kept as it stands, for the team's own columns.
      units_of_.clear();
      append_utf16(value_, &units_of_);
      cell.text = texts_->keep(units_of_);
    } else {
      return;  // an empty cell, maybe of a style alone
    }
    *units_ += cell.text.size();
    row_.cells.push_back(std::move(cell));
  }

  const std::vector<std::u16string_view>& strings_;
  CellTexts* texts_;
  std::u16string units_of_;  // the cell's text, before it is kept
  std::vector<SheetRow>* rows_;
  size_t* units_;
  const RowSink* each_row_;
  bool data_seen_ = false, in_data_ = false, in_row_ = false, in_cell_ = false;
  SheetRow row_;
  uint32_t row_number_ = 0;
  size_t cells_before_ = 0;  // in the row before
  uint32_t column_ = 0;  // of the cell that follows, when it says none
  // Of the cell being read: its attributes "r" and "t", its first <v>,
  // the text of its first <is>, and whether it has a formula.
  std::string reference_, type_, value_, item_;
  bool has_value_ = false, has_item_ = false, in_item_ = false, formula_ = false;
};

// What the first sheet's own parts are, by the end of their type, said
// for a translator; a type not here is said as it stands, a drawing by
// said_drawing(). Printer settings are no one's writing and are left out,
// and so is the VML that draws the notes' boxes (the notes are said).
const char* said_part(std::string_view type) {
  static const std::pair<const char*, const char*> kSaid[] = {
      {"comments", "notes (comments)"}, {"threadedComment", "threaded comments"},
      {"vmlDrawing", nullptr}, {"table", "tables"}, {"hyperlink", "links"}, {"printerSettings", nullptr},
      {"pivotTable", "pivot tables"}};
  for (const auto& [end, said] : kSaid) {
    if (type == end) return said ? said : "";
  }
  return nullptr;
}

// What the drawing part `path` of the first sheet, named `sheet`, holds,
// said for a translator ("pictures and charts of the first sheet ..."),
// or nothing when it holds no anchor: the empty drawing a spreadsheet
// program writes for every sheet holds nothing of the team's, and a
// rewrite may drop it. A part that is not there holds nothing either; one
// that is not XML is said as drawings of any kind.
std::string said_drawing(XlsxZip* zip, const std::string& path, std::string_view sheet) {
  const std::string where = " of the first sheet \"" + std::string(sheet) + "\" (its part " + path + ")";
  if (!zip->has(path)) return std::string();
  std::string bytes, ignored;
  pugi::xml_document doc;
  if (!zip->read(path, &bytes, &ignored) || !parse_part(bytes, path.c_str(), &doc, &ignored)) {
    return "drawings, pictures or charts" + where;
  }
  // Each anchor holds one picture, chart (a graphic frame), shape or group.
  std::vector<const char*> kinds;
  bool any = false;
  for (pugi::xml_node anchor = doc.document_element().first_child(); anchor; anchor = anchor.next_sibling()) {
    if (anchor.type() != pugi::node_element) continue;
    any = true;
    const char* kind = "drawings";
    for (pugi::xml_node c = anchor.first_child(); c; c = c.next_sibling()) {
      const std::string_view name = local_name(c);
      if (name == "pic") kind = "pictures";
      if (name == "graphicFrame") kind = "charts";
      if (name == "sp" || name == "grpSp" || name == "cxnSp") kind = "shapes";
    }
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  if (!any) return std::string();
  std::string said;
  for (size_t i = 0; i < kinds.size(); ++i) {
    said += std::string(i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  }
  return said + where;
}

// What of the workbook besides the first sheet's cells is named in `lost`
// (see Table::lost): its other sheets, and the first sheet's own parts
// that hold something.
bool read_lost(XlsxZip* zip, const pugi::xml_node& first, const std::string& sheet_path,
               std::vector<std::string>* lost, std::string* err) {
  std::string others;
  size_t count = 0;
  for (pugi::xml_node s = first.next_sibling(); s; s = s.next_sibling()) {
    if (s.type() != pugi::node_element || local_name(s) != "sheet") continue;
    others += std::string(count++ ? ", \"" : "\"") + attribute_named(s, "name").data() + "\"";
  }
  if (count) lost->push_back((count == 1 ? "the sheet " : "the sheets ") + others);
  const size_t slash = sheet_path.find_last_of('/');
  const std::string rels_path = sheet_path.substr(0, slash + 1) + "_rels/" + sheet_path.substr(slash + 1) + ".rels";
  if (!zip->has(rels_path)) return true;
  std::string bytes;
  pugi::xml_document rels;
  if (!zip->read(rels_path, &bytes, err) || !parse_part(bytes, rels_path.c_str(), &rels, err)) return false;
  std::vector<std::string> said;
  for (pugi::xml_node r = rels.document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element) continue;
    std::string_view type = attribute_named(r, "Type");
    type.remove_prefix(std::min(type.size(), type.find_last_of('/') + 1));
    if (type == "drawing") {
      const std::string drawing = said_drawing(
          zip, part_path(sheet_path.substr(0, slash + 1), attribute_named(r, "Target")), attribute_named(first, "name"));
      if (!drawing.empty()) lost->push_back(drawing);
      continue;
    }
    const char* known = said_part(type);
    std::string what = known ? known : std::string(type);
    if (what.empty() || std::find(said.begin(), said.end(), what) != said.end()) continue;
    said.push_back(what);
    lost->push_back(what + " of the first sheet");
  }
  return true;
}

// The rows of the first sheet of a workbook, each cell's text read (into
// `texts`, or one of its shared `strings`); with `lost`, what else the
// workbook holds (see Table::lost). With `each_row`, the rows go there as
// they are read (see SheetCells), not into `rows`.
bool read_sheet(std::string_view file, SharedTexts* strings, CellTexts* texts,
                std::vector<SheetRow>* rows, size_t* units, std::vector<std::string>* lost, std::string* err,
                const RowSink* each_row = nullptr) {
  XlsxZip zip(file);
  if (!zip.ok()) {
    *err = "the file is not a workbook (.xlsx): it is no zip archive";
    return false;
  }
  std::string bytes;
  pugi::xml_document book, rels;
  if (!zip.read("xl/workbook.xml", &bytes, err) || !parse_part(bytes, "xl/workbook.xml", &book, err)) {
    return false;
  }
  const pugi::xml_node first = child_named(child_named(book.document_element(), "sheets"), "sheet");
  if (!first) {
    *err = "the workbook has no sheet";
    return false;
  }
  const std::string_view id = attribute_named(first, "id");
  if (!zip.read("xl/_rels/workbook.xml.rels", &bytes, err) ||
      !parse_part(bytes, "xl/_rels/workbook.xml.rels", &rels, err)) {
    return false;
  }
  std::string sheet_path, strings_path;
  for (pugi::xml_node r = rels.document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element) continue;
    const std::string_view type = attribute_named(r, "Type");
    const std::string_view target = attribute_named(r, "Target");
    if (attribute_named(r, "Id") == id) sheet_path = part_path("xl/", target);
    if (type.size() >= 14 && type.substr(type.size() - 14) == "/sharedStrings") {
      strings_path = part_path("xl/", target);
    }
  }
  if (sheet_path.empty()) {
    *err = "the workbook does not say where its first sheet is";
    return false;
  }
  if (lost && !read_lost(&zip, first, sheet_path, lost, err)) return false;
  if (!strings_path.empty()) {
    SharedStrings shared(strings);
    if (!shared.read(&zip, strings_path, err)) return false;
  }
  *units = 0;
  SheetCells cells(strings->items, texts, rows, units, each_row);
  return cells.read(&zip, sheet_path, err);
}

// The sheet as rows of the writer's columns, found by their headers.
struct Table {
  int columns[kXlsxColumns];             // the sheet's column of each, or -1
  std::vector<uint32_t> own_columns;     // the team's own columns, in order
  std::vector<std::string> own_headers;  // and their headers
  SharedTexts strings;                   // the shared strings
  CellTexts texts;                       // and the other texts of the cells
  std::vector<SheetRow> rows;            // but the header row
  size_t units = 0;                      // of all cells
  // What the workbook holds that its writer does not write again, each
  // said for a translator: its other sheets ("the sheets \"A\", \"B\""),
  // the first sheet's notes, drawings and the like, and the first
  // formula outside the column of bytes.
  std::vector<std::string> lost;
};

// What is said of a sheet whose first row is not its row 1.
constexpr const char* kNoHeaderRow = "the first sheet has no header row (label, translation, ...) in its row 1";

// Finds the writer's columns and the team's own in the sheet's first row,
// `first`: false, with `err`, when it is not row 1 or lacks the label or
// translation column.
bool read_header(const SheetRow& first, Table* table, std::string* err) {
  std::fill(std::begin(table->columns), std::end(table->columns), -1);
  if (first.number != 1) {
    *err = kNoHeaderRow;
    return false;
  }
  for (const Cell& cell : first.cells) {
    std::string header = utf8(cell.text);
    const size_t begin = header.find_first_not_of(' ');
    const size_t end = header.find_last_not_of(' ');
    const std::string trimmed = begin == std::string::npos ? "" : header.substr(begin, end - begin + 1);
    int found = -1;
    for (int c = 0; c < kXlsxColumns; ++c) {
      if (trimmed.size() == std::strlen(kXlsxHeaders[c]) && ends_with_ignoring_case(trimmed, kXlsxHeaders[c])) {
        found = c;
      }
    }
    if (found >= 0 && table->columns[found] < 0) {
      table->columns[found] = static_cast<int>(cell.column);
    } else if (!trimmed.empty()) {
      table->own_columns.push_back(cell.column);
      table->own_headers.push_back(header);
    }
  }
  for (int c : {kXlsxLabel, kXlsxTranslation}) {
    if (table->columns[c] < 0) {
      *err = std::string("the first sheet has no column \"") + kXlsxHeaders[c] + "\" in its header row";
      return false;
    }
  }
  return true;
}

// Reads the first sheet into `table`: false, with `err`, when it cannot
// be read or lacks the label or translation column.
bool read_table(std::string_view file, Table* table, std::string* err) {
  std::vector<SheetRow> rows;
  if (!read_sheet(file, &table->strings, &table->texts, &rows, &table->units, &table->lost, err)) return false;
  if (rows.empty()) {
    std::fill(std::begin(table->columns), std::end(table->columns), -1);
    *err = kNoHeaderRow;
    return false;
  }
  if (!read_header(rows[0], table, err)) return false;
  rows.erase(rows.begin());
  for (const SheetRow& r : rows) {
    const auto formula = std::find_if(r.cells.begin(), r.cells.end(), [&](const Cell& c) {
      return c.formula && static_cast<int>(c.column) != table->columns[kXlsxBytes];
    });
    if (formula != r.cells.end()) {
      table->lost.push_back("the formula of the cell " + cell_name(formula->column, r.number) +
                            " (its value would stay)");
      break;
    }
  }
  table->rows = std::move(rows);
  return true;
}

// One row of the table, by the writer's columns.
struct Row {
  uint32_t number = 0;
  std::u16string cells[kXlsxColumns];
  std::string own;  // the team's own cells, as append_field() keeps them
  std::string label;
  std::string problem;  // a cell that holds no text where text belongs
  bool label_broken = false;  // that cell is the label's
};

// Reads row `r` of `table`.
void read_row(const Table& table, const SheetRow& r, Row* row) {
  row->number = r.number;
  row->problem.clear();
  row->label_broken = false;
  row->own.clear();
  for (std::u16string& c : row->cells) c.clear();
  std::vector<const std::u16string_view*> own(table.own_columns.size(), nullptr);
  for (const Cell& cell : r.cells) {
    for (int c = 0; c < kXlsxColumns; ++c) {
      if (table.columns[c] != static_cast<int>(cell.column)) continue;
      if (cell.not_text && c != kXlsxBudget && c != kXlsxBytes && row->problem.empty()) {
        row->problem = "the cell " + cell_name(cell.column, r.number) + " holds " + cell.not_text +
                       " where the " + kXlsxHeaders[c] + " is text";
        row->label_broken = c == kXlsxLabel;
      }
      row->cells[c] = cell.text;
    }
    for (size_t k = 0; k < own.size(); ++k) {
      if (table.own_columns[k] == cell.column) own[k] = &cell.text;
    }
  }
  if (!own.empty()) {
    bool any = false;
    for (size_t k = 0; k < own.size(); ++k) {
      append_field(own[k] ? utf8(*own[k]) : std::string(), &row->own);
      any = any || (own[k] && !own[k]->empty());
    }
    if (!any) row->own.clear();
  }
  row->label = utf8(row->cells[kXlsxLabel]);
}

// The kind of a row by its label.
enum class RowKind { kNone, kName, kRecordName, kNote, kEntry, kOther };

RowKind kind_of(const Row& row, std::string_view* label) {
  const std::string_view l = row.label;
  *label = l;
  if (l.empty()) return RowKind::kNone;
  if (l.size() > kXlsxNotePrefix.size() && l.substr(0, kXlsxNotePrefix.size()) == kXlsxNotePrefix) {
    return RowKind::kNote;
  }
  if (l.size() > kXlsxNamePrefix.size() && l.substr(0, kXlsxNamePrefix.size()) == kXlsxNamePrefix) {
    return RowKind::kName;
  }
  RecordKind kind;
  if (l.size() > kXlsxRecordNameSuffix.size() &&
      l.substr(l.size() - kXlsxRecordNameSuffix.size()) == kXlsxRecordNameSuffix) {
    *label = l.substr(0, l.size() - kXlsxRecordNameSuffix.size());
    return label_kind(*label, &kind) ? RowKind::kRecordName : RowKind::kOther;
  }
  return label_kind(l, &kind) ? RowKind::kEntry : RowKind::kOther;
}

// The edits of one workbook against its script, row by row. `table` gives
// the columns, found before the first row is read; `capacity` is a first
// guess of the units of all new texts and names.
class XlsxReader {
 public:
  XlsxReader(const Table& table, const unsigned char* data, size_t size,
             const std::vector<ScriptEntry>& entries, size_t capacity)
      : table_(table), collector_(data, entries, capacity), seen_(entries.size(), false),
        names_(data, size, entries) {}

  // Reads the sheet's row `r`, a row after the header.
  void row(const SheetRow& r) {
    read_row(table_, r, &row_);
    std::string_view label;
    const RowKind kind = kind_of(row_, &label);
    if (kind == RowKind::kNone) return;
    if (kind == RowKind::kNote) {
      notes_ += !row_.cells[kXlsxTranslation].empty();
      return;
    }
    if (!row_.problem.empty()) {
      const bool entry = kind == RowKind::kEntry && !row_.label_broken;
      collector_.problem(row_.number, entry ? row_.label : "", row_.problem);
      if (!row_.label_broken) mark_seen(kind, label);
      return;
    }
    switch (kind) {
      case RowKind::kName: speaker_name(); break;
      case RowKind::kRecordName: record_name(label); break;
      case RowKind::kEntry: entry(label); break;
      default:
        collector_.problem(row_.number, "", "the label \"" + row_.label + "\" of row " +
                                                std::to_string(row_.number) +
                                                " is neither a label of the script nor a speaker name's");
    }
  }

  // Gives the edits of every row read.
  void finish(TranslationText* text, TranslationEdits* edits) {
    names_.finish(seen_, "no row for the speaker name '", "'", "the sheet has no row for this label",
                  &collector_);
    collector_.finish(text, edits);
    edits->notes = notes_;
  }

 private:
  // A row with a problem still counts as the entry's, so that it is not
  // also missing.
  void mark_seen(RowKind kind, std::string_view label) {
    if (kind == RowKind::kEntry) {
      const size_t index = collector_.index_of(label);
      if (index != SIZE_MAX) seen_[index] = true;
    } else if (kind == RowKind::kName) {
      const size_t s = names_.speaker(row_.cells[kXlsxReference]);
      if (s != SIZE_MAX) names_.see(s);
    }
  }

  bool review() const { return !row_.cells[kXlsxReview].empty(); }

  void speaker_name() {
    const std::u16string& source = row_.cells[kXlsxReference];
    const size_t s = names_.speaker(source);
    if (s == SIZE_MAX) {
      collector_.problem(row_.number, "", "the row \"" + row_.label +
                                              "\" has no speaker name of the script as its reference");
      return;
    }
    if (!names_.see(s)) {
      collector_.problem(row_.number, "", "a second row for the speaker name '" + utf8(source) + "'");
      return;
    }
    const std::u16string& target = row_.cells[kXlsxTranslation];
    if (target.empty()) return;
    if (review()) return collector_.fuzzy(row_.number, "", source, target);
    names_.name(s, row_.number, collector_.keep_name(target));
  }

  void record_name(std::string_view label) {
    const size_t index = collector_.index_of(label);
    if (index == SIZE_MAX || !collector_.entries()[index].has_speaker) {
      collector_.problem(row_.number, "", "the row \"" + row_.label + "\" names no message with a speaker");
      return;
    }
    const std::string own = collector_.label(index);
    if (own_seen_.empty()) own_seen_.assign(collector_.entries().size(), false);
    if (own_seen_[index]) return collector_.problem(row_.number, own, "a second row for this record's name");
    own_seen_[index] = true;
    const std::u16string& target = row_.cells[kXlsxTranslation];
    if (target.empty()) return;
    if (review()) return collector_.fuzzy(row_.number, own, row_.cells[kXlsxReference], target);
    names_.own_name(index, row_.number, collector_.keep_name(target));
  }

  void entry(std::string_view label) {
    const size_t index = collector_.index_of(label);
    if (index == SIZE_MAX) {
      collector_.problem(row_.number, "", "the row \"" + row_.label + "\" names no entry of the script, which has " +
                                              std::to_string(collector_.entries().size()) + " entries");
      return;
    }
    const std::string own = collector_.label(index);
    if (seen_[index]) return collector_.problem(row_.number, own, "a second row for this label");
    seen_[index] = true;
    collector_.block(index, row_.number);
    collector_.target(index, row_.number, row_.cells[kXlsxTranslation], review());
  }

  const Table& table_;
  EditCollector collector_;
  std::vector<bool> seen_;
  SpeakerNames names_;
  std::vector<bool> own_seen_;
  Row row_;
  size_t notes_ = 0;  // rows of notes with a translation
};

// What a translator wrote on a row.
Translation translation_of(Row* row) {
  Translation t;
  t.has_text = !row->cells[kXlsxTranslation].empty();
  t.text = std::move(row->cells[kXlsxTranslation]);
  t.review = !row->cells[kXlsxReview].empty() && t.has_text;
  t.has_previous = t.review && !row->cells[kXlsxPreviousReference].empty();
  if (t.has_previous) {
    t.previous = std::move(row->cells[kXlsxPreviousReference]);
    t.previous_label = utf8(row->cells[kXlsxPreviousLabel]);
  }
  t.extra = std::move(row->own);
  return t;
}

}  // namespace

void read_xlsx_file(std::string_view file, const unsigned char* data, size_t size,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits) {
  // The rows are read as the sheet is unpacked, none of them kept. The
  // new texts take a fraction of the sheet's XML, which is most of what
  // the parts unpack to: the collector starts with room for a quarter of
  // that, in units, and grows past it where a sheet holds more.
  uint64_t unpacked = 0;
  xlsx_inflated_size(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &unpacked);
  unpacked /= 4;
  constexpr uint64_t kMostGuess = uint64_t{1} << 27;  // units
  Table table;
  std::string err, header_err;
  XlsxReader reader(table, data, size, entries, static_cast<size_t>(std::min(unpacked, kMostGuess)) + 1);
  bool header = false;
  const RowSink each_row = [&](const SheetRow& r) {
    if (!header) {
      header = true;
      read_header(r, &table, &header_err);
    } else if (header_err.empty()) {
      reader.row(r);
    }
  };
  if (read_sheet(file, &table.strings, &table.texts, nullptr, &table.units, &table.lost, &err, &each_row)) {
    err = !header ? kNoHeaderRow : header_err;
  }
  if (!err.empty()) {
    // Nothing of a file that is not such a workbook is used.
    EditCollector none(nullptr, entries, 0);
    none.problem(1, "", err);
    none.finish(units, edits);
    return;
  }
  reader.finish(units, edits);
}

bool read_xlsx_model(std::string_view file, TranslationModel* model, std::string* err) {
  *model = TranslationModel();
  Table table;
  std::string why;
  if (!read_table(file, &table, &why)) {
    *err = "it cannot be read (see quarlen check): " + why;
    return false;
  }
  for (const std::string& header : table.own_headers) append_field(header, &model->header);
  for (const std::string& what : table.lost) model->unkept.push_back(what);
  OwnNames own_names;
  Row row;
  std::string bad;
  for (const SheetRow& r : table.rows) {
    read_row(table, r, &row);
    std::string_view label;
    const RowKind kind = kind_of(row, &label);
    if (kind == RowKind::kNone) continue;
    if (!row.problem.empty() && kind != RowKind::kNote) {
      if (bad.empty()) bad = row.problem;
      continue;
    }
    if (kind == RowKind::kNote) {
      // Kept as the row stands, its cells by the writer's columns, then
      // the team's own (see write_xlsx_file).
      std::string kept;
      for (const std::u16string& c : row.cells) append_field(utf8(c), &kept);
      for (const std::string& c : split_fields(row.own)) append_field(c, &kept);
      model->obsolete += kept + "\n";
    } else if (kind == RowKind::kName) {
      std::u16string name = row.cells[kXlsxReference];
      model->names.emplace_back(std::move(name), translation_of(&row));
    } else if (kind == RowKind::kRecordName) {
      if (!row.cells[kXlsxTranslation].empty()) {
        own_names[std::string(label)] = {row.cells[kXlsxTranslation], !row.cells[kXlsxReview].empty()};
      }
    } else if (kind == RowKind::kEntry) {
      ModelEntry e;
      e.line = row.number;
      e.label = row.label;
      label_kind(e.label, &e.kind);
      e.number = label_number(e.label);
      e.has_reference = table.columns[kXlsxReference] >= 0;
      e.speaker_known = table.columns[kXlsxSpeaker] >= 0;
      if (!row.cells[kXlsxSpeaker].empty()) {
        e.reference = u"[" + row.cells[kXlsxSpeaker] + u"]";
        e.text_at = e.reference.size();
      }
      e.reference += row.cells[kXlsxReference];
      e.translation = translation_of(&row);
      model->entries.push_back(std::move(e));
    } else if (bad.empty()) {
      bad = "row " + std::to_string(row.number) + ": the label \"" + row.label + "\" is no label";
    }
  }
  if (!bad.empty()) {
    *err = bad;
    *model = TranslationModel();
    return false;
  }
  // Rows are found by their label: a sheet sorted or filtered reads in
  // the script's order.
  std::stable_sort(model->entries.begin(), model->entries.end(),
                   [](const ModelEntry& a, const ModelEntry& b) { return a.number < b.number; });
  give_own_names(own_names, model);
  return true;
}

bool read_xlsx_sheet(std::string_view file, std::vector<std::vector<std::string>>* rows,
                     std::string* err) {
  rows->clear();
  std::vector<SheetRow> sheet;
  SharedTexts strings;
  CellTexts texts;
  size_t units = 0;
  if (!read_sheet(file, &strings, &texts, &sheet, &units, nullptr, err)) return false;
  for (const SheetRow& r : sheet) {
    if (r.number > 1000000) break;
    rows->resize(std::max<size_t>(rows->size(), r.number));
    std::vector<std::string>& row = (*rows)[r.number - 1];
    for (const Cell& cell : r.cells) {
      if (cell.column >= 16384) continue;
      row.resize(std::max<size_t>(row.size(), cell.column + 1));
      row[cell.column] = utf8(cell.text);
    }
  }
  return true;
}

size_t count_xlsx_notes(std::string_view file) {
  Table table;
  std::string err;
  if (!read_table(file, &table, &err)) return 0;
  size_t notes = 0;
  Row row;
  for (const SheetRow& r : table.rows) {
    read_row(table, r, &row);
    std::string_view label;
    if (kind_of(row, &label) == RowKind::kNote && !row.cells[kXlsxTranslation].empty()) ++notes;
  }
  return notes;
}

bool xlsx_inflated_size(const unsigned char* file, size_t size, uint64_t* bytes) {
  XlsxZip zip(std::string_view(reinterpret_cast<const char*>(file), size));
  if (!zip.ok()) return false;
  *bytes = zip.unpacked_size();
  return true;
}

}  // namespace quarlen
