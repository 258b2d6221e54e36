// The PO file written: fresh for a script, merged with what an old file
// carries, mended where a client dropped its budgets.
#include "translation/po_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/po_common.h"

#ifndef QUARLEN_VERSION
#error "QUARLEN_VERSION names the project's version; the build defines it"
#endif

namespace quarlen {
namespace {

// ---------------------------------------------------------------------------
// Writing.

// Appends `units` as the content of a PO string: escaped, a CR as "␍", and
// after each line feed that is not the last unit a new quoted line.
void append_po_content(const std::u16string& units, std::string* out) {
  std::string& utf8 = *out;
  const size_t from = utf8.size();
  append_utf8(units.data(), units.size(), &utf8);
  // Most of a text needs no escape: it stays where append_utf8 put it,
  // and the rest is escaped from a copy.
  size_t first = from;
  uint64_t word;
  while (utf8.size() - first >= 8 &&
         (std::memcpy(&word, utf8.data() + first, 8),
          !has_byte(word, '\\') && !has_byte(word, '"') && !has_byte(word, '\t') &&
              !has_byte(word, '\r') && !has_byte(word, '\n'))) {
    first += 8;
  }
  while (first < utf8.size() && utf8[first] != '\\' && utf8[first] != '"' && utf8[first] != '\t' &&
         utf8[first] != '\r' && utf8[first] != '\n') {
    ++first;
  }
  if (first == utf8.size()) return;
  const std::string rest = utf8.substr(first);
  utf8.resize(first);
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    switch (c) {
      case '\\':
        utf8 += "\\\\";
        break;
      case '"':
        utf8 += "\\\"";
        break;
      case '\t':
        utf8 += "\\t";
        break;
      case '\r':  // as U+240D
        utf8 += "\xE2\x90\x8D";
        break;
      case '\n':
        utf8 += "\\n";
        if (i + 1 < rest.size()) utf8 += "\"\n\"";
        break;
      default:
        utf8.push_back(c);
    }
  }
}

// `units` in a comment line: a line feed as "\n" and a CR as "␍", so that
// the comment stays on its line.
void append_po_comment(const std::u16string& units, std::string* out) {
  std::string utf8;
  append_utf8(units.data(), units.size(), &utf8);
  for (char c : utf8) {
    if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\xE2\x90\x8D";
    } else {
      out->push_back(c);
    }
  }
}

// `keyword "units"`, on several lines when the text holds line feeds.
void append_po_string(const char* keyword, const std::u16string& units, std::string* out) {
  *out += keyword;
  const size_t lf = units.find(u'\n');
  *out += lf != std::u16string::npos && lf + 1 < units.size() ? " \"\"\n\"" : " \"";
  append_po_content(units, out);
  *out += "\"\n";
}

// The length of the longest start of `bytes` (up to 3) that begins some
// UTF-8 character, at least 1: the bytes that one U+FFFD stands for.
size_t broken_length(std::string_view bytes) {
  size_t longest = 1;
  std::u16string ignored;
  for (size_t k = 2; k <= 3 && k <= bytes.size(); ++k) {
    for (size_t whole = k + 1; whole <= 4; ++whole) {
      for (char fill : {'\x80', '\xBF'}) {
        std::string completed(bytes.substr(0, k));
        completed.append(whole - k, fill);
        if (append_utf16(completed, &ignored)) longest = k;
      }
    }
  }
  return longest;
}

// The script's name as the header and comments show it: its UTF-8 (each
// broken sequence as one U+FFFD), each control character as its picture
// (U+2400 and on, U+2421 for DEL) and U+0085, U+2028 and U+2029 as "␤",
// which keeps it on its line for every client, whichever breaks it splits at.
std::u16string shown_name(std::string_view name) {
  std::u16string shown;
  size_t at = 0;
  while (at < name.size()) {
    size_t length = 1;
    while (length <= 4 && at + length <= name.size() &&
           !append_utf16(name.substr(at, length), &shown)) {
      ++length;
    }
    if (length > 4 || at + length > name.size()) {
      shown.push_back(0xFFFD);
      length = broken_length(name.substr(at));
    }
    at += length;
  }
  for (char16_t& c : shown) {
    if (c < 0x20) c = static_cast<char16_t>(0x2400 + c);
    if (c == 0x7F) c = 0x2421;
    if (c == 0x85 || c == 0x2028 || c == 0x2029) c = 0x2424;
  }
  return shown;
}

// The script's name as a "#:" reference: shown_name with "_" for each white
// space, "%" and "+", and for U+2068 and U+2069. Clients split a reference
// at white space (gettext's U+2068 ... U+2069 around a name is lost on
// the others) and some decode it as a URL, so no form keeps such a name
// whole; this one reads the same in all of them, and the header names the
// script in full.
std::string reference_name(std::string_view name) {
  std::u16string shown = shown_name(name);
  for (char16_t& c : shown) {
    if (c == u' ' || c == u'%' || c == u'+' || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
        c == 0x2068 || c == 0x2069) {
      c = u'_';
    }
  }
  std::string reference;
  append_utf8(shown.data(), shown.size(), &reference);
  return reference;
}

// A translation a merge carries into the new file, with its flag and the
// translator's comments.
struct PoCarried {
  std::u16string msgstr;
  bool fuzzy = false;
  // The earlier reference of a changed line, as "#| msgctxt" and "#| msgid".
  bool has_previous = false;
  std::u16string previous_context, previous_id;
  std::vector<std::string> comments;  // whole "#" lines
  bool own_name = false;  // the record is named apart from its speaker:
  bool own_name_fuzzy = false;  // that name marked for review
  std::u16string name;    // its own name, in an entry "LABEL name" after it
};

// All a merge carries: the translations, the old header, the obsolete entries.
struct PoCarry {
  std::string header;  // the old header entry's lines, or empty for a new one
  std::unordered_map<std::u16string, PoCarried> names;  // by speaker name
  std::vector<const PoCarried*> entries;                // by entry, or null
  std::string obsolete;                                 // "#~" entries, for the end
  const std::vector<PoSpeaker>* speakers = nullptr;     // the script's, where already made
};

// The lines an entry's translation adds before its msgctxt.
void put_carried_comments(const PoCarried* carried, std::string* out) {
  if (!carried) return;
  for (const std::string& line : carried->comments) *out += line + "\n";
}

// `keyword "units"` as lines that each begin with `prefix`.
void append_prefixed_string(const char* prefix, const char* keyword, const std::u16string& units,
                            std::string* out) {
  std::string lines;
  append_po_string(keyword, units, &lines);
  size_t at = 0;
  while (at < lines.size()) {
    const size_t lf = lines.find('\n', at);
    *out += prefix;
    out->append(lines, at, lf - at + 1);
    at = lf + 1;
  }
}

// The flags line: the budget, and fuzzy where the translation was; then
// the earlier reference of a translation kept for review, as msgmerge
// --previous writes it.
void put_flags(const PoCarried* carried, size_t budget, std::string* out) {
  *out += carried && carried->fuzzy ? "#, fuzzy, max-length:" : "#, max-length:";
  *out += std::to_string(budget) + "\n";
  if (carried && carried->fuzzy && carried->has_previous) {
    if (!carried->previous_context.empty()) {
      append_prefixed_string("#| ", "msgctxt", carried->previous_context, out);
    }
    append_prefixed_string("#| ", "msgid", carried->previous_id, out);
  }
}

// The msgstr: the carried translation, or empty.
void put_msgstr(const PoCarried* carried, std::string* out) {
  if (carried) {
    append_po_string("msgstr", carried->msgstr, out);
  } else {
    *out += "msgstr \"\"\n";
  }
}

// The PO file of the script, with what a merge carries when `carry` is given;
// with `put`, handed on to it a piece at a time, `ok` saying whether every
// piece was written.
size_t write_po(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                std::string_view script_name, const PoCarry* carry, std::string* result,
                const PutBytes* put = nullptr, bool* ok = nullptr) {
  std::unordered_map<std::u16string, size_t> index;
  std::vector<PoSpeaker> made;
  if (!carry || !carry->speakers) made = speakers_of(data, size, entries, &index);
  const std::vector<PoSpeaker>& speakers = carry && carry->speakers ? *carry->speakers : made;
  const std::u16string name = shown_name(script_name);
  const std::string reference = reference_name(script_name);

  std::string out;
  PieceOutput pieces(&out, put);
  out.reserve(pieces.room_for(size * 3 + entries.size() * 96 + 1024));
  if (carry && !carry->header.empty()) {
    out += carry->header;
  } else {
    out += "# Translation of ";
    append_po_comment(name, &out);
    out += ": the speaker names first (msgctxt \"name\"), then every\n"
           "# text in the order of the script. An empty msgstr keeps the script's text.\n"
           "msgid \"\"\n"
           "msgstr \"\"\n"
           "\"Project-Id-Version: ";
    append_po_content(name, &out);
    out += "\\n\"\n";
    out += "\"PO-Revision-Date: \\n\"\n"
           "\"Last-Translator: \\n\"\n"
           "\"Language-Team: \\n\"\n"
           "\"Language: \\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n"
           "\"X-Generator: quarlen " QUARLEN_VERSION "\\n\"\n";
  }

  for (const PoSpeaker& speaker : speakers) {
    const size_t n = speaker.entries.size();
    const PoCarried* carried = nullptr;
    if (carry) {
      auto found = carry->names.find(speaker.name);
      if (found != carry->names.end()) carried = &found->second;
    }
    out += "\n";
    put_carried_comments(carried, &out);
    out += "#. speaker name of " + std::to_string(n) + (n == 1 ? " message" : " messages") +
           "; each of their records is checked\n";
    out += "#. budget: " + std::to_string(speaker.budget) + " bytes\n";
    put_flags(carried, speaker.budget, &out);
    out += "msgctxt \"";
    out += kPoNameContext;
    out += "\"\n";
    append_po_string("msgid", speaker.name, &out);
    put_msgstr(carried, &out);
    pieces.between();
  }

  std::u16string text;
  char label[kLabelRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    const size_t budget = text_budget(data, size, entry.room());
    const PoCarried* carried = carry ? carry->entries[i] : nullptr;
    out += "\n";
    put_carried_comments(carried, &out);
    if (entry.has_speaker) {
      text.clear();
      append_wide(entry_name(data, entry), &text);
      out += "#. speaker: ";
      append_po_comment(text, &out);
      out += "\n";
    }
    out += "#. budget: " + std::to_string(budget) + " bytes\n";
    out += "#: " + reference + ":" + std::to_string(record_offset(entry)) + "\n";
    put_flags(carried, budget, &out);
    out += "msgctxt \"";
    out.append(label, format_label(entry.kind, static_cast<int>(i + 1), label));
    out += "\"\n";
    text.clear();
    append_wide(entry_text(data, entry), &text);
    append_po_string("msgid", text, &out);
    put_msgstr(carried, &out);
    if (carried && carried->own_name && entry.has_speaker) {
      const size_t name_budget = text_budget(data, size, entry.name_room());
      text.clear();
      append_wide(entry_name(data, entry), &text);
      out += "\n#. the speaker name of this record alone; the others of its speaker keep msgctxt "
             "\"name\"\n";
      out += "#. budget: " + std::to_string(name_budget) + " bytes\n";
      out += carried->own_name_fuzzy ? "#, fuzzy, max-length:" : "#, max-length:";
      out += std::to_string(name_budget) + "\n";
      out += "msgctxt \"";
      out.append(label, format_label(entry.kind, static_cast<int>(i + 1), label));
      out += " name\"\n";
      append_po_string("msgid", text, &out);
      append_po_string("msgstr", carried->name, &out);
    }
    pieces.between();
  }
  if (carry && !carry->obsolete.empty()) out += carry->obsolete;
  const bool written = pieces.end();
  if (ok) *ok = written;
  *result = std::move(out);
  return entries.size();
}

}  // namespace

size_t write_po_file(const unsigned char* data, size_t size, std::string_view script_name,
                     std::string* out) {
  return write_po(data, size, collect_entries(data, size), script_name, nullptr, out);
}

bool write_po_file_in_pieces(const unsigned char* data, size_t size, std::string_view script_name,
                             const PutBytes& put, size_t* entries) {
  std::string piece;
  bool ok = false;
  *entries = write_po(data, size, collect_entries(data, size), script_name, nullptr, &piece, &put, &ok);
  return ok;
}

namespace {

// `keyword "units"` as an obsolete entry's lines.
void append_obsolete_string(const char* keyword, const std::u16string& units, std::string* out) {
  append_prefixed_string("#~ ", keyword, units, out);
}

// A translation with no place as an obsolete entry, with its comments.
void append_obsolete(const std::u16string& context, const std::u16string& id,
                     const PoCarried& carried, const std::string& speaker_comment,
                     std::string* out) {
  *out += "\n";
  for (const std::string& line : carried.comments) *out += line + "\n";
  if (!speaker_comment.empty()) *out += speaker_comment + "\n";
  if (carried.fuzzy) *out += "#, fuzzy\n";
  append_obsolete_string("msgctxt", context, out);
  append_obsolete_string("msgid", id, out);
  append_obsolete_string("msgstr", carried.msgstr, out);
}

// A translation as the writer carries it.
PoCarried carried_of(const Translation& t) {
  PoCarried c;
  c.msgstr = t.has_text ? t.text : std::u16string();
  c.fuzzy = t.review;
  c.has_previous = t.has_previous;
  append_utf16(t.previous_label, &c.previous_context);
  c.previous_id = t.previous;
  c.comments = t.comments;
  c.own_name = t.has_name;
  c.own_name_fuzzy = t.name_review;
  c.name = t.name;
  return c;
}

}  // namespace

void write_po_merged(const unsigned char* data, size_t size,
                     const std::vector<ScriptEntry>& script_entries, std::string_view script_name,
                     const Carried& carried, std::string* out) {
  PoCarry carry;
  carry.header = carried.old->header;
  for (const auto& [name, t] : carried.names) carry.names.emplace(name, carried_of(*t));
  std::vector<PoCarried> entries;
  entries.reserve(carried.entries.size());
  carry.entries.assign(carried.entries.size(), nullptr);
  for (size_t i = 0; i < carried.entries.size(); ++i) {
    if (!carried.entries[i]) continue;
    entries.push_back(carried_of(*carried.entries[i]));
    carry.entries[i] = &entries.back();
  }
  // A speaker whose every record has the same new name, and no name of
  // its own entry, is named once in that entry.
  std::unordered_map<std::u16string, size_t> index;
  const std::vector<PoSpeaker> speakers = speakers_of(data, size, script_entries, &index);
  carry.speakers = &speakers;
  for (const PoSpeaker& speaker : speakers) {
    if (carry.names.count(speaker.name)) continue;
    const PoCarried* first = carry.entries[speaker.entries[0]];
    const bool one_name =
        first && first->own_name && !first->own_name_fuzzy &&
        std::all_of(speaker.entries.begin(), speaker.entries.end(), [&](size_t i) {
          return carry.entries[i] && carry.entries[i]->own_name && !carry.entries[i]->own_name_fuzzy &&
                 carry.entries[i]->name == first->name;
        });
    if (!one_name) continue;
    PoCarried named;
    named.msgstr = first->name;
    carry.names.emplace(speaker.name, named);
    for (size_t i : speaker.entries) entries[&*carry.entries[i] - entries.data()].own_name = false;
  }
  for (const auto* named : carried.unplaced_names) {
    append_obsolete(u"name", named->first, carried_of(named->second), "", &carry.obsolete);
  }
  for (const ModelEntry* e : carried.unplaced) {
    std::string speaker;
    if (e->text_at > 0) {
      speaker = "#. speaker: ";
      append_po_comment(e->reference.substr(1, e->text_at - 2), &speaker);
    }
    const std::u16string label(e->label.begin(), e->label.end());
    append_obsolete(label, e->reference.substr(e->text_at), carried_of(e->translation), speaker,
                    &carry.obsolete);
    if (e->translation.has_name && e->text_at > 0) {
      PoCarried name;
      name.msgstr = e->translation.name;
      append_obsolete(label + std::u16string(kRecordNameSuffix), e->reference.substr(1, e->text_at - 2),
                      name, "", &carry.obsolete);
    }
  }
  if (!carried.old->trailing.empty()) {
    carry.obsolete += "\n";
    for (const std::string& line : carried.old->trailing) carry.obsolete += line + "\n";
  }
  carry.obsolete += carried.old->obsolete;
  write_po(data, size, script_entries, script_name, &carry, out);
}

namespace {

// One line of a file, without its break, and the break.
struct FileLine {
  std::string_view text;
  std::string_view end;  // "\n", "\r\n" or "" for a last line without one
};

std::vector<FileLine> lines_of(std::string_view file) {
  std::vector<FileLine> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t lf = file.find('\n', at);
    if (lf == std::string_view::npos) {
      lines.push_back(FileLine{file.substr(at), std::string_view()});
      break;
    }
    const size_t cr = lf > at && file[lf - 1] == '\r' ? 1 : 0;
    lines.push_back(FileLine{file.substr(at, lf - at - cr), file.substr(lf - cr, cr + 1)});
    at = lf + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The value of a one-line `keyword "value"` line without escapes, or false.
bool plain_value(std::string_view line, std::string_view keyword, std::string_view* value) {
  if (!starts_with(line, keyword) || line.size() < keyword.size() + 3 ||
      line[keyword.size()] != ' ' || line[keyword.size() + 1] != '"' || line.back() != '"') {
    return false;
  }
  *value = line.substr(keyword.size() + 2, line.size() - keyword.size() - 3);
  return value->find_first_of("\\\"") == std::string_view::npos;
}

}  // namespace

size_t restore_po_budgets(std::string_view file, const unsigned char* data, size_t size,
                          const std::vector<ScriptEntry>& entries, std::string* out) {
  // Only a file in UTF-8 is mended line by line; one in UTF-16 keeps its budgets' loss.
  std::string ignored;
  if (file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF" ||
      !check_utf8(file, 0, &ignored)) {
    return 0;
  }
  std::unordered_map<std::u16string, size_t> index;
  const std::vector<PoSpeaker> speakers = speakers_of(data, size, entries, &index);
  std::unordered_map<std::string, size_t> budget_of;  // by msgctxt, and "name" + NUL + msgid
  char label[kLabelRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    budget_of.emplace(std::string(label, format_label(entries[i].kind, static_cast<int>(i + 1), label)),
                      text_budget(data, size, entries[i].room()));
  }
  for (const PoSpeaker& speaker : speakers) {
    budget_of.emplace(std::string(kPoNameContext) + '\0' + utf8(speaker.name), speaker.budget);
  }

  const std::vector<FileLine> lines = lines_of(file);
  std::string result;
  result.reserve(file.size() + 64);
  size_t restored = 0;
  size_t first = 0;
  while (first < lines.size()) {
    // An entry: the lines up to the next empty one.
    size_t last = first;
    while (last < lines.size() && !lines[last].text.empty()) ++last;
    size_t ctxt = SIZE_MAX, flags = SIZE_MAX, budget_comment = SIZE_MAX, opening = SIZE_MAX;
    std::string key;
    for (size_t k = first; k < last; ++k) {
      const std::string_view text = lines[k].text;
      std::string_view value;
      if (starts_with(text, "#,")) flags = k;
      if (starts_with(text, "#. budget: ")) budget_comment = k;
      if (opening == SIZE_MAX && (starts_with(text, "#:") || starts_with(text, "#,") ||
                                  starts_with(text, "#|") || starts_with(text, "msg"))) {
        opening = k;
      }
      if (ctxt == SIZE_MAX && plain_value(text, "msgctxt", &value)) {
        ctxt = k;
        key = std::string(value);
      } else if (ctxt != SIZE_MAX && key == kPoNameContext && plain_value(text, "msgid", &value)) {
        key += '\0';
        key += value;
      }
    }
    const auto found = ctxt == SIZE_MAX ? budget_of.end() : budget_of.find(key);
    const std::string_view end = lines[first].end.empty() ? std::string_view("\n") : lines[first].end;
    for (size_t k = first; k < last; ++k) {
      if (found != budget_of.end()) {
        const std::string n = std::to_string(found->second);
        if (budget_comment == SIZE_MAX && k == (opening == SIZE_MAX ? ctxt : opening)) {
          result += "#. budget: " + n + " bytes";
          result += end;
          ++restored;
        }
        if (flags == SIZE_MAX && k == ctxt) {
          result += "#, max-length:" + n;
          result += end;
          ++restored;
        } else if (k == flags && lines[k].text.find("max-length:") == std::string_view::npos) {
          result += std::string(lines[k].text) + ", max-length:" + n;
          result += lines[k].end;
          ++restored;
          continue;
        }
      }
      result += lines[k].text;
      result += lines[k].end;
    }
    // The empty lines after it, as they were.
    while (last < lines.size() && lines[last].text.empty()) {
      result += lines[last].end;
      ++last;
    }
    first = last;
  }
  if (restored) *out = std::move(result);
  return restored;
}

void check_po_carries(const Translation& t, std::u16string_view, const std::string& label,
                      std::vector<Problem>* problems) {
  const auto check = [&](const std::u16string& units, const char* what) {
    std::string ignored;
    if (!check_utf16_pairs(units.data(), units.size(), 0, &ignored)) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds half of a surrogate pair, which a PO file cannot carry"});
    } else if (units.find(kPoCarriageReturn) != std::u16string::npos) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds U+240D, which a PO file reads back as a CR"});
    } else if (units.empty()) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " is empty, which a PO file cannot carry: an empty msgstr keeps the script's text"});
    }
  };
  if (t.has_name) check(t.name, "name");
  if (t.has_text) check(t.text, "text");
}

}  // namespace quarlen
