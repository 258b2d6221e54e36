// The library as the page's Worker calls it: plain C functions over memory
// that the JavaScript side fills, each result a reply (web/bridge.h) that
// the caller reads by name and frees, so that large scripts cross the
// boundary as a few arrays rather than as one object per entry.
//
// One script at a time is open.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <climits>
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
#include "translation/box.h"
#include "translation/file_encoding.h"
#include "translation/fill.h"
#include "translation/insertion.h"
#include "translation/merge.h"
#include "translation/translation_format.h"
#include "translation/txt_merge.h"
#include "translation/txt_reader.h"
#include "translation/update.h"
#include "web/bridge.h"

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

// The release of memory lent to a reader: it stays its owner's.
void lent_memory(char16_t*, size_t) {}

// One entry's new text and name in a translation file read, as spans of
// its decoded text ([begin, end) in units, kNone when left as it is).
struct ReadEdit {
  uint32_t entry;
  uint32_t text_begin = kNone, text_end = kNone;
  uint32_t name_begin = kNone, name_end = kNone;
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
  // The edits of the last translation file read not yet handed to the
  // page (qw_edits_part), as spans of the text they were read from: the
  // page takes them a part at a time, and both go with the last part.
  std::vector<ReadEdit> unread;
  TranslationText unread_text;
};

Session g_session;
Session g_aside;  // the script set aside while others are opened (qw_set_aside)

// What measuring a field finds wrong with it, bit by bit: the page's
// marks and its filter of problems read them (qw_tables names them).
enum ProblemFlag : uint32_t {
  kTextOver = 1,   // the text does not fit its room
  kTextBad = 2,    // the text holds characters without a code
  kNameOver = 4,   // the name does not fit its room
  kNameBad = 8,    // the name holds characters without a code
  kMarker = 16,    // the text opens with the name marker
};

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

// The translation of one entry that `spans` gives in `units`: the text's
// and the name's [begin, end), begin kNone when not translated.
Translation translation_of(const char16_t* units, const uint32_t* spans) {
  Translation t;
  t.has_text = spans[0] != kNone;
  if (t.has_text) t.text.assign(units + spans[0], units + spans[1]);
  t.has_name = spans[2] != kNone;
  if (t.has_name) t.name.assign(units + spans[2], units + spans[3]);
  return t;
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
  for (size_t i = 0; i < translations.size(); ++i) translations[i] = translation_of(units, spans + 4 * i);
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
// `text`) that are kept for review, with their marks, and the file's
// notes.
void take_reviews(TranslationFormat format, std::string_view file, const TranslationText& text) {
  Session& s = g_session;
  s.reviews.clear();
  s.has_notes = false;
  const std::vector<ScriptEntry>& list = entries();
  ReferenceRecord script = record_of_script(s.script.data(), s.script.size(), list);
  if (format == TranslationFormat::kText) join_speakers(s.script.data(), list, &script);
  const KeySet hints(&script.full);
  TranslationModel model;
  std::string err;
  if (!format_row(format).read_model(file, text, hints, &model, &err)) return;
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

// Problems as a list of records: line, label, message and the console
// line that `format` makes of it (format_warning for warnings). A message
// may quote any line of a file.
void put_problems(Reply* r, const std::vector<Problem>& problems,
                  std::string (*format)(const Problem&) = format_problem) {
  r->list(problems.size());
  for (const Problem& p : problems) {
    r->record(4);
    r->field("line");
    r->uint(static_cast<uint32_t>(p.line));
    r->field("label");
    r->utf8(p.label);
    r->field("message");
    r->utf8(p.message);
    r->field("text");
    r->utf8(format(p));
  }
}

// The code page of the page's number for it, its place in kCodepages.
bool to_codepage(int cp, Codepage* out) {
  if (cp < 0 || cp >= static_cast<int>(std::size(kCodepages))) return false;
  *out = kCodepages[cp];
  return true;
}

// The library's format of the page's number for it, its place in
// kTranslationFormats.
bool to_format(int number, TranslationFormat* out) {
  if (number < 0 || number >= static_cast<int>(std::size(kTranslationFormats))) return false;
  *out = kTranslationFormats[number];
  return true;
}

// The page's number of `format` (see to_format).
int number_of(TranslationFormat format) {
  return static_cast<int>(std::find(std::begin(kTranslationFormats), std::end(kTranslationFormats), format) -
                          std::begin(kTranslationFormats));
}

// The formats a file of all the page's work is made in, the first that
// carries it: the text format, and JSON for what it cannot carry (a line
// break in a text, a "]" in a name).
constexpr TranslationFormat kWorkFormats[] = {TranslationFormat::kText, TranslationFormat::kJson};

// What each format cannot carry of translation `t` of entry `index`, as
// compose_translation_file refuses it: a list of problems per format, in
// the order of kTranslationFormats. False when every format carries it.
bool carries_of(size_t index, const Translation& t, std::vector<std::vector<Problem>>* out) {
  const Session& s = g_session;
  const std::vector<ScriptEntry>& all = entries();
  out->assign(std::size(kTranslationFormats), {});
  if (index >= all.size() || (!t.has_text && !(t.has_name && all[index].has_speaker))) return false;
  static std::u16string script_text;  // its room kept from one entry to the next
  script_text.clear();
  append_wide(entry_text(s.script.data(), all[index]), &script_text);
  // The checks put the label into their problems, and most entries have
  // none: it is made only for those that do.
  bool any = false;
  for (size_t k = 0; k < out->size(); ++k) {
    format_row(kTranslationFormats[k]).check_carries(t, script_text, std::string(), &(*out)[k]);
    any = any || !(*out)[k].empty();
  }
  if (any) {
    const std::string label = entry_label(all, index);
    for (std::vector<Problem>& problems : *out) {
      for (Problem& p : problems) p.label = label;
    }
  }
  return any;
}

}  // namespace
}  // namespace quarlen

using namespace quarlen;

namespace {

// How a translation file was made (see qw_compose).
const char* const kMade[] = {
    "fresh",   // no file of its format was read: made from the translations
    "edited",  // the file read, with only the entries that changed written again
    "anew",    // a file of its format was read but could not be edited exactly: made anew
};
enum Made { kFresh, kEdited, kAnew };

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

// What measuring a field finds (see qw_measure); `bad` is the encoder's,
// valid until the next field measured.
struct Measured {
  size_t bytes = 0;
  bool fits = false;
  bool marker = false;
  uint32_t flags = 0;  // ProblemFlag
  const std::vector<Unencodable>* bad = nullptr;
  bool has_over = false;
  std::string over;  // how far over its room, when it has one it does not fit
};

// Measures a new text (or, with `is_name`, a speaker name) of `n` units
// for entry `index` in `page` as the inserter encodes it. False for no
// such entry.
bool measure_field(size_t index, bool is_name, Codepage page, const char16_t* units, size_t n, Measured* m) {
  static std::string bytes;
  static std::vector<Unencodable> bad;
  const Session& s = g_session;
  if (index >= entries().size()) return false;
  const ScriptEntry& entry = entries()[index];
  encode_text(page, units, n, &bytes, &bad);
  const Room room = is_name ? entry.name_room() : entry.room();
  m->bytes = bytes.size();
  m->fits = (!is_name || entry.has_speaker) && text_fits(s.script.data(), s.script.size(), room, bytes.size());
  m->marker = !is_name && entry.kind == RecordKind::kShowWord && opens_with_name_marker(bytes);
  m->flags = 0;
  if (!m->fits) m->flags |= is_name ? kNameOver : kTextOver;
  if (!bad.empty()) m->flags |= is_name ? kNameBad : kTextBad;
  if (m->marker) m->flags |= kMarker;
  m->bad = &bad;
  m->has_over = !m->fits && (!is_name || entry.has_speaker);
  m->over = m->has_over ? over_budget(bytes.size(), text_budget(s.script.data(), s.script.size(), room)) : "";
  return true;
}

// An insertion that did not get as far as the inserter: its problems.
uint8_t* refused_insertion(const std::vector<Problem>& problems) {
  Reply r;
  r.record(6);
  r.field("entries");
  r.uint(static_cast<uint32_t>(entries().size()));
  r.field("changed");
  r.uint(0);
  r.field("unchanged");
  r.uint(0);
  r.field("warnings");
  r.list(0);
  r.field("ok");
  r.boolean(false);
  r.field("problems");
  put_problems(&r, problems);
  return r.release();
}

}  // namespace

extern "C" {

// Frees a reply.
EMSCRIPTEN_KEEPALIVE void qw_free(uint8_t* reply) { std::free(reply); }

// A reply of one value of every tag, each at an edge (see bridge.h), for
// the tests to read: a record of them by their tags' names, the arrays at
// places that need padding before their items.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_reply_sample() {
  static const char16_t halves[] = {u'a', 0xD800, u'b', 0xDFFF, 0xFFFF};
  static const uint32_t words[] = {0, 1, 0xFFFFFFFF};
  static const int32_t signs[] = {-1, 0, INT32_MIN, INT32_MAX};
  static const uint8_t raw[] = {0, 0xFF, 0x80};
  Reply r;
  r.record(14);
  r.field("null");
  r.null();
  r.field("uint");
  r.uint(0xFFFFFFFF);
  r.field("int");
  r.integer(INT32_MIN);
  r.field("false");
  r.boolean(false);
  r.field("true");
  r.boolean(true);
  r.field("utf8");
  r.utf8("\xC3\xA7" "a \xE2\x97\x8F\xF0\x9F\x98\x80");
  r.field("utf16");
  r.utf16(std::u16string_view(halves, std::size(halves)));
  r.field("bytes");
  r.bytes(raw, std::size(raw));
  r.field("uint16s");
  r.uint16s(halves, std::size(halves));
  r.field("uint32s");
  r.uint32s(words, std::size(words));
  r.field("int32s");
  r.int32s(signs, std::size(signs));
  r.field("empty");
  r.uint32s(nullptr, 0);
  r.field("list");
  r.list(3);
  r.utf8("");
  r.list(0);
  r.record(0);
  r.field(std::string(255, 'n'));
  r.utf16(u"");
  return r.release();
}

// The library's tables as the page builds from them: the translation
// formats, in the order of kTranslationFormats (the page's number of
// each): its name as --format spells it, its key (the page's name for it,
// its extension without the dot), its extension, every extension it is
// read by, its label; the code pages in the order of kCodepages (the
// page's number of each), name and label; the bits of ProblemFlag; and
// rescueFormats, the keys of kWorkFormats.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_tables() {
  Reply r;
  r.record(4);
  r.field("formats");
  r.list(std::size(kTranslationFormats));
  for (TranslationFormat f : kTranslationFormats) {
    const Format& row = format_row(f);
    r.record(5);
    r.field("name");
    r.utf8(row.name);
    r.field("key");
    r.utf8(row.extension + 1);
    r.field("extension");
    r.utf8(row.extension);
    r.field("extensions");
    r.list(row.other_extension != nullptr ? 2 : 1);
    r.utf8(row.extension);
    if (row.other_extension != nullptr) r.utf8(row.other_extension);
    r.field("label");
    r.utf8(format_label(f));
  }
  r.field("codepages");
  r.list(std::size(kCodepages));
  for (Codepage cp : kCodepages) {
    r.record(2);
    r.field("name");
    r.utf8(codepage_name(cp));
    r.field("label");
    r.utf8(codepage_label(cp));
  }
  r.field("problemFlags");
  const std::pair<const char*, ProblemFlag> flags[] = {
      {"textOver", kTextOver}, {"textBad", kTextBad}, {"nameOver", kNameOver},
      {"nameBad", kNameBad}, {"marker", kMarker}};
  r.record(std::size(flags));
  for (const auto& [name, bit] : flags) {
    r.field(name);
    r.uint(bit);
  }
  r.field("rescueFormats");
  r.list(std::size(kWorkFormats));
  for (TranslationFormat f : kWorkFormats) r.utf8(format_extension(f) + 1);
  return r.release();
}

// Opens the `size` bytes at `data` (copied) as the script whose file name
// is the UTF-8 `name`. Returns its catalogue, what the page shows of each
// entry, column by column (see Catalogue): count, kinds, labels,
// labelOffsets, texts, textOffsets, speakers, speakerOffsets, budgets,
// and records, the number of records of any kind the scan found (none,
// and the file may not be a script at all).
EMSCRIPTEN_KEEPALIVE uint8_t* qw_open(const unsigned char* data, uint32_t size, const char* name,
                                      uint32_t name_size) {
  // The script read into the room qw_script_room gave is kept where it is.
  std::vector<unsigned char> script;
  const bool in_place = size > 0 && data == g_session.script.data() && size == g_session.script.size();
  if (in_place) script.swap(g_session.script);
  g_session = Session();
  Session& s = g_session;
  if (in_place) s.script.swap(script);
  else s.script.assign(data, data + size);
  s.name.assign(name, name_size);
  CatalogueScan scan(&s.catalogue);
  scan_records(s.script.data(), s.script.size(), &scan);
  s.records = scan.records;
  const Catalogue& c = s.catalogue;
  Reply r;
  r.reserve(256 + c.kinds.size() + c.labels.size() + 2 * (c.texts.size() + c.speakers.size()) +
            4 * (c.label_offsets.size() + c.text_offsets.size() + c.speaker_offsets.size() + c.budgets.size()));
  r.record(10);
  r.field("count");
  r.uint(static_cast<uint32_t>(c.kinds.size()));
  r.field("kinds");
  r.bytes(c.kinds.data(), c.kinds.size());
  r.field("labels");
  r.bytes(c.labels.data(), c.labels.size());
  r.field("labelOffsets");
  r.uint32s(c.label_offsets.data(), c.label_offsets.size());
  r.field("texts");
  r.uint16s(c.texts.data(), c.texts.size());
  r.field("textOffsets");
  r.uint32s(c.text_offsets.data(), c.text_offsets.size());
  r.field("speakers");
  r.uint16s(c.speakers.data(), c.speakers.size());
  r.field("speakerOffsets");
  r.uint32s(c.speaker_offsets.data(), c.speaker_offsets.size());
  r.field("budgets");
  r.int32s(c.budgets.data(), c.budgets.size());
  r.field("records");
  r.uint(s.records);
  return r.release();
}

// Sets the open script aside, with all the page gave it since it was
// opened, while other scripts are opened in its place (a search across a
// game); qw_take_back makes it the open script again, as it was.
EMSCRIPTEN_KEEPALIVE void qw_set_aside() {
  g_aside = std::move(g_session);
  g_session = Session();
}
EMSCRIPTEN_KEEPALIVE void qw_take_back() {
  g_session = std::move(g_aside);
  g_aside = Session();
}

// Room for a translation file of `size` bytes that the page reads straight
// into the module's memory: qw_read given this room (and this size) reads
// the file in it and keeps it there as the file last read, uncopied. What
// was kept of the file read before is let go.
EMSCRIPTEN_KEEPALIVE char* qw_translation_room(uint32_t size) {
  std::vector<ReadEdit>().swap(g_session.unread);
  g_session.unread_text = TranslationText();
  g_session.has_opened = false;
  g_session.opened = std::string();
  g_session.opened.assign(size, '\0');
  return g_session.opened.data();
}

// Room for a script of `size` bytes that the page reads straight into
// the module's memory, a piece at a time: qw_open given this room (and
// this size) opens the script in it, with no copy of it made. The script
// open until now is closed.
EMSCRIPTEN_KEEPALIVE unsigned char* qw_script_room(uint32_t size) {
  g_session = Session();
  g_session.script.resize(size);
  return g_session.script.data();
}

// Collects the entries now, so that measuring, saving and inserting need
// not wait for them later. The extractor's file is not made here: none of
// them reads it, and it is twice the script's size in the module's memory.
EMSCRIPTEN_KEEPALIVE void qw_prepare() { entries(); }

// The open script's translation file as quarlen-extract writes it: bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_extraction() {
  Reply r;
  r.bytes(extraction().data(), extraction().size());
  return r.release();
}

// The open script's hash (64-bit FNV-1a over its bytes and length), as a
// string of 16 hex digits: the key its saved work is kept under.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_hash() {
  uint64_t h = 0xcbf29ce484222325;
  for (unsigned char b : g_session.script) h = (h ^ b) * 0x100000001b3;
  h = (h ^ g_session.script.size()) * 0x100000001b3;
  char hex[17];
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
  Reply r;
  r.utf8(std::string_view(hex, 16));
  return r.release();
}

// Measures a new text (or, with `is_name`, a speaker name) of `n` units
// for entry `index` in code page `cp` (see to_codepage) as the inserter
// encodes it: bytes, fits, marker (whether it opens with the name
// marker), unencodable (the number of characters without a code), bad (a
// [code point, index] for each of at most kMeasureMarks of them), flags
// (ProblemFlag) and over: when the field has a room it does not fit, how
// far over it is, as the inserter's problem says it (over_budget); null
// otherwise. Null for no such entry or code page.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_measure(uint32_t index, int is_name, int cp, const char16_t* units,
                                         uint32_t n) {
  Reply r;
  Codepage page;
  Measured m;
  if (!to_codepage(cp, &page) || !measure_field(index, is_name, page, units, n, &m)) {
    r.null();
    return r.release();
  }
  r.record(7);
  r.field("bytes");
  r.uint(static_cast<uint32_t>(m.bytes));
  r.field("fits");
  r.boolean(m.fits);
  r.field("marker");
  r.boolean(m.marker);
  r.field("unencodable");
  r.uint(static_cast<uint32_t>(m.bad->size()));
  r.field("bad");
  const size_t marks = std::min(m.bad->size(), kMeasureMarks);
  r.list(marks);
  for (size_t i = 0; i < marks; ++i) {
    r.list(2);
    r.uint((*m.bad)[i].code_point);
    r.uint(static_cast<uint32_t>((*m.bad)[i].index));
  }
  r.field("flags");
  r.uint(m.flags);
  r.field("over");
  if (m.has_over) r.utf8(m.over); else r.null();
  return r.release();
}

// qw_measure for every translated text and name, the translations in
// `units` and `spans` as translations_of takes them: bytes (two per
// entry, -1 where not translated), flags (ProblemFlag, one byte per
// entry, both fields'), bad (four numbers per character without a code,
// at most kMeasureMarks a field: entry, 1 for a name, code point, index),
// overSlots (the slot in bytes of each field over its room) and overWords
// (qw_measure's words of each of them, one line each). Null for no such
// code page.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_measure_all(int cp, const char16_t* units, const uint32_t* spans) {
  Reply r;
  Codepage page;
  if (!to_codepage(cp, &page)) {
    r.null();
    return r.release();
  }
  const size_t count = entries().size();
  std::vector<int32_t> bytes(2 * count, -1), bad, slots;
  std::vector<uint8_t> flags(count, 0);
  std::string words;
  Measured m;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t* span = spans + 4 * i;
    for (int is_name = 0; is_name < 2; ++is_name) {
      const uint32_t begin = span[2 * is_name], end = span[2 * is_name + 1];
      if (begin == kNone || !measure_field(i, is_name, page, units + begin, end - begin, &m)) continue;
      const size_t slot = 2 * i + is_name;
      bytes[slot] = static_cast<int32_t>(m.bytes);
      flags[i] |= static_cast<uint8_t>(m.flags);
      for (size_t k = 0; k < m.bad->size() && k < kMeasureMarks; ++k) {
        bad.insert(bad.end(), {static_cast<int32_t>(i), is_name, static_cast<int32_t>((*m.bad)[k].code_point),
                               static_cast<int32_t>((*m.bad)[k].index)});
      }
      if (m.has_over) {
        if (!slots.empty()) words += '\n';
        slots.push_back(static_cast<int32_t>(slot));
        words += m.over;
      }
    }
  }
  r.record(5);
  r.field("bytes");
  r.int32s(bytes.data(), bytes.size());
  r.field("flags");
  r.bytes(flags.data(), flags.size());
  r.field("bad");
  r.int32s(bad.data(), bad.size());
  r.field("overSlots");
  r.int32s(slots.data(), slots.size());
  r.field("overWords");
  r.utf8(words);
  return r.release();
}

// What each format cannot carry of the translation of entry `index` whose
// text and name `spans` gives in `units` (see translation_of), as saving
// the file refuses it: a list, one per format in the order of
// kTranslationFormats, of its problems.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_carries(uint32_t index, const char16_t* units, const uint32_t* spans) {
  std::vector<std::vector<Problem>> problems;
  carries_of(index, translation_of(units, spans), &problems);
  Reply r;
  r.list(problems.size());
  for (const std::vector<Problem>& p : problems) put_problems(&r, p);
  return r.release();
}

// The translation file of the open script in `format` with the
// translations in `units` and `spans`, as make_file makes it with the file
// last read: ok true, its bytes, made ("fresh", "edited" or "anew", see
// Made) and why the file read could not be edited; or ok false and the
// problems that keep it from being made.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_compose(int format, const char16_t* units, const uint32_t* spans) {
  std::string file, why;
  std::vector<Problem> problems;
  Made made = kFresh;
  Reply r;
  if (!make_file(format, units, spans, true, &file, &made, &why, &problems)) {
    r.record(2);
    r.field("ok");
    r.boolean(false);
    r.field("problems");
    put_problems(&r, problems);
    return r.release();
  }
  r.record(4);
  r.field("ok");
  r.boolean(true);
  r.field("bytes");
  r.bytes(file.data(), file.size());
  r.field("made");
  r.utf8(kMade[made]);
  r.field("why");
  r.utf8(made == kAnew ? why : std::string());
  return r.release();
}

// Inserts the translation file of `size` bytes at `file`, in `format`
// (see to_format), into a copy of the open script in code page `cp`, as
// quarlen-insert does: entries, changed, unchanged, warnings (kept texts
// left in code page 932, then texts past their box, as problems) and ok; with ok the new script, in
// `script`, else the problems. Null for no such code page or format.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_insert(int cp, int format, const char* file, uint32_t size) {
  Codepage page;
  TranslationFormat kind;
  if (!to_codepage(cp, &page) || !to_format(format, &kind)) {
    Reply r;
    r.null();
    return r.release();
  }
  // The inserter's own reading of a file, from memory it takes over.
  FileMemory memory = heap_file_memory(size / 2 + 1);
  std::copy(file, file + size, reinterpret_cast<char*>(memory.get()));
  std::vector<unsigned char> script = g_session.script;
  // Each text measured against the box the script's own texts show, as
  // quarlen-insert measures it.
  const BoxWork box{boxes_of_script(script.data(), script.size())};
  Insertion result;
  std::string err;
  if (!insert_translation_file(kind, std::move(memory), size, script.data(), script.size(), page,
                               &result, &err, InsertMode::kWhole, box.boxes.any() ? &box : nullptr)) {
    return refused_insertion({Problem{0, "", "cannot read translation file: " + err}});
  }
  // The box's warnings after the others, as quarlen-insert lists them.
  result.warnings.insert(result.warnings.end(), result.box_warnings.begin(), result.box_warnings.end());
  const bool written = result.problems.empty();
  Reply r;
  r.record(6);
  r.field("entries");
  r.uint(static_cast<uint32_t>(result.entries));
  r.field("changed");
  r.uint(static_cast<uint32_t>(result.changed));
  r.field("unchanged");
  r.uint(static_cast<uint32_t>(result.unchanged));
  r.field("warnings");
  put_problems(&r, result.warnings, format_warning);
  r.field("ok");
  r.boolean(written);
  if (written) {
    r.field("script");
    r.bytes(script.data(), script.size());
  } else {
    r.field("problems");
    put_problems(&r, result.problems);
  }
  return r.release();
}

// qw_insert with the file composed of these translations (by make_file,
// without the file read) in the first of kWorkFormats that carries them,
// without handing it over. What none can carry is returned as qw_insert
// returns its problems.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_insert_translations(int cp, const char16_t* units, const uint32_t* spans) {
  std::string file, why;
  std::vector<Problem> problems;
  Made made;
  for (TranslationFormat format : kWorkFormats) {
    problems.clear();
    if (make_file(number_of(format), units, spans, false, &file, &made, &why, &problems)) {
      return qw_insert(cp, number_of(format), file.data(), static_cast<uint32_t>(file.size()));
    }
  }
  return refused_insertion(problems);
}

// Reads a translation file of `size` bytes in `format` (see to_format)
// against the open script, as the inserter reads it: count, the number
// of its edits, one per entry, which qw_edits_part hands over a part at a
// time; problems; and reviews,
// the translations kept for review, each its entry, text and name (null
// when none), previous (the earlier reference) and previousLabel (that
// reference's label).
EMSCRIPTEN_KEEPALIVE uint8_t* qw_read(int format, const char* file, uint32_t size) {
  Session& s = g_session;
  std::vector<ReadEdit>().swap(s.unread);
  s.unread_text = TranslationText();
  // A file read into the room qw_translation_room gave is kept as it is,
  // uncopied, as the file last read.
  std::string kept;
  const bool in_place = size > 0 && file == s.opened.data() && size == s.opened.size();
  if (in_place) kept.swap(s.opened);
  file = in_place ? kept.data() : file;
  s.reviews.clear();
  s.has_notes = false;
  s.has_opened = false;
  s.opened.clear();
  std::string err;
  std::vector<Problem> problems;
  TranslationFormat kind;
  TranslationEdits read;
  TranslationText text;
  bool readable = false;
  if (!to_format(format, &kind)) {
    problems.push_back(Problem{0, "", "no such format"});
  } else {
    // The inserter's own reading of a file, from memory it may take over.
    // A file kept in place is lent to it uncopied where the reader only
    // reads its bytes: every format but XLIFF, and a text file but one in
    // UTF-16BE, which is turned around where it lies.
    const auto* raw = reinterpret_cast<const unsigned char*>(file);
    const bool big_endian = size >= 2 && raw[0] == 0xFE && raw[1] == 0xFF;
    FileMemory memory;
    if (in_place && kind != TranslationFormat::kXliff && !(kind == TranslationFormat::kText && big_endian)) {
      memory = FileMemory(reinterpret_cast<char16_t*>(kept.data()), FileMemoryRelease{size, &lent_memory});
    } else {
      memory = heap_file_memory(size / 2 + 1);
      std::copy(file, file + size, reinterpret_cast<char*>(memory.get()));
    }
    readable = format_row(kind).read_edits(&memory, size, s.script.data(), s.script.size(), entries(),
                                           &text, &read, &err);
    if (!readable) problems.push_back(Problem{0, "", "cannot read translation file: " + err});
  }
  // One edit per entry: a PO file gives a speaker's name and a text apart.
  std::vector<ReadEdit>& edits = s.unread;
  edits.clear();
  if (readable) {
    std::vector<size_t> at(entries().size(), SIZE_MAX);
    for (const EntryEdit& e : read.edits) {
      if (e.entry >= at.size()) continue;
      if (at[e.entry] == SIZE_MAX) {
        at[e.entry] = edits.size();
        edits.push_back(ReadEdit{static_cast<uint32_t>(e.entry)});
      }
      ReadEdit& edit = edits[at[e.entry]];
      if (e.text_changed) {
        edit.text_begin = static_cast<uint32_t>(e.text.begin);
        edit.text_end = static_cast<uint32_t>(e.text.end);
      }
      if (e.name_changed) {
        edit.name_begin = static_cast<uint32_t>(e.name.begin);
        edit.name_end = static_cast<uint32_t>(e.name.end);
      }
    }
    // The reader's list goes before anything else is made.
    std::vector<EntryEdit>().swap(read.edits);
    problems = std::move(read.problems);
    s.has_opened = true;
    s.opened_format = kind;
    if (in_place) {
      s.opened.swap(kept);
      file = s.opened.data();
    } else {
      s.opened.assign(file, size);
    }
    // Translations marked for review, notes, and what a rewrite would
    // lose: from the file's model, read only for a file that holds either,
    // or a workbook.
    const std::string_view bytes(file, size);
    const size_t notes = kind == TranslationFormat::kText ? count_text_notes(text)
                         : kind == TranslationFormat::kPo ? read.notes
                                                          : count_notes(kind, bytes);
    if (!read.reviews.empty() || notes > 0 || kind == TranslationFormat::kXlsx) take_reviews(kind, bytes, text);
  }
  s.unread_text = std::move(text);
  if (edits.empty()) s.unread_text = TranslationText();
  Reply r;
  r.record(3);
  r.field("count");
  r.uint(static_cast<uint32_t>(edits.size()));
  r.field("problems");
  put_problems(&r, problems);
  r.field("reviews");
  r.list(s.reviews.size());
  for (const auto& [entry, review] : s.reviews) {
    std::u16string label;
    append_utf16(review.previous_label, &label);
    r.record(5);
    r.field("entry");
    r.uint(static_cast<uint32_t>(entry));
    r.field("text");
    if (review.has_text) r.utf16(review.text); else r.null();
    r.field("name");
    if (review.has_name) r.utf16(review.name); else r.null();
    r.field("previous");
    r.utf16(review.previous);
    r.field("previousLabel");
    r.utf16(label);
  }
  return r.release();
}

// The edits of the translation file last read (qw_read) from the
// `from`th, about `units` characters of texts and names of them (one at
// least): a list of records, each its entry, text and name (null when the
// file leaves them as they are), in the order the file gives them. The
// part that reaches the last edit lets go of them all.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_edits_part(uint32_t from, uint32_t units) {
  Session& s = g_session;
  const std::vector<ReadEdit>& edits = s.unread;
  size_t to = std::min<size_t>(from, edits.size());
  for (size_t size = 0; to < edits.size() && (to == from || size < units); ++to) {
    const ReadEdit& e = edits[to];
    if (e.text_begin != kNone) size += e.text_end - e.text_begin;
    if (e.name_begin != kNone) size += e.name_end - e.name_begin;
  }
  const char16_t* text = s.unread_text.units;
  const auto put = [&](uint32_t begin, uint32_t end, Reply* r) {
    if (begin == kNone) r->null(); else r->utf16(std::u16string_view(text + begin, end - begin));
  };
  Reply r;
  r.list(to - std::min<size_t>(from, edits.size()));
  for (size_t k = from; k < to; ++k) {
    const ReadEdit& e = edits[k];
    r.record(3);
    r.field("entry");
    r.uint(e.entry);
    r.field("text");
    put(e.text_begin, e.text_end, &r);
    r.field("name");
    put(e.name_begin, e.name_end, &r);
  }
  if (to >= edits.size()) {
    std::vector<ReadEdit>().swap(s.unread);
    s.unread_text = TranslationText();
  }
  return r.release();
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

// The entries of the open script whose text (with `is_name`, whose
// speaker's name) is that of entry `index`, as `quarlen fill` matches them
// (its kind and text; the speaker as the script names it), `index` aside:
// hash, the hash of the key as [low, high], as qw_game_wanted gives the
// hashes of what a game's files lack ([0, 0] for no such entry), and
// entries, their indices in order.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_identical(uint32_t index, int is_name) {
  Session& s = g_session;
  const std::vector<ScriptEntry>& all = entries();
  uint64_t hash = 0;
  std::vector<uint32_t> found;
  if (index < all.size() && (!is_name || all[index].has_speaker)) {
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
    hash = hashes[index];
    for (size_t i = 0; i < all.size(); ++i) {
      if (i == index || hashes[i] != hash || (is_name && !all[i].has_speaker)) continue;
      other.clear();
      append(s.script.data(), all[i], &other);
      if (other == key) found.push_back(static_cast<uint32_t>(i));
    }
  }
  Reply r;
  r.record(2);
  r.field("hash");
  r.list(2);
  r.uint(static_cast<uint32_t>(hash));
  r.uint(static_cast<uint32_t>(hash >> 32));
  r.field("entries");
  r.uint32s(found.data(), found.size());
  return r.release();
}

}  // extern "C"

// The box, the named checks and the glossary, as the page shows them beside
// each entry: what quarlen.toml and the glossary of the translations'
// folder give (the page hands their bytes over), the box each text is
// drawn in, the wrap quarlen wrap makes of it, and what the checks find.
#include "app/game_settings.h"
#include "translation/checks.h"
#include "translation/glossary.h"
#include "translation/wrap.h"
#include "translation/wrap_file.h"

namespace {

GameSettings g_settings;                // the translations' quarlen.toml, as last given
std::vector<GlossaryTerm> g_glossary;   // the translations' glossary, as last given
bool g_use_game_boxes = false;          // a game's boxes stand for the open script's (qw_use_boxes)
Boxes g_game_boxes;

// The boxes the open script is drawn and wrapped in: the game's, while
// one is given, else those its own texts show under what quarlen.toml sets.
Boxes open_boxes() {
  if (g_use_game_boxes) return g_game_boxes;
  const Session& s = g_session;
  return boxes_of_script(s.script.data(), s.script.size(), g_settings.box);
}

// A reply of `ok` and, without it, `err`; and checks, whether the named
// checks run, as quarlen check runs them: where quarlen.toml has a
// [checks] section or there is a glossary.
uint8_t* ok_reply(bool ok, const std::string& err) {
  Reply r;
  r.record(3);
  r.field("ok");
  r.boolean(ok);
  r.field("error");
  r.utf8(ok ? std::string() : err);
  r.field("checks");
  r.boolean(g_settings.checks.asked || !g_glossary.empty());
  return r.release();
}

// The reference text of entry `i` as the catalogue holds it.
std::u16string_view reference_of(size_t i) {
  const Catalogue& c = g_session.catalogue;
  return std::u16string_view(c.texts.data() + c.text_offsets[i], c.text_offsets[i + 1] - c.text_offsets[i]);
}

// The speaker's name of entry `i` as the script writes it, without its brackets.
std::u16string speaker_of(size_t i) {
  const Catalogue& c = g_session.catalogue;
  std::u16string name(c.speakers.data() + c.speaker_offsets[i], c.speaker_offsets[i + 1] - c.speaker_offsets[i]);
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') name = name.substr(1, name.size() - 2);
  return name;
}

const char* const kWrapOutcomeKeys[] = {"fits", "wrapped", "too-wide", "too-long", "over-budget"};

}  // namespace

extern "C" {

// Takes the `size` bytes at `text` as the translations' quarlen.toml (none
// when size is 0): its boxes stand over those learned, its [checks] say
// which checks run. ok, or error as quarlen says it, and checks (ok_reply).
EMSCRIPTEN_KEEPALIVE uint8_t* qw_set_settings(const char* text, uint32_t size) {
  GameSettings settings;
  std::string err;
  if (size > 0) {
    settings.found = true;
    if (!parse_game_settings(std::string_view(text, size), kSettingsFileName, &settings, &err)) {
      return ok_reply(false, err);
    }
  }
  g_settings = settings;
  return ok_reply(true, err);
}

// Takes the `size` bytes at `bytes` as the glossary file named `name`
// (glossary.tsv, .csv or .tbx; none when size is 0). ok, or error, and
// checks (ok_reply).
EMSCRIPTEN_KEEPALIVE uint8_t* qw_set_glossary(const char* name, const char* bytes, uint32_t size) {
  std::vector<GlossaryTerm> terms;
  std::string err;
  GlossaryFormat format;
  if (size > 0) {
    if (!glossary_format_of_path(name, &format)) return ok_reply(false, std::string("not a glossary: ") + name);
    if (!read_glossary(format, std::string_view(bytes, size), &terms, &err)) return ok_reply(false, err);
  }
  g_glossary = std::move(terms);
  return ok_reply(true, err);
}

// Takes the boxes of a whole game (qw_game_boxes' numbers, 3 a kind) for
// every script opened until it is called with null.
EMSCRIPTEN_KEEPALIVE void qw_use_boxes(const uint32_t* numbers) {
  g_use_game_boxes = numbers != nullptr;
  g_game_boxes = Boxes();
  if (numbers == nullptr) return;
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    g_game_boxes.box[k] = Box{numbers[3 * k], numbers[3 * k + 1]};
    const uint32_t b = numbers[3 * k + 2];
    g_game_boxes.line_break[k] = b == 2 ? LineBreak::kCrLf : b == 1 ? LineBreak::kLf : LineBreak::kNone;
  }
}

// The box of each kind for the open script, in the order of kBoxKinds:
// kind (its name), width and lines (0 where not known) and lineBreak.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_boxes() {
  const Boxes boxes = open_boxes();
  Reply r;
  r.list(kBoxKindCount);
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    r.record(4);
    r.field("kind");
    r.utf8(box_kind_name(kBoxKinds[k]));
    r.field("width");
    r.uint(static_cast<uint32_t>(boxes.box[k].width));
    r.field("lines");
    r.uint(static_cast<uint32_t>(boxes.box[k].lines));
    r.field("lineBreak");
    r.utf8(line_break_name(boxes.line_break[k]));
  }
  return r.release();
}

// The `n` units at `units` as entry `index`'s text (or, with `is_name`,
// its speaker's name) is drawn in its box in code page `cp`: kind, width,
// lines, cells (of each line, LF or CR LF breaking them) and the words of
// what is past the box, as check warns of it. Null for no such entry or
// code page.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_box_lines(uint32_t index, int is_name, int cp, const char16_t* units,
                                           uint32_t n) {
  Reply r;
  Codepage page;
  const std::vector<ScriptEntry>& all = entries();
  if (!to_codepage(cp, &page) || index >= all.size()) {
    r.null();
    return r.release();
  }
  const BoxKind kind = is_name ? BoxKind::kName : box_kind_of(all[index].kind);
  const Box box = open_boxes().box[static_cast<size_t>(kind)];
  std::vector<uint32_t> cells(1, 0);
  for (size_t j = 0; j < n; ++j) {
    const char16_t u = units[j];
    if (u == u'\r' && j + 1 < n && units[j + 1] == u'\n') continue;
    if (u == u'\n' || u == u'\r') {
      cells.push_back(0);
    } else if (u < 0xDC00 || u > 0xDFFF) {
      cells.back() += static_cast<uint32_t>(char_cells(u, page));
    }
  }
  const std::vector<BoxOverflow> over = measure_in_box(units, n, page, box);
  r.record(5);
  r.field("kind");
  r.utf8(box_kind_name(kind));
  r.field("width");
  r.uint(static_cast<uint32_t>(box.width));
  r.field("lines");
  r.uint(static_cast<uint32_t>(box.lines));
  r.field("cells");
  r.uint32s(cells.data(), cells.size());
  r.field("over");
  r.list(over.size());
  for (const BoxOverflow& o : over) {
    r.record(2);
    r.field("line");
    r.uint(static_cast<uint32_t>(o.line));
    r.field("words");
    r.utf8(box_overflow_message(o, kind));
  }
  return r.release();
}

// Wraps the `n` units at `units` as quarlen wrap wraps entry `index`'s
// text in code page `cp` (its box, its line break, its record's budget;
// with `rewrap` the translator's own breaks may go): outcome ("fits",
// "wrapped", "too-wide", "too-long" or "over-budget"), text (as wrapped,
// or as it was) and words (why it was left, or empty). Null for no such
// entry or code page.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_wrap(uint32_t index, int cp, const char16_t* units, uint32_t n, int rewrap) {
  Reply r;
  Codepage page;
  const std::vector<ScriptEntry>& all = entries();
  if (!to_codepage(cp, &page) || index >= all.size()) {
    r.null();
    return r.release();
  }
  const Session& s = g_session;
  const WrapSettings settings =
      wrap_settings_for(open_boxes(), s.script.data(), s.script.size(), all[index], page, rewrap != 0);
  WrapResult done;
  if (settings.box.width != 0) done = wrap_text(std::u16string_view(units, n), settings);
  else done.text.assign(units, n);
  const bool left = done.outcome != WrapOutcome::kFits && done.outcome != WrapOutcome::kWrapped;
  r.record(3);
  r.field("outcome");
  r.utf8(kWrapOutcomeKeys[static_cast<size_t>(done.outcome)]);
  r.field("text");
  r.utf16(done.text);
  r.field("words");
  r.utf8(left ? wrap_outcome_words(done.outcome) : "");
  return r.release();
}

// The named checks, as the library's table lists them: name and summary each.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_checks() {
  Reply r;
  r.list(kCheckCount);
  for (const NamedCheck& c : named_checks()) {
    r.record(2);
    r.field("name");
    r.utf8(c.name);
    r.field("summary");
    r.utf8(c.summary);
  }
  return r.release();
}

// Runs the named checks that quarlen.toml leaves on over the translations
// in `units` and `spans` (as translations_of takes them; an entry without
// a text is not translated), with the glossary given: entries and checks
// (the entry and the check's place in qw_checks of each warning, in
// order) and words (each warning's message, one line each).
EMSCRIPTEN_KEEPALIVE uint8_t* qw_run_checks(const char16_t* units, const uint32_t* spans) {
  const Catalogue& c = g_session.catalogue;
  const size_t count = entries().size();
  std::vector<CheckedEntry> checked(count);
  for (size_t i = 0; i < count; ++i) {
    CheckedEntry& e = checked[i];
    e.label.assign(c.labels.data() + c.label_offsets[i], c.label_offsets[i + 1] - c.label_offsets[i]);
    e.source = std::u16string(reference_of(i));
    e.speaker = speaker_of(i);
    const uint32_t begin = spans[4 * i], end = spans[4 * i + 1];
    if (begin != kNone) e.translation.assign(units + begin, end - begin);
    e.translated = begin != kNone && e.translation != e.source;
  }
  std::vector<CheckWarning> found;
  run_checks(g_settings.checks, g_glossary, checked, &found);
  std::vector<int32_t> at, checks;
  std::string words;
  size_t i = 0;  // the warnings come entry by entry, in order
  for (const CheckWarning& w : found) {
    while (i < count && checked[i].label != w.problem.label) ++i;
    at.push_back(static_cast<int32_t>(i));
    checks.push_back(static_cast<int32_t>(w.check));
    if (!words.empty()) words += '\n';
    for (char ch : w.problem.message) words += ch == '\n' ? ' ' : ch;
  }
  Reply r;
  r.record(3);
  r.field("entries");
  r.int32s(at.data(), at.size());
  r.field("checks");
  r.int32s(checks.data(), checks.size());
  r.field("words");
  r.utf8(words);
  return r.release();
}

// The glossary's terms that entry `index`'s reference text holds, as its
// speaker says them: term, translation and note each, in the glossary's order.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_terms(uint32_t index) {
  Reply r;
  if (index >= entries().size()) {
    r.list(0);
    return r.release();
  }
  const std::vector<const GlossaryTerm*> found = terms_in(g_glossary, reference_of(index), speaker_of(index));
  r.list(found.size());
  for (const GlossaryTerm* t : found) {
    r.record(3);
    r.field("term");
    r.utf16(t->term);
    r.field("translation");
    r.utf16(t->translation);
    r.field("note");
    r.utf16(t->note);
  }
  return r.release();
}

}  // extern "C"
