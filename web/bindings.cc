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
#include "translation/fill.h"
#include "translation/insertion.h"
#include "translation/merge.h"
#include "translation/translation_format.h"
#include "translation/txt_merge.h"
#include "translation/txt_reader.h"
#include "translation/update.h"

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

// A translation kept for review, as the file read gave it, and what the
// page was given of it to show: while the page's text and name are these,
// a file saved from the page writes `kept` as it was read.
struct Review {
  Translation kept;
  bool has_text = false;
  std::u16string text;
  bool has_name = false;
  std::u16string name;
  std::u16string previous;     // the earlier reference, to show
  std::string previous_label;  // its label then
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
  uint32_t records = 0;  // records of any kind the scan found
  // Of the last translation file read: its entries kept for review, by
  // entry (until the page clears them), and what a file saved in its
  // format keeps of it, its notes (what found no place in an earlier
  // merge).
  std::vector<std::pair<size_t, Review>> reviews;  // in entry order
  bool has_notes = false;
  TranslationFormat notes_format = TranslationFormat::kText;
  TranslationModel notes;  // only its trailing lines, obsolete entries and what a rewrite loses
  // The last translation file read, as it was: a file saved in its format
  // is that file with the page's translations put in (see qw_compose).
  bool has_opened = false;
  TranslationFormat opened_format = TranslationFormat::kText;
  std::string opened;
  // The hash of every entry's fill key, its text's and its speaker's
  // name's (see translation/fill.h), once asked for.
  std::vector<uint64_t> text_keys, name_keys;
};

Session g_session;
std::string g_bytes;              // the last result made of bytes
std::vector<uint32_t> g_numbers;  // the last result made of numbers
TranslationText g_read_text;      // the units of the last translation file read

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

  void record(const RecordReport&) override { ++records; }

  uint32_t records = 0;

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

// The text format keeps a translation for review in "// " lines above its
// block, with the reference it was made for and as a whole ○ line: one
// read from another format is given them, the reference being the
// script's own where the file kept no earlier one.
void mark_for_text_format(size_t entry, Translation* t) {
  const Catalogue& c = g_session.catalogue;
  const std::u16string speaker(c.speakers.data() + c.speaker_offsets[entry],
                               c.speakers.data() + c.speaker_offsets[entry + 1]);
  if (!t->has_previous) {
    t->has_previous = true;
    t->previous = speaker;
    t->previous.append(c.texts.data() + c.text_offsets[entry], c.texts.data() + c.text_offsets[entry + 1]);
    t->previous_label = entry_label(entries(), entry);
  }
  if (!t->whole_line) {
    std::u16string line = speaker.empty() || !t->has_name ? speaker : u"[" + t->name + u"]";
    line += t->text;
    t->text = std::move(line);
    t->has_text = true;
    t->whole_line = true;
  }
}

// The page's translations as the library's: `spans` holds four numbers
// per entry, the text's and the name's [begin, end) in `units`, begin
// kNone when not translated. An entry still kept for review is written
// with its mark, as it was read while the page left its text and name as
// they were (its comments aside, as those of every entry; what only that
// format holds, only in a file of the format read). `format` is the
// format of the file to be written; `as_read`, when given, marks by entry
// those written as they were read.
std::vector<Translation> translations_of(const char16_t* units, const uint32_t* spans,
                                         TranslationFormat format, std::vector<char>* as_read = nullptr) {
  const Session& s = g_session;
  const bool same = s.has_notes && s.notes_format == format;
  std::vector<Translation> translations(entries().size());
  if (as_read) as_read->assign(translations.size(), 0);
  for (size_t i = 0; i < translations.size(); ++i) {
    const uint32_t* span = spans + 4 * i;
    Translation& t = translations[i];
    t.has_text = span[0] != kNone;
    if (t.has_text) t.text.assign(units + span[0], units + span[1]);
    t.has_name = span[2] != kNone;
    if (t.has_name) t.name.assign(units + span[2], units + span[3]);
  }
  for (const auto& [entry, review] : s.reviews) {
    if (entry >= translations.size()) continue;
    Translation& t = translations[entry];
    if (t.has_text == review.has_text && t.text == review.text && t.has_name == review.has_name &&
        t.name == review.name) {
      t = review.kept;
      t.comments.clear();
      if (!same) t.extra.clear();
      if (as_read) (*as_read)[entry] = 1;
      continue;
    }
    t.review = true;
    t.has_previous = review.kept.has_previous;
    t.previous = review.kept.previous;
    t.previous_label = review.kept.previous_label;
  }
  if (format == TranslationFormat::kText) {
    for (const auto& [entry, review] : s.reviews) {
      if (entry < translations.size()) mark_for_text_format(entry, &translations[entry]);
    }
  }
  return translations;
}

// The page's view of a translation kept for review in the text format,
// whose block keeps the script's text under "// " lines of the earlier
// reference and translation: these made its earlier reference and its
// text (a whole ○ line, "[name]" and all), and the rest stay its comments.
bool review_of_text_block(const Translation& read, Translation* kept) {
  *kept = read;
  const std::string heading = [] {
    std::string h;
    append_utf8(kReviewHeading, std::char_traits<char16_t>::length(kReviewHeading), &h);
    return h;
  }();
  const std::vector<std::string>& c = read.comments;
  const auto at = std::find(c.begin(), c.end(), heading);
  if (at == c.end() || c.end() - at < 3) return false;
  // "// ●label●reference" and "// ○label○translation", UTF-8.
  const auto split = [](const std::string& line, const char* marker, std::string* label,
                        std::u16string* text) {
    const std::string m = marker;
    if (line.compare(0, 3 + m.size(), "// " + m) != 0) return false;
    const size_t end = line.find(m, 3 + m.size());
    if (end == std::string::npos) return false;
    *label = line.substr(3 + m.size(), end - 3 - m.size());
    text->clear();
    return append_utf16(std::string_view(line).substr(end + m.size()), text);
  };
  std::string label, edit_label;
  if (!split(at[1], "\xE2\x97\x8F", &label, &kept->previous) ||
      !split(at[2], "\xE2\x97\x8B", &edit_label, &kept->text)) {
    return false;
  }
  kept->has_previous = true;
  kept->previous_label = label;
  kept->has_text = true;
  kept->whole_line = true;
  kept->comments.assign(c.begin(), at);
  kept->comments.insert(kept->comments.end(), at + 3, c.end());
  return true;
}

// Takes in the translations of the file just read (`file`, its units in
// g_read_text) that are kept for review, with their marks, and the file's
// notes.
void take_reviews(TranslationFormat format, std::string_view file) {
  Session& s = g_session;
  s.reviews.clear();
  s.has_notes = false;
  const std::vector<ScriptEntry>& list = entries();
  ReferenceRecord script = record_of_script(s.script.data(), s.script.size(), list);
  if (format == TranslationFormat::kText) join_speakers(s.script.data(), list, &script);
  const KeySet hints(&script.full);
  TranslationModel model;
  std::string err;
  if (!format_row(format).read_model(file, g_read_text, hints, &model, &err)) return;
  s.has_notes = true;
  s.notes_format = format;
  s.notes.trailing = std::move(model.trailing);
  s.notes.obsolete = std::move(model.obsolete);
  s.notes.unkept = std::move(model.unkept);
  std::vector<std::pair<std::string, size_t>> by_label;
  for (size_t i = 0; i < list.size(); ++i) by_label.emplace_back(entry_label(list, i), i);
  std::sort(by_label.begin(), by_label.end());
  for (const ModelEntry& e : model.entries) {
    const auto at = std::lower_bound(by_label.begin(), by_label.end(), std::make_pair(e.label, size_t{0}));
    if (at == by_label.end() || at->first != e.label) continue;
    const size_t entry = at->second;
    if (!e.translation.review) continue;
    Review r;
    if (format == TranslationFormat::kText) {
      if (!review_of_text_block(e.translation, &r.kept)) continue;
    } else {
      r.kept = e.translation;
    }
    r.previous = r.kept.previous;
    r.previous_label = r.kept.previous_label;
    r.has_text = r.kept.has_text;
    r.text = r.kept.text;
    r.has_name = r.kept.has_name;
    r.name = r.kept.name;
    // A whole ○ line holds the speaker's name before the text; the page
    // shows a name only where it is not the script's.
    std::u16string speaker;
    if (list[entry].has_speaker) append_wide(entry_name(s.script.data(), list[entry]), &speaker);
    if (r.kept.whole_line && list[entry].has_speaker && !r.text.empty() && r.text[0] == u'[') {
      const size_t close = r.text.find(u']');
      if (close != std::u16string::npos) {
        r.has_name = true;
        r.name = r.text.substr(1, close - 1);
        r.text.erase(0, close + 1);
      }
    }
    if (r.has_name && (!list[entry].has_speaker || r.name == speaker)) {
      r.has_name = false;
      r.name.clear();
    }
    s.reviews.emplace_back(entry, std::move(r));
  }
  std::sort(s.reviews.begin(), s.reviews.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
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
  s.records = scan.records;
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

// How a translation file was made (see qw_compose).
enum Made : uint32_t {
  kFresh = 0,   // no file of its format was read: made from the translations
  kEdited = 1,  // the file read, with only the entries that changed written again
  kAnew = 2,    // a file of its format was read but could not be edited exactly: made anew
};

// Makes the translation file of the open script in `format` (see
// to_format) with the translations in `units` and `spans` (see
// translations_of) into `file`: with `edit`, the file last read, when of
// that format, with the entries that changed written again and every
// other byte as it was; where that cannot be done, or without `edit`,
// composed from the translations. `why` says why an edit could not be
// made. False, with `problems`, when the format cannot hold them.
bool make_file(int format, const char16_t* units, const uint32_t* spans, bool edit, std::string* file,
               Made* made, std::string* why, std::vector<Problem>* problems) {
  const Session& s = g_session;
  TranslationFormat kind;
  if (!to_format(format, &kind)) {
    problems->push_back(Problem{0, "", "no such format"});
    return false;
  }
  const bool opened = edit && s.has_opened && s.opened_format == kind;
  std::vector<char> as_read;
  if (opened && update_translation_file(kind, s.opened, s.script.data(), s.script.size(), s.name,
                                        translations_of(units, spans, kind, &as_read), as_read, file, why)) {
    *made = kEdited;
    return true;
  }
  *made = opened ? kAnew : kFresh;
  // Made anew, the file would lose what only it held (a workbook's other
  // sheets, say): refused, as the merge refuses it.
  std::string lost;
  if (opened && s.has_notes && s.notes_format == kind && !rewrite_keeps_all(s.notes, &lost)) {
    problems->push_back(Problem{0, "", "the file opened cannot be saved with these translations in place (" +
                                           *why + "), and " + lost});
    return false;
  }
  return compose_translation_file(kind, s.script.data(), s.script.size(), s.name,
                                  translations_of(units, spans, kind), file, problems,
                                  s.has_notes && s.notes_format == kind ? &s.notes : nullptr);
}

// The translation file of the open script in `format` with the
// translations in `units` and `spans`, as make_file makes it with the file
// last read. Returns its size, its bytes at qw_bytes() followed there by
// why the file read could not be edited; the numbers hold how it was made
// (Made). When it cannot, returns kNone with the problems as the numbers
// and qw_bytes() (see put_problems).
EMSCRIPTEN_KEEPALIVE uint32_t qw_compose(int format, const char16_t* units,
                                         const uint32_t* spans) {
  std::string file, why;
  std::vector<Problem> problems;
  Made made = kFresh;
  g_numbers.clear();
  if (make_file(format, units, spans, true, &file, &made, &why, &problems)) {
    g_numbers = {made};
    const uint32_t size = static_cast<uint32_t>(file.size());
    g_bytes = std::move(file);
    if (made == kAnew) g_bytes += why;
    return size;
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

// qw_insert with the file composed of these translations (by make_file,
// without the file read), without handing it over: the text format, or JSON for what the text
// format cannot carry (a line break in a text, a "]" in a name). What
// neither can carry is returned as qw_insert returns its problems.
EMSCRIPTEN_KEEPALIVE uint32_t qw_insert_translations(int cp, const char16_t* units,
                                                     const uint32_t* spans) {
  int format = 0;
  std::string file, why;
  std::vector<Problem> problems;
  Made made;
  if (!make_file(format, units, spans, false, &file, &made, &why, &problems)) {
    format = 2;
    problems.clear();
    if (!make_file(format, units, spans, false, &file, &made, &why, &problems)) {
      g_numbers.clear();
      g_bytes.clear();
      put_problems(problems);
      g_numbers.insert(g_numbers.begin(), {static_cast<uint32_t>(entries().size()), 0, 0, 0, 0});
      return static_cast<uint32_t>(problems.size());
    }
  }
  return qw_insert(cp, format, file.data(), static_cast<uint32_t>(file.size()));
}

// Reads a translation file of `size` bytes in `format` (see to_format)
// against the open script, as the inserter reads it. Returns the
// number of edits; the numbers hold, per
// edit, its entry, whether text and name change, and the text's and
// name's [begin, end) in the file's UTF-16 units (at qw_units(), until the
// next read), then the problems' numbers, whose texts are at qw_bytes()
// (see put_problems).
EMSCRIPTEN_KEEPALIVE uint32_t qw_read(int format, const char* file, uint32_t size) {
  g_numbers.clear();
  g_bytes.clear();
  g_read_text = TranslationText();
  g_session.reviews.clear();
  g_session.has_notes = false;
  g_session.has_opened = false;
  g_session.opened.clear();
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
    g_session.has_opened = true;
    g_session.opened_format = kind;
    g_session.opened.assign(file, size);
    // Translations marked for review, notes, and what a rewrite would
    // lose: from the file's model, read only for a file that holds either,
    // or a workbook.
    const std::string_view bytes(file, size);
    const size_t notes = kind == TranslationFormat::kText ? count_text_notes(g_read_text)
                         : kind == TranslationFormat::kPo ? read.notes
                                                          : count_notes(kind, bytes);
    if (!read.reviews.empty() || notes > 0 || kind == TranslationFormat::kXlsx) take_reviews(kind, bytes);
  }
  put_problems(problems);
  return edits;
}

// The units of the last file read.
EMSCRIPTEN_KEEPALIVE const char16_t* qw_units() { return g_read_text.units; }

// The translations of the last file read that are kept for review: returns
// their number; the numbers hold, per one, its entry, whether it has a
// text and a name, and the [begin, end) in qw_review_units() of its text,
// its name, its earlier reference and that reference's label.
EMSCRIPTEN_KEEPALIVE uint32_t qw_reviews() {
  static std::u16string units;
  units.clear();
  g_numbers.clear();
  for (const auto& [entry, r] : g_session.reviews) {
    std::u16string label;
    append_utf16(r.previous_label, &label);
    g_numbers.insert(g_numbers.end(), {static_cast<uint32_t>(entry), r.has_text, r.has_name});
    const std::u16string* parts[] = {&r.text, &r.name, &r.previous, &label};
    for (const std::u16string* text : parts) {
      g_numbers.push_back(static_cast<uint32_t>(units.size()));
      units += *text;
      g_numbers.push_back(static_cast<uint32_t>(units.size()));
    }
  }
  g_bytes.assign(reinterpret_cast<const char*>(units.data()), 2 * units.size());
  return static_cast<uint32_t>(g_session.reviews.size());
}

// Clears the mark of review of entry `index`: from now on its translation
// is one like the others.
EMSCRIPTEN_KEEPALIVE void qw_clear_review(uint32_t index) {
  auto& reviews = g_session.reviews;
  reviews.erase(std::remove_if(reviews.begin(), reviews.end(),
                               [index](const auto& r) { return r.first == index; }),
                reviews.end());
}

// Marks entry `index` for review again, as the page kept it: `spans`
// holds the [begin, end) in `units` of its text and its name (kNone when
// absent), of the reference it was made for (kNone when unknown) and of
// that reference's label.
EMSCRIPTEN_KEEPALIVE void qw_set_review(uint32_t index, const char16_t* units, const uint32_t* spans) {
  const auto part = [&](int k, bool* has, std::u16string* out) {
    *has = spans[2 * k] != kNone;
    if (*has) out->assign(units + spans[2 * k], units + spans[2 * k + 1]);
  };
  Review r;
  part(0, &r.has_text, &r.text);
  part(1, &r.has_name, &r.name);
  bool has_label = false;
  std::u16string label;
  part(2, &r.kept.has_previous, &r.previous);
  part(3, &has_label, &label);
  append_utf8(label.data(), label.size(), &r.previous_label);
  r.kept.review = true;
  r.kept.has_text = r.has_text;
  r.kept.text = r.text;
  r.kept.has_name = r.has_name;
  r.kept.name = r.name;
  r.kept.previous = r.previous;
  r.kept.previous_label = r.previous_label;
  qw_clear_review(index);
  auto& reviews = g_session.reviews;
  const auto at = std::find_if(reviews.begin(), reviews.end(), [index](const auto& e) { return e.first > index; });
  reviews.emplace(at, index, std::move(r));
}

// The number of records of any kind in the open script: none, and the
// file may not be a script at all.
// The entries of the open script whose text (with `is_name`, whose
// speaker's name) is that of entry `index`, as `quarlen fill` matches them
// (its kind and text; the speaker as the script names it), `index` aside:
// their indices, in order, at qw_numbers(); returns how many. Its first
// two numbers before them are the hash of the key, low then high, as
// qw_game_wanted gives the hashes of what a game's files lack.
EMSCRIPTEN_KEEPALIVE uint32_t qw_identical(uint32_t index, int is_name) {
  Session& s = g_session;
  g_numbers.clear();
  const std::vector<ScriptEntry>& all = entries();
  if (index >= all.size() || (is_name && !all[index].has_speaker)) return 0;
  const auto append = is_name ? append_name_key : append_text_key;
  std::vector<uint64_t>& hashes = is_name ? s.name_keys : s.text_keys;
  std::u16string key, other;
  if (hashes.empty()) {
    hashes.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      if (is_name && !all[i].has_speaker) continue;
      key.clear();
      append(s.script.data(), all[i], &key);
      hashes[i] = fill_hash(key);
    }
  }
  key.clear();
  append(s.script.data(), all[index], &key);
  const uint64_t hash = hashes[index];
  g_numbers = {static_cast<uint32_t>(hash), static_cast<uint32_t>(hash >> 32)};
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == index || hashes[i] != hash || (is_name && !all[i].has_speaker)) continue;
    other.clear();
    append(s.script.data(), all[i], &other);
    if (other == key) g_numbers.push_back(static_cast<uint32_t>(i));
  }
  return static_cast<uint32_t>(g_numbers.size() - 2);
}

EMSCRIPTEN_KEEPALIVE uint32_t qw_records() { return g_session.records; }



// The bytes of the last result and their count.
EMSCRIPTEN_KEEPALIVE const char* qw_bytes() { return g_bytes.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_bytes_size() { return static_cast<uint32_t>(g_bytes.size()); }

// The numbers of the last result and their count.
EMSCRIPTEN_KEEPALIVE const uint32_t* qw_numbers() { return g_numbers.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_numbers_size() { return static_cast<uint32_t>(g_numbers.size()); }

}  // extern "C"
