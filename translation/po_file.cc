/*
 * Turns a script into PO text and reads such text back as edits to the script. Both directions
 * build the same speaker table, keyed by the decoded name, so one name entry stands for every
 * record that carries that name. Reading is a small state machine: each line adds to the pending
 * entry, and a blank line, a keyword or comment that begins another entry, or the end of the file
 * closes it. A closed entry is matched with the script by its msgctxt and msgid, then passed to
 * the collector, which gathers problems and edits together. A faulty entry therefore does not stop
 * the reading; only a file that cannot be decoded does.
 */
#include "translation/po_file.h"

#include <unordered_map>

#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/edit_collector.h"

#ifndef QUARLEN_VERSION
#error "QUARLEN_VERSION names the project's version; the build defines it"
#endif

namespace quarlen {
namespace {

// The distinct speaker names of a script, in the order they first speak.
struct PoSpeaker {
  std::u16string name;          // decoded
  std::vector<size_t> entries;  // the messages that carry it
  size_t budget = 0;            // the smallest of their name rooms' budgets
};

// Groups the messages by decoded speaker name. `index` maps each name to its position in the
// returned vector, so it must come in empty and stay paired with that vector. Speakers Ann, Ann,
// Bob give Ann position 0 with two messages and Bob position 1 with one.
std::vector<PoSpeaker> speakers_of(const unsigned char* data, size_t size,
                                   const std::vector<ScriptEntry>& entries,
                                   std::unordered_map<std::u16string, size_t>* index) {
  std::vector<PoSpeaker> speakers;
  std::u16string name;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].has_speaker) continue;
    name.clear();
    append_wide(entry_name(data, entries[i]), &name);
    const size_t budget = text_budget(data, size, entries[i].name_room());
    // emplace keeps the position of a name already known, so the offered speakers.size() counts
    // only for a new name, which is pushed at exactly that position.
    auto found = index->emplace(name, speakers.size());
    if (found.second) {
      speakers.push_back(PoSpeaker{name, {}, budget});
    }
    PoSpeaker& speaker = speakers[found.first->second];
    speaker.entries.push_back(i);
    // One translation goes into every record of the name, so the tightest room decides: budgets of
    // 8 and 4 give 4.
    if (budget < speaker.budget) speaker.budget = budget;
  }
  return speakers;
}

// ---------------------------------------------------------------------------
// Writing.

// Appends `units` as the content of a PO string: escaped, a CR as "␍", and
// after each line feed that is not the last unit a new quoted line.
void append_po_content(const std::u16string& units, std::string* out) {
  // Escaping byte by byte is sound in UTF-8, since the bytes of a multi-byte character are all
  // 0x80 or above and cannot match the ASCII cases below.
  std::string utf8;
  append_utf8(units.data(), units.size(), &utf8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '"': *out += "\\\""; break;
      case '\t': *out += "\\t"; break;
      case '\r': *out += "\xE2\x90\x8D"; break;  // U+240D
      case '\n':
        *out += "\\n";
        // Closes the string and opens the next on a new line; the caller supplies the outermost
        // quotes. A line feed at the very end opens nothing, or an empty string would trail the
        // entry.
        if (i + 1 < utf8.size()) *out += "\"\n\"";
        break;
      default: out->push_back(c);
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
      // Backslashes and quotes pass unescaped, so a comment is for display and cannot be turned
      // back into the exact text.
      out->push_back(c);
    }
  }
}

// `keyword "units"`, on several lines when the text holds line feeds.
void append_po_string(const char* keyword, const std::u16string& units, std::string* out) {
  *out += keyword;
  // The same test as in append_po_content: only a line feed with something after it splits the
  // text. "a\nb" begins with an empty string on the keyword's line and then has two quoted lines,
  // while "a\n" stays on one line.
  const size_t lf = units.find(u'\n');
  *out += lf != std::u16string::npos && lf + 1 < units.size() ? " \"\"\n\"" : " \"";
  append_po_content(units, out);
  *out += "\"\n";
}

// A file name as a "#:" reference shows it: in U+2068 ... U+2069 when it
// holds a space, as gettext writes such names.
std::string reference_name(std::string_view name) {
  // A space separates references in a "#:" line, so a bare name with a space would read as two.
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  return "\xE2\x81\xA8" + std::string(name) + "\xE2\x81\xA9";
}

}  // namespace

// Every msgstr is written empty, so the result read back against the same script asks for no
// change.
std::string write_po_file(const unsigned char* data, size_t size, std::string_view script_name) {
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  std::unordered_map<std::u16string, size_t> index;
  const std::vector<PoSpeaker> speakers = speakers_of(data, size, entries, &index);
  const std::string name(script_name), reference = reference_name(script_name);

  std::string out;
  // Only an estimate to spare reallocations; the string grows past it if need be.
  out.reserve(size * 3 + entries.size() * 96 + 1024);
  // The header is the entry with an empty msgid and no msgctxt, which is how finish_entry knows to
  // pass over it.
  out += "# Translation of " + name + ": the speaker names first (msgctxt \"name\"), then every\n"
         "# text in the order of the script. An empty msgstr keeps the script's text.\n"
         "msgid \"\"\n"
         "msgstr \"\"\n"
         "\"Project-Id-Version: " + name + "\\n\"\n"
         "\"PO-Revision-Date: \\n\"\n"
         "\"Last-Translator: \\n\"\n"
         "\"Language-Team: \\n\"\n"
         "\"Language: \\n\"\n"
         "\"MIME-Version: 1.0\\n\"\n"
         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "\"Content-Transfer-Encoding: 8bit\\n\"\n"
         "\"X-Generator: quarlen " QUARLEN_VERSION "\\n\"\n";

  // All these entries share one msgctxt and differ by msgid, which is why the speakers must be
  // distinct.
  for (const PoSpeaker& speaker : speakers) {
    const size_t n = speaker.entries.size();
    out += "\n#. speaker name of " + std::to_string(n) + (n == 1 ? " message" : " messages") +
           "; each of their records is checked\n";
    out += "#. budget: " + std::to_string(speaker.budget) + " bytes\n";
    out += "#, max-length:" + std::to_string(speaker.budget) + "\n";
    out += "msgctxt \"";
    out += kPoNameContext;
    out += "\"\n";
    append_po_string("msgid", speaker.name, &out);
    out += "msgstr \"\"\n";
  }

  std::u16string text;
  char label[kLabelRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    const size_t budget = text_budget(data, size, entry.room());
    out += "\n";
    // Tests the flag and not the name's length: a record with an empty speaker name still gets its
    // "#. speaker: " line.
    if (entry.has_speaker) {
      text.clear();
      append_wide(entry_name(data, entry), &text);
      out += "#. speaker: ";
      append_po_comment(text, &out);
      out += "\n";
    }
    out += "#. budget: " + std::to_string(budget) + " bytes\n";
    out += "#: " + reference + ":" + std::to_string(record_offset(entry)) + "\n";
    out += "#, max-length:" + std::to_string(budget) + "\n";
    out += "msgctxt \"";
    // Labels count from 1 while entries count from 0; entry_of takes the 1 off again. format_label
    // returns the length to append.
    out.append(label, format_label(entry.kind, static_cast<int>(i + 1), label));
    out += "\"\n";
    text.clear();
    append_wide(entry_text(data, entry), &text);
    append_po_string("msgid", text, &out);
    out += "msgstr \"\"\n";
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------
// Reading.

// One entry of the file as written, before it is matched with the script.
struct PoEntry {
  size_t line = 0;  // its first line
  bool fuzzy = false;
  bool broken = false;  // a line of it could not be read (already reported)
  // These tell a missing keyword from one with an empty string: an empty msgstr is a valid "not
  // translated", a missing one is a problem.
  bool has_context = false, has_id = false, has_plural = false, has_string = false;
  std::u16string context, id, string;
};

bool is_space(char16_t u) { return u == u' ' || u == u'\t'; }

// Serves one file: construct it, then call read once. It keeps a pointer into the decoded text,
// which must outlive it, and `current_` points into its own members.
class PoReader {
 public:
  PoReader(const TranslationText& text, const unsigned char* data, size_t size,
           const std::vector<ScriptEntry>& entries)
      : units_(text.units), size_(text.size), collector_(data, entries),
        seen_(entries.size(), false) {
    speakers_ = speakers_of(data, size, entries, &speaker_index_);
    speaker_seen_.assign(speakers_.size(), false);
  }

  void read(TranslationText* text, TranslationEdits* edits) {
    size_t at = 0, number = 0;
    while (at < size_) {
      size_t end = at;
      while (end < size_ && units_[end] != u'\n') ++end;
      ++number;
      // Drops the CR of a CR LF line end, so both kinds of file read alike. A CR that belongs to a
      // text is written as a mark or an escape and is not affected.
      size_t content_end = end > at && units_[end - 1] == u'\r' ? end - 1 : end;
      line(number, at, content_end);
      at = end < size_ ? end + 1 : end;
    }
    // The last entry may have no blank line after it, so it is closed here, before the checks for
    // missing entries.
    finish_entry();
    const std::vector<ScriptEntry>& entries = collector_.entries();
    for (size_t i = 0; i < speakers_.size(); ++i) {
      if (!speaker_seen_[i]) {
        collector_.problem(0, "", "no entry for the speaker name '" + utf8(speakers_[i].name) +
                                      "' (msgctxt \"name\")");
      }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!seen_[i]) collector_.problem(0, collector_.label(i), "the file has no entry for this label");
    }
    collector_.finish(text, edits);
  }

 private:
  static std::string utf8(std::u16string_view units) {
    std::string out;
    append_utf8(units.data(), units.size(), &out);
    return out;
  }

  bool starts_with(size_t at, size_t end, std::u16string_view word) const {
    // Needs at <= end, as the difference is unsigned. The length test keeps the comparison within
    // the line.
    return end - at >= word.size() && std::u16string_view(units_ + at, word.size()) == word;
  }

  // Does nothing inside an entry, so the entry's line is that of its first comment or keyword, and
  // problems found later point there.
  void start_entry(size_t number) {
    if (!in_entry_) {
      entry_ = PoEntry();
      entry_.line = number;
      in_entry_ = true;
    }
  }

  // One line, its content [at, end).
  void line(size_t number, size_t at, size_t end) {
    while (at < end && is_space(units_[at])) ++at;
    // A blank line closes the entry whatever it holds so far, so a msgctxt and its msgid must not
    // be parted by one.
    if (at == end) {
      finish_entry();
      return;
    }
    if (units_[at] == u'#') {
      // The previous entry ends where a comment follows its msgstr.
      if (in_entry_ && entry_.has_string) finish_entry();
      // Tested before start_entry so that an obsolete entry never opens a live one, but after the
      // close above, since it too ends the entry before it.
      if (starts_with(at, end, u"#~")) return;  // obsolete: a note, not a text
      start_entry(number);
      // A comment breaks a string off: a quoted line after it continues nothing and is reported.
      current_ = nullptr;
      if (starts_with(at, end, u"#,")) flags(at + 2, end);
      return;
    }
    if (units_[at] == u'"') {
      if (!current_) {
        bad(number, "a string that continues no msgctxt, msgid or msgstr");
        return;
      }
      string_at(number, at, end, current_);
      return;
    }
    // The keyword ends at a blank or a quote, so msgid"x" reads like msgid "x".
    std::u16string_view rest(units_ + at, end - at);
    size_t word = 0;
    while (word < rest.size() && !is_space(rest[word]) && rest[word] != u'"') ++word;
    const std::u16string_view keyword = rest.substr(0, word);
    // A msgctxt, or a msgid after a msgid or msgstr, opens the next entry.
    if (in_entry_ && ((keyword == u"msgctxt" && (entry_.has_context || entry_.has_id || entry_.has_string)) ||
                      (keyword == u"msgid" && (entry_.has_id || entry_.has_string)))) {
      finish_entry();
    }
    start_entry(number);
    std::u16string* target = nullptr;
    if (keyword == u"msgctxt") {
      entry_.has_context = true;
      target = &entry_.context;
    } else if (keyword == u"msgid") {
      entry_.has_id = true;
      target = &entry_.id;
    } else if (keyword == u"msgid_plural") {
      entry_.has_plural = true;
      // The plural's content is never used, but it is read through the same path so that its
      // continuation lines have a target and its escapes are checked.
      target = &plural_;
    } else if (keyword == u"msgstr" || (keyword.size() > 7 && keyword.substr(0, 7) == u"msgstr[")) {
      // The prefix "msgstr[" is 7 units long, so something must follow the bracket. Any such form
      // counts as having a msgstr.
      entry_.has_string = true;
      // Of plural forms, the first is what a reader sees; a plural is refused anyway.
      target = keyword == u"msgstr" || keyword == u"msgstr[0]" ? &entry_.string : &plural_;
    } else {
      bad(number, "this line is not part of a PO entry");
      return;
    }
    // `plural_` is not reset with the entry, so old content would otherwise run into the new
    // string.
    target->clear();
    // Set before the string is read, because bad() clears it on a fault; set afterwards, it would
    // let later lines go on filling a broken string.
    current_ = target;
    size_t quote = at + word;
    while (quote < end && is_space(units_[quote])) ++quote;
    if (quote == end || units_[quote] != u'"') {
      bad(number, "a quoted string must follow " + utf8(keyword));
      return;
    }
    string_at(number, quote, end, target);
  }

  void flags(size_t at, size_t end) {
    while (at < end) {
      while (at < end && (is_space(units_[at]) || units_[at] == u',')) ++at;
      size_t flag_end = at;
      while (flag_end < end && units_[flag_end] != u',' && !is_space(units_[flag_end])) ++flag_end;
      // Flags are split at commas and blanks, so "fuzzy, max-length:12" gives two, of which only
      // an exact "fuzzy" has an effect. Nothing here clears the mark, so several "#," lines of one
      // entry add up.
      if (std::u16string_view(units_ + at, flag_end - at) == u"fuzzy") entry_.fuzzy = true;
      at = flag_end;
    }
  }

  // Appends the quoted string at `at` (on its "), unescaped, to `out`.
  void string_at(size_t number, size_t at, size_t end, std::u16string* out) {
    size_t i = at + 1;
    for (;;) {
      if (i >= end) {
        bad(number, "a string that does not end on its line");
        return;
      }
      char16_t u = units_[i++];
      if (u == u'"') break;
      // The mark becomes a CR only when it stands unescaped; after a backslash it reaches the
      // switch below and is an unknown escape.
      if (u == kPoCarriageReturn) u = u'\r';
      if (u != u'\\') {
        out->push_back(u);
        continue;
      }
      if (i >= end) {
        bad(number, "a string that does not end on its line");
        return;
      }
      const char16_t e = units_[i++];
      switch (e) {
        case u'n': out->push_back(u'\n'); break;
        case u't': out->push_back(u'\t'); break;
        case u'r': out->push_back(u'\r'); break;
        case u'a': out->push_back(u'\a'); break;
        case u'b': out->push_back(u'\b'); break;
        case u'f': out->push_back(u'\f'); break;
        case u'v': out->push_back(u'\v'); break;
        case u'\\': out->push_back(u'\\'); break;
        case u'"': out->push_back(u'"'); break;
        case u'\'': out->push_back(u'\''); break;
        case u'?': out->push_back(u'?'); break;
        case u'x': {
          unsigned value = 0, digits = 0;
          // At most two digits are taken: \x414 gives "A" (0x41) and then a plain "4".
          while (i < end && digits < 2 && hex_digit(units_[i]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(units_[i++]));
            ++digits;
          }
          if (digits == 0) {
            bad(number, "\\x without hex digits in a string");
            return;
          }
          out->push_back(static_cast<char16_t>(value));
          break;
        }
        default:
          // One to three octal digits, cut to a byte: \101 gives 65, "A", and \777 is 511 and
          // becomes 255. \0 gives a NUL here; whether a text may hold one is left to the
          // collector.
          if (e >= u'0' && e <= u'7') {
            unsigned value = e - u'0', digits = 1;
            while (i < end && digits < 3 && units_[i] >= u'0' && units_[i] <= u'7') {
              value = value * 8 + (units_[i++] - u'0');
              ++digits;
            }
            out->push_back(static_cast<char16_t>(value & 0xFF));
            break;
          }
          bad(number, "an unknown escape \\" + utf8(std::u16string_view(&e, 1)) + " in a string");
          return;
      }
    }
    while (i < end && is_space(units_[i])) ++i;
    // Only blanks may follow the closing quote. The text is already appended by now, but the
    // broken mark keeps it from being used.
    if (i != end) bad(number, "something after the closing quote of a string");
  }

  static int hex_digit(char16_t u) {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
  }

  // Reports the fault but leaves the entry open, so that its later keywords are still gathered and
  // its label can be ticked off. finish_entry then drops it without a second message.
  void bad(size_t number, std::string message) {
    collector_.problem(number, "", std::move(message));
    if (in_entry_) entry_.broken = true;
    current_ = nullptr;
  }

  // The entry of msgctxt `context`, or SIZE_MAX.
  size_t entry_of(const std::u16string& context) const {
    const std::vector<ScriptEntry>& entries = collector_.entries();
    size_t number = 0, digits = 0, i = 0;
    // The digits only pick a candidate; the full comparison below decides. "0004 Cho" gives 4,
    // thus index 3, whose label must be exactly that.
    while (i < context.size() && context[i] >= u'0' && context[i] <= u'9' && digits < 10) {
      number = number * 10 + (context[i++] - u'0');
      ++digits;
    }
    if (digits == 0 || number == 0 || number > entries.size()) return SIZE_MAX;
    const std::string label = collector_.label(number - 1);
    // Comparing the whole label refuses a wrong kind or other zero padding, such as "4 Cho". The
    // lengths are compared first because std::equal reads as many units of `context` as the label
    // has.
    if (context.size() != label.size() || !std::equal(label.begin(), label.end(), context.begin())) {
      return SIZE_MAX;
    }
    return number - 1;
  }

  void finish_entry() {
    current_ = nullptr;
    if (!in_entry_) return;
    // Cleared before the checks, so every early return below leaves the reader ready for the next
    // entry. `entry_` itself stays intact until start_entry resets it.
    in_entry_ = false;
    const PoEntry& e = entry_;
    if (!e.has_context && !e.has_id && !e.has_string) return;  // comments alone
    if (!e.has_context && e.has_id && e.id.empty()) return;    // the header
    if (!e.has_context) {
      collector_.problem(e.line, "",
                         "an entry without msgctxt: each entry of this file is named by its "
                         "msgctxt, the label (\"0012 Msg\") or \"name\"");
      return;
    }
    if (e.context == u"name") {
      finish_name(e);
      return;
    }
    const size_t index = entry_of(e.context);
    if (index == SIZE_MAX) {
      collector_.problem(e.line, "",
                         "msgctxt \"" + utf8(e.context) + "\" names no entry of the script, which has " +
                             std::to_string(collector_.entries().size()) + " entries");
      return;
    }
    const std::string label = collector_.label(index);
    if (seen_[index]) {
      collector_.problem(e.line, label, "a second entry for this label");
      return;
    }
    // Ticked off before the entry's content is checked, so that a faulty entry is not also
    // reported as missing at the end.
    seen_[index] = true;
    if (e.broken) return;
    if (!e.has_id || !e.has_string) {
      collector_.problem(e.line, label, e.has_id ? "the entry has no msgstr" : "the entry has no msgid");
      return;
    }
    if (e.has_plural) {
      collector_.problem(e.line, label, "msgid_plural: a text of the script has no plural forms");
      return;
    }
    // A label is only a position, and another script may have the same one. The msgid shows that
    // the translation belongs to this text.
    if (!collector_.is_text(index, e.id)) {
      collector_.problem(e.line, label,
                         "the msgid does not read as the script's entry: the file was made from "
                         "another script, or the msgid was edited");
      return;
    }
    collector_.block();
    // Tested before the fuzzy flag, so an untranslated entry marked fuzzy is not counted as a
    // fuzzy translation.
    if (e.string.empty()) return;
    if (e.fuzzy) {
      collector_.fuzzy();
      return;
    }
    collector_.text(index, e.line, e.string);
  }

  void finish_name(const PoEntry& e) {
    auto found = speaker_index_.find(e.id);
    // has_id is tested apart because an empty speaker name is possible: a missing msgid would
    // otherwise pass for it.
    if (!e.has_id || found == speaker_index_.end()) {
      collector_.problem(e.line, "",
                         "msgctxt \"name\": '" + utf8(e.id) + "' is no speaker name of the script");
      return;
    }
    const size_t s = found->second;
    if (speaker_seen_[s]) {
      collector_.problem(e.line, "", "a second entry for the speaker name '" + utf8(e.id) + "'");
      return;
    }
    // As with labels, ticked off before the checks below, so one fault gives one message.
    speaker_seen_[s] = true;
    if (e.broken) return;
    if (!e.has_string) {
      collector_.problem(e.line, "", "the entry of the speaker name '" + utf8(e.id) + "' has no msgstr");
      return;
    }
    if (e.has_plural) {
      collector_.problem(e.line, "", "msgid_plural: a speaker name has no plural forms");
      return;
    }
    if (e.string.empty()) return;
    if (e.fuzzy) {
      collector_.fuzzy();
      return;
    }
    // One msgstr becomes an edit for each record of the speaker, all with this entry's line. A
    // name too long for two records is thus reported twice, under two labels.
    for (size_t index : speakers_[s].entries) collector_.name(index, e.line, e.string);
  }

  const char16_t* units_;
  size_t size_;
  EditCollector collector_;
  std::vector<bool> seen_;  // entries whose entry the file holds
  // Filled by the same function as in writing; `speaker_index_` and `speaker_seen_` use positions
  // in it, so its order must not change after construction.
  std::vector<PoSpeaker> speakers_;
  std::unordered_map<std::u16string, size_t> speaker_index_;
  std::vector<bool> speaker_seen_;
  bool in_entry_ = false;
  PoEntry entry_;
  std::u16string plural_;              // where the strings nothing reads go
  // Points into `entry_` or `plural_`, and is null when a quoted line would have nothing to
  // continue.
  std::u16string* current_ = nullptr;  // the string that a "..." line continues
};

}  // namespace

// True means only that the file could be decoded; entries with problems still give true. On false,
// `units` and `edits` have not been touched.
bool read_po_file(std::string_view file, const unsigned char* data, size_t size,
                  const std::vector<ScriptEntry>& entries, TranslationText* units,
                  TranslationEdits* edits, std::string* err) {
  TranslationText text;
  if (!decode_translation_bytes(file, &text, err)) return false;
  // The decoded text is local and ends with this call, so whatever the edits refer to must lie in
  // `units`.
  PoReader(text, data, size, entries).read(units, edits);
  return true;
}

}  // namespace quarlen
