// Fuzz target: the PO, JSON and XLIFF translation files, all in memory. An input
// is laid out as the inserter's target reads it:
//
//   N (2 bytes, little-endian) | N bytes of script | control bytes
//
// Beyond what the sanitizers catch, every input must satisfy these, or the
// target aborts:
//
//  - Untouched: each format's file as the writer makes it (the workbook's
//    too, in a build that has it), inserted back,
//    changes nothing, reports no problem and gives the script byte for byte;
//    so does the JSON file as a tool dumps it again. The script's name, which
//    the PO file shows in its header and references, is the first control
//    byte's count (up to 31) of the bytes after it: any bytes at all, as a
//    file system may hold; in the references it holds no white space, "%"
//    or "+".
//  - Edited: the control bytes pick entries and give each a new text, and
//    speakers a new name (for every record that carries it, as PO has one
//    entry per name). The same edits in the text format, in PO (a CR as "␍"
//    or "\r"), in JSON (dumped with another indentation, ASCII-escaped or
//    not) and in XLIFF (a CR as "&#13;") must give the same numbers, the same problems (labels and
//    messages; each format has its own lines and columns) and, when there
//    is none, the same new script byte for byte.
//  - Damaged: the control bytes as a whole .po, .json, .xlf or .xlsx file, and spliced
//    into the untouched ones: when the inserter reports no problem, every
//    byte outside the rooms of the entries is the same as before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/po_file.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::decode_plainly;
using Json = nlohmann::ordered_json;

// What an insertion from one file gave.
struct Outcome {
  bool read = false;
  Insertion insertion;
  std::string script;
};

Outcome insert(TranslationFormat format, const std::string& script, const std::string& file) {
  Outcome o;
  std::string err;
  o.read = testing::insert_file(format, script, file, &o.script, &o.insertion, &err);
  check(o.script.size() == script.size(), "the script keeps its size");
  return o;
}

// The script's name as the files show it: from the control bytes, any bytes.
std::string script_name = "game/ch01.s";

std::string written(TranslationFormat format, const std::string& script) {
  std::string out;
  write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), script_name, &out);
  return out;
}

// True when the "#:" references of the PO file `po` hold nothing a client
// would split or decode: no white space, "%" or "+" before the line number.
bool plain_references(const std::string& po) {
  for (size_t at = po.find("\n#: "); at != std::string::npos; at = po.find("\n#: ", at + 1)) {
    const size_t end = po.find('\n', at + 1);
    const std::string reference = po.substr(at + 4, po.rfind(':', end) - at - 4);
    if (reference.find_first_of(" \t\v\f\r%+") != std::string::npos) return false;
  }
  return true;
}

std::string utf8(const std::u16string& units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

// ---------------------------------------------------------------------------
// Property 1: the untouched files.

void check_untouched(const std::string& script, const PlainScan& plain) {
  const std::string json = written(TranslationFormat::kJson, script);
  Json all = Json::parse(json, nullptr, false);
  check(!all.is_discarded() && all.is_array() && all.size() == plain.entries.size(),
        "the JSON file is an array of one object per entry");
  const std::string dumped = all.dump(1, '\t', true);
  check(plain_references(written(TranslationFormat::kPo, script)),
        "the PO file's references hold no white space, \"%\" or \"+\"");
  for (const auto& [format, file] :
       {std::pair{TranslationFormat::kPo, written(TranslationFormat::kPo, script)},
        std::pair{TranslationFormat::kJson, json}, std::pair{TranslationFormat::kJson, dumped},
        std::pair{TranslationFormat::kXliff, written(TranslationFormat::kXliff, script)},
#if QUARLEN_XLSX
        std::pair{TranslationFormat::kXlsx, written(TranslationFormat::kXlsx, script)},
#endif
       }) {
    const Outcome o = insert(format, script, file);
    if (!o.insertion.problems.empty()) {
      std::fprintf(stderr, "%s\n", format_problem(o.insertion.problems[0]).c_str());
    }
    check(o.read && o.insertion.problems.empty() && o.insertion.changed == 0 &&
              o.insertion.entries == plain.entries.size() &&
              o.insertion.unchanged == plain.entries.size() && o.script == script,
          "untouched: each format's file gives the script back");
  }
}

// ---------------------------------------------------------------------------
// Property 2: the same edits in every format.

// Characters a new text is made of: ASCII that PO and JSON escape, a CR,
// Japanese, halfwidth katakana, characters code page 932 lacks, "＃".
const char16_t* const kPieces[] = {u"a",  u"Z", u" ", u"\"",         u"\\", u"\t", u"\r", u"あ",
                                   u"漢", u"ｱ", u"é", u"\U0001F600", u"＃", u"{",  u"%",  u"#"};

std::u16string make_text(Cursor* in, size_t room, bool in_name) {
  const uint8_t op = in->next();
  std::u16string t;
  if ((op & 3) == 3) {
    t.assign(std::max<size_t>(1, room + (op >> 2 & 3)),
             u'x');  // about the room: fits exactly, or not
  } else {
    const size_t n = 1 + in->next() % 10;
    for (size_t i = 0; i < n; ++i) {
      const char16_t* piece = kPieces[in->next() % std::size(kPieces)];
      // A name stands in brackets on the text format's ○ line, and a CR of
      // it would stand next to the line break.
      if (in_name && (piece[0] == u'\r' || piece[0] == u'\\')) piece = u"n";
      t += piece;
    }
  }
  return t;
}

// `units` as the content of an XML element.
std::string xml_escaped(const std::u16string& units) {
  std::string out;
  for (char c : utf8(units)) {
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\r' ? "&#13;" : std::string(1, c);
  }
  return out;
}

// `file` with a target of `units` after the source of the unit `id`.
void add_target(std::string* file, const std::string& id, const std::u16string& units) {
  size_t at = file->find("<trans-unit id=\"" + id + "\"");
  check(at != std::string::npos, "the XLIFF file has a unit for every entry and speaker");
  at = file->find("</source>\n", at) + 9;
  file->insert(at, "<target>" + xml_escaped(units) + "</target>");
}

// The problems of an insertion without lines and columns, sorted.
std::vector<std::string> problems_of(const Insertion& insertion) {
  static const std::regex kColumn("at column [0-9]+");
  std::vector<std::string> all;
  for (const Problem& p : insertion.problems) {
    all.push_back(p.label + ": " + std::regex_replace(p.message, kColumn, "at column N"));
  }
  std::sort(all.begin(), all.end());
  return all;
}

void check_edits(const std::string& script, const PlainScan& plain, Cursor in) {
  const std::vector<PlainEntry>& entries = plain.entries;
  if (entries.empty() || in.n == 0) return;
  const uint8_t style = in.next();
  // The speakers as PO names them: by their decoding, in the order they speak first.
  std::vector<std::u16string> speakers;
  std::vector<size_t> speaker_of_entry(entries.size(), SIZE_MAX);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].has_speaker) continue;
    const std::u16string name = decode_plainly(entries[i].name);
    auto at = std::find(speakers.begin(), speakers.end(), name);
    speaker_of_entry[i] = static_cast<size_t>(at - speakers.begin());
    if (at == speakers.end()) speakers.push_back(name);
  }
  std::map<size_t, std::u16string> texts, names;  // entry -> new text; speaker -> new name
  for (int count = 0; count < 8 && in.n > 0; ++count) {
    const size_t i = in.next() % entries.size();
    const PlainEntry& e = entries[i];
    const uint8_t what = in.next();
    if (e.has_speaker && (what & 1)) {
      const size_t s = speaker_of_entry[i];
      std::u16string name = make_text(&in, e.name_end - e.name_begin, true);
      // Only where the text format can tell a new name from the old one: a
      // name read apart as PO reads it, and in its brackets, must agree.
      const std::u16string old = decode_plainly(e.name);
      // And its ○ lines are one line each: a record whose text holds a line
      // break cannot keep that text beside a new name there.
      bool plain_name = true;
      for (size_t k = 0; k < entries.size(); ++k) {
        if (speaker_of_entry[k] == s &&
            (speaker_of(entries[k]) != u"[" + old + u"]" ||
             entries[k].text.find_first_of("\r\n") != std::string::npos)) {
          plain_name = false;
        }
      }
      if (plain_name && name != old) names[s] = name;
    }
    // The text format's ○ line is one line: it cannot keep a speaker's name
    // that holds a line break.
    const std::u16string speaker = speaker_of(e);
    if ((what & 2) && speaker.find_first_of(u"\r\n") == std::u16string::npos) {
      std::u16string text = make_text(&in, e.room_end - e.room_begin, false);
      // The text format takes a ○ line that is the reference without its
      // line breaks at the end for the reference, as the break that follows
      // stands for them.
      const std::u16string reference = decode_plainly(e.text);
      const bool reads_as_reference =
          reference.size() > text.size() && reference.compare(0, text.size(), text) == 0 &&
          reference.find_first_not_of(u"\r\n", text.size()) == std::u16string::npos;
      if (!reads_as_reference && !(text.size() == 1 && text[0] == u'\r')) texts[i] = text;
    }
  }
  if (texts.empty() && names.empty()) return;

  // The text format.
  std::u16string txt = testing::opening();
  for (size_t i = 0; i < entries.size(); ++i) {
    const PlainEntry& e = entries[i];
    const std::u16string label = label_of(e, i), speaker = speaker_of(e);
    const std::u16string reference = decode_plainly(e.text);
    const bool renamed = e.has_speaker && names.count(speaker_of_entry[i]);
    if (!texts.count(i) && !renamed) {
      txt += testing::block(label, speaker, reference);
      continue;
    }
    std::u16string text = texts.count(i) ? texts[i] : reference;
    txt += u"●" + label + u"●" + speaker + reference + u"\r\n○" + label + u"○" +
           (renamed ? u"[" + names[speaker_of_entry[i]] + u"]" : speaker) + text + u"\r\n\r\n";
  }

  // PO: each name's entry in the order of the speakers, then the texts.
  std::string po = written(TranslationFormat::kPo, script);
  const bool mark = style & 1;
  size_t at = 0;
  for (size_t s = 0; s < speakers.size(); ++s) {
    at = po.find("msgctxt \"name\"\n", at);
    check(at != std::string::npos, "the PO file has an entry for every speaker");
    at = po.find("msgstr \"\"\n", at);
    if (names.count(s))
      po.replace(at, 9, "msgstr \"" + testing::po_escaped(utf8(names[s]), mark) + "\"");
    at += 1;
  }
  for (const auto& [i, text] : texts) {
    at = po.find("msgctxt \"" + utf8(label_of(entries[i], i)) + "\"\n");
    at = po.find("msgstr \"\"\n", at);
    po.replace(at, 9, "msgstr \"" + testing::po_escaped(utf8(text), mark) + "\"");
  }

  // JSON, as a tool dumps it again.
  Json all = Json::parse(written(TranslationFormat::kJson, script));
  for (const auto& [i, text] : texts) all[i]["message"] = utf8(text);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].has_speaker && names.count(speaker_of_entry[i])) {
      all[i]["name"] = utf8(names[speaker_of_entry[i]]);
    }
  }
  const std::string json = all.dump((style >> 1 & 3) - 1, ' ', style & 8);

  // XLIFF: a target after the source of each unit edited.
  std::string xliff = written(TranslationFormat::kXliff, script);
  for (const auto& [s, name] : names) add_target(&xliff, "name " + std::to_string(s + 1), name);
  for (const auto& [i, text] : texts) add_target(&xliff, utf8(label_of(entries[i], i)), text);

  const Outcome want = insert(TranslationFormat::kText, script, testing::to_utf16le(txt));
  check(want.read, "the text format's file decodes");
  for (const auto& [format, file] :
       {std::pair{TranslationFormat::kPo, po}, std::pair{TranslationFormat::kJson, json},
        std::pair{TranslationFormat::kXliff, xliff}}) {
    const Outcome got = insert(format, script, file);
    check(got.read, "edited: the file reads");
    if (problems_of(got.insertion) != problems_of(want.insertion)) {
      for (const Problem& p : want.insertion.problems)
        std::fprintf(stderr, "text: %s\n", format_problem(p).c_str());
      for (const Problem& p : got.insertion.problems)
        std::fprintf(stderr, "got:  %s\n", format_problem(p).c_str());
      broken("edited: the same problems as the same edits in the text format");
    }
    check(got.insertion.changed == want.insertion.changed &&
              got.insertion.unchanged == want.insertion.unchanged,
          "edited: the same numbers of changed and unchanged entries as the text format");
    check(got.insertion.texts == want.insertion.texts && got.insertion.names == want.insertion.names,
          "edited: the same numbers of texts translated and speakers renamed as the text format");
    check(!want.insertion.problems.empty() || got.script == want.script,
          "edited: the same new script as the text format");
  }
}

// ---------------------------------------------------------------------------
// Property 3: damaged files.

void check_outside_rooms(const std::string& script, const PlainScan& plain,
                         TranslationFormat format, const std::string& file) {
  const Outcome o = insert(format, script, file);
  if (!o.read || !o.insertion.problems.empty()) return;
  const std::vector<bool> inside = room_bytes(plain, script.size());
  for (size_t k = 0; k < script.size(); ++k) {
    check(inside[k] || o.script[k] == script[k], "damaged file: no byte outside the rooms changes");
  }
  if (o.insertion.changed == 0)
    check(o.script == script, "damaged file: nothing changed, nothing written");
}

void check_damaged(const std::string& script, const PlainScan& plain, const std::string& control) {
  for (TranslationFormat format : {TranslationFormat::kPo, TranslationFormat::kJson, TranslationFormat::kXliff,
#if QUARLEN_XLSX
                                  TranslationFormat::kXlsx,
#endif
                                 }) {
    check_outside_rooms(script, plain, format, control);
    if (control.size() >= 2) {
      check_outside_rooms(script, plain, format, spliced(written(format, script), control));
    }
  }
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  EditInput input;
  if (!split_input(data, size, &input)) return 0;
  const PlainScan plain = read_plainly(input.script);
  if (!input.control.empty()) {
    const size_t length = static_cast<unsigned char>(input.control[0]) % 32;
    script_name = input.control.substr(1, length);
  } else {
    script_name = "game/ch01.s";
  }
  check_untouched(input.script, plain);
  const size_t control_at = size - input.control.size();
  check_edits(input.script, plain, Cursor{data + control_at, input.control.size()});
  check_damaged(input.script, plain, input.control);
  return 0;
}
