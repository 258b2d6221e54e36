// Fuzz target: the inserter's round trip, all in memory. An input is a
// script and a tail of control bytes:
//
//   N (2 bytes, little-endian) | N bytes of script | control bytes
//
// (N is cut to what the input holds). Beyond what the sanitizers catch,
// every input must satisfy these, or the target aborts:
//
//  - Untouched: the translation file the extractor writes for the script,
//    inserted back, changes no entry, reports no problem and leaves the
//    script byte for byte as it was; so do the same file as UTF-8 with and
//    without a byte-order mark and as UTF-16BE, the file with blank lines
//    and comments before every ● and ○ line, and the file with every CR LF
//    turned into LF, unless a text of the script holds CR CR LF (the
//    conversion takes one of those CRs away for good, so the file no longer
//    holds that text).
//  - Edited: the control bytes pick an encoding and line breaks (CR LF or
//    LF) and then entries, and give each a new ○ line
//    (ASCII, Japanese, characters code page 932 lacks, empty, one byte too
//    long, exactly the room, "＃" first, new or malformed speakers). A plain
//    reading of the record layouts, which shares no code with the scanner,
//    says what each record's room is, which edits must be refused and why,
//    and the exact bytes of the new script when none is; the inserter must
//    agree on all of it, and the new script must scan to the same records
//    at the same offsets, with the new texts and names in its blocks.
//  - Damaged: the control bytes as a whole translation file, and spliced
//    into the untouched one: when the inserter reports no problem, every
//    byte outside the rooms of the entries is the same as before. As a
//    file, the control bytes also decode exactly when a plain reading of
//    the byte-order marks, UTF-16 and UTF-8 finds them valid, and to the
//    same units.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/cp932_table.h"
#include "codepage/encode.h"
#include "script/scanner.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/txt_extraction.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

// ---------------------------------------------------------------------------
// The script read plainly.

using testing::decode_plainly;
using testing::text_from;

// The console lines of every record, as the extractor writes them.
std::string console_of(const PlainScan& plain, const std::string& s) {
  std::string err;
  for (const PlainRecord& r : plain.records) {
    const std::string at = std::to_string(r.at);
    if (r.kind == 'W') err += "tabShowWord at " + at + "\n";
    if (r.kind == 'E') err += "tabShowEmail at " + at + "; info: " + text_from(s, r.at + 4) + "\n";
    if (r.kind == 'C') err += "tabShowLoadGoto at " + at + "; info: " + text_from(s, r.at + 8) + "\n";
  }
  return err;
}


// ---------------------------------------------------------------------------
// Running the project's code.

std::string to_string(const std::u16string& units) {
  std::string s;
  for (char16_t u : units) s.push_back(static_cast<char>(u < 0x80 ? u : '?'));
  return s;
}

// The extractor's translation file (UTF-16LE) and its console lines.
struct Extraction {
  std::string file;
  std::string err;
};

Extraction extract(const std::string& script) {
  std::ostringstream translation, err, out;
  write_file_opening(translation);
  scan_records(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
               ScanStreams{translation, err, out});
  return {translation.str(), err.str()};
}

// Inserts `file` into a copy of `script`; false when the file does not decode.
bool insert(const std::string& script, const std::string& file, std::string* result,
            Insertion* insertion) {
  TranslationText text;
  std::string err;
  if (!decode_translation_bytes(file, &text, &err)) return false;
  *result = script;
  *insertion = insert_translation(reinterpret_cast<unsigned char*>(&(*result)[0]), result->size(),
                                  text, Codepage::kCp932);
  check(result->size() == script.size(), "the script keeps its size");
  return true;
}

// ---------------------------------------------------------------------------
// Translation files in other encodings, written plainly.

std::string utf8_of(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10 | (units[++i] - 0xDC00));
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf16be_of(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// `units` (mark first) in the encoding `which` picks: 0 UTF-16LE, 1 UTF-16BE,
// 2 UTF-8 with its mark, 3 UTF-8 without.
std::string encode_file(const std::u16string& units, int which) {
  switch (which & 3) {
    case 0: return testing::to_utf16le(units);
    case 1: return utf16be_of(units);
    case 2: return utf8_of(units);
    default: return utf8_of(units.substr(1));
  }
}

std::u16string lf_only(const std::u16string& units) {
  std::u16string out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') continue;
    out.push_back(units[i]);
  }
  return out;
}

// The translation file's bytes read plainly: a mark says UTF-16 (an even
// number of bytes, surrogates only in pairs) or UTF-8; without one, UTF-8.
// UTF-8 is valid when each sequence has the length its lead byte says and
// its second byte lies in the range that keeps it short, below the
// surrogates and at most U+10FFFF.
bool read_file_plainly(const std::string& bytes, std::u16string* units) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  units->clear();
  const bool le = bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE;
  const bool be = bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF;
  if (le || be) {
    if (bytes.size() % 2 != 0) return false;
    for (size_t i = 2; i < bytes.size(); i += 2) {
      units->push_back(static_cast<char16_t>(le ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1)));
    }
    for (size_t i = 0; i < units->size(); ++i) {
      char16_t u = (*units)[i];
      bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
      bool next_low = i + 1 < units->size() && (*units)[i + 1] >= 0xDC00 && (*units)[i + 1] < 0xE000;
      if (low || (high && !next_low)) return false;
      if (high) ++i;
    }
    return true;
  }
  size_t i = bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? 3 : 0;
  while (i < bytes.size()) {
    const unsigned char lead = b(i);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (length > 1 && (b(i + 1) < low || b(i + 1) > high)) return false;
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      c = c << 6 | (b(i + k) & 0x3F);
    }
    if (c >= 0x10000) {
      units->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units->push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return true;
}

void check_file_decoding(const std::string& bytes) {
  std::u16string want;
  const bool valid = read_file_plainly(bytes, &want);
  TranslationText text;
  std::string err;
  const bool decoded = decode_translation_bytes(bytes, &text, &err);
  check(decoded == valid, "a translation file decodes exactly when it is valid");
  check(!decoded || std::u16string(text.units, text.size) == want,
        "a translation file decodes to the units of a plain reading");
}

// Whether a text or speaker of the script holds CR CR LF, which a file
// with LF line breaks cannot hold.
bool holds_cr_cr_lf_anywhere(const PlainScan& plain) {
  for (const PlainEntry& e : plain.entries) {
    if (decode_plainly(e.text).find(u"\r\r\n") != std::u16string::npos ||
        speaker_of(e).find(u"\r\r\n") != std::u16string::npos) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Property 1: the untouched file.

void check_untouched(const std::string& script, const PlainScan& plain, const Extraction& ex) {
  const std::u16string units = testing::from_utf16le(ex.file);
  // The edited files are rendered plainly, so the plain rendering must be
  // the extractor's own.
  std::u16string plain_file = testing::opening();
  for (size_t i = 0; i < plain.entries.size(); ++i) {
    const PlainEntry& e = plain.entries[i];
    plain_file += testing::block(label_of(e, i), speaker_of(e), decode_plainly(e.text));
  }
  check(units == plain_file, "the extractor's file is the plain rendering of the script");
  check(ex.err == console_of(plain, script), "the extractor's console is the plain reading's");
  const bool holds_cr_cr_lf = holds_cr_cr_lf_anywhere(plain);
  // Blank lines, spaces and tabs, and comments may stand before every ● and
  // ○ line and after the last block.
  std::u16string commented = testing::opening();
  for (size_t i = 0; i < plain.entries.size(); ++i) {
    const PlainEntry& e = plain.entries[i];
    const std::u16string label = label_of(e, i), content = speaker_of(e) + decode_plainly(e.text);
    commented += u" \t\r\n// ●" + label + u"●\r\n●" + label + u"●" + content + u"\r\n\r\n//\n\t\r\n○" +
                 label + u"○" + content + u"\r\n";
  }
  commented += u"\r\n// end\r\n  ";
  const std::string files[] = {ex.file,
                               encode_file(units, 1),
                               encode_file(units, 2),
                               encode_file(units, 3),
                               testing::to_utf16le(commented),
                               testing::to_utf16le(lf_only(units))};
  const char* what[] = {
      "untouched file, UTF-16LE: script unchanged, no problem, nothing changed",
      "untouched file, UTF-16BE: script unchanged, no problem, nothing changed",
      "untouched file, UTF-8 with mark: script unchanged, no problem, nothing changed",
      "untouched file, UTF-8: script unchanged, no problem, nothing changed",
      "untouched file with comments: script unchanged, no problem, nothing changed",
      "untouched file, LF only: script unchanged, no problem, nothing changed"};
  for (size_t i = 0; i < 6; ++i) {
    if (i == 5 && holds_cr_cr_lf) break;
    std::string result;
    Insertion insertion;
    check(insert(script, files[i], &result, &insertion), "the untouched file decodes");
    if (!insertion.problems.empty()) {
      std::fprintf(stderr, "%s\n", format_problem(insertion.problems[0]).c_str());
    }
    check(insertion.problems.empty() && insertion.changed == 0 &&
              insertion.entries == plain.entries.size() &&
              insertion.unchanged == plain.entries.size() && result == script,
          what[i]);
  }
}

// ---------------------------------------------------------------------------
// Property 2: edits worked out independently.

// A character of a new text and its code page 932 bytes; no bytes when the
// code page has no code for it.
struct Piece {
  const char16_t* units;
  const char* bytes;
};

// Round trips through the tables (checked once), trail bytes 5C and 7C among them.
const Piece kJapanese[] = {
    {u"あ", "\x82\xA0"}, {u"ア", "\x83\x41"}, {u"ー", "\x81\x5B"}, {u"。", "\x81\x42"},
    {u"「", "\x81\x75"}, {u"漢", "\x8A\xBF"}, {u"字", "\x8E\x9A"}, {u"表", "\x95\x5C"},
    {u"ソ", "\x83\x5C"}, {u"ポ", "\x83\x7C"}, {u"ｱ", "\xB1"},     {u"＃", "\x81\x94"},
    {u"①", "\x87\x40"}, {u"ａ", "\x82\x81"}, {u"能", "\x94\x5C"}, {u"§", "\x81\x98"},
};
// None of these has a code in 932; U+0000 may stand in no text.
const Piece kNoCode[] = {
    {u"é", nullptr}, {u"한", nullptr}, {u"\U0001F600", nullptr}, {u"们", nullptr}, {u"\0", nullptr},
};

size_t units_of(const Piece& p) {
  return p.units[0] == 0 ? 1 : std::char_traits<char16_t>::length(p.units);
}

void check_tables_once() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const Piece& p : kJapanese) {
    check(decode_plainly(p.bytes) == std::u16string(p.units), "the target's Japanese table");
  }
}

// How a new text or name encodes, by the tables above and ASCII.
struct Encoded {
  bool known = true;  // false: a character outside the tables (no prediction)
  std::string bytes;
  std::vector<std::pair<char32_t, size_t>> no_code;  // code point, unit index
};

Encoded encode_plainly(const std::u16string& units) {
  Encoded e;
  for (size_t i = 0; i < units.size();) {
    bool found = false;
    if (units[i] >= 0x09 && units[i] < 0x7F && (units[i] >= 0x20 || units[i] == 0x09)) {
      e.bytes.push_back(static_cast<char>(units[i]));
      i += 1;
      continue;
    }
    for (const Piece& p : kJapanese) {
      if (units.compare(i, units_of(p), p.units, units_of(p)) == 0) {
        e.bytes += p.bytes;
        i += units_of(p);
        found = true;
        break;
      }
    }
    for (const Piece& p : kNoCode) {
      if (found) break;
      if (units.compare(i, units_of(p), p.units, units_of(p)) == 0) {
        char32_t c = units_of(p) == 2 ? 0x10000 + ((p.units[0] - 0xD800) << 10 | (p.units[1] - 0xDC00))
                                      : p.units[0];
        e.no_code.push_back({c, i});
        i += units_of(p);
        found = true;
      }
    }
    if (!found) {
      e.known = false;
      return e;
    }
  }
  return e;
}

char16_t ascii_of(uint8_t b, bool in_name) {
  char16_t c = b % 96 == 95 ? u'\t' : static_cast<char16_t>(0x20 + b % 96);
  return in_name && c == u']' ? u'_' : c;
}

// A new text (or name) of the kind `op` picks, for a room of `room` bytes.
std::u16string make_text(Cursor* in, uint8_t op, size_t room, bool in_name,
                         const std::u16string& reference) {
  const size_t n = in->next() % 12;
  std::u16string t;
  switch (op & 7) {
    case 0:  // ASCII
      for (size_t i = 0; i < n; ++i) t.push_back(ascii_of(in->next(), in_name));
      break;
    case 1:  // Japanese
      for (size_t i = 0; i < n; ++i) t += kJapanese[in->next() % std::size(kJapanese)].units;
      break;
    case 2:  // mixed, with characters the code page lacks
      for (size_t i = 0; i < n; ++i) {
        uint8_t b = in->next();
        if (b < 150) {
          t.push_back(ascii_of(b, in_name));
        } else if (b < 230) {
          t += kJapanese[b % std::size(kJapanese)].units;
        } else {
          const Piece& p = kNoCode[b % std::size(kNoCode)];
          t.append(p.units, units_of(p));
        }
      }
      break;
    case 3:  // empty
      break;
    case 4:  // longer than the room by one or more bytes
      t.assign(room + 1 + n % 3, u'x');
      break;
    case 5: {  // exactly the room's bytes, or one less; pairs where they fit
      size_t bytes = (op & 0x80) && room > 0 ? room - 1 : room;
      for (; bytes >= 2 && (n & 1); bytes -= 2) t += u"漢";
      t.append(bytes, u'y');
      break;
    }
    case 6:  // "＃" first
      t = u"＃";
      for (size_t i = 0; i < n; ++i) t.push_back(ascii_of(in->next(), in_name));
      break;
    default:  // the reference again
      t = reference;
      break;
  }
  return t;
}

// Why an edit can be refused.
enum Reason { kHasNoCode = 1, kTooLong = 2, kMarker = 4, kSpeaker = 8 };

int reason_of(const Problem& p) {
  const std::string& m = p.message;
  if (m.find("has no code in") != std::string::npos || m.find("cannot stand in") != std::string::npos) {
    return kHasNoCode;
  }
  if (m.find("needs") != std::string::npos && m.find(" fit (") != std::string::npos) {
    return kTooLong;
  }
  if (m.find("81 94") != std::string::npos) return kMarker;
  if (m.find("has a speaker") != std::string::npos) return kSpeaker;
  return 0;
}

// A refusal the plain reading expects.
struct Expected {
  size_t line;
  std::string label;
  int reasons;          // any of these
  std::vector<std::pair<std::string, size_t>> bad;  // kHasNoCode: "U+XXXX", its column
};

// Whether `e` fits `[begin, end)` in `s`, and if not why; applies it to `out` when it does.
int judge(const std::string& s, const Encoded& e, size_t begin, size_t end, bool message_text,
          std::string* out) {
  if (!e.no_code.empty()) return kHasNoCode;
  int reasons = 0;
  const size_t b = e.bytes.size(), room = end - begin;
  if (!(b + 1 <= room || (b == room && end < s.size() && s[end] == '\0'))) reasons |= kTooLong;
  if (message_text && b >= 2 && static_cast<unsigned char>(e.bytes[0]) == 0x81 &&
      static_cast<unsigned char>(e.bytes[1]) == 0x94) {
    reasons |= kMarker;
  }
  if (reasons == 0) {
    out->replace(begin, b, e.bytes);
    std::fill(out->begin() + begin + b, out->begin() + end, '\0');
  }
  return reasons;
}

// Characters (not units) before unit `at` of `line`, plus one.
size_t column_at(const std::u16string& line, size_t at) {
  size_t column = 1;
  for (size_t i = 0; i < at; ++i) {
    if (!(line[i] >= 0xDC00 && line[i] <= 0xDFFF)) ++column;
  }
  return column;
}

bool starts_with(const std::u16string& s, const std::u16string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

void check_edits(const std::string& script, const PlainScan& plain, Cursor in) {
  check_tables_once();
  const std::vector<PlainEntry>& entries = plain.entries;
  if (entries.empty()) return;
  const int encoding = in.next();
  // The new ○ content of each entry that gets one.
  std::vector<bool> edited(entries.size(), false);
  std::vector<std::u16string> content(entries.size());
  for (int count = 0; count < 8 && in.n > 0; ++count) {
    const size_t i = in.next() % entries.size();
    const PlainEntry& e = entries[i];
    const uint8_t op = in.next();
    std::u16string speaker;
    if (e.has_speaker) {
      switch (op >> 3 & 3) {
        case 0: speaker = speaker_of(e); break;
        case 1: {
          uint8_t name_op = in.next();
          speaker = u"[" + make_text(&in, name_op, e.name_end - e.name_begin, true,
                                     decode_plainly(e.name)) + u"]";
          break;
        }
        case 2: speaker = u"[" + decode_plainly(e.name) + u"]"; break;
        default: speaker = u"("; break;
      }
    }
    edited[i] = true;
    content[i] = speaker + make_text(&in, op, e.room_end - e.room_begin, false, decode_plainly(e.text));
    // One line: a reference or name taken over may hold line breaks.
    std::u16string& c = content[i];
    c.erase(std::remove_if(c.begin(), c.end(), [](char16_t u) { return u == u'\r' || u == u'\n'; }),
            c.end());
  }

  // The file, and what the plain reading expects of it.
  std::u16string file = testing::opening();
  std::string want = script;
  std::vector<Expected> refusals;
  size_t changed = 0, malformed = 0;
  bool predictable = true;
  std::vector<std::u16string> new_texts(entries.size()), new_names(entries.size());
  std::vector<bool> text_applied(entries.size(), false), name_applied(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const PlainEntry& e = entries[i];
    const std::u16string label = label_of(e, i), speaker = speaker_of(e);
    const std::u16string text = decode_plainly(e.text);
    if (!edited[i]) {
      file += testing::block(label, speaker, text);
      continue;
    }
    file += u"●" + label + u"●" + speaker + text + u"\r\n";
    const size_t line = 1 + std::count(file.begin(), file.end(), u'\n');
    const std::u16string head = u"○" + label + u"○";
    const std::u16string& c = content[i];
    file += head + c + u"\r\n\r\n";

    // The ○ line and the empty line after it read as the reference again
    // when the reference is this content, a line break, nothing and maybe a
    // CR that the last break takes: the reader keeps such a block unchanged.
    const std::u16string reference = speaker + text;
    bool reads_as_reference = false;
    for (const char16_t* tail : {u"\r", u"\n", u"\r\n", u"\n\r", u"\r\n\r"}) {
      if (reference == c + tail) reads_as_reference = true;
    }
    if (reads_as_reference) continue;
    std::u16string rest = c;
    bool name_changed = false;
    std::u16string name;
    size_t rest_at = 0;  // where `rest` starts in `c`
    if (e.has_speaker) {
      size_t close = c.find(u']');
      if (starts_with(c, speaker)) {
        rest_at = speaker.size();
      } else if (!c.empty() && c[0] == u'[' && close != std::u16string::npos) {
        // A new name even when it reads as the old one: a name that ends in
        // a lone lead byte shows as "[" + that byte and "]" decoded as one
        // pair, and the reader takes only that string as "unchanged".
        name = c.substr(1, close - 1);
        name_changed = true;
        rest_at = close + 1;
      } else {
        refusals.push_back({line, to_string(label), kSpeaker, {}});
        ++malformed;
        continue;
      }
      rest = c.substr(rest_at);
    }
    const bool text_changed = rest != text;
    if (!text_changed && !name_changed) continue;
    ++changed;
    auto refuse = [&](const Encoded& enc, int reasons, size_t offset) {
      Expected x{line, to_string(label), reasons, {}};
      for (const auto& bad : enc.no_code) {
        char cp[16];
        std::snprintf(cp, sizeof cp, "U+%04X", static_cast<unsigned>(bad.first));
        x.bad.push_back({cp, column_at(head + c, head.size() + offset + bad.second)});
      }
      refusals.push_back(x);
    };
    if (name_changed) {
      Encoded enc = encode_plainly(name);
      if (!enc.known) {
        predictable = false;
      } else if (int r = judge(script, enc, e.name_begin, e.name_end, false, &want)) {
        refuse(enc, r, 1);
      } else {
        name_applied[i] = true;
        new_names[i] = name;
      }
    }
    if (text_changed) {
      Encoded enc = encode_plainly(rest);
      if (!enc.known) {
        predictable = false;
      } else if (int r = judge(script, enc, e.room_begin, e.room_end, e.kind == 'w', &want)) {
        refuse(enc, r, rest_at);
      } else {
        text_applied[i] = true;
        new_texts[i] = rest;
      }
    }
  }
  if (file == testing::opening()) return;
  std::string result;
  Insertion insertion;
  // With LF line breaks when the control byte asks and the texts allow.
  if ((encoding & 4) && !holds_cr_cr_lf_anywhere(plain)) file = lf_only(file);
  check(insert(script, encode_file(file, encoding), &result, &insertion), "the edited file decodes");
  check(insertion.entries == entries.size(), "edited: the inserter sees the plain reading's entries");
  if (!predictable) return;
  check(insertion.changed == changed, "edited: the number of changed entries");
  check(insertion.unchanged == entries.size() - changed - malformed,
        "edited: the number of unchanged entries");

  // Every refusal, and nothing else, each for one of its reasons.
  std::vector<bool> matched(refusals.size(), false);
  for (const Problem& p : insertion.problems) {
    bool found = false;
    for (size_t k = 0; k < refusals.size() && !found; ++k) {
      const Expected& x = refusals[k];
      if (matched[k] || p.line != x.line || p.label != x.label || !(reason_of(p) & x.reasons)) {
        continue;
      }
      size_t from = 0;
      bool columns = true;
      for (const auto& bad : x.bad) {
        size_t cp = p.message.find(bad.first, from);
        std::string col = "at column " + std::to_string(bad.second);
        size_t at = cp == std::string::npos ? cp : p.message.find(col, cp);
        if (at == std::string::npos) {
          columns = false;
          break;
        }
        from = at + col.size();
      }
      if (!columns) {
        std::fprintf(stderr, "%s\n", format_problem(p).c_str());
        broken("edited: a character without a code is named with its column");
      }
      matched[k] = true;
      found = true;
    }
    if (!found) {
      std::fprintf(stderr, "unexpected: %s\n", format_problem(p).c_str());
      broken("edited: the inserter refuses what fits, or for the wrong reason");
    }
  }
  for (size_t k = 0; k < refusals.size(); ++k) {
    if (!matched[k]) {
      std::fprintf(stderr, "missing: line %zu, %s, reasons %d\n", refusals[k].line,
                   refusals[k].label.c_str(), refusals[k].reasons);
      broken("edited: the inserter takes what must be refused");
    }
  }
  if (!refusals.empty()) return;
  if (result != want) {
    for (size_t k = 0; k < want.size(); ++k) {
      if (result[k] != want[k]) {
        std::fprintf(stderr, "first difference at byte %zu: %02x, want %02x\n", k,
                     static_cast<unsigned char>(result[k]), static_cast<unsigned char>(want[k]));
        break;
      }
    }
    broken("edited: the new script is the old one with each new text and its NULs in its room");
  }

  // Scanned again: the same records and entries, the new texts in their blocks.
  const PlainScan again = read_plainly(result);
  check(again.records == plain.records, "edited: the same records at the same offsets");
  check(again.entries.size() == entries.size(), "edited: the same number of entries");
  std::u16string want_file = testing::opening();
  for (size_t i = 0; i < entries.size(); ++i) {
    const PlainEntry& a = again.entries[i];
    const PlainEntry& e = entries[i];
    check(a.kind == e.kind && a.at == e.at && a.has_speaker == e.has_speaker,
          "edited: every entry keeps its kind, place and speaker");
    // Only the new ones: an old text without a NUL in its room runs on into
    // the rooms after it, and so reads differently when those change.
    check(!text_applied[i] || decode_plainly(a.text) == new_texts[i],
          "edited: each entry reads back its new text");
    check(!name_applied[i] || decode_plainly(a.name) == new_names[i],
          "edited: each speaker reads back its new name");
    want_file += testing::block(label_of(a, i), speaker_of(a), decode_plainly(a.text));
  }
  const Extraction after = extract(result);
  check(after.file == testing::to_utf16le(want_file), "edited: the new script's blocks");
  check(after.err == console_of(again, result), "edited: the console's records at the same offsets");
}

// ---------------------------------------------------------------------------
// Property 3: a damaged file.

void check_outside_rooms(const std::string& script, const PlainScan& plain, const std::string& file) {
  std::string result;
  Insertion insertion;
  if (!insert(script, file, &result, &insertion) || !insertion.problems.empty()) return;
  const std::vector<bool> inside = room_bytes(plain, script.size());
  for (size_t k = 0; k < script.size(); ++k) {
    check(inside[k] || result[k] == script[k], "damaged file: no byte outside the rooms changes");
  }
  if (insertion.changed == 0) check(result == script, "damaged file: nothing changed, nothing written");
}

void check_damaged(const std::string& script, const PlainScan& plain, const Extraction& ex,
                   const std::string& control) {
  check_file_decoding(control);
  check_outside_rooms(script, plain, control);
  if (control.size() >= 2) check_outside_rooms(script, plain, spliced(ex.file, control));
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  EditInput input;
  if (!split_input(data, size, &input)) return 0;
  const PlainScan plain = read_plainly(input.script);
  const Extraction ex = extract(input.script);
  check_untouched(input.script, plain, ex);
  const size_t control_at = size - input.control.size();
  check_edits(input.script, plain, Cursor{data + control_at, input.control.size()});
  check_damaged(input.script, plain, ex, input.control);
  return 0;
}
