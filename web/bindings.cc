// The library as the page's Worker calls it: plain C functions over memory
// that the JavaScript side fills and reads, so that large scripts cross the
// boundary as a few arrays rather than as one object per entry.
//
// One script at a time is open. Results stay in this module's memory until
// the next call that makes one; the caller copies what it keeps.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "codepage/encode.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"
#include "translation/txt_reader.h"

namespace quarlen {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;         // no translation in a span; a call that failed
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
    write_translation_file(TranslationFormat::kText, s.script.data(), s.script.size(), s.name,
                           &s.extraction);
    s.extracted = true;
  }
  return s.extraction;
}

// The page's translations as the library's: `spans` holds four numbers
// per entry, the text's and the name's [begin, end) in `units`, begin
// kNone when not translated.
std::vector<Translation> translations_of(const char16_t* units, const uint32_t* spans) {
  std::vector<Translation> translations(entries().size());
  for (size_t i = 0; i < translations.size(); ++i) {
    const uint32_t* span = spans + 4 * i;
    Translation& t = translations[i];
    t.has_text = span[0] != kNone;
    if (t.has_text) t.text.assign(units + span[0], units + span[1]);
    t.has_name = span[2] != kNone;
    if (t.has_name) t.name.assign(units + span[2], units + span[3]);
  }
  return translations;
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
// for each of at most kMeasureMarks of them. When the field has a room it
// does not fit, qw_bytes() holds how far over it is, as the inserter's
// problem says it (over_budget); otherwise nothing.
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
  g_bytes.clear();
  if (!fits && (!is_name || entry.has_speaker)) {
    g_bytes = over_budget(bytes.size(), text_budget(s.script.data(), s.script.size(), room));
  }
  g_numbers = {static_cast<uint32_t>(bytes.size()), fits, marker, static_cast<uint32_t>(bad.size())};
  for (size_t i = 0; i < bad.size() && i < kMeasureMarks; ++i) {
    g_numbers.push_back(bad[i].code_point);
    g_numbers.push_back(static_cast<uint32_t>(bad[i].index));
  }
  return g_numbers.data();
}

// The library's format of the page's number for it (0 text, 1 PO, 2 JSON, 3 XLIFF).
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
  const Session& s = g_session;
  std::string file;
  std::vector<Problem> problems;
  g_numbers.clear();
  TranslationFormat kind;
  if (!to_format(format, &kind)) {
    problems.push_back(Problem{0, "", "no such format"});
  } else if (compose_translation_file(kind, s.script.data(), s.script.size(), s.name,
                                      translations_of(units, spans), &file, &problems)) {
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
  bool readable = false;
  if (!to_format(format, &kind)) {
    problems.push_back(Problem{0, "", "no such format"});
  } else {
    // The inserter's own reading of a file, from memory it may take over.
    FileMemory memory = heap_file_memory(size / 2 + 1);
    std::copy(file, file + size, reinterpret_cast<char*>(memory.get()));
    readable = format_row(kind).read_edits(&memory, size, s.script.data(),
                                           s.script.size(), entries(), &g_read_text, &read, &err);
    if (!readable) {
      g_read_text = TranslationText();
      problems.push_back(Problem{0, "", "cannot read translation file: " + err});
    }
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
    // A translation marked for review is not taken in: listed, so that no
    // one saves the file from here thinking it is kept.
    for (Problem& review : read.reviews) {
      review.message += "; the page does not take it in, and a file saved here leaves it out";
      problems.push_back(std::move(review));
    }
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
