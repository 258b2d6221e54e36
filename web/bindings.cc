// The library as the page's Worker calls it: plain C functions over memory
// that the JavaScript side fills and reads, so that large scripts cross the
// boundary as a few arrays rather than as one object per entry.
//
// One script at a time is open. Results stay in this module's memory until
// the next call that makes one; the caller copies what it keeps.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "codepage/encode.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/byte_order.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/translation_format.h"
#include "translation/txt_extraction.h"
#include "translation/txt_reader.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;         // no translation in a span; a call that failed
constexpr char16_t kReferenceMarker = 0x25CF;  // ●
constexpr char16_t kEditMarker = 0x25CB;       // ○
constexpr size_t kMeasureMarks = 64;           // characters without a code reported per field

// What the page shows of each entry, column by column.
struct Catalogue {
  std::vector<uint8_t> kinds;            // 0 message, 1 e-mail, 2 choice; +4 with a speaker
  std::vector<char> labels;              // all labels, one after the other
  std::vector<uint32_t> label_offsets;   // n + 1
  std::vector<char16_t> texts;           // the decoded reference texts
  std::vector<uint32_t> text_offsets;    // n + 1
  std::vector<char16_t> speakers;        // "[name]" of each message with a speaker
  std::vector<uint32_t> speaker_offsets; // n + 1
  std::vector<int32_t> budgets;          // 2 per entry: text, name (-1: nothing fits)
};

// The open script and everything made from it.
struct Session {
  std::vector<unsigned char> script;
  std::string name;  // the script's file name, as a PO file's "#:" shows it
  std::vector<ScriptEntry> entries;  // once asked for, see entries()
  bool collected = false;
  Catalogue catalogue;
  std::string extraction;  // the translation file as the extractor writes it, once asked for
  bool extracted = false;
};

Session g_session;
std::string g_bytes;              // the last result made of bytes
std::vector<uint32_t> g_numbers;  // the last result made of numbers

// The largest number of bytes a new text may take in `room`, the
// inserter's budget; -1 where not even an empty text fits.
int32_t budget_of(Room room) {
  const Session& s = g_session;
  if (!text_fits(s.script.data(), s.script.size(), room, 0)) return -1;
  return static_cast<int32_t>(text_budget(s.script.data(), s.script.size(), room));
}

// Fills the catalogue from the same scan the extractor writes its blocks from.
class CatalogueScan : public ScanConsumer {
 public:
  explicit CatalogueScan(Catalogue* c) : c_(c) {
    c_->label_offsets.push_back(0);
    c_->text_offsets.push_back(0);
    c_->speaker_offsets.push_back(0);
  }

  void record(const RecordReport&) override {}

  bool entry(const ScannedEntry& e) override {
    int kind = e.kind == RecordKind::kShowWord ? 0 : e.kind == RecordKind::kShowEmail ? 1 : 2;
    c_->kinds.push_back(static_cast<uint8_t>(kind + (e.speaker ? 4 : 0)));
    char label[kLabelRoom];
    size_t n = format_label(e.kind, e.number, label);
    c_->labels.insert(c_->labels.end(), label, label + n);
    c_->label_offsets.push_back(static_cast<uint32_t>(c_->labels.size()));
    size_t at = c_->texts.size();
    c_->texts.resize(at + e.text.size());
    c_->texts.resize(at + decode_cp932(reinterpret_cast<const unsigned char*>(e.text.data()),
                                       e.text.size(), c_->texts.data() + at));
    c_->text_offsets.push_back(static_cast<uint32_t>(c_->texts.size()));
    if (e.speaker) {
      c_->speakers.insert(c_->speakers.end(), e.speaker->wide.begin(), e.speaker->wide.end());
    }
    c_->speaker_offsets.push_back(static_cast<uint32_t>(c_->speakers.size()));
    c_->budgets.push_back(budget_of(e.room));
    c_->budgets.push_back(e.speaker ? budget_of(e.speaker->room) : -1);
    return true;
  }

 private:
  Catalogue* c_;
};

// A LineSink that forgets: the page has no console.
class NullSink : public LineSink {
 public:
  void write_line(std::string_view) override {}
};

// Appends `units` to `out` as UTF-16LE: as they are on a little-endian
// host, which WebAssembly is.
void put_units(std::string* out, const char16_t* units, size_t n) {
  if (host_is_little_endian()) {
    out->append(reinterpret_cast<const char*>(units), 2 * n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    out->push_back(static_cast<char>(units[i] & 0xFF));
    out->push_back(static_cast<char>(units[i] >> 8));
  }
}

void put_unit(std::string* out, char16_t unit) { put_units(out, &unit, 1); }

// The unit at unit offset `at` of UTF-16LE bytes.
char16_t unit_at(const std::string& bytes, size_t at) {
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * at]) |
                               static_cast<unsigned char>(bytes[2 * at + 1]) << 8);
}

// The inserter's entries of the open script, collected the first time they
// are needed: the page shows the catalogue before.
const std::vector<ScriptEntry>& entries() {
  Session& s = g_session;
  if (!s.collected) {
    s.entries = collect_entries(s.script.data(), s.script.size());
    s.collected = true;
  }
  return s.entries;
}

// The extractor's translation file of the open script, written the first
// time it is needed: the page shows the entries before.
const std::string& extraction() {
  Session& s = g_session;
  if (!s.extracted) {
    std::ostringstream file;
    NullSink console;
    write_file_opening(file);
    scan_records(s.script.data(), s.script.size(), ScanOutput{file, console, console});
    s.extraction = std::move(file).str();
    s.extracted = true;
  }
  return s.extraction;
}

// Whether units [begin, end) hold `unit`.
bool holds(const char16_t* units, uint32_t begin, uint32_t end, char16_t unit) {
  return std::find(units + begin, units + end, unit) != units + end;
}

// The text format: the extractor's file with the ○ line of every translated
// entry replaced. `spans` holds four numbers per entry, the text's and the
// name's [begin, end) in `units`, begin kNone when not translated. What the
// format cannot carry (a line feed, which would end the ○ line; a "]" in a
// name, which would end the name) goes to `problems` instead.
bool compose_text_file(const char16_t* units, const uint32_t* spans, std::string* out,
                       std::vector<Problem>* problems) {
  const Session& s = g_session;
  const Catalogue& c = s.catalogue;
  const std::string& file = extraction();
  const size_t header_units = 1 + std::char_traits<char16_t>::length(kTranslationHeader);
  out->clear();
  out->reserve(file.size() + file.size() / 4);
  out->append(file, 0, 2 * header_units);
  size_t at = header_units;  // in units
  for (size_t i = 0; i < c.kinds.size(); ++i) {
    size_t label = c.label_offsets[i + 1] - c.label_offsets[i];
    size_t speaker = c.speaker_offsets[i + 1] - c.speaker_offsets[i];
    size_t text = c.text_offsets[i + 1] - c.text_offsets[i];
    size_t line = 1 + label + 1 + speaker + text + 2;  // with its CR LF
    if (2 * (at + 2 * line + 2) > file.size() || unit_at(file, at) != kReferenceMarker ||
        unit_at(file, at + line) != kEditMarker) {
      problems->push_back(Problem{0, "", "the extraction's block of entry " +
                                             std::to_string(i + 1) + " is not where expected"});
      return false;
    }
    const uint32_t* span = spans + 4 * i;
    // A new name alone repeats the reference text on the ○ line, so that
    // one must hold no line feed either.
    bool text_breaks = span[0] != kNone ? holds(units, span[0], span[1], u'\n')
                                        : span[2] != kNone &&
                                              holds(c.texts.data(), c.text_offsets[i],
                                                    c.text_offsets[i + 1], u'\n');
    bool name_breaks = span[2] != kNone && (holds(units, span[2], span[3], u'\n') ||
                                            holds(units, span[2], span[3], u']'));
    if (text_breaks || name_breaks) {
      std::string label(c.labels.data() + c.label_offsets[i], c.labels.data() + c.label_offsets[i + 1]);
      if (name_breaks) {
        problems->push_back(Problem{0, label, "the new name holds a line break or a ']', which "
                                              "the text format cannot carry in a name"});
      }
      if (text_breaks) {
        problems->push_back(Problem{0, label, span[0] != kNone
            ? "the new text holds a line break, which the text format cannot carry: a "
              "translation stands on one line"
            : "the text holds a line break, which the text format cannot carry on the line of "
              "a new name: give the text on one line too"});
      }
    }
    if (span[0] == kNone && span[2] == kNone) {
      out->append(file, 2 * at, 2 * (2 * line + 2));
    } else {
      out->append(file, 2 * at, 2 * line);
      put_unit(out, kEditMarker);
      for (size_t k = c.label_offsets[i]; k < c.label_offsets[i + 1]; ++k) {
        put_unit(out, static_cast<unsigned char>(c.labels[k]));
      }
      put_unit(out, kEditMarker);
      if (speaker > 0) {
        if (span[2] == kNone) {
          put_units(out, c.speakers.data() + c.speaker_offsets[i], speaker);
        } else {
          put_unit(out, u'[');
          put_units(out, units + span[2], span[3] - span[2]);
          put_unit(out, u']');
        }
      }
      if (span[0] == kNone) {
        put_units(out, c.texts.data() + c.text_offsets[i], text);
      } else {
        put_units(out, units + span[0], span[1] - span[0]);
      }
      put_units(out, u"\r\n\r\n", 4);
    }
    at += 2 * line + 2;
  }
  if (2 * at != file.size()) {
    problems->push_back(Problem{0, "", "the extraction holds more than its blocks"});
  }
  return problems->empty();
}

// The label of entry `i`, as the catalogue holds it.
std::string label_of(size_t i) {
  const Catalogue& c = g_session.catalogue;
  return std::string(c.labels.data() + c.label_offsets[i], c.labels.data() + c.label_offsets[i + 1]);
}

// The UTF-8 of units [begin, end).
std::string utf8_of(const char16_t* units, uint32_t begin, uint32_t end) {
  std::string out;
  append_utf8(units + begin, end - begin, &out);
  return out;
}

// What a UTF-8 file cannot carry of a new text or name (`what`): a lone
// surrogate, which would turn into U+FFFD; in PO also "␍", which reads
// back as a CR; and in PO an empty translation, which means none.
void check_utf8_text(const char16_t* units, uint32_t begin, uint32_t end, bool po,
                     const char* what, size_t entry, std::vector<Problem>* problems) {
  const char* format = po ? "PO" : "JSON";
  for (uint32_t k = begin; k < end; ++k) {
    const char16_t u = units[k];
    const bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
    if (high && k + 1 < end && units[k + 1] >= 0xDC00 && units[k + 1] < 0xE000) {
      ++k;
    } else if (high || low) {
      problems->push_back(Problem{0, label_of(entry), std::string("the new ") + what +
          " holds half of a surrogate pair, which a " + format + " file cannot carry"});
      return;
    } else if (po && u == kPoCarriageReturn) {
      problems->push_back(Problem{0, label_of(entry), std::string("the new ") + what +
          " holds U+240D, which a PO file reads back as a CR"});
      return;
    }
  }
  if (po && begin == end) {
    problems->push_back(Problem{0, label_of(entry), std::string("the new ") + what +
        " is empty, which a PO file cannot carry: an empty msgstr keeps the script's text"});
  }
}

// `msgstr "units"` as the PO writer puts a string: escaped, a CR as "␍",
// and a new quoted line after each line feed that is not the last unit.
void append_msgstr(const char16_t* units, uint32_t begin, uint32_t end, std::string* out) {
  const std::string utf8 = utf8_of(units, begin, end);
  const char16_t* lf = std::find(units + begin, units + end, u'\n');
  *out += lf != units + end && lf + 1 != units + end ? "msgstr \"\"\n\"" : "msgstr \"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '"') {
      *out += "\\\"";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c == '\r') {
      *out += "\xE2\x90\x8D";
    } else if (c == '\n') {
      *out += i + 1 < utf8.size() ? "\\n\"\n\"" : "\\n";
    } else {
      out->push_back(c);
    }
  }
  *out += "\"\n";
}

// The PO format: the writer's file with the msgstr of every translated
// text, and of every speaker one of whose records has a new name, filled
// in. A PO file holds one name per speaker, so two records of one speaker
// with different new names are a problem; a new name given to some of its
// records goes to all of them.
bool compose_po_file(const char16_t* units, const uint32_t* spans, std::string* out,
                     std::vector<Problem>* problems) {
  const Session& s = g_session;
  const unsigned char* data = s.script.data();
  const std::vector<ScriptEntry>& all = entries();
  std::string file;
  write_translation_file(TranslationFormat::kPo, data, s.script.size(), s.name, &file);

  // The speakers in the order they first speak, as the writer lists them,
  // and the record that gives each its new name.
  std::unordered_map<std::u16string, size_t> index;
  std::vector<size_t> namer;  // per speaker: an entry, or SIZE_MAX
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i].has_speaker) continue;
    auto found = index.emplace(to_wide(entry_name(data, all[i])), namer.size());
    if (found.second) namer.push_back(SIZE_MAX);
    const uint32_t* span = spans + 4 * i;
    if (span[2] == kNone) continue;
    check_utf8_text(units, span[2], span[3], true, "name", i, problems);
    size_t& first = namer[found.first->second];
    if (first == SIZE_MAX) {
      first = i;
    } else if (!std::equal(units + span[2], units + span[3], units + spans[4 * first + 2],
                           units + spans[4 * first + 3])) {
      problems->push_back(Problem{0, label_of(i), "the new name differs from the one " +
          label_of(first) + " gives the same speaker: a PO file holds one name per speaker"});
    }
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const uint32_t* span = spans + 4 * i;
    if (span[0] != kNone) check_utf8_text(units, span[0], span[1], true, "text", i, problems);
  }
  if (!problems->empty()) return false;

  // Every msgstr of the file stands on a line "msgstr """ of its own:
  // the header's, the speakers' and the texts', in this order.
  static const std::string kEmpty = "\nmsgstr \"\"\n";
  out->clear();
  out->reserve(file.size() + file.size() / 2);
  size_t at = file.find(kEmpty);
  at = at == std::string::npos ? at : at + kEmpty.size();
  if (at != std::string::npos) out->append(file, 0, at);
  for (size_t k = 0; k < namer.size() + all.size() && at != std::string::npos; ++k) {
    const size_t next = file.find(kEmpty, at);
    if (next == std::string::npos) {
      at = next;
      break;
    }
    out->append(file, at, next + 1 - at);
    const uint32_t* span = nullptr;
    if (k < namer.size()) {
      if (namer[k] != SIZE_MAX) span = spans + 4 * namer[k] + 2;
    } else if (spans[4 * (k - namer.size())] != kNone) {
      span = spans + 4 * (k - namer.size());
    }
    if (span) {
      append_msgstr(units, span[0], span[1], out);
    } else {
      *out += "msgstr \"\"\n";
    }
    at = next + kEmpty.size();
  }
  if (at == std::string::npos || file.find(kEmpty, at) != std::string::npos) {
    problems->push_back(Problem{0, "", "the PO file's msgstr lines are not where expected"});
    return false;
  }
  out->append(file, at, std::string::npos);
  return true;
}

// The JSON format: the writer's file with the "message" and "name" of
// every translated entry replaced, its object dumped again as the writer
// dumps it, on its own line.
bool compose_json_file(const char16_t* units, const uint32_t* spans, std::string* out,
                       std::vector<Problem>* problems) {
  using Json = nlohmann::ordered_json;
  const Session& s = g_session;
  const std::vector<ScriptEntry>& all = entries();
  std::string file;
  write_translation_file(TranslationFormat::kJson, s.script.data(), s.script.size(), s.name, &file);
  for (size_t i = 0; i < all.size(); ++i) {
    const uint32_t* span = spans + 4 * i;
    if (span[0] != kNone) check_utf8_text(units, span[0], span[1], false, "text", i, problems);
    if (span[2] != kNone && all[i].has_speaker) {
      check_utf8_text(units, span[2], span[3], false, "name", i, problems);
    }
  }
  if (!problems->empty()) return false;
  out->clear();
  out->reserve(file.size() + file.size() / 2);
  size_t at = file.find('\n');
  at = at == std::string::npos ? 0 : at + 1;
  out->append(file, 0, at);
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t end = file.find('\n', at);
    const bool last = i + 1 == all.size();
    const size_t object_end = end == std::string::npos ? end : last ? end : end - 1;
    if (end == std::string::npos || file.compare(at, 3, "  {") != 0 ||
        file[object_end - 1] != '}') {
      problems->push_back(Problem{0, "", "the JSON file's object of entry " +
                                             std::to_string(i + 1) + " is not where expected"});
      return false;
    }
    const uint32_t* span = spans + 4 * i;
    const bool name = span[2] != kNone && all[i].has_speaker;
    if (span[0] == kNone && !name) {
      out->append(file, at, end + 1 - at);
    } else {
      Json object = Json::parse(file.begin() + at + 2, file.begin() + object_end, nullptr, false);
      if (!object.is_object()) {
        problems->push_back(Problem{0, "", "the JSON file's object of entry " +
                                               std::to_string(i + 1) + " does not read"});
        return false;
      }
      if (span[0] != kNone) object["message"] = utf8_of(units, span[0], span[1]);
      if (name) object["name"] = utf8_of(units, span[2], span[3]);
      *out += "  ";
      *out += object.dump(-1, ' ', false, Json::error_handler_t::replace);
      out->append(file, object_end, end + 1 - object_end);
    }
    at = end + 1;
  }
  out->append(file, at, std::string::npos);
  return true;
}

// Problems as numbers and text: per problem four numbers, its line and
// the sizes of its label, its message and its console line, whose bytes
// follow one another in g_bytes. A message may quote any line of a file.
// `format` makes the console line (format_warning for warnings).
void put_problems(const std::vector<Problem>& problems,
                  std::string (*format)(const Problem&) = format_problem) {
  for (const Problem& p : problems) {
    const std::string line = format(p);
    const uint32_t numbers[] = {static_cast<uint32_t>(p.line), static_cast<uint32_t>(p.label.size()),
                                static_cast<uint32_t>(p.message.size()),
                                static_cast<uint32_t>(line.size())};
    g_numbers.insert(g_numbers.end(), numbers, numbers + 4);
    g_bytes += p.label + p.message + line;
  }
}

bool to_codepage(int cp, Codepage* out) {
  if (cp != 0 && cp != 1) return false;
  *out = cp == 0 ? Codepage::kCp932 : Codepage::kCp936;
  return true;
}

}  // namespace
}  // namespace quarlen

using namespace quarlen;

extern "C" {

// Opens the `size` bytes at `data` (copied) as the script whose file name
// is the UTF-8 `name`; returns its number of entries.
EMSCRIPTEN_KEEPALIVE uint32_t qw_open(const unsigned char* data, uint32_t size,
                                      const char* name, uint32_t name_size) {
  g_session = Session();
  Session& s = g_session;
  s.script.assign(data, data + size);
  s.name.assign(name, name_size);
  CatalogueScan scan(&s.catalogue);
  scan_records(s.script.data(), s.script.size(), &scan);
  return static_cast<uint32_t>(s.catalogue.kinds.size());
}

// Where the catalogue lies: fills `out` with 16 numbers, a pointer and a
// count for each of its eight arrays, in the order of Catalogue.
EMSCRIPTEN_KEEPALIVE void qw_catalogue(uint32_t* out) {
  const Catalogue& c = g_session.catalogue;
  auto put = [&out](const void* p, size_t n) {
    *out++ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    *out++ = static_cast<uint32_t>(n);
  };
  put(c.kinds.data(), c.kinds.size());
  put(c.labels.data(), c.labels.size());
  put(c.label_offsets.data(), c.label_offsets.size());
  put(c.texts.data(), c.texts.size());
  put(c.text_offsets.data(), c.text_offsets.size());
  put(c.speakers.data(), c.speakers.size());
  put(c.speaker_offsets.data(), c.speaker_offsets.size());
  put(c.budgets.data(), c.budgets.size());
}

// Collects the entries and writes the extractor's file now, so that
// measuring, saving and inserting need not wait for them later.
EMSCRIPTEN_KEEPALIVE void qw_prepare() {
  entries();
  extraction();
}

// The open script's translation file as quarlen-extract writes it.
EMSCRIPTEN_KEEPALIVE const char* qw_extraction() { return extraction().data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_extraction_size() {
  return static_cast<uint32_t>(extraction().size());
}

// The open script's hash (64-bit FNV-1a over its bytes and length), as 16
// hex digits: the key its saved work is kept under.
EMSCRIPTEN_KEEPALIVE const char* qw_hash() {
  uint64_t h = 0xcbf29ce484222325;
  for (unsigned char b : g_session.script) h = (h ^ b) * 0x100000001b3;
  h = (h ^ g_session.script.size()) * 0x100000001b3;
  char hex[17];
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
  g_bytes.assign(hex, 16);
  return g_bytes.data();
}

// Measures a new text (or, with `is_name`, a speaker name) of `n` units
// for entry `index` in code page `cp` (0 cp932, 1 cp936) as the inserter
// encodes it. Returns numbers: bytes, fits (1/0), opens with the name
// marker (1/0), characters without a code, then a code point and its index
// for each of at most kMeasureMarks of them.
EMSCRIPTEN_KEEPALIVE const uint32_t* qw_measure(uint32_t index, int is_name, int cp,
                                               const char16_t* units, uint32_t n) {
  static std::string bytes;
  static std::vector<Unencodable> bad;
  g_numbers.clear();
  Codepage page;
  const Session& s = g_session;
  if (!to_codepage(cp, &page) || index >= entries().size()) return nullptr;
  const ScriptEntry& entry = entries()[index];
  encode_text(page, units, n, &bytes, &bad);
  Room room = is_name ? entry.name_room() : entry.room();
  bool fits = (!is_name || entry.has_speaker) &&
              text_fits(s.script.data(), s.script.size(), room, bytes.size());
  bool marker = !is_name && entry.kind == RecordKind::kShowWord && opens_with_name_marker(bytes);
  g_numbers = {static_cast<uint32_t>(bytes.size()), fits, marker, static_cast<uint32_t>(bad.size())};
  for (size_t i = 0; i < bad.size() && i < kMeasureMarks; ++i) {
    g_numbers.push_back(bad[i].code_point);
    g_numbers.push_back(static_cast<uint32_t>(bad[i].index));
  }
  return g_numbers.data();
}

// The library's format of the page's number for it (0 text, 1 PO, 2 JSON).
bool to_format(int number, TranslationFormat* out) {
  if (number < 0 || number >= static_cast<int>(std::size(kTranslationFormats))) return false;
  *out = kTranslationFormats[number];
  return true;
}

// Composes the translation file of the open script in `format` (see
// to_format) from the translations in `units` and `spans` (see
// compose_text_file). Returns its size, its bytes at qw_bytes(); when it
// cannot, returns kNone with the problems as the numbers and qw_bytes()
// (see put_problems).
EMSCRIPTEN_KEEPALIVE uint32_t qw_compose(int format, const char16_t* units,
                                         const uint32_t* spans) {
  std::string file;
  std::vector<Problem> problems;
  g_numbers.clear();
  TranslationFormat kind;
  bool done = false;
  if (!to_format(format, &kind)) {
    problems.push_back(Problem{0, "", "no such format"});
  } else if (kind == TranslationFormat::kPo) {
    done = compose_po_file(units, spans, &file, &problems);
  } else if (kind == TranslationFormat::kJson) {
    done = compose_json_file(units, spans, &file, &problems);
  } else {
    done = compose_text_file(units, spans, &file, &problems);
  }
  if (done) {
    g_bytes = std::move(file);
    return static_cast<uint32_t>(g_bytes.size());
  }
  g_bytes.clear();
  put_problems(problems);
  return kNone;
}

// Inserts the translation file of `size` bytes at `file`, in `format`
// (see to_format), into a copy of the open script in code page `cp`, as
// quarlen-insert does. Returns the number of problems; the numbers hold
// entries, changed, unchanged, the number of warnings (kept texts left in
// code page 932) and the size of the new script (0 with problems), then
// the warnings' numbers, then the problems'. qw_bytes() holds the new
// script, when there is one, then the texts of the warnings, then those of
// the problems (see put_problems).
EMSCRIPTEN_KEEPALIVE uint32_t qw_insert(int cp, int format, const char* file, uint32_t size) {
  g_numbers.clear();
  Codepage page;
  TranslationFormat kind;
  if (!to_codepage(cp, &page) || !to_format(format, &kind)) return kNone;
  // The inserter's own reading of a file, from memory it takes over.
  FileMemory memory = heap_file_memory(size / 2 + 1);
  std::copy(file, file + size, reinterpret_cast<char*>(memory.get()));
  std::vector<unsigned char> script = g_session.script;
  Insertion result;
  std::string err;
  if (!insert_translation_file(kind, std::move(memory), size, script.data(), script.size(), page,
                               &result, &err)) {
    g_bytes.clear();
    g_numbers = {static_cast<uint32_t>(entries().size()), 0, 0, 0, 0};
    put_problems({Problem{0, "", "cannot read translation file: " + err}});
    return 1;
  }
  g_bytes.clear();
  const bool written = result.problems.empty();
  g_numbers = {static_cast<uint32_t>(result.entries), static_cast<uint32_t>(result.changed),
               static_cast<uint32_t>(result.unchanged), static_cast<uint32_t>(result.warnings.size()),
               written ? static_cast<uint32_t>(script.size()) : 0};
  if (written) g_bytes.assign(reinterpret_cast<const char*>(script.data()), script.size());
  put_problems(result.warnings, format_warning);
  put_problems(result.problems);
  return static_cast<uint32_t>(result.problems.size());
}

// qw_insert with the file that qw_compose makes of these translations,
// without handing it over: the text format, or JSON for what the text
// format cannot carry (a line break in a text, a "]" in a name). What
// neither can carry is returned as qw_insert returns its problems.
EMSCRIPTEN_KEEPALIVE uint32_t qw_insert_translations(int cp, const char16_t* units,
                                                     const uint32_t* spans) {
  int format = 0;
  if (qw_compose(format, units, spans) == kNone) {
    format = 2;
    if (qw_compose(format, units, spans) == kNone) {
      uint32_t count = static_cast<uint32_t>(g_numbers.size() / 4);
      g_numbers.insert(g_numbers.begin(), {static_cast<uint32_t>(entries().size()), 0, 0, 0, 0});
      return count;
    }
  }
  std::string file = std::move(g_bytes);
  return qw_insert(cp, format, file.data(), static_cast<uint32_t>(file.size()));
}

// Reads a translation file of `size` bytes in `format` (see to_format)
// against the open script, as the inserter reads it. Returns the
// number of edits; the numbers hold, per
// edit, its entry, whether text and name change, and the text's and
// name's [begin, end) in the file's UTF-16 units (at qw_units(), until the
// next read), then the problems' numbers, whose texts are at qw_bytes()
// (see put_problems).
static TranslationText g_read_text;
EMSCRIPTEN_KEEPALIVE uint32_t qw_read(int format, const char* file, uint32_t size) {
  g_numbers.clear();
  g_bytes.clear();
  g_read_text = TranslationText();
  std::string err;
  const Session& s = g_session;
  std::vector<Problem> problems;
  uint32_t edits = 0;
  TranslationFormat kind;
  TranslationEdits read;
  const std::string_view bytes(file, size);
  bool readable = false;
  if (!to_format(format, &kind)) {
    problems.push_back(Problem{0, "", "no such format"});
  } else if (kind == TranslationFormat::kJson) {
    read_json_file(bytes, s.script.data(), entries(), &g_read_text, &read);
    readable = true;
  } else if (kind == TranslationFormat::kPo
                 ? read_po_file(bytes, s.script.data(), s.script.size(), entries(), &g_read_text,
                                &read, &err)
                 : decode_translation_bytes(bytes, &g_read_text, &err)) {
    if (kind == TranslationFormat::kText) {
      read = read_translation(g_read_text, s.script.data(), entries());
    }
    readable = true;
  } else {
    g_read_text = TranslationText();
    problems.push_back(Problem{0, "", "cannot read translation file: " + err});
  }
  if (readable) {
    g_numbers.reserve(7 * read.edits.size() + read.problems.size());
    for (const EntryEdit& e : read.edits) {
      const uint32_t edit[] = {static_cast<uint32_t>(e.entry), e.text_changed, e.name_changed,
                               static_cast<uint32_t>(e.text.begin), static_cast<uint32_t>(e.text.end),
                               static_cast<uint32_t>(e.name.begin), static_cast<uint32_t>(e.name.end)};
      g_numbers.insert(g_numbers.end(), edit, edit + 7);
    }
    edits = static_cast<uint32_t>(read.edits.size());
    problems = std::move(read.problems);
  }
  put_problems(problems);
  return edits;
}

// The units of the last file read.
EMSCRIPTEN_KEEPALIVE const char16_t* qw_units() { return g_read_text.units; }



// The bytes of the last result and their count.
EMSCRIPTEN_KEEPALIVE const char* qw_bytes() { return g_bytes.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_bytes_size() { return static_cast<uint32_t>(g_bytes.size()); }

// The numbers of the last result and their count.
EMSCRIPTEN_KEEPALIVE const uint32_t* qw_numbers() { return g_numbers.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_numbers_size() { return static_cast<uint32_t>(g_numbers.size()); }

}  // extern "C"
