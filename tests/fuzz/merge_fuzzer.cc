// Fuzz target: carrying a filled-in translation file over to a new version
// of its script, all in memory. An input is
//
//   N (2 bytes, little-endian) | N control bytes | any bytes
//
// (N is its low 14 bits, cut to what the input holds; the top two choose
// the format: 1 PO, 2 JSON, 3 JSON with the record of the old script kept
// beside it, 0 the text file). The control bytes build an old
// script of records (messages with and without speakers, e-mails,
// choices; texts from a small pool, so that many repeat), a filled-in file
// for it (texts and speaker names translated so that they fit, comments
// and blank lines of the translator's), and a new script made from the old
// one by keeping, deleting, changing (a text touched a little or
// rewritten, a kind or speaker changed), duplicating and inserting records.
// Beyond what the sanitizers catch, every input must satisfy these, or the
// target aborts:
//
//  - The merge reads the old file, and the merged file reads against the
//    new script with no problem and inserts into it with none, changing as
//    many entries as carried a translation: none kept for review.
//  - Each translation of the old file went to exactly one place: a new
//    entry with the same reference (kind, speaker and text), a new entry
//    kept for review, or the notes after the heading as
//    "// ○LABEL○translation" under its old label; never two, never twice.
//    Those that went to entries, carried or kept, did so in the order of
//    the old file, but for at most as many as the merge counts as moved
//    (a line moved past others, which pairs by its reference after the
//    diff). What can be promised beyond that, with repeated texts:
//    the pairing is a longest common subsequence of the references, so the
//    number of paired entries (the entries less the fresh, those kept for
//    review and those moved) equals that of a plain quadratic reckoning, which is at
//    least the number of records the edits kept; a kept translation may go
//    to a twin of its entry instead (the same reference, in order) or,
//    when the pairing took an untranslated twin, to the notes. When the
//    edits only inserted records, everything is carried.
//  - A translation kept for review is on a new entry of the old one's kind
//    that a longest common subsequence leaves unpaired together with the
//    old one (one stretch between the same pairs), and its old text and
//    the new one are alike by a plain reckoning: twice their longest
//    common subsequence at least 0.6 of both lengths (the old text as the
//    file alone reads it, "[speaker]" included). It is marked so, and only
//    it: just above its block, the review heading, "// ●OLDLABEL●" and the
//    old reference, "// ○OLDLABEL○" and the translation, and the block's
//    ○ lines repeat its ● lines. The merge counts what it carried, kept
//    for review and noted, and they make all the translations.
//  - Every "//" line of the translator's is in the merged file exactly
//    once: before the block its block went to, after the notes heading
//    when its translated block went to the notes, after the last block
//    when it stood after the last block.
//  - The untouched file merged with the new script gives the new script's
//    fresh extraction; the merged file merged again is left untouched.
//  - The remaining bytes, as a whole old file and spliced into the filled-in
//    one, either fail to read or merge into a file whose every entry has a
//    block, whose only problems are a translation's own (a speaker without
//    brackets), and which a second merge leaves untouched.
//
// The PO and JSON files keep the same promises, each in its own terms: the
// notes are obsolete "#~" entries in PO and the array of unplaced objects
// in JSON; a translator's comments are PO's "#" lines, and JSON keeps
// members of the translator's instead; JSON pairs by kind and text, its
// "name" being the translator's. A translation kept for review is, in PO,
// "#, fuzzy" with "#| msgctxt" and "#| msgid" of the old label and text
// after it, in JSON "fuzzy": true and "previous_source" the old text
// before the translator's members (both measure texts without speakers).
// Beyond those, for both: review marks stay
// with their translations (PO), a speaker's translated name stays with the
// speaker or goes to the notes (PO), a noted object is the old one as it
// was (JSON), and the old file with its entries shuffled merges into the
// same file as in order. Without the record a JSON file pairs by kind and
// text alone, and its inputs keep one speaker to a text (see
// one_speaker_per_text); with it, by kind, speaker and text, as the text
// file does. A JSON file with some "source" members dropped merges with
// a record of the old script's keys alone (as written before records kept
// texts) as with its sources, but for translations whose sources were
// dropped and that would have been kept for review (such a record holds
// no texts to measure), and without the record is never paired: it fails,
// unless it reads as the new script's file as it is. With the record as
// quarlen extract keeps it, labels and texts in it, that file and the one
// of names, messages and the translator's members alone merge exactly as
// the file with every key: the same file, counts and notes, each note
// given back its label and source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/entries.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/json_file.h"
#include "translation/merge.h"
#include "translation/po_file.h"
#include "translation/translation_format.h"
#include "translation/txt_merge.h"
#include "translation/txt_reader.h"

namespace quarlen {
namespace {

using testing::decode_plainly;

// ---------------------------------------------------------------------------
// Scripts as lists of records.

// One entry's record: 'w' a message (with a speaker when `speaker` is not
// empty), 'e' an e-mail, 'c' a choice; the texts in code page 932.
struct Record {
  char kind = 'w';
  std::string speaker;
  std::string text;
};

// Texts that repeat. None starts with the name marker or holds ●, ○ or
// "~" (the translations' mark); none is another with line breaks added or
// taken away, whose references a file cannot tell apart.
const char* const kTexts[] = {
    "\x82\xcd\x82\xa2",          // はい
    "\x81\x63\x81\x63",          // ……
    "Rain.",
    "a\r\nb",
    "c\n",
    "d\r",
    "e\r\r\nf",
    "",
    "line\n// not a note",
    "Hello there, friend",
    "\x83\x41",                  // ア
    "  spaced\t",
    "\n\nx",
    "\x95\x5c\x83\x5c",          // 表ソ, trail bytes 5C
};
const char* const kSpeakers[] = {"Ann", "Bob", "\x83\x41\x83\x93", "x]y", "Li"};
// Characters of the random texts: ASCII and Japanese, never a line break.
const char* const kPieces[] = {"q", "r", "s", " ", "\t", "1", "\x82\xa0", "\x8a\xbf", "\x83\x7c",
                               "\xb1"};

std::string pick_text(Cursor* in) {
  const uint8_t b = in->next();
  if (b < 224) return kTexts[b % std::size(kTexts)];
  std::string t = "r";  // never a pool text, never ending in a line break
  for (size_t n = in->next() % 8; n > 0; --n) t += kPieces[in->next() % std::size(kPieces)];
  return t;
}

// `text` changed a little, as an update of the game changes a line: a
// character added, or the word from a character on replaced, never inside
// a double-byte character or a CR LF.
std::string touched(const std::string& text, Cursor* in) {
  const auto lead = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); };
  std::vector<size_t> places{0};
  for (size_t i = 0; i < text.size();) {
    i += lead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (!(text[i - 1] == '\r' && i < text.size() && text[i] == '\n')) places.push_back(i);
  }
  const uint8_t how = in->next();
  const size_t at = places[in->next() % places.size()];
  const std::string piece = kPieces[how % std::size(kPieces)];
  size_t end = at;
  if (how & 0x80) {
    while (end < text.size() && std::string(" \t\r\n").find(text[end]) == std::string::npos) {
      end += lead(static_cast<unsigned char>(text[end])) ? 2 : 1;
    }
  }
  return text.substr(0, at) + piece + text.substr(end);
}

Record pick_record(Cursor* in) {
  const uint8_t b = in->next();
  Record r;
  r.kind = "wwec"[b & 3];
  if ((b & 3) == 1) r.speaker = kSpeakers[(b >> 2) % std::size(kSpeakers)];
  r.text = pick_text(in);
  return r;
}

std::string script_of(const std::vector<Record>& records) {
  std::string s = testing::script_head();
  for (const Record& r : records) {
    if (r.kind == 'w' && !r.speaker.empty()) s += testing::name(r.speaker);
    s += r.kind == 'w' ? testing::word(r.text) : r.kind == 'e' ? testing::email(r.text)
                                                               : testing::choice(r.text);
  }
  return s;
}

std::u16string label_of(const Record& r, size_t index) {
  char label[32];
  std::snprintf(label, sizeof label, "%04zu%s", index + 1,
                r.kind == 'e' ? " Msg" : r.kind == 'c' ? " Cho" : "");
  return std::u16string(label, label + std::char_traits<char>::length(label));
}

std::u16string speaker_of(const Record& r) {
  return r.speaker.empty() ? u"" : decode_plainly("[" + r.speaker + "]");
}

std::u16string reference_of(const Record& r) { return speaker_of(r) + decode_plainly(r.text); }

// `units` with the CR of each CR LF left out.
std::u16string lf_only(const std::u16string& units) {
  std::u16string out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!(units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n')) out.push_back(units[i]);
  }
  return out;
}

// The reference as the merge compares them: kind, then the content with
// the CR of each CR LF left out.
std::u16string key_of(const Record& r) { return static_cast<char16_t>(r.kind) + lf_only(reference_of(r)); }

// The textbook table of longest common subsequences: at [i][j] the length
// of one of a's first i items and b's first j.
template <typename Seq>
std::vector<std::vector<size_t>> common_table(const Seq& a, const Seq& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t;
}

// The length of a longest common subsequence, the plain way.
template <typename Seq>
size_t lcs_length(const Seq& a, const Seq& b) {
  return common_table(a, b).back().back();
}

// Whether a changed line's old text and new one are alike enough to keep
// its translation for review: twice their longest common subsequence at
// least 0.6 of both lengths together, in UTF-16 units.
bool alike(const std::u16string& was, const std::u16string& now) {
  return 10 * lcs_length(was, now) >= 3 * (was.size() + now.size());
}

// The longest common subsequences of two lists of keys, from the start
// and from the end, to tell which pairs of entries a diff can leave
// unpaired together.
class Stretches {
 public:
  Stretches(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b)
      : before_(common_table(a, b)),
        after_(common_table(std::vector<std::u16string>(a.rbegin(), a.rend()),
                            std::vector<std::u16string>(b.rbegin(), b.rend()))) {}

  // Whether some longest common subsequence pairs nothing across a[i] and
  // b[j]: leaves both unpaired, in one stretch between the same two pairs.
  bool unpaired_together(size_t i, size_t j) const {
    const size_t n = before_.size() - 1, m = before_[0].size() - 1;
    return before_[i][j] + after_[n - i - 1][m - j - 1] == before_[n][m];
  }

 private:
  std::vector<std::vector<size_t>> before_, after_;
};

// ---------------------------------------------------------------------------
// The old file.

// What the translator did to one block of the old file.
struct Filled {
  std::u16string content;                // the ○ line's content
  bool translated = false;               // whether it differs from the reference
  std::vector<std::u16string> comments;  // "//" lines before its ● or ○ line
};

// A translation of `room` bytes at most that no reference holds: "~" and
// the entry's number in base 36, then filler; empty when it does not fit.
std::u16string mark_of(size_t index, size_t room, Cursor* in) {
  std::u16string t = u"~";
  do {
    t.push_back(u"0123456789abcdefghijklmnopqrstuvwxyz"[index % 36]);
    index /= 36;
  } while (index != 0);
  if (t.size() > room) return u"";
  for (size_t n = in->next() % 4; n > 0 && t.size() < room; --n) t.push_back(u'A' + in->next() % 26);
  return t;
}

bool ends_in_line_break(const std::string& text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// Fills in the blocks: translations, new names, comments.
std::vector<Filled> fill(const std::vector<Record>& records, Cursor* in, size_t* note_count) {
  std::vector<Filled> filled(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    Filled& f = filled[i];
    f.content = reference_of(r);
    const uint8_t op = in->next();
    std::u16string text = (op & 1) ? mark_of(i, r.text.size(), in) : u"";
    std::u16string name = (op & 2) && !r.speaker.empty() ? mark_of(i, r.speaker.size(), in) : u"";
    // A new name alone keeps the text, which must then stand on one line.
    if (!name.empty() && text.empty() && r.text.find_first_of("\r\n") != std::string::npos) name.clear();
    if (!text.empty() || !name.empty()) {
      f.translated = true;
      f.content = (name.empty() ? speaker_of(r) : u"[" + name + u"]") +
                  (text.empty() ? decode_plainly(r.text) : text);
    }
    for (size_t n = (op >> 2) & 3; n > 1; --n) {
      f.comments.push_back(u"// note " + label_of(r, (*note_count)++));
    }
  }
  return filled;
}

// The old file: the opening, then each block with its comments and blank
// lines, then `trailing` comments; with LF line breaks when `lf` holds.
std::u16string render(const std::vector<Record>& records, const std::vector<Filled>& filled,
                      const std::vector<std::u16string>& trailing, Cursor* in, bool lf) {
  const std::u16string br = lf ? u"\n" : u"\r\n";
  std::u16string file = testing::opening();
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const std::u16string label = label_of(r, i);
    const uint8_t where = in->next();
    // Comments before the ○ line, unless the reference ends in a line
    // break: the old file alone cannot tell those lines from its text.
    const bool before_edit = (where & 1) && !ends_in_line_break(r.text);
    if (where & 2) file += br;
    if (!before_edit) {
      for (const std::u16string& c : filled[i].comments) file += c + br;
    }
    const std::u16string ref = lf ? lf_only(reference_of(r)) : reference_of(r);
    file += u"●" + label + u"●" + ref + br;
    if (before_edit) {
      if (where & 4) file += u"  \t" + br;
      for (const std::u16string& c : filled[i].comments) file += c + br;
    }
    file += u"○" + label + u"○" + (filled[i].translated ? filled[i].content : ref) + br + br;
  }
  for (const std::u16string& c : trailing) file += c + br;
  return file;
}

// ---------------------------------------------------------------------------
// Running the project's code.

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string extract(const std::string& script) {
  std::string file;
  write_translation_file(TranslationFormat::kText, bytes_of(script), script.size(), "", &file);
  return file;
}

// Merges the file `bytes` with `script`; false when it does not decode or
// cannot be read.
bool merge(const std::string& bytes, const std::string& script, Merge* result) {
  std::string err;
  return testing::merge_file(TranslationFormat::kText, bytes, script, "", result, &err);
}

// The file a merge leaves: the old one when untouched.
const std::string& merged_file(const std::string& old, const Merge& m) {
  return m.untouched ? old : m.file;
}

std::vector<std::u16string> lines_of(const std::string& bytes) {
  TranslationText text;
  std::string err;
  check(decode_translation_bytes(bytes, &text, &err), "the merged file decodes");
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size; ++i) {
    if (text.units[i] == u'\n') {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(text.units[i]);
    }
  }
  lines.push_back(line);
  return lines;
}

// The merged file read and put into the new script as quarlen check and
// quarlen-insert read it.
struct Reading {
  TranslationEdits edits;
  Insertion insertion;
};

Reading read_against(const std::string& bytes, const std::string& script) {
  TranslationText text;
  std::string err;
  check(decode_translation_bytes(bytes, &text, &err), "the merged file decodes");
  Reading r;
  r.edits = read_translation(text, bytes_of(script), collect_entries(bytes_of(script), script.size()));
  std::string copy = script;
  r.insertion = insert_translation(reinterpret_cast<unsigned char*>(&copy[0]), copy.size(), text,
                                   Codepage::kCp932);
  return r;
}

std::u16string units_of(const std::string& bytes, Span span) {
  TranslationText text;
  std::string err;
  decode_translation_bytes(bytes, &text, &err);
  return std::u16string(text.units + span.begin, span.size());
}

// A file on standard error, for a finding: ASCII as it is, the rest as \uXXXX.
void show(const char* what, const std::string& bytes) {
  std::string out;
  for (char16_t u : testing::from_utf16le(bytes)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(u));
    out += u == u'\n' ? std::string("\\n\n") : u == u'\r' ? std::string("\\r") : u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u)) : std::string(hex);
  }
  std::fprintf(stderr, "--- %s\n%s\n", what, out.c_str());
}

void report(const std::vector<Problem>& problems) {
  for (const Problem& p : problems) std::fprintf(stderr, "%s\n", format_problem(p).c_str());
}

// ---------------------------------------------------------------------------
// The properties.

struct Edited {
  std::vector<Record> records;
  size_t kept = 0;            // old records the edits kept, in order
  bool only_inserted = true;  // nothing deleted or changed
};

Edited edit(const std::vector<Record>& old, Cursor* in) {
  Edited e;
  for (const Record& r : old) {
    const uint8_t op = in->next() % 8;
    if (op == 6) e.records.push_back(pick_record(in));
    if (op == 7) e.records.push_back(r);
    if (op == 4) {
      e.only_inserted = false;
    } else if (op == 5) {
      e.only_inserted = false;
      Record changed = r;
      const uint8_t how = in->next();
      // The text changed a little, or rewritten.
      if (how & 1) changed.text = (how & 0x80) ? touched(r.text, in) : pick_text(in);
      if (how & 2) changed.kind = "wec"[(how >> 2) % 3];
      if (changed.kind != 'w') changed.speaker.clear();
      if (how & 32) changed.speaker = changed.kind == 'w' ? kSpeakers[how % 5] : "";
      e.records.push_back(changed);
    } else {
      e.records.push_back(r);
      ++e.kept;
    }
  }
  for (size_t n = in->next() % 4; n > 0; --n) e.records.push_back(pick_record(in));
  return e;
}

// Where an old entry's work went: a new entry, the notes, or nowhere seen yet.
constexpr size_t kNowhere = SIZE_MAX, kInNotes = SIZE_MAX - 1;

// Records that an old entry's work was seen at `place`: all of it in one place.
void seen_at(std::vector<size_t>* places, size_t i, size_t place) {
  check((*places)[i] == kNowhere || (*places)[i] == place, "an entry's work goes to one place");
  (*places)[i] = place;
}

// Whether `positions` increase, but for at most `moved` of them: a longest
// increasing subsequence, the plain way, leaves no more out.
bool in_order_but(const std::vector<size_t>& positions, size_t moved) {
  std::vector<size_t> longest(positions.size(), 1);
  size_t most = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    for (size_t k = 0; k < i; ++k) {
      if (positions[k] < positions[i]) longest[i] = std::max(longest[i], longest[k] + 1);
    }
    most = std::max(most, longest[i]);
  }
  return positions.size() <= most + moved;
}

// The places of the old entries' work in the new script: `places` where
// it went, `kept` the new entry a translation was kept on for review
// (kNowhere where none). A kept translation has its entry's work with it;
// the others went to entries of their references; all of them in the
// order of the old file.
void check_places(const std::vector<size_t>& places, const std::vector<size_t>& kept,
                  const std::vector<std::u16string>& old_keys, const std::vector<std::u16string>& new_keys,
                  size_t moved) {
  std::vector<size_t> order;  // the new entries that took work, in the order of the old file
  for (size_t i = 0; i < places.size(); ++i) {
    size_t j = places[i];
    if (kept[i] != kNowhere) {
      check(j == kNowhere || j == kept[i], "a translation kept for review has its entry's work with it");
      j = kept[i];
    } else if (j == kNowhere || j == kInNotes) {
      continue;
    } else {
      check(old_keys[i] == new_keys[j], "a translation goes to an entry of its reference");
    }
    order.push_back(j);
  }
  check(in_order_but(order, moved), "translations go in the order of the old file, but for lines moved");
}

// The translations kept for review, `kept` by old entry: each on a new
// entry of its kind that a diff of `old_keys` and `new_keys` leaves
// unpaired together with its old one, whose text is alike (the texts as
// the merge measures them, by entry).
void check_kept(const std::vector<size_t>& kept, const std::vector<Record>& old_records,
                const std::vector<Record>& new_records, const std::vector<std::u16string>& old_keys,
                const std::vector<std::u16string>& new_keys, const std::vector<std::u16string>& old_texts,
                const std::vector<std::u16string>& new_texts) {
  if (std::all_of(kept.begin(), kept.end(), [](size_t j) { return j == kNowhere; })) return;
  const Stretches stretches(old_keys, new_keys);
  for (size_t i = 0; i < kept.size(); ++i) {
    const size_t j = kept[i];
    if (j == kNowhere) continue;
    check(old_records[i].kind == new_records[j].kind, "a translation kept for review is on an entry of its kind");
    check(stretches.unpaired_together(i, j), "a translation kept for review is on an entry the diff left unpaired");
    if (!alike(old_texts[i], new_texts[j])) {
      std::fprintf(stderr, "old entry %zu kept on new entry %zu: %zu and %zu units, %zu in common\n", i, j,
                   old_texts[i].size(), new_texts[j].size(), lcs_length(old_texts[i], new_texts[j]));
      broken("a translation kept for review is on an entry of an alike text");
    }
  }
}

// An old block's reference as the merge reads the old file alone, from
// `in_file`, the content of its ● lines: lines at its end that are empty
// or comments belong to it only where that makes a reference of the new
// script (`new_keys`), as does a CR before a CR LF break.
std::u16string read_alone(const std::u16string& in_file, char kind, bool lf, const std::set<std::u16string>& new_keys) {
  struct Line {
    size_t begin, end;
    bool after_cr;  // its break is CR LF
  };
  std::vector<Line> lines;
  for (size_t at = 0;;) {
    const size_t br = in_file.find(u'\n', at);
    const size_t end = br == std::u16string::npos ? in_file.size() : br;
    const bool cr = end > at && in_file[end - 1] == u'\r';
    lines.push_back(br == std::u16string::npos && !lf ? Line{at, end, true} : Line{at, cr ? end - 1 : end, cr});
    if (br == std::u16string::npos) break;
    at = br + 1;
  }
  const auto skippable = [&](const Line& l) {
    const std::u16string_view line = std::u16string_view(in_file).substr(l.begin, l.end - l.begin);
    return line.substr(0, 2) == u"//" || line.find_first_not_of(u" \t") == std::u16string_view::npos;
  };
  const auto known = [&](size_t end) {
    return new_keys.count(static_cast<char16_t>(kind) + lf_only(in_file.substr(0, end))) != 0;
  };
  size_t chosen = lines.size();
  while (chosen > 1 && skippable(lines[chosen - 1])) --chosen;
  for (size_t k = lines.size(); k > chosen; --k) {
    if (known(lines[k - 1].end)) {
      chosen = k;
      break;
    }
  }
  const Line& last = lines[chosen - 1];
  return in_file.substr(0, last.end + (last.after_cr && !known(last.end) && known(last.end + 1) ? 1 : 0));
}

// Checks the merges of the untouched and the filled-in file; returns the latter.
std::string check_merge(const std::vector<Record>& old_records, const Edited& edited, Cursor* in) {
  const std::string old_script = script_of(old_records);
  const std::string new_script = script_of(edited.records);
  const std::vector<Record>& new_records = edited.records;

  // The model renders the extractor's file.
  std::u16string fresh_old = testing::opening();
  for (size_t i = 0; i < old_records.size(); ++i) {
    fresh_old += testing::block(label_of(old_records[i], i), speaker_of(old_records[i]),
                                decode_plainly(old_records[i].text));
  }
  const std::string extracted_old = extract(old_script);
  check(extracted_old == testing::to_utf16le(fresh_old), "the records render as the extractor writes them");
  const std::string extracted_new = extract(new_script);

  // The untouched file gives the fresh extraction.
  Merge m;
  check(merge(extracted_old, new_script, &m), "the untouched file merges");
  if (merged_file(extracted_old, m) != extracted_new) {
    show("old", extracted_old);
    show("new", extracted_new);
    show("merged", merged_file(extracted_old, m));
    broken("the untouched file merged is the new script's fresh extraction");
  }

  // The filled-in file.
  const uint8_t how = in->next();
  size_t notes_made = 0;
  const std::vector<Filled> filled = fill(old_records, in, &notes_made);
  std::vector<std::u16string> trailing;
  for (size_t n = how % 3; n > 0; --n) trailing.push_back(u"// after the last block " + std::u16string(n, u'*'));
  // LF line breaks cannot hold a text's CR CR LF: the reader takes one CR as the break's.
  bool lf = (how & 8) != 0;
  for (const Record& x : old_records) lf = lf && x.text.find("\r\r\n") == std::string::npos;
  const std::string old_file = testing::to_utf16le(render(old_records, filled, trailing, in, lf));
  {
    const Reading r = read_against(old_file, old_script);
    report(r.edits.problems);
    check(r.edits.problems.empty(), "the filled-in file reads against the old script");
  }
  check(merge(old_file, new_script, &m), "the filled-in file merges");
  const std::string& merged = merged_file(old_file, m);
  const Reading r = read_against(merged, new_script);
  report(r.edits.problems);
  report(r.insertion.problems);
  check(r.edits.problems.empty(), "the merged file reads against the new script");
  check(r.insertion.problems.empty(), "the merged file inserts into the new script");
  check(m.entries == new_records.size(), "the merge counts the new script's entries");

  // Where each translation went.
  std::map<std::u16string, size_t> source;  // ○ content -> old entry
  size_t translated = 0;
  for (size_t i = 0; i < filled.size(); ++i) {
    if (!filled[i].translated) continue;
    ++translated;
    check(source.emplace(filled[i].content, i).second, "the target's translations are distinct");
  }
  std::vector<size_t> went(old_records.size(), SIZE_MAX);  // old entry -> new entry
  std::vector<size_t> olds;  // the old entries of the carried, in the new script's order
  size_t carried = 0;
  for (const EntryEdit& e : r.edits.edits) {
    const Record& n = new_records[e.entry];
    const std::u16string content =
        (e.name_changed ? u"[" + units_of(merged, e.name) + u"]" : speaker_of(n)) +
        (e.text_changed ? units_of(merged, e.text) : decode_plainly(n.text));
    auto found = source.find(content);
    check(found != source.end(), "a changed entry holds a translation of the old file");
    const size_t i = found->second;
    check(went[i] == SIZE_MAX, "a translation goes to one entry");
    check(key_of(old_records[i]) == key_of(n), "a translation goes to an entry of its reference");
    went[i] = e.entry;
    olds.push_back(i);
    ++carried;
  }
  check(in_order_but(olds, m.moved), "translations go in the order of the old file, but for lines moved");
  check(r.insertion.changed == carried, "the merged file changes the entries that took a translation");

  // The notes, and the comments.
  const std::vector<std::u16string> lines = lines_of(merged);
  const size_t heading = std::find(lines.begin(), lines.end(), kNotesHeading) - lines.begin();
  std::vector<size_t> starts(new_records.size(), lines.size());  // the ● line of each new entry
  for (size_t j = 0, at = 0; j < new_records.size(); ++j) {
    const std::u16string ref = reference_of(new_records[j]);
    const std::u16string line = u"●" + label_of(new_records[j], j) + u"●" + ref.substr(0, ref.find(u'\n'));
    while (at < lines.size() && lines[at] != line && lines[at] + u"\r" != line) ++at;
    check(at < heading, "the merged file holds each new entry's block in order, before the notes");
    starts[j] = at++;
  }
  auto count_of = [&](const std::u16string& line, size_t from, size_t to) {
    return static_cast<size_t>(std::count(lines.begin() + std::min(from, lines.size()),
                                          lines.begin() + std::min(to, lines.size()), line));
  };
  // The translations kept for review, each just above its new block: the
  // heading, the old reference as "// ●" lines, the old translation as a
  // "// ○" line; the block's ○ lines are its ● lines, untranslated.
  std::vector<size_t> kept(old_records.size(), kNowhere);
  size_t review = 0;
  std::vector<std::u16string> old_keys, new_keys, old_texts, new_texts;  // texts as the merge measures them
  for (const Record& x : new_records) {
    new_keys.push_back(key_of(x));
    new_texts.push_back(reference_of(x));
  }
  const std::set<std::u16string> new_key_set(new_keys.begin(), new_keys.end());
  for (const Record& x : old_records) {
    old_keys.push_back(key_of(x));
    old_texts.push_back(read_alone(lf ? lf_only(reference_of(x)) : reference_of(x), x.kind, lf, new_key_set));
  }
  for (size_t i = 0; i < filled.size(); ++i) {
    if (!filled[i].translated || went[i] != SIZE_MAX) continue;
    const std::u16string label = label_of(old_records[i], i);
    const std::u16string note = u"// ○" + label + u"○" + filled[i].content;
    const size_t at = std::find(lines.begin(), lines.begin() + heading, note) - lines.begin();
    if (at == heading) continue;
    const size_t j = std::find(starts.begin(), starts.end(), at + 1) - starts.begin();
    check(j < starts.size(), "a translation kept for review stands just above a block");
    check(count_of(note, 0, lines.size()) == 1, "a translation kept for review is in the merged file once");
    std::vector<std::u16string> marked{kReviewHeading};
    const std::u16string& ref = old_texts[i];
    for (size_t from = 0, k = 0;; ++k) {
      const size_t lf_at = ref.find(u'\n', from);
      std::u16string piece = ref.substr(from, lf_at == std::u16string::npos ? lf_at : lf_at - from);
      if (lf_at != std::u16string::npos && !piece.empty() && piece.back() == u'\r') piece.pop_back();
      marked.push_back((k == 0 ? u"// ●" + label + u"●" : std::u16string(u"// ")) + piece);
      if (lf_at == std::u16string::npos) break;
      from = lf_at + 1;
    }
    marked.push_back(note);
    if (at + 1 < marked.size() || !std::equal(marked.begin(), marked.end(), lines.begin() + (at + 1 - marked.size()))) {
      show("merged", merged);
      broken("a translation kept for review stands under the heading with its old reference");
    }
    const std::u16string new_ref = reference_of(new_records[j]);
    const size_t height = std::count(new_ref.begin(), new_ref.end(), u'\n') + 1;
    const std::u16string new_label = label_of(new_records[j], j);
    check(starts[j] + 2 * height <= lines.size() &&
              lines[starts[j] + height] == u"○" + new_label + u"○" + lines[starts[j]].substr(new_label.size() + 2) &&
              std::equal(lines.begin() + starts[j] + 1, lines.begin() + starts[j] + height,
                         lines.begin() + starts[j] + height + 1),
          "the block of a translation kept for review is untranslated");
    kept[i] = j;
    ++review;
  }
  check(count_of(kReviewHeading, 0, lines.size()) == review, "only an entry kept for review is marked for review");
  check_places(went, kept, old_keys, new_keys, m.moved);
  check_kept(kept, old_records, new_records, old_keys, new_keys, old_texts, new_texts);

  size_t noted = 0;
  for (size_t i = 0; i < filled.size(); ++i) {
    const bool in_notes = filled[i].translated && went[i] == SIZE_MAX && kept[i] == kNowhere;
    if (in_notes) {
      ++noted;
      const std::u16string note = u"// ○" + label_of(old_records[i], i) + u"○" + filled[i].content;
      check(count_of(note, heading, lines.size()) == 1, "a translation with no place is in the notes once");
      const std::u16string ref = reference_of(old_records[i]);
      const std::u16string head = u"// ●" + label_of(old_records[i], i) + u"●" + ref.substr(0, ref.find(u'\n'));
      check(count_of(head, heading, lines.size()) + count_of(head.substr(0, head.size() - 1), heading, lines.size()) >= 1,
            "a noted translation's reference is in the notes");
    }
    for (const std::u16string& c : filled[i].comments) {
      check(count_of(c, 0, lines.size()) == 1, "a comment of the translator's is in the merged file once");
      if (went[i] != SIZE_MAX || kept[i] != kNowhere) {
        // Before the ● line; in a file left as it is, also before the ○ line.
        const size_t j = went[i] != SIZE_MAX ? went[i] : kept[i];
        const size_t end = !m.untouched ? starts[j] : j + 1 < starts.size() ? starts[j + 1] : heading;
        check(count_of(c, j == 0 ? 0 : starts[j - 1] + 1, end) == 1,
              "a comment stays before the block its block went to");
      }
      if (in_notes) check(count_of(c, heading, lines.size()) == 1, "a comment of a noted block is in the notes");
    }
  }
  for (const std::u16string& c : trailing) {
    check(count_of(c, new_records.empty() ? 0 : starts.back(), heading) == 1,
          "a comment after the last block stays after the last block");
  }
  check(noted + carried + review == translated, "every translation is carried over, kept for review or in the notes");
  if (!m.untouched) {
    check(m.carried == carried && m.notes == noted && m.review == review,
          "the merge counts what it carried, kept for review and noted");
  }
  if (edited.only_inserted) check(noted == 0 && review == 0, "when records were only inserted, every translation is carried");

  // The pairing is a longest common subsequence.
  const size_t longest = lcs_length(old_keys, new_keys);
  check(longest >= edited.kept, "the records kept are a common subsequence");
  if (!m.untouched) {
    if (m.entries - m.fresh - m.review - m.moved != longest) {
      std::fprintf(stderr, "paired %zu of %zu, %zu kept for review, longest %zu\n", m.entries - m.fresh - m.review,
                   m.entries, m.review, longest);
      show("old", old_file);
      show("new", extracted_new);
      show("merged", merged);
      broken("the merge pairs a longest common subsequence");
    }
  }

  // Merged again, the merged file stays as it is.
  Merge again;
  check(merge(merged, new_script, &again), "the merged file merges again");
  check(again.untouched, "the merged file merged again is left untouched");
  return old_file;
}

// Arbitrary bytes as an old file: they fail to read, or merge into a file
// that reads against the new script block for block.
void check_any_file(const std::string& bytes, const std::string& script) {
  Merge m;
  if (!merge(bytes, script, &m) || m.untouched) return;
  const Reading r = read_against(m.file, script);
  check(r.edits.blocks == m.entries, "a merged file has a block for every entry");
  for (const Problem& p : r.edits.problems) {
    if (p.message.rfind("this entry has a speaker", 0) != 0) {
      report({p});
      broken("a merged file's only problems are its translations'");
    }
  }
  Merge again;
  check(merge(m.file, script, &again) && again.untouched, "a merged file merged again is left untouched");
}

// ---------------------------------------------------------------------------
// The same properties for the PO and JSON files.

constexpr char kScriptName[] = "ch01.scn";

using Json = nlohmann::ordered_json;

// ASCII units as bytes.
std::string narrow(const std::u16string& ascii) { return std::string(ascii.begin(), ascii.end()); }

// Units of the basic plane as UTF-8, encoded here byte by byte.
std::string utf8_plainly(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | u >> 6));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | u >> 12));
      out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// The reference as a JSON file lets the merge compare it: kind and text,
// without the speaker, which "name" holds as the translator left it.
std::u16string text_key_of(const Record& r) {
  Record bare = r;
  bare.speaker.clear();
  return key_of(bare);
}

std::string extract_as(TranslationFormat format, const std::string& script) {
  std::string file;
  write_translation_file(format, bytes_of(script), script.size(), kScriptName, &file);
  return file;
}

bool merge_as(TranslationFormat format, const std::string& bytes, const std::string& script,
              Merge* result, const ReferenceRecord* record = nullptr) {
  std::string err;
  return testing::merge_file(format, bytes, script, kScriptName, result, &err, record);
}

// The file read against `script` as quarlen check reads it; false when it
// cannot be read at all.
bool read_as(TranslationFormat format, const std::string& file, const std::string& script,
             TranslationEdits* edits) {
  const std::vector<ScriptEntry> entries = collect_entries(bytes_of(script), script.size());
  TranslationText units;
  *edits = TranslationEdits();
  if (format == TranslationFormat::kJson) {
    read_json_file(file, bytes_of(script), entries, &units, edits);
    return true;
  }
  std::string err;
  return read_po_file(file, bytes_of(script), script.size(), entries, &units, edits, &err);
}

// The merged file reads against the new script, and inserts into it, with no problem.
void check_reads(TranslationFormat format, const std::string& file, const std::string& script) {
  TranslationEdits edits;
  check(read_as(format, file, script, &edits), "the merged file reads");
  report(edits.problems);
  check(edits.problems.empty(), "the merged file reads against the new script");
  std::string result, err;
  Insertion insertion;
  check(testing::insert_file(format, script, file, &result, &insertion, &err), "the merged file inserts");
  report(insertion.problems);
  check(insertion.problems.empty(), "the merged file inserts into the new script");
}

// `items` reordered by `seed`, as a client may leave them.
template <typename T>
void shuffle_by(std::vector<T>* items, uint8_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = items->size(); i > 1; --i) {
    state = state * 1103515245u + 12345u;
    std::swap((*items)[i - 1], (*items)[(state >> 8) % i]);
  }
}

// The merge of a reordered file gives what that of the file in order gave.
void check_same_merge(const Merge& m, const Merge& other, const char* what) {
  if (m.untouched) return;
  check(!other.untouched && other.file == m.file && other.unplaced == m.unplaced &&
            other.carried == m.carried && other.fresh == m.fresh && other.review == m.review &&
            other.notes == m.notes,
        what);
}

// The merge pairs as many entries as a longest common subsequence of `old_keys` and `new_keys`.
void check_longest(const Merge& m, const std::vector<std::u16string>& old_keys,
                   const std::vector<std::u16string>& new_keys, const Edited& edited) {
  const size_t longest = lcs_length(old_keys, new_keys);
  check(longest >= edited.kept, "the records kept are a common subsequence");
  if (!m.untouched && m.entries - m.fresh - m.review - m.moved != longest) {
    std::fprintf(stderr, "paired %zu of %zu, %zu kept for review, longest %zu\n", m.entries - m.fresh - m.review,
                 m.entries, m.review, longest);
    broken("the merge pairs a longest common subsequence");
  }
}

// A PO file as its entries' lines, cut at the empty lines.
using PoChunks = std::vector<std::vector<std::string>>;

PoChunks po_chunks(const std::string& file) {
  PoChunks chunks(1);
  size_t at = 0;
  while (at < file.size()) {
    size_t lf = file.find('\n', at);
    if (lf == std::string::npos) lf = file.size();
    std::string line = file.substr(at, lf - at);
    at = lf + 1;
    if (!line.empty()) {
      chunks.back().push_back(line);
    } else if (!chunks.back().empty()) {
      chunks.emplace_back();
    }
  }
  if (chunks.back().empty()) chunks.pop_back();
  return chunks;
}

std::string po_joined(const PoChunks& chunks) {
  std::string out;
  for (size_t k = 0; k < chunks.size(); ++k) {
    if (k > 0) out += "\n";
    for (const std::string& line : chunks[k]) out += line + "\n";
  }
  return out;
}

// The msgctxt of an entry that is not obsolete, or empty.
std::string po_context(const std::vector<std::string>& chunk) {
  for (const std::string& line : chunk) {
    if (line.rfind("msgctxt \"", 0) == 0 && line.size() > 10) return line.substr(9, line.size() - 10);
  }
  return "";
}

bool has_line(const std::vector<std::string>& chunk, const std::string& line) {
  return std::find(chunk.begin(), chunk.end(), line) != chunk.end();
}

// The msgid line of a speaker's name entry.
std::string name_line(const std::string& speaker) {
  return "msgid \"" + utf8_plainly(decode_plainly(speaker)) + "\"";
}

// What the translator did to a PO file.
struct PoFilled {
  PoChunks chunks;
  size_t first_entry = 0;                         // the chunk of the first labelled entry
  std::vector<std::string> marks;                 // by old entry: its msgstr, or empty
  std::vector<bool> fuzzy;                        // by old entry
  std::vector<std::vector<std::string>> comments; // by old entry
  std::vector<std::vector<std::string>> ids;      // by old entry: its msgid lines
  std::map<std::string, std::string> names;       // speaker -> its name's msgstr
  std::map<std::string, std::vector<std::string>> name_comments;  // speaker -> comments
  std::vector<std::string> trailing;
};

// Marks an entry's flags fuzzy and puts `msgstr` as its translation.
void fill_po_chunk(std::vector<std::string>* chunk, const std::string& msgstr, bool fuzzy,
                   const std::vector<std::string>& comments) {
  if (!msgstr.empty()) {
    check(chunk->back() == "msgstr \"\"", "an extracted entry ends in an empty msgstr");
    chunk->back() = "msgstr \"" + msgstr + "\"";
  }
  if (fuzzy) {
    for (std::string& line : *chunk) {
      if (line.rfind("#, max-length:", 0) == 0) line = "#, fuzzy, " + line.substr(3);
    }
  }
  chunk->insert(chunk->begin(), comments.begin(), comments.end());
}

PoFilled fill_po(const std::vector<Record>& records, const std::string& extracted, Cursor* in) {
  PoFilled f;
  f.chunks = po_chunks(extracted);
  check(po_joined(f.chunks) == extracted, "the extracted PO file is its entries between empty lines");
  f.marks.resize(records.size());
  f.fuzzy.resize(records.size());
  f.comments.resize(records.size());
  f.ids.resize(records.size());
  size_t entry = 0, note = 0;
  f.first_entry = f.chunks.size();
  for (size_t k = 1; k < f.chunks.size(); ++k) {
    std::vector<std::string>& chunk = f.chunks[k];
    const std::string context = po_context(chunk);
    const uint8_t op = in->next();
    std::vector<std::string> comments;
    for (size_t n = (op >> 2) & 3; n > 1; --n) comments.push_back("# note " + std::to_string(note++));
    if (context == "name") {
      const auto speaker = std::find_if(std::begin(kSpeakers), std::end(kSpeakers), [&](const char* s) {
        return has_line(chunk, name_line(s));
      });
      check(speaker != std::end(kSpeakers), "a name entry names a speaker");
      const std::string mark = "~!" + std::to_string(speaker - std::begin(kSpeakers));
      const bool named = (op & 1) && mark.size() <= std::char_traits<char>::length(*speaker);
      if (named) f.names[*speaker] = mark;
      f.name_comments[*speaker] = comments;
      fill_po_chunk(&chunk, named ? mark : "", false, comments);
      continue;
    }
    check(entry < records.size() && context == narrow(label_of(records[entry], entry)),
          "the extracted PO file holds the entries in order");
    if (entry == 0) f.first_entry = k;
    const size_t i = entry++;
    const auto id = std::find_if(chunk.begin(), chunk.end(), [](const std::string& line) {
      return line.rfind("msgid ", 0) == 0;
    });
    for (auto line = id; line != chunk.end() && (line == id || (*line)[0] == '"'); ++line) f.ids[i].push_back(*line);
    if (op & 1) f.marks[i] = narrow(mark_of(i, records[i].text.size(), in));
    f.fuzzy[i] = (op & 2) != 0;
    f.comments[i] = comments;
    fill_po_chunk(&chunk, f.marks[i], f.fuzzy[i], comments);
  }
  check(entry == records.size(), "the extracted PO file holds every entry");
  return f;
}

// The count of `line` in the chunks [from, to).
size_t count_in(const PoChunks& chunks, size_t from, size_t to, const std::string& line) {
  size_t n = 0;
  for (size_t k = from; k < to && k < chunks.size(); ++k) {
    n += static_cast<size_t>(std::count(chunks[k].begin(), chunks[k].end(), line));
  }
  return n;
}

// The chunk in [from, to) that holds `line` once, or SIZE_MAX.
size_t chunk_of(const PoChunks& chunks, size_t from, size_t to, const std::string& line) {
  for (size_t k = from; k < to && k < chunks.size(); ++k) {
    if (has_line(chunks[k], line)) return k;
  }
  return SIZE_MAX;
}

// The scripts of an input and their fresh extractions in a format.
struct Extracted {
  std::string old_script, new_script, old_file, new_file;
};

// The untouched file merged with the new script gives its fresh extraction.
// `record`, when not null, is kept beside the file.
Extracted check_untouched(TranslationFormat format, const std::vector<Record>& old_records, const Edited& edited,
                          const ReferenceRecord* record = nullptr) {
  Extracted x;
  x.old_script = script_of(old_records);
  x.new_script = script_of(edited.records);
  x.old_file = extract_as(format, x.old_script);
  x.new_file = extract_as(format, x.new_script);
  Merge m;
  check(merge_as(format, x.old_file, x.new_script, &m, record), "the untouched file merges");
  if (merged_file(x.old_file, m) != x.new_file || !m.unplaced.empty()) {
    std::fprintf(stderr, "--- old\n%s--- new\n%s--- merged\n%s", x.old_file.c_str(), x.new_file.c_str(),
                 merged_file(x.old_file, m).c_str());
    broken("the untouched file merged is the new script's fresh extraction");
  }
  return x;
}

// Checks the merges of the untouched and the filled-in PO file; returns the latter.
std::string check_po_merge(const std::vector<Record>& old_records, const Edited& edited, Cursor* in) {
  constexpr TranslationFormat kPo = TranslationFormat::kPo;
  const Extracted x = check_untouched(kPo, old_records, edited);
  const std::string &old_script = x.old_script, &new_script = x.new_script, &extracted_old = x.old_file;
  const std::vector<Record>& new_records = edited.records;
  Merge m;

  const uint8_t how = in->next();
  PoFilled filled = fill_po(old_records, extracted_old, in);
  for (size_t n = how % 3; n > 0; --n) filled.trailing.push_back("# after the last entry " + std::string(n, '*'));
  PoChunks chunks = filled.chunks;
  if (!filled.trailing.empty()) chunks.push_back(filled.trailing);
  const std::string old_file = po_joined(chunks);
  {
    TranslationEdits edits;
    check(read_as(kPo, old_file, old_script, &edits), "the filled-in file reads");
    report(edits.problems);
    check(edits.problems.empty(), "the filled-in file reads against the old script");
  }
  check(merge_as(kPo, old_file, new_script, &m), "the filled-in file merges");
  const std::string& merged = merged_file(old_file, m);
  check_reads(kPo, merged, new_script);
  check(m.entries == new_records.size(), "the merge counts the new script's entries");

  // The header, the names, the new entries in order, then the notes.
  const PoChunks out = po_chunks(merged);
  size_t k = 1;
  const size_t names_begin = k;
  while (k < out.size() && po_context(out[k]) == "name") ++k;
  const size_t names_end = k;
  std::vector<size_t> chunk_of_entry(new_records.size());
  for (size_t j = 0; j < new_records.size(); ++j, ++k) {
    check(k < out.size() && po_context(out[k]) == narrow(label_of(new_records[j], j)),
          "the merged file holds each new entry in order, before the notes");
    chunk_of_entry[j] = k;
  }
  const size_t notes = k;
  std::vector<size_t> entry_of_chunk(out.size(), kInNotes);
  for (size_t j = 0; j < new_records.size(); ++j) entry_of_chunk[chunk_of_entry[j]] = j;

  const auto marked = [](const std::vector<std::string>& chunk) {
    return std::any_of(chunk.begin(), chunk.end(), [](const std::string& line) { return line.rfind("#| ", 0) == 0; });
  };
  std::vector<size_t> places(old_records.size(), kNowhere), kept(old_records.size(), kNowhere);
  size_t carried = 0, noted = 0, review = 0;
  for (size_t i = 0; i < old_records.size(); ++i) {
    const std::string label = narrow(label_of(old_records[i], i));
    if (!filled.marks[i].empty()) {
      const std::string line = "msgstr \"" + filled.marks[i] + "\"";
      const size_t here = count_in(out, names_end, notes, line), there = count_in(out, notes, out.size(), "#~ " + line);
      check(here + there == 1, "a translation is in the merged file once, in an entry or in the notes");
      if (here == 1) {
        const size_t at = chunk_of(out, names_end, notes, line), j = entry_of_chunk[at];
        const std::vector<std::string>& chunk = out[at];
        seen_at(&places, i, j);
        if (marked(chunk)) {
          // Kept for review: fuzzy, with the old label and text as msgmerge --previous writes them.
          std::vector<std::string> expected{"#| msgctxt \"" + label + "\""};
          for (const std::string& id : filled.ids[i]) expected.push_back("#| " + id);
          const auto flags = std::find_if(chunk.begin(), chunk.end(), [](const std::string& l) {
            return l.rfind("#, fuzzy, max-length:", 0) == 0;
          });
          check(flags != chunk.end() && static_cast<size_t>(chunk.end() - flags) > expected.size() &&
                    std::equal(expected.begin(), expected.end(), flags + 1),
                "a translation kept for review is fuzzy, with its old label and text");
          kept[i] = j;
          ++review;
        } else {
          ++carried;
        }
      } else {
        seen_at(&places, i, kInNotes);
        check(count_in(out, notes, out.size(), "#~ msgctxt \"" + label + "\"") == 1,
              "a noted translation is in the notes under its label");
        ++noted;
      }
    }
    for (const std::string& c : filled.comments[i]) {
      check(count_in(out, 0, out.size(), c) == 1, "a comment of the translator's is in the merged file once");
      const size_t at = chunk_of(out, 0, out.size(), c);
      check(at >= names_end, "an entry's comment stays out of the names");
      seen_at(&places, i, entry_of_chunk[at]);
    }
  }
  // Review marks go with their translations; a translation kept for
  // review is marked so.
  for (size_t i = 0; i < old_records.size(); ++i) {
    if (places[i] == kNowhere || places[i] == kInNotes) continue;
    const std::vector<std::string>& chunk = out[chunk_of_entry[places[i]]];
    const bool fuzzy = std::any_of(chunk.begin(), chunk.end(), [](const std::string& line) {
      return line.rfind("#, fuzzy, max-length:", 0) == 0;
    });
    check(fuzzy == (filled.fuzzy[i] || kept[i] != kNowhere), "a translation keeps its review mark");
  }
  check(static_cast<size_t>(std::count_if(out.begin() + names_end, out.begin() + notes, marked)) == review,
        "only an entry kept for review is marked for review");
  std::vector<std::u16string> old_keys, new_keys, old_texts, new_texts;
  for (const Record& x : old_records) {
    old_keys.push_back(key_of(x));
    old_texts.push_back(decode_plainly(x.text));
  }
  for (const Record& x : new_records) {
    new_keys.push_back(key_of(x));
    new_texts.push_back(decode_plainly(x.text));
  }
  check_places(places, kept, old_keys, new_keys, m.moved);
  check_kept(kept, old_records, new_records, old_keys, new_keys, old_texts, new_texts);

  // The names, by the speakers that still speak.
  size_t names_noted = 0;
  for (const char* speaker : kSpeakers) {
    const bool speaks = std::any_of(new_records.begin(), new_records.end(),
                                    [&](const Record& r) { return r.speaker == speaker; });
    const size_t name_chunk = chunk_of(out, names_begin, names_end, name_line(speaker));
    check(speaks == (name_chunk != SIZE_MAX), "the merged file names each speaker that speaks");
    const auto mark = filled.names.find(speaker);
    if (mark != filled.names.end()) {
      const std::string line = "msgstr \"" + mark->second + "\"";
      const size_t here = count_in(out, 0, notes, line), there = count_in(out, notes, out.size(), "#~ " + line);
      check(here + there == 1, "a name's translation is in the merged file once");
      check(speaks ? name_chunk != SIZE_MAX && has_line(out[name_chunk], line) : there == 1,
            "a name's translation stays with its speaker, or goes to the notes");
      if (!speaks) ++names_noted;
    }
    const auto comments = filled.name_comments.find(speaker);
    if (comments == filled.name_comments.end()) continue;
    for (const std::string& c : comments->second) {
      check(count_in(out, 0, out.size(), c) == 1, "a name's comment is in the merged file once");
      check(speaks ? has_line(out[name_chunk], c) : count_in(out, notes, out.size(), c) == 1,
            "a name's comment stays with its speaker, or goes to the notes");
    }
  }
  for (const std::string& c : filled.trailing) {
    check(count_in(out, notes, out.size(), c) == 1, "a comment after the last entry stays after the last entry");
  }
  if (!m.untouched) {
    check(m.carried == carried && m.notes == noted + names_noted && m.review == review,
          "the merge counts what it carried, kept for review and noted");
  }
  check(carried + noted + review == static_cast<size_t>(std::count_if(filled.marks.begin(), filled.marks.end(),
                                                                         [](const std::string& t) { return !t.empty(); })),
        "every translation is carried over, kept for review or in the notes");
  if (edited.only_inserted) {
    check(noted == 0 && names_noted == 0 && review == 0, "when records were only inserted, every translation is carried");
  }
  check_longest(m, old_keys, new_keys, edited);

  Merge again;
  check(merge_as(kPo, merged, new_script, &again), "the merged file merges again");
  check(again.untouched, "the merged file merged again is left untouched");

  // Reordered, the entries merge as in order.
  PoChunks shuffled = filled.chunks;
  const size_t end = filled.first_entry + old_records.size();
  std::vector<std::vector<std::string>> entries(shuffled.begin() + filled.first_entry, shuffled.begin() + end);
  shuffle_by(&entries, in->next());
  std::copy(entries.begin(), entries.end(), shuffled.begin() + filled.first_entry);
  if (!filled.trailing.empty()) shuffled.push_back(filled.trailing);
  Merge reordered;
  check(merge_as(kPo, po_joined(shuffled), new_script, &reordered), "the reordered file merges");
  check_same_merge(m, reordered, "the reordered file merges as the file in order");
  return old_file;
}

// What the translator did to a JSON file.
struct JsonFilled {
  std::vector<Json> objects;      // by old entry, as the file holds them
  std::vector<bool> dropped;      // by old entry: its "source" left out of `without`
  std::vector<std::string> marks;  // by old entry: its message's translation, or empty
  std::vector<std::string> names;  // by old entry: its new name, or empty
  std::vector<bool> noted;         // by old entry: it has a member of the translator's
  std::string file, without;       // the file, and the same with sources dropped
  // The file as a machine-translation step hands it back: each object's
  // name, message and members of the translator's alone.
  std::string bare;
};

std::string json_file_of(const std::vector<Json>& objects) {
  std::string out = "[";
  for (size_t i = 0; i < objects.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    out += objects[i].dump();
  }
  return out + (objects.empty() ? "]\n" : "\n]\n");
}

// The members the writer gives an object besides its name and message.
constexpr const char* kWritersOwnKeys[] = {"label", "source", "max_bytes", "name_max_bytes"};

// The notes of `unplaced` with no budgets, which a step that dropped them
// leaves the notes without.
Json notes_without_budgets(const std::string& unplaced) {
  if (unplaced.empty()) return Json();
  Json notes = Json::parse(unplaced, nullptr, false);
  for (Json& o : notes) {
    if (!o.is_object()) continue;
    o.erase("max_bytes");
    o.erase("name_max_bytes");
  }
  return notes;
}

JsonFilled fill_json(const std::vector<Record>& records, const std::string& extracted, Cursor* in) {
  JsonFilled f;
  const Json all = Json::parse(extracted, nullptr, false);
  check(all.is_array() && all.size() == records.size(), "the extracted JSON file is one object per entry");
  f.dropped.resize(records.size());
  f.marks.resize(records.size());
  f.names.resize(records.size());
  f.noted.resize(records.size());
  std::vector<Json> without, bare;
  for (size_t i = 0; i < records.size(); ++i) {
    Json o = all[i];
    const uint8_t op = in->next();
    if (op & 1) f.marks[i] = narrow(mark_of(i, records[i].text.size(), in));
    if ((op & 2) && !records[i].speaker.empty()) {
      f.names[i] = narrow(mark_of(i, records[i].speaker.size(), in));
    }
    if (!f.marks[i].empty()) o["message"] = f.marks[i];
    if (!f.names[i].empty()) o["name"] = f.names[i];
    f.noted[i] = (op & 4) != 0;
    if (f.noted[i]) o["note"] = "x" + std::to_string(i);
    f.objects.push_back(o);
    f.dropped[i] = (op & 8) != 0;
    if (f.dropped[i]) o.erase("source");
    without.push_back(o);
    for (const char* key : kWritersOwnKeys) o.erase(key);
    bare.push_back(o);
  }
  f.file = json_file_of(f.objects);
  f.without = json_file_of(without);
  f.bare = json_file_of(bare);
  return f;
}

// The old entry a mark or note names, by its value.
size_t entry_named(const std::vector<std::string>& values, const Json& value) {
  if (!value.is_string()) return kNowhere;
  const std::string& s = value.get_ref<const std::string&>();
  if (s.empty()) return kNowhere;
  const auto found = std::find(values.begin(), values.end(), s);
  return found == values.end() ? kNowhere : static_cast<size_t>(found - values.begin());
}

// The records with each message's speaker, or its having none, fixed by
// its text. A JSON file holds no reference of the speaker ("name" is the
// translator's), so an old object pairs with a new message of its text
// whoever speaks it, and carries its name there: a speaker changed under
// an unchanged text is renamed back to the old one, and a new name whose
// message lost its speaker is dropped, in neither the file nor the notes.
// Until the file can tell, the JSON inputs keep one speaker to a text.
void one_speaker_per_text(std::vector<Record>* records) {
  for (Record& r : *records) {
    if (r.kind != 'w') continue;
    size_t h = 0;
    for (char c : r.text) h = h * 31 + static_cast<unsigned char>(c);
    h %= std::size(kSpeakers) + 1;
    r.speaker = h < std::size(kSpeakers) ? kSpeakers[h] : "";
  }
}

// Checks the merges of the untouched and the filled-in JSON file; returns
// the latter. `with_record`: every merge of the old file has the record of
// the old script, which knows the speakers, and pairs whole references.
std::string check_json_merge(const std::vector<Record>& old_records, const Edited& edited, Cursor* in,
                             bool with_record) {
  constexpr TranslationFormat kJson = TranslationFormat::kJson;
  const std::string script_before = script_of(old_records);
  const ReferenceRecord record = record_of_script(bytes_of(script_before), script_before.size(),
                                                  collect_entries(bytes_of(script_before), script_before.size()));
  const ReferenceRecord* kept = with_record ? &record : nullptr;
  const Extracted x = check_untouched(kJson, old_records, edited, kept);
  const std::string &old_script = x.old_script, &new_script = x.new_script, &extracted_old = x.old_file;
  const std::vector<Record>& new_records = edited.records;
  Merge m;

  const JsonFilled filled = fill_json(old_records, extracted_old, in);
  {
    TranslationEdits edits;
    read_as(kJson, filled.file, old_script, &edits);
    report(edits.problems);
    check(edits.problems.empty(), "the filled-in file reads against the old script");
  }
  check(merge_as(kJson, filled.file, new_script, &m, kept), "the filled-in file merges");
  const std::string& merged = merged_file(filled.file, m);
  check_reads(kJson, merged, new_script);
  check(m.entries == new_records.size(), "the merge counts the new script's entries");

  std::vector<std::string> notes_of(old_records.size());
  for (size_t i = 0; i < old_records.size(); ++i) {
    if (filled.noted[i]) notes_of[i] = "x" + std::to_string(i);
  }
  std::vector<size_t> places(old_records.size(), kNowhere), for_review(old_records.size(), kNowhere);
  std::vector<size_t> marks_seen(old_records.size()), names_seen(old_records.size()), notes_seen(old_records.size());
  size_t carried = 0, noted = 0, review = 0;
  // Where each mark stands: an object of the merged file, or the notes.
  auto look = [&](const Json& o, size_t place) {
    const size_t by_mark = entry_named(filled.marks, o.value("message", Json()));
    const size_t by_name = entry_named(filled.names, o.value("name", Json()));
    const size_t by_note = entry_named(notes_of, o.value("note", Json()));
    // Kept for review: "fuzzy": true, then the old text as "previous_source",
    // before the members of the translator's; only there.
    const bool marked = o.contains("fuzzy") || o.contains("previous_source");
    if (marked) {
      std::vector<std::string> keys;
      for (auto member = o.begin(); member != o.end(); ++member) keys.push_back(member.key());
      const auto fuzzy = std::find(keys.begin(), keys.end(), "fuzzy");
      check(place != kInNotes && by_mark != kNowhere && o.value("fuzzy", Json()) == true &&
                o.value("previous_source", Json()) == filled.objects[by_mark]["source"] &&
                fuzzy + 1 < keys.end() && fuzzy[1] == "previous_source" &&
                std::find(keys.begin(), keys.end(), "note") > fuzzy,
            "only a translation kept for review is marked fuzzy, with its old text");
    }
    if (by_mark != kNowhere) {
      seen_at(&places, by_mark, place);
      ++marks_seen[by_mark];
      if (place != kInNotes && marked) for_review[by_mark] = place;
      ++(place == kInNotes ? noted : marked ? review : carried);
    }
    if (by_name != kNowhere) {
      seen_at(&places, by_name, place);
      ++names_seen[by_name];
    }
    if (by_note != kNowhere) {
      seen_at(&places, by_note, place);
      ++notes_seen[by_note];
    }
    // A noted object is the old one as it was.
    const size_t i = by_mark != kNowhere ? by_mark : by_note != kNowhere ? by_note : by_name;
    if (place == kInNotes) check(i != kNowhere && o == filled.objects[i], "a noted object is as the old file had it");
  };
  const Json out = Json::parse(merged, nullptr, false);
  check(out.is_array() && out.size() == new_records.size(), "the merged file is one object per new entry");
  for (size_t j = 0; j < out.size(); ++j) {
    check(out[j].is_object() && out[j].value("label", std::string()) == narrow(label_of(new_records[j], j)),
          "the merged file holds each new entry in order");
    look(out[j], j);
  }
  if (!m.unplaced.empty()) {
    const Json notes = Json::parse(m.unplaced, nullptr, false);
    check(notes.is_array() && !notes.empty(), "the notes are an array of objects");
    for (const Json& o : notes) look(o, kInNotes);
  }
  for (size_t i = 0; i < old_records.size(); ++i) {
    const bool text_or_member = !filled.marks[i].empty() || filled.noted[i];
    check(marks_seen[i] == (filled.marks[i].empty() ? 0 : 1), "a translation lands in one place");
    check(notes_seen[i] == (filled.noted[i] ? 1 : 0), "a member of the translator's lands in one place");
    // A new name alone finds no place in the notes: the old file alone
    // cannot tell it from the script's.
    const bool name_dropped = filled.names[i].empty() || (places[i] == kNowhere && !text_or_member);
    if (names_seen[i] != (name_dropped ? 0 : 1)) {
      std::fprintf(stderr, "old entry %zu, its name %s seen %zu times, its place %zu\n--- old\n%s--- merged\n%s", i,
                   filled.names[i].c_str(), names_seen[i], places[i], filled.file.c_str(), merged.c_str());
      broken("a new name lands in one place");
    }
  }
  std::vector<std::u16string> old_keys, new_keys, old_texts, new_texts;
  for (const Record& x : old_records) {
    old_keys.push_back(with_record ? key_of(x) : text_key_of(x));
    old_texts.push_back(decode_plainly(x.text));
  }
  for (const Record& x : new_records) {
    new_keys.push_back(with_record ? key_of(x) : text_key_of(x));
    new_texts.push_back(decode_plainly(x.text));
  }
  check_places(places, for_review, old_keys, new_keys, m.moved);
  check_kept(for_review, old_records, new_records, old_keys, new_keys, old_texts, new_texts);
  if (!m.untouched) {
    check(m.carried == carried && m.notes == noted && m.review == review,
          "the merge counts what it carried, kept for review and noted");
  }
  check(carried + noted + review == static_cast<size_t>(std::count_if(filled.marks.begin(), filled.marks.end(),
                                                                         [](const std::string& t) { return !t.empty(); })),
        "every translation is carried over, kept for review or in the notes");
  if (edited.only_inserted) check(noted == 0 && review == 0, "when records were only inserted, every translation is carried");
  check_longest(m, old_keys, new_keys, edited);

  Merge again;
  check(merge_as(kJson, merged, new_script, &again), "the merged file merges again");
  check(again.untouched, "the merged file merged again is left untouched");

  // Reordered, the objects merge as in order.
  std::vector<Json> shuffled = filled.objects;
  shuffle_by(&shuffled, in->next());
  Merge reordered;
  check(merge_as(kJson, json_file_of(shuffled), new_script, &reordered, kept), "the reordered file merges");
  check_same_merge(m, reordered, "the reordered file merges as the file in order");

  // Sources dropped: the record pairs as the sources did; without it the
  // merge pairs nothing on a guess. A record of keys alone holds the keys
  // of the old references, not their texts: a translation whose source was dropped
  // cannot be measured against a changed line, and goes to the notes
  // instead. Where none such was kept for review the merge is the same;
  // otherwise it pairs and carries the same, and keeps for review or
  // notes as many translations.
  if (std::find(filled.dropped.begin(), filled.dropped.end(), true) != filled.dropped.end()) {
    Merge by_record;
    check(merge_as(kJson, filled.without, new_script, &by_record, &record), "a file with sources dropped merges by its record");
    bool measured = false;  // a translation kept for review had its source dropped
    for (size_t i = 0; i < old_records.size(); ++i) measured = measured || (filled.dropped[i] && for_review[i] != kNowhere);
    if (!m.untouched && (by_record.untouched || by_record.carried != m.carried ||
                         by_record.fresh + by_record.review != m.fresh + m.review ||
                         by_record.review + by_record.notes != m.review + m.notes ||
                         (!measured && (by_record.file != m.file || by_record.fresh != m.fresh ||
                                        by_record.review != m.review || by_record.notes != m.notes)))) {
      std::fprintf(stderr, "with sources: carried %zu fresh %zu review %zu notes %zu; by the record: untouched %d "
                   "carried %zu fresh %zu review %zu notes %zu\n--- old\n%s--- without sources\n%s--- merged\n%s"
                   "--- by the record\n%s",
                   m.carried, m.fresh, m.review, m.notes, by_record.untouched, by_record.carried, by_record.fresh,
                   by_record.review, by_record.notes, filled.file.c_str(), filled.without.c_str(), m.file.c_str(), by_record.file.c_str());
      broken("a file with sources dropped merges by its record as with its sources");
    }
    bool lost = false;
    for (size_t i = 0; i < old_records.size(); ++i) lost = lost || (filled.dropped[i] && !filled.marks[i].empty());
    Merge blind;
    if (lost && merge_as(kJson, filled.without, new_script, &blind)) {
      check(blind.untouched, "a translation without its source and without a record is never paired on a guess");
    }
  }
  // The record as quarlen extract keeps it, each entry's label and text
  // in it: the file with sources dropped, and the file as a machine
  // translation step hands it back, merge exactly as the file with every
  // key, each changed line kept for review alike, each note given back
  // its label and source.
  const ReferenceRecord with_texts = testing::kept_record(script_before);
  for (const std::string* file : {&filled.without, &filled.bare}) {
    Merge by_texts;
    check(merge_as(kJson, *file, new_script, &by_texts, &with_texts), "a file of dropped keys merges by its record");
    if (m.untouched) continue;
    const bool alike = !by_texts.untouched && by_texts.file == m.file && by_texts.carried == m.carried &&
                       by_texts.fresh == m.fresh && by_texts.review == m.review && by_texts.notes == m.notes &&
                       by_texts.moved == m.moved &&
                       (file == &filled.without ? by_texts.unplaced == m.unplaced
                                                : notes_without_budgets(by_texts.unplaced) ==
                                                      notes_without_budgets(m.unplaced));
    if (!alike) {
      std::fprintf(stderr, "with every key: carried %zu fresh %zu review %zu notes %zu; by the record: untouched %d "
                   "carried %zu fresh %zu review %zu notes %zu\n--- old\n%s--- dropped\n%s--- merged\n%s%s"
                   "--- by the record\n%s%s",
                   m.carried, m.fresh, m.review, m.notes, by_texts.untouched, by_texts.carried, by_texts.fresh,
                   by_texts.review, by_texts.notes, filled.file.c_str(), file->c_str(), m.file.c_str(),
                   m.unplaced.c_str(), by_texts.file.c_str(), by_texts.unplaced.c_str());
      broken("a file of dropped keys merges by the record of its texts as with every key");
    }
  }
  return filled.file;
}

// Arbitrary bytes as an old PO or JSON file: they fail to read, or merge
// into a file that holds every entry and that a second merge leaves untouched.
void check_any_file(TranslationFormat format, const std::string& bytes, const std::string& script) {
  Merge m;
  if (!merge_as(format, bytes, script, &m) || m.untouched) return;
  TranslationEdits edits;
  check(read_as(format, m.file, script, &edits), "a merged file reads");
  if (edits.blocks != m.entries) {
    report(edits.problems);
    broken("a merged file has an entry for every entry of the script");
  }
  Merge again;
  check(merge_as(format, m.file, script, &again) && again.untouched, "a merged file merged again is left untouched");
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  if (size < 2) return 0;
  // The top two bits of N's high byte choose the format: 1 PO, 2 JSON,
  // 3 JSON with the record of the old script, 0 the text file.
  const unsigned format = data[1] >> 6;
  const size_t n = std::min<size_t>(data[0] | (data[1] & 0x3F) << 8, size - 2);
  Cursor in{data + 2, n};
  std::vector<Record> old_records;
  for (size_t count = in.next() % 48 + (in.next() >= 240 ? 200 : 0); count > 0; --count) {
    old_records.push_back(pick_record(&in));
  }
  Edited edited = edit(old_records, &in);
  if (format == 2) {
    // Without the record only: with it the speakers are known.
    one_speaker_per_text(&old_records);
    one_speaker_per_text(&edited.records);
  }
  const std::string rest(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);
  const std::string new_script = script_of(edited.records);
  if (format != 0) {
    const TranslationFormat f = format == 1 ? TranslationFormat::kPo : TranslationFormat::kJson;
    const std::string old_file = format == 1 ? check_po_merge(old_records, edited, &in)
                                             : check_json_merge(old_records, edited, &in, format == 3);
    check_any_file(f, rest, new_script);
    check_any_file(f, spliced(old_file, rest), new_script);
    return 0;
  }
  const std::string old_file = check_merge(old_records, edited, &in);

  check_any_file(rest, new_script);
  if (rest.size() >= 2) {
    // Spliced over the filled-in file at a place the first two bytes pick.
    std::string file = old_file;
    const size_t at = (static_cast<uint8_t>(rest[0]) | static_cast<uint8_t>(rest[1]) << 8) % (file.size() + 1);
    file.replace(at, std::min(rest.size() - 2, file.size() - at), rest, 2, std::string::npos);
    check_any_file(file, new_script);
  }
  return 0;
}
