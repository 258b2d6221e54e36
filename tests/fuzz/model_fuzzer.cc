// Fuzz target: a translation file written by the library and read back
// gives the model it was written from. An input is
//
//   format (1 byte) | control bytes
//
// The format byte picks the text file, PO, JSON, XLIFF or, in a build that has
// it, the workbook (modulo the number of formats). The control
// bytes build a script of records (messages with and without speakers,
// e-mails, choices) and, for each entry and each speaker, what a
// translator wrote: a text, a new name, a review mark, comment lines, and
// for JSON members of the translator's own (for XLIFF elements); then the file's comments after
// its last entry and, for PO, its header. The merge's writer puts that
// into a file for the script (write_txt_merged, write_po_merged,
// write_json_merged, write_xliff_file, write_xlsx_file), and the format's model reader
// reads the file alone.
// Beyond what the sanitizers catch, the model read must be the one
// written, or the target aborts: every entry's label, number and kind, its
// reference (the script's speaker and text, as read here plainly), its
// translation where it says something else than the script, its new name,
// review mark, comments and members, the names' translations (PO, XLIFF, workbook), the
// header and the trailing comments. What a format cannot hold is left out
// of the inputs for it: line breaks on a text file's ○ line, review marks
// outside PO, XLIFF and the workbook (there only on a text), comments in JSON,
// XLIFF and the workbook, the mark that stands for a CR in PO.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "script/entries.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/json_file.h"
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/po_file.h"
#include "translation/txt_merge.h"
#include "translation/xliff_file.h"
#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

using testing::decode_plainly;
using Json = nlohmann::ordered_json;

// Texts of the script, in code page 932: some repeat, some span lines.
const char* const kTexts[] = {
    "\x82\xcd\x82\xa2", "Rain.", "a\r\nb", "c\n", "d\r", "", "line\n// not a note", "\x83\x41",
    "  spaced\t", "\x95\x5c\x83\x5c", "#. x", "\"q\"\\",
};
const char* const kSpeakers[] = {"Ann", "Bob", "\x83\x41\x83\x93", "x]y", "Li"};
// Pieces of what a translator writes; line breaks only where a format holds them.
const char16_t* const kUnits[] = {u"a", u"Z", u" ", u"\t", u"\u3042", u"\u6f22", u"\u25cf", u"\u25cb",
                                  u"[", u"]", u"/", u"\\", u"\"", u"#", u"~", u"\u00e9",
                                  u"\U0001F600", u"\u0001", u"\n", u"\r", u"\r\n"};
constexpr size_t kBreakPieces = 3;  // the last pieces, line breaks

// A translator's text of a few pieces; with line breaks when `breaks`.
std::u16string pick_units(Cursor* in, bool breaks) {
  std::u16string t;
  const size_t pieces = std::size(kUnits) - (breaks ? 0 : kBreakPieces);
  for (size_t n = in->next() % 6; n > 0; --n) t += kUnits[in->next() % pieces];
  return t;
}

std::string script_of(Cursor* in) {
  std::string s = testing::script_head();
  for (size_t count = in->next() % 24; count > 0; --count) {
    const uint8_t b = in->next();
    const std::string text = kTexts[in->next() % std::size(kTexts)];
    if ((b & 3) == 1) s += testing::name(kSpeakers[(b >> 2) % std::size(kSpeakers)]);
    s += (b & 3) == 2 ? testing::email(text) : (b & 3) == 3 ? testing::choice(text) : testing::word(text);
  }
  return s;
}

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string utf8_of(const std::u16string& units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

// A comment line of the format: "//" lines in the text file, "#" lines
// that are neither the extractor's nor obsolete in PO.
std::string pick_comment(TranslationFormat format, Cursor* in) {
  std::string line = format == TranslationFormat::kText ? "//" : "#";
  const std::u16string rest = pick_units(in, false);
  if (format == TranslationFormat::kPo && !rest.empty() &&
      std::u16string(u".:,|~").find(rest[0]) != std::u16string::npos) {
    line += " ";
  }
  return line + utf8_of(rest);
}

// Members of the translator's in a JSON object, as its reader keeps them.
std::string pick_extra(Cursor* in) {
  static const char* const kKeys[] = {"note", "k\xc3\xa9y", "a b", "\\"};
  std::string extra;
  const uint8_t b = in->next();
  for (size_t k = 0; k < std::size(kKeys); ++k) {
    if (!(b >> k & 1)) continue;
    Json value;
    switch (in->next() % 4) {
      case 0: value = utf8_of(pick_units(in, true)); break;
      case 1: value = in->next(); break;
      case 2: value = Json::array({1, "x", nullptr}); break;
      default: value = Json::object({{"in", true}}); break;
    }
    extra += "," + Json(kKeys[k]).dump() + ":" + value.dump();
  }
  return extra;
}

// Elements of the translator's in an XLIFF unit, as its reader keeps them.
std::string pick_elements(Cursor* in) {
  static const char* const kElements[] = {
      "<note from=\"translator\">a &amp; b &lt;c&gt; \"d\"</note>",
      "<note>x&#13;y</note>",
      "<alt-trans><target xml:lang=\"en\">z</target></alt-trans>",
      "<context-group name=\"c\"><context context-type=\"x-y\">w</context></context-group>",
  };
  std::string extra;
  const uint8_t b = in->next();
  for (size_t k = 0; k < std::size(kElements); ++k) {
    if (b >> k & 1) extra += kElements[k];
  }
  return extra;
}

// Whether `format` gives each speaker name an entry of its own (PO,
// XLIFF, the workbook), and a text its reference without the speaker.
bool apart_names(TranslationFormat format) {
  return format == TranslationFormat::kPo || format == TranslationFormat::kXliff ||
         format == TranslationFormat::kXlsx;
}

// What a translator wrote for one entry or name, as `format` can hold it.
Translation pick_translation(TranslationFormat format, bool name_entry, Cursor* in) {
  Translation t;
  const uint8_t op = in->next();
  const bool breaks = format != TranslationFormat::kText;
  if (op & 1) {
    t.has_text = true;
    t.text = pick_units(in, breaks);
    // PO writes a CR as U+240D and reads that back as a CR.
    if (format == TranslationFormat::kPo) std::replace(t.text.begin(), t.text.end(), u'\u240d', u'?');
    // The text format keeps a translation as its whole ○ line.
    t.whole_line = format == TranslationFormat::kText;
  }
  if ((op & 2) && format == TranslationFormat::kJson && !name_entry) {
    t.has_name = true;
    t.name = pick_units(in, true);
  }
  if ((op & 4) && format == TranslationFormat::kPo) t.review = true;
  // XLIFF and the workbook mark a target for review: one without a target has no mark.
  if ((op & 4) && apart_names(format) && format != TranslationFormat::kPo && t.has_text && !t.text.empty()) {
    t.review = true;
  }
  if (format == TranslationFormat::kXliff && (op & 32)) t.extra = pick_elements(in);
  if (format == TranslationFormat::kText || format == TranslationFormat::kPo) {
    for (size_t n = (op >> 3) & 3; n > 1; --n) t.comments.push_back(pick_comment(format, in));
  }
  if ((op & 32) && format == TranslationFormat::kJson && !name_entry) t.extra = pick_extra(in);
  return t;
}

// A model's entry on standard error, for a finding.
void show(const char* what, const ModelEntry& e) {
  std::fprintf(stderr, "--- %s: label %s number %u reference %s at %zu; text %d %s; name %d %s; review %d; "
               "%zu comments; extra %s\n",
               what, e.label.c_str(), e.number, utf8_of(e.reference).c_str(), e.text_at,
               e.translation.has_text, utf8_of(e.translation.text).c_str(), e.translation.has_name,
               utf8_of(e.translation.name).c_str(), e.translation.review, e.translation.comments.size(),
               e.translation.extra.c_str());
}

bool same_translation(const Translation& a, const Translation& b) {
  return a.has_text == b.has_text && a.text == b.text && a.has_name == b.has_name && a.name == b.name &&
         a.review == b.review && a.comments == b.comments && a.extra == b.extra;
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  if (size < 1) return 0;
  const TranslationFormat format = kTranslationFormats[data[0] % std::size(kTranslationFormats)];
  Cursor in{data + 1, size - 1};
  const std::string script = script_of(&in);
  const PlainScan plain = read_plainly(script);
  const std::vector<ScriptEntry> entries = collect_entries(bytes_of(script), script.size());
  check(entries.size() == plain.entries.size(), "the script reads plainly as the scanner reads it");

  // What the translator wrote, and the file written with it.
  TranslationModel old;
  std::vector<Translation> translations(entries.size());
  Carried carried;
  carried.old = &old;
  carried.entries.assign(entries.size(), nullptr);
  for (size_t j = 0; j < entries.size(); ++j) {
    translations[j] = pick_translation(format, false, &in);
    if (translations[j].holds_work() || (in.next() & 1)) carried.entries[j] = &translations[j];
  }
  std::vector<std::u16string> speakers;  // in the order they first speak
  for (const PlainEntry& e : plain.entries) {
    const std::u16string name = decode_plainly(e.name);
    if (e.has_speaker && std::find(speakers.begin(), speakers.end(), name) == speakers.end()) {
      speakers.push_back(name);
    }
  }
  std::vector<Translation> name_translations(speakers.size());
  if (apart_names(format)) {
    for (size_t k = 0; k < speakers.size(); ++k) {
      name_translations[k] = pick_translation(format, true, &in);
      if (in.next() & 1) carried.names.emplace(speakers[k], &name_translations[k]);
    }
  }
  if (format == TranslationFormat::kText || format == TranslationFormat::kPo) {
    for (size_t n = in.next() % 3; n > 0; --n) old.trailing.push_back(pick_comment(format, &in));
  }
  if (format == TranslationFormat::kPo && (in.next() & 1)) {
    old.header = "# " + utf8_of(pick_units(&in, false)) + "\nmsgid \"\"\nmsgstr \"\"\n\"Language: x\\n\"\n";
  }
  std::string file, unplaced;
  TranslationModel model;
  std::string err;
  bool read = false;
  if (format == TranslationFormat::kText) {
    write_txt_merged(bytes_of(script), entries, carried, &file);
    TranslationText text;
    check(decode_translation_bytes(file, &text, &err), "the written text file decodes");
    const ReferenceRecord record = record_of_script(bytes_of(script), script.size(), entries);
    const KeySet hints(&record.full);
    read = read_txt_model(text, hints, &model, &err);
  } else if (format == TranslationFormat::kPo) {
    write_po_merged(bytes_of(script), script.size(), entries, "ch01.scn", carried, &file);
    read = read_po_model(file, &model, &err);
  } else if (format == TranslationFormat::kJson) {
    write_json_merged(bytes_of(script), script.size(), entries, carried, &file, &unplaced);
    read = read_json_model(file, &model, &err);
  } else if (format == TranslationFormat::kXliff) {
    write_xliff_file(bytes_of(script), script.size(), entries, "ch01.scn", &carried, &file);
    read = read_xliff_model(file, &model, &err);
  } else {
#if QUARLEN_XLSX
    write_xlsx_file(bytes_of(script), script.size(), entries, &carried, &file);
    read = read_xlsx_model(file, &model, &err);
#endif
  }
  if (!read) {
    std::fprintf(stderr, "%s\n--- file\n%s\n", err.c_str(), file.c_str());
    broken("the written file reads back");
  }
  check(unplaced.empty(), "a file written with nothing unplaced has no notes");

  // The model read is the one written.
  check(model.entries.size() == entries.size(), "the file read back has an entry for every entry");
  for (size_t j = 0; j < entries.size(); ++j) {
    const PlainEntry& p = plain.entries[j];
    const ModelEntry& e = model.entries[j];
    ModelEntry want;
    const std::u16string label = label_of(p, j);
    want.label.assign(label.begin(), label.end());
    want.number = static_cast<uint32_t>(j + 1);
    want.kind = p.kind == 'w' ? RecordKind::kShowWord : p.kind == 'e' ? RecordKind::kShowEmail
                                                                      : RecordKind::kShowLoadGoto;
    const std::u16string text = decode_plainly(p.text);
    const std::u16string speaker = p.has_speaker ? u"[" + decode_plainly(p.name) + u"]" : u"";
    // The text file and PO tell the speaker; JSON's "source" is the text alone.
    want.reference = format == TranslationFormat::kJson ? text : speaker + text;
    const bool apart = apart_names(format);
    want.text_at = apart ? speaker.size() : 0;
    const Translation* t = carried.entries[j];
    Translation& w = want.translation;
    if (t) {
      // A translation that reads as the script's is none; PO's empty msgstr is none.
      const std::u16string& same = format == TranslationFormat::kJson ? text : want.reference;
      // XLIFF's target and the workbook's translation are the translation
      // even where they read as the source.
      w.has_text = format == TranslationFormat::kXliff || format == TranslationFormat::kXlsx
                       ? t->has_text && !t->text.empty()
                       : t->has_text && t->text != same && !(format == TranslationFormat::kPo && t->text.empty());
      if (w.has_text) w.text = t->text;
      w.review = t->review;
      w.comments = t->comments;
      w.extra = t->extra;
      if (format == TranslationFormat::kJson && p.has_speaker && t->has_name) w.name = t->name;
    }
    if (format == TranslationFormat::kJson && p.has_speaker) {
      w.has_name = true;
      if (!t || !t->has_name) w.name = decode_plainly(p.name);
    }
    const bool kind_ok = e.kind == want.kind;
    if (e.label != want.label || e.number != want.number || !kind_ok || !e.has_reference ||
        e.reference != want.reference || (format != TranslationFormat::kJson && e.text_at != want.text_at) ||
        !same_translation(e.translation, w)) {
      show("written", want);
      show("read", e);
      std::fprintf(stderr, "--- file\n%s\n", file.c_str());
      broken("an entry read back is the one written");
    }
  }
  check(model.trailing == old.trailing, "the comments after the last entry read back");
  if (apart_names(format)) {
    check(model.names.size() == speakers.size(), "the file read back names every speaker");
    for (size_t k = 0; k < speakers.size(); ++k) {
      const auto found = carried.names.find(speakers[k]);
      Translation w;
      if (found != carried.names.end()) {
        w = *found->second;
        w.has_text = w.has_text && !w.text.empty();
        if (!w.has_text) w.text.clear();
      }
      check(model.names[k].first == speakers[k], "a speaker's name reads back");
      check(same_translation(model.names[k].second, w), "a name's translation reads back");
    }
    if (!old.header.empty()) check(model.header == old.header, "the file's header reads back");
  }
  return 0;
}
