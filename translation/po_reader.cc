// The PO file read: against its script, as the inserter reads it, and
// alone into the model, as a merge reads it.
#include "translation/po_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/edit_collector.h"
#include "translation/po_common.h"
#include "translation/speaker_names.h"

// QUARLEN_NO_SIMD builds the portable paths, so that they are tested too.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUARLEN_NO_SIMD)
#include <emmintrin.h>
#define QUARLEN_PO_SSE2 1
#endif

namespace quarlen {
namespace {

// Whether a msgctxt names a record's own speaker name ("0002 name").
bool is_record_name(std::u16string_view context) {
  return context.size() > kRecordNameSuffix.size() &&
         context.substr(context.size() - kRecordNameSuffix.size()) == kRecordNameSuffix;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Reading.

// One entry of the file as written, before it is matched with the script.
// Kept from entry to entry for the memory of its strings.
struct PoEntry {
  size_t line = 0;  // its first line
  bool fuzzy = false;
  bool broken = false;  // a line of it could not be read (already reported)
  bool has_context = false, has_id = false, has_plural = false, has_string = false;
  std::u16string context, id, string;
  // The earlier reference of a translation kept for review ("#| msgid").
  bool has_previous = false;
  std::u16string previous_context, previous_id;
  // For a merge: the translator's own comment lines, what "#. speaker: "
  // says, and the bytes the entry spans.
  std::vector<std::string_view> comments;
  std::string_view speaker;
  bool has_speaker = false;  // a "#. speaker:" line, whose name may be empty
  size_t begin = 0, end = 0;

  void reset(size_t first_line, size_t first_byte) {
    line = first_line;
    fuzzy = broken = has_context = has_id = has_plural = has_string = has_previous = false;
    context.clear();
    previous_context.clear();
    previous_id.clear();
    id.clear();
    string.clear();
    comments.clear();
    speaker = std::string_view();
    has_speaker = false;
    begin = end = first_byte;
  }
};

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The value of a hex digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Counts a PO file's notes, line by line: its obsolete msgstr that say something.
class PoNotes {
 public:
  // One line, without its break and the white space before it.
  void line(std::string_view line) {
    if (line.substr(0, 2) != "#~" || line.substr(0, 3) == "#~|") {
      other_line();
      return;
    }
    std::string_view rest = line.substr(2);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (in_string_ && !rest.empty() && rest.front() == '"') {
      said_ |= rest.substr(0, 2) != "\"\"";
      return;
    }
    other_line();
    in_string_ = rest.substr(0, 7) == "msgstr " || rest.substr(0, 7) == "msgstr\"" ||
                 rest.substr(0, 10) == "msgstr[0] " || rest.substr(0, 10) == "msgstr[0]\"";
    if (in_string_) {
      rest = rest.substr(rest.find('"') == std::string_view::npos ? rest.size() : rest.find('"'));
      said_ = !rest.empty() && rest.substr(0, 2) != "\"\"";
    }
  }

  // A line known not to be obsolete: it ends an obsolete msgstr.
  void other_line() {
    if (in_string_) notes_ += said_;
    in_string_ = false;
  }

  // The notes of the lines so far, the one whose msgstr the last line continues among them.
  size_t count() const { return notes_ + (in_string_ && said_ ? 1 : 0); }

 private:
  size_t notes_ = 0;
  bool in_string_ = false, said_ = false;  // within an obsolete msgstr; whether it says anything yet
};

// What the first word of a line names: msgstr and msgstr[0] are kString,
// the other plural forms kOtherForm.
enum class Keyword { kContext, kId, kPlural, kString, kOtherForm, kNone };

// The keyword `word` is, told by its length first: one comparison a line.
Keyword keyword_of(std::string_view word) {
  switch (word.size()) {
    case 5:
      return word == "msgid" ? Keyword::kId : Keyword::kNone;
    case 6:
      return word == "msgstr" ? Keyword::kString : Keyword::kNone;
    case 7:
      if (word == "msgctxt") return Keyword::kContext;
      break;
    case 12:
      if (word == "msgid_plural") return Keyword::kPlural;
      break;
    default:
      break;
  }
  if (word.substr(0, 7) != "msgstr[") return Keyword::kNone;
  return word == "msgstr[0]" ? Keyword::kString : Keyword::kOtherForm;
}

// Reads a PO file line by line and matches each entry with the script as
// it ends; it stops at the first line that is not UTF-8.
class PoReader {
 public:
  PoReader(std::string_view file, const unsigned char* data, size_t size,
           const std::vector<ScriptEntry>& entries)
      : file_(file), collector_(data, entries, file.size()), seen_(entries.size(), false),
        names_(data, size, entries) {}

  // Hands every entry of the file, unmatched, to `sink`, and the obsolete
  // lines to `obsolete` (an empty one after each of their entries); false
  // when a line could not be read.
  bool collect(const std::function<void(const PoEntry&)>& sink,
               std::vector<std::string_view>* obsolete) {
    sink_ = &sink;
    obsolete_ = obsolete;
    parse();
    return !broken_file_;
  }

  // True when a line of the file is not valid UTF-8: what was read is then of no use.
  bool invalid_utf8() const { return invalid_utf8_; }

  void read(TranslationText* text, TranslationEdits* edits) {
    parse();
    // Each record's name: its own entry's, else its speaker's.
    names_.finish(seen_, "no entry for the speaker name '", "' (msgctxt \"name\")",
                  "the file has no entry for this label", &collector_);
    collector_.finish(text, edits);
    edits->notes = notes_.count();
  }

 private:
  void parse() {
    size_t at = 0, number = 0;
    while (at < file_.size() && !invalid_utf8_) {
      const void* lf = std::memchr(file_.data() + at, '\n', file_.size() - at);
      const size_t end =
          lf ? static_cast<size_t>(static_cast<const char*>(lf) - file_.data()) : file_.size();
      ++number;
      line(number, at, end > at && file_[end - 1] == '\r' ? end - 1 : end);
      at = end + 1;
    }
    finish_entry();
  }

  void start_entry(size_t number, size_t at) {
    if (!in_entry_) {
      entry_.reset(number, at);
      in_entry_ = true;
    }
  }

  // One line, its content [at, end), checked to be UTF-8 where its string
  // has not been.
  void line(size_t number, size_t at, size_t end) {
    checked_from_ = end;
    read_line(number, at, end);
    std::string ignored;
    if (checked_from_ > at && !invalid_utf8_ && !ascii(at, checked_from_) &&
        !check_utf8(file_.substr(at, checked_from_ - at), 0, &ignored)) {
      invalid_utf8_ = true;
    }
  }

  // True when the bytes [at, end) of the file are ASCII, which needs no check.
  bool ascii(size_t at, size_t end) const {
    uint64_t word;
    if (end - at >= 8) {
      for (; end - at >= 8; at += 8) {
        std::memcpy(&word, file_.data() + at, 8);
        if (word & kHighBits) return false;
      }
      // The last bytes in the word that ends with them, read again in part.
      std::memcpy(&word, file_.data() + end - 8, 8);
      return (word & kHighBits) == 0;
    }
    for (; at < end; ++at) {
      if (static_cast<unsigned char>(file_[at]) >= 0x80) return false;
    }
    return true;
  }

  void read_line(size_t number, size_t at, size_t end) {
    // Only a "#|" line continues the "#|" string before it.
    std::u16string* const previous = previous_;
    previous_ = nullptr;
    while (at < end && is_space(file_[at])) ++at;
    if (end - at >= 2 && file_[at] == '#' && file_[at + 1] == '~') {
      notes_.line(file_.substr(at, end - at));
    } else {
      notes_.other_line();
    }
    if (at == end) {
      finish_entry();
      if (obsolete_ && !obsolete_->empty() && !obsolete_->back().empty()) obsolete_->push_back("");
      return;
    }
    const std::string_view rest = file_.substr(at, end - at);
    if (rest[0] == '#') {
      // The previous entry ends where a comment follows its msgstr.
      if (in_entry_ && entry_.has_string) finish_entry();
      if (rest.size() >= 2 && rest[1] == '~') {  // obsolete: a note, not a text
        if (obsolete_) {
          // The comments and flags right before an obsolete entry are its
          // own, as gettext writes them: they stay with it.
          if (in_entry_ && !entry_.has_context && !entry_.has_id && !entry_.has_string) {
            std::string_view own = file_.substr(entry_.begin, at - entry_.begin);
            while (!own.empty()) {
              size_t lf = own.find('\n');
              std::string_view line = own.substr(0, lf);
              if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
              obsolete_->push_back(line);
              own.remove_prefix(lf == std::string_view::npos ? own.size() : lf + 1);
            }
            in_entry_ = false;
          }
          obsolete_->push_back(rest);
        }
        return;
      }
      start_entry(number, at);
      entry_.end = end;
      current_ = nullptr;
      const char kind = rest.size() >= 2 ? rest[1] : ' ';
      if (kind == ',') flags(rest.substr(2));
      if (kind == '|') previous_line(number, at + 2, end, previous);
      // A client may have stripped the space after an empty name.
      if (kind == '.' && rest.size() >= 11 && rest[3] == 's' &&
          (rest.substr(0, 12) == "#. speaker: " || rest == "#. speaker:")) {
        entry_.speaker = rest.substr(std::min<size_t>(12, rest.size()));
        entry_.has_speaker = true;
      }
      if (kind != '.' && kind != ':' && kind != ',' && kind != '|') entry_.comments.push_back(rest);
      return;
    }
    if (rest[0] == '"') {
      if (!current_) {
        bad(number, "a string that continues no msgctxt, msgid or msgstr");
        return;
      }
      string_at(number, at, end, current_);
      entry_.end = end;
      return;
    }
    size_t word = 0;
    while (word < rest.size() && !is_space(rest[word]) && rest[word] != '"') ++word;
    const std::string_view keyword = rest.substr(0, word);
    const Keyword kind = keyword_of(keyword);
    // A msgctxt, or a msgid after a msgid or msgstr, opens the next entry.
    if (in_entry_ &&
        ((kind == Keyword::kContext && (entry_.has_context || entry_.has_id || entry_.has_string)) ||
         (kind == Keyword::kId && (entry_.has_id || entry_.has_string)))) {
      finish_entry();
    }
    start_entry(number, at);
    entry_.end = end;
    std::u16string* target = nullptr;
    if (kind == Keyword::kContext) {
      entry_.has_context = true;
      target = &entry_.context;
    } else if (kind == Keyword::kId) {
      entry_.has_id = true;
      target = &entry_.id;
    } else if (kind == Keyword::kPlural) {
      entry_.has_plural = true;
      target = &plural_;
    } else if (kind == Keyword::kString || kind == Keyword::kOtherForm) {
      entry_.has_string = true;
      // Of plural forms, the first is what a reader sees; a plural is refused anyway.
      target = kind == Keyword::kString ? &entry_.string : &plural_;
    } else {
      bad(number, "this line is not part of a PO entry");
      return;
    }
    target->clear();
    current_ = target;
    size_t quote = at + word;
    while (quote < end && is_space(file_[quote])) ++quote;
    if (quote == end || file_[quote] != '"') {
      bad(number, "a quoted string must follow " + std::string(keyword));
      return;
    }
    string_at(number, quote, end, target);
  }

  // A "#|" line from `at` on: the earlier msgctxt or msgid of a
  // translation kept for review, or a string that continues it.
  // `continued` is the string the line before, a "#|" line too, left open.
  void previous_line(size_t number, size_t at, size_t end, std::u16string* continued) {
    while (at < end && is_space(file_[at])) ++at;
    if (at == end) return;
    previous_ = continued;
    if (file_[at] != '"') {
      size_t word = at;
      while (word < end && !is_space(file_[word]) && file_[word] != '"') ++word;
      const std::string_view keyword = file_.substr(at, word - at);
      previous_ = keyword == "msgctxt" ? &entry_.previous_context
                  : keyword == "msgid" ? &entry_.previous_id
                                       : nullptr;
      if (!previous_) return;  // msgid_plural: no reference of this file has one
      if (previous_ == &entry_.previous_id) entry_.has_previous = true;
      previous_->clear();
      at = word;
      while (at < end && is_space(file_[at])) ++at;
      if (at == end || file_[at] != '"') {
        bad(number, "a quoted string must follow #| " + std::string(keyword));
        return;
      }
    }
    if (previous_) string_at(number, at, end, previous_);
  }

  void flags(std::string_view list) {
    size_t at = 0;
    while (at < list.size()) {
      while (at < list.size() && (is_space(list[at]) || list[at] == ',')) ++at;
      size_t flag_end = at;
      while (flag_end < list.size() && list[flag_end] != ',' && !is_space(list[flag_end]))
        ++flag_end;
      if (list.substr(at, flag_end - at) == "fuzzy") entry_.fuzzy = true;
      at = flag_end;
    }
  }

  // Appends the quoted string at `at` (on its "), unescaped, to `out`.
  void string_at(size_t number, size_t at, size_t end, std::u16string* out) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(file_.data());
    // At most one unit per byte: written into the scratch buffer, which
    // only ever grows (no filling of each string's room first), and
    // appended to `out` at the end.
    if (scratch_.size() < end - at) scratch_.resize(end - at);
    char16_t* const first = &scratch_[0];
    char16_t* w = first;
    size_t i = at + 1;
    bool closed = false;
    while (i < end) {
      const unsigned char c = u[i];
      if (c < 0x80) {
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\') {
          if (!escape(number, end, &i, &w)) return;
          continue;
        }
        *w++ = c;
        ++i;
#ifdef QUARLEN_PO_SSE2
        // ASCII without quote or backslash, sixteen bytes at a time while it lasts.
        while (end - i >= 16) {
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
          const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
          if (_mm_movemask_epi8(_mm_or_si128(bytes, stop)) != 0) break;
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
          w += 16;
          i += 16;
        }
#endif
        // ASCII without quote or backslash, eight bytes at a time while it lasts.
        uint64_t word;
        while (end - i >= 8 && (std::memcpy(&word, u + i, 8), plain_ascii(word))) {
          for (size_t k = 0; k < 8; ++k) w[k] = u[i + k];
          w += 8;
          i += 8;
        }
      } else if ((c & 0xF0) == 0xE0 && end - i >= 3 && (u[i + 1] & 0xC0) == 0x80 &&
                 (u[i + 2] & 0xC0) == 0x80 &&
                 (c != 0xE0 || u[i + 1] >= 0xA0) && (c != 0xED || u[i + 1] < 0xA0)) {
        // Three bytes, as most of a Japanese text: neither overlong nor a surrogate.
        const char16_t unit =
            static_cast<char16_t>((c & 0x0F) << 12 | (u[i + 1] & 0x3F) << 6 | (u[i + 2] & 0x3F));
        *w++ = unit == kPoCarriageReturn ? u'\r' : unit;
        i += 3;
        // The rest of a run of them, one load each while four bytes are left.
        while (end - i >= 4 && is_three_byte_utf8(u + i)) {
          const char16_t next = static_cast<char16_t>((u[i] & 0x0F) << 12 | (u[i + 1] & 0x3F) << 6 |
                                                      (u[i + 2] & 0x3F));
          *w++ = next == kPoCarriageReturn ? u'\r' : next;
          i += 3;
        }
      } else {
        // Decoded as check_utf8 reads it: valid UTF-8 only.
        size_t length;
        char32_t cp, least;
        if (c >= 0xC2 && c <= 0xDF) {
          length = 2, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
          length = 3, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
          length = 4, cp = c & 0x07, least = 0x10000;
        } else {
          length = 0, cp = 0, least = 1;
        }
        bool valid = length != 0 && end - i >= length;
        for (size_t k = 1; valid && k < length; ++k) {
          valid = (u[i + k] & 0xC0) == 0x80;
          cp = cp << 6 | (u[i + k] & 0x3F);
        }
        if (!valid || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          invalid_utf8_ = true;
          return;
        }
        if (cp >= 0x10000) {
          cp -= 0x10000;
          *w++ = static_cast<char16_t>(0xD800 | cp >> 10);
          *w++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
          *w++ = cp == kPoCarriageReturn ? u'\r' : static_cast<char16_t>(cp);
        }
        i += length;
      }
    }
    out->append(first, static_cast<size_t>(w - first));
    if (!closed) {
      bad(number, "a string that does not end on its line");
      return;
    }
    while (i < end && is_space(file_[i])) ++i;
    if (i != end) {
      bad(number, "something after the closing quote of a string");
      return;
    }
    checked_from_ = at;  // the string and what follows it are UTF-8
  }

  // The escape at *i (its backslash), written to *w; false, with a problem, when it is none.
  bool escape(size_t number, size_t end, size_t* at, char16_t** w) {
    size_t i = *at + 1;
    if (i >= end) {
      bad(number, "a string that does not end on its line");
      return false;
    }
    const char e = file_[i++];
    char16_t unit;
    switch (e) {
      case 'n':
        unit = u'\n';
        break;
      case 't':
        unit = u'\t';
        break;
      case 'r':
        unit = u'\r';
        break;
      case 'a':
        unit = u'\a';
        break;
      case 'b':
        unit = u'\b';
        break;
      case 'f':
        unit = u'\f';
        break;
      case 'v':
        unit = u'\v';
        break;
      case '\\':
        unit = u'\\';
        break;
      case '"':
        unit = u'"';
        break;
      case '\'':
        unit = u'\'';
        break;
      case '?':
        unit = u'?';
        break;
      case 'x': {
        unsigned value = 0, digits = 0;
        while (i < end && digits < 2 && hex_digit(file_[i]) >= 0) {
          value = value * 16 + static_cast<unsigned>(hex_digit(file_[i++]));
          ++digits;
        }
        if (digits == 0) {
          bad(number, "\\x without hex digits in a string");
          return false;
        }
        unit = static_cast<char16_t>(value);
        break;
      }
      default: {
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0'), digits = 1;
          while (i < end && digits < 3 && file_[i] >= '0' && file_[i] <= '7') {
            value = value * 8 + static_cast<unsigned>(file_[i++] - '0');
            ++digits;
          }
          unit = static_cast<char16_t>(value & 0xFF);
          break;
        }
        // The character after the backslash, whole.
        const unsigned char lead = static_cast<unsigned char>(e);
        const size_t length = lead < 0x80 ? 1 : utf8_length(lead);
        bad(number,
            "an unknown escape \\" + std::string(file_.substr(i - 1, length)) + " in a string");
        return false;
      }
    }
    *(*w)++ = unit;
    *at = i;
    return true;
  }

  static size_t utf8_length(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

  void bad(size_t number, std::string message) {
    broken_file_ = true;
    collector_.problem(number, "", std::move(message));
    if (in_entry_) entry_.broken = true;
    current_ = nullptr;
  }

  // The entry of msgctxt `context`, or SIZE_MAX.
  size_t entry_of(const std::u16string& context) const {
    const std::vector<ScriptEntry>& entries = collector_.entries();
    size_t number = 0, digits = 0, i = 0;
    while (i < context.size() && context[i] >= u'0' && context[i] <= u'9' && digits < 10) {
      number = number * 10 + (context[i++] - u'0');
      ++digits;
    }
    if (digits == 0 || number == 0 || number > entries.size()) return SIZE_MAX;
    char label[kLabelRoom];
    const size_t n = format_label(entries[number - 1].kind, static_cast<int>(number), label);
    if (context.size() != n || !std::equal(label, label + n, context.begin())) return SIZE_MAX;
    return number - 1;
  }

  void finish_entry() {
    current_ = nullptr;
    if (!in_entry_) return;
    in_entry_ = false;
    if (sink_) {
      (*sink_)(entry_);
      return;
    }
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
    if (is_record_name(e.context)) {
      finish_record_name(e);
      return;
    }
    const size_t index = entry_of(e.context);
    if (index == SIZE_MAX) {
      collector_.problem(e.line, "",
                         "msgctxt \"" + utf8(e.context) +
                             "\" names no entry of the script, which has " +
                             std::to_string(collector_.entries().size()) + " entries");
      return;
    }
    if (seen_[index]) {
      collector_.problem(e.line, collector_.label(index), "a second entry for this label");
      return;
    }
    seen_[index] = true;
    if (e.broken) return;
    if (!e.has_id || !e.has_string) {
      collector_.problem(e.line, collector_.label(index),
                         e.has_id ? "the entry has no msgstr" : "the entry has no msgid");
      return;
    }
    if (e.has_plural) {
      collector_.problem(e.line, collector_.label(index),
                         "msgid_plural: a text of the script has no plural forms");
      return;
    }
    if (!collector_.is_text(index, e.id)) {
      collector_.problem(e.line, collector_.label(index),
                         "the msgid does not read as the script's entry: the file was made from "
                         "another script, or the msgid was edited");
      return;
    }
    collector_.block(index, e.line);
    if (e.string.empty()) return;
    if (e.fuzzy) {
      collector_.fuzzy(e.line, collector_.label(index), e.id, e.string);
      return;
    }
    // The msgid reads as the script's text: the msgstr does where it is the msgid.
    if (e.string != e.id) collector_.new_text(index, e.line, e.string);
  }
  void finish_name(const PoEntry& e) {
    const size_t s = e.has_id ? names_.speaker(e.id) : SIZE_MAX;
    if (s == SIZE_MAX) {
      collector_.problem(e.line, "",
                         "msgctxt \"name\": '" + utf8(e.id) + "' is no speaker name of the script");
      return;
    }
    if (!names_.see(s)) {
      collector_.problem(e.line, "", "a second entry for the speaker name '" + utf8(e.id) + "'");
      return;
    }
    if (e.broken) return;
    if (!e.has_string) {
      collector_.problem(e.line, "",
                         "the entry of the speaker name '" + utf8(e.id) + "' has no msgstr");
      return;
    }
    if (e.has_plural) {
      collector_.problem(e.line, "", "msgid_plural: a speaker name has no plural forms");
      return;
    }
    if (e.string.empty()) return;
    if (e.fuzzy) {
      collector_.fuzzy(e.line, "", e.id, e.string);
      return;
    }
    names_.name(s, e.line, collector_.keep_name(e.string));
  }

  // A record's own name: msgctxt "LABEL name", for a record named apart
  // from the rest of its speaker's.
  void finish_record_name(const PoEntry& e) {
    const std::u16string label = e.context.substr(0, e.context.size() - kRecordNameSuffix.size());
    const size_t index = entry_of(label);
    if (index == SIZE_MAX || !collector_.entries()[index].has_speaker) {
      collector_.problem(e.line, "",
                         "msgctxt \"" + utf8(e.context) + "\" names no message with a speaker");
      return;
    }
    if (own_seen_.empty()) own_seen_.assign(collector_.entries().size(), false);
    if (own_seen_[index]) {
      collector_.problem(e.line, collector_.label(index), "a second entry for this record's name");
      return;
    }
    own_seen_[index] = true;
    if (e.broken) return;
    if (!e.has_id || !e.has_string) {
      collector_.problem(e.line, collector_.label(index),
                         e.has_id ? "the entry of the record's name has no msgstr"
                                  : "the entry of the record's name has no msgid");
      return;
    }
    if (e.has_plural) {
      collector_.problem(e.line, collector_.label(index), "msgid_plural: a speaker name has no plural forms");
      return;
    }
    if (!collector_.is_name(index, e.id)) {
      collector_.problem(e.line, collector_.label(index),
                         "the msgid does not read as the speaker name of this record");
      return;
    }
    if (e.string.empty()) return;
    if (e.fuzzy) {
      collector_.fuzzy(e.line, collector_.label(index), e.id, e.string);
      return;
    }
    names_.own_name(index, e.line, collector_.keep_name(e.string));
  }

  std::string_view file_;
  EditCollector collector_;
  std::vector<bool> seen_;  // entries whose entry the file holds
  SpeakerNames names_;
  std::vector<bool> own_seen_;  // by entry: its own name's entry was read
  bool in_entry_ = false;
  PoEntry entry_;
  std::u16string plural_;              // where the strings nothing reads go
  std::u16string scratch_;             // what string_at decodes, before it is appended
  std::u16string* current_ = nullptr;  // the string that a "..." line continues
  std::u16string* previous_ = nullptr;  // the "#|" string that a "#| ..." line continues
  // When collecting for a merge.
  const std::function<void(const PoEntry&)>* sink_ = nullptr;
  std::vector<std::string_view>* obsolete_ = nullptr;
  PoNotes notes_;  // counted as the lines are read
  bool broken_file_ = false;
  bool invalid_utf8_ = false;
  size_t checked_from_ = 0;  // where the part of the line that string_at checked begins
};

// The file's text as UTF-8 without a byte-order mark, in `file`: as it is,
// or converted into `converted` from UTF-16. False, with `err`, when it is
// neither; without `check`, the UTF-8 is left for the reader to check.
bool po_text(std::string_view* file, std::string* converted, std::string* err,
             bool check = true) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(file->data());
  if (file->size() >= 2 &&
      ((raw[0] == 0xFF && raw[1] == 0xFE) || (raw[0] == 0xFE && raw[1] == 0xFF))) {
    // Saved as UTF-16 by an editor: read as the same text in UTF-8.
    TranslationText text;
    if (!decode_translation_bytes(*file, &text, err)) return false;
    append_utf8(text.units, text.size, converted);
    *file = *converted;
    return true;
  }
  const size_t skip =
      file->size() >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF ? 3 : 0;
  std::string why;
  if (check && !check_utf8(file->substr(skip), skip, &why)) {
    *err = skip ? why : why + " (a translation file must be UTF-16 with a byte-order mark, or UTF-8)";
    return false;
  }
  file->remove_prefix(skip);
  return true;
}

}  // namespace

bool read_po_file(std::string_view file, const unsigned char* data, size_t size,
                  const std::vector<ScriptEntry>& entries, TranslationText* units,
                  TranslationEdits* edits, std::string* err) {
  std::string converted;
  std::string_view text = file;
  if (!po_text(&text, &converted, err, false)) return false;
  PoReader reader(text, data, size, entries);
  reader.read(units, edits);
  // The whole file's check tells where it is not UTF-8.
  if (reader.invalid_utf8()) return po_text(&file, &converted, err);
  return true;
}

namespace {

// The speaker name that a "#. speaker: " comment shows, as
// append_po_comment wrote it.
std::u16string speaker_of_comment(std::string_view comment) {
  std::string utf8;
  for (size_t i = 0; i < comment.size(); ++i) {
    if (comment[i] == '\\' && i + 1 < comment.size() && comment[i + 1] == 'n') {
      utf8.push_back('\n');
      ++i;
    } else if (comment.substr(i, 3) == "\xE2\x90\x8D") {
      utf8.push_back('\r');
      i += 2;
    } else {
      utf8.push_back(comment[i]);
    }
  }
  std::u16string units;
  append_utf16(utf8, &units);
  return units;
}

// What a translator wrote in an entry of the file.
Translation translation_of(const PoEntry& e) {
  Translation t;
  t.has_text = !e.string.empty();
  t.text = e.string;
  t.review = e.fuzzy;
  t.has_previous = e.has_previous;
  t.previous = e.previous_id;
  t.previous_label = utf8(e.previous_context);
  for (std::string_view line : e.comments) t.comments.emplace_back(line);
  return t;
}

}  // namespace

bool read_po_model(std::string_view file, TranslationModel* model, std::string* err) {
  *model = TranslationModel();
  model->speakers_apart = true;
  const std::string_view whole = file;
  std::string converted;
  if (!po_text(&file, &converted, err, false)) return false;
  std::vector<std::string_view> obsolete;
  bool header = false;
  std::string bad;
  OwnNames own_names;  // by label: name, fuzzy
  const std::function<void(const PoEntry&)> sink = [&](const PoEntry& e) {
    if (!e.has_context && !e.has_id && !e.has_string) {
      for (std::string_view line : e.comments) model->trailing.emplace_back(line);
      return;
    }
    if (!e.has_context && e.has_id && e.id.empty()) {
      if (!header) model->header = std::string(file.substr(e.begin, e.end - e.begin)) + "\n";
      header = true;
      return;
    }
    if (e.context == u"name") {
      model->names.emplace_back(e.id, translation_of(e));
      return;
    }
    if (is_record_name(e.context)) {
      // One marked fuzzy is kept with its mark: the inserter does not use it.
      if (!e.string.empty()) {
        own_names[utf8(e.context.substr(0, e.context.size() - kRecordNameSuffix.size()))] = {
            e.string, e.fuzzy};
      }
      return;
    }
    ModelEntry o;
    o.line = e.line;
    if (e.has_context) o.label = utf8(e.context);
    if (!e.has_context || !label_kind(o.label, &o.kind)) {
      if (bad.empty())
        bad = "line " + std::to_string(e.line) + ": an entry without a label as its msgctxt";
      return;
    }
    o.number = label_number(o.label);
    if (e.has_speaker) {
      o.reference = u"[" + speaker_of_comment(e.speaker) + u"]";
      o.text_at = o.reference.size();
    }
    o.reference += e.id;
    o.translation = translation_of(e);
    model->entries.push_back(std::move(o));
  };
  const std::vector<ScriptEntry> none;
  PoReader reader(file, nullptr, 0, none);
  const bool read = reader.collect(sink, &obsolete);
  // The whole file's check tells where it is not UTF-8.
  if (reader.invalid_utf8()) {
    std::string_view again = whole;
    std::string ignored;
    if (!po_text(&again, &ignored, err)) return false;
  }
  if (!read) {
    *err = "it is damaged beyond reading: a line that is not PO (see quarlen check)";
    return false;
  }
  if (!bad.empty()) {
    *err = bad;
    return false;
  }
  give_own_names(own_names, model);
  // The obsolete entries the file had, as they stood, each after an empty line.
  for (size_t i = 0; i < obsolete.size(); ++i) {
    if (i == 0 || obsolete[i - 1].empty()) model->obsolete += "\n";
    if (!obsolete[i].empty()) model->obsolete += std::string(obsolete[i]) + "\n";
  }
  return true;
}

size_t count_po_notes(std::string_view file) {
  std::string converted, ignored;
  if (!po_text(&file, &converted, &ignored, false)) return 0;
  PoNotes notes;
  size_t at = 0;
  while (at <= file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    notes.line(line);
  }
  return notes.count();
}

}  // namespace quarlen
