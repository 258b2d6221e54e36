// Fuzz target: carrying a filled-in translation file over to a new version
// of its script, all in memory. An input is
//
//   N (2 bytes, little-endian) | N control bytes | any bytes
//
// (N is cut to what the input holds). The control bytes build an old
// script of records (messages with and without speakers, e-mails,
// choices; texts from a small pool, so that many repeat), a filled-in file
// for it (texts and speaker names translated so that they fit, comments
// and blank lines of the translator's), and a new script made from the old
// one by keeping, deleting, changing, duplicating and inserting records.
// Beyond what the sanitizers catch, every input must satisfy these, or the
// target aborts:
//
//  - The merge reads the old file, and the merged file reads against the
//    new script with no problem and inserts into it with none, changing as
//    many entries as took a translation.
//  - Each translation of the old file either went to exactly one new entry
//    with the same reference (kind, speaker and text), or stands in the
//    notes after the heading as "// ○LABEL○translation" under its old
//    label; never both, never twice. Those that went did so in the order of
//    the old file. What can be promised beyond that, with repeated texts:
//    the pairing is a longest common subsequence of the references, so the
//    number of paired entries equals that of a plain quadratic reckoning,
//    which is at least the number of records the edits kept; a kept
//    translation may go to a twin of its entry instead (the same
//    reference, in order) or, when the pairing took an untranslated twin,
//    to the notes. When the edits only inserted records, nothing goes to
//    the notes.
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
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "script/entries.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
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

// The reference as the merge compares them: kind, then the content with
// the CR of each CR LF left out.
std::u16string key_of(const Record& r) {
  std::u16string key(1, static_cast<char16_t>(r.kind));
  const std::u16string ref = reference_of(r);
  for (size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] == u'\r' && i + 1 < ref.size() && ref[i + 1] == u'\n') continue;
    key.push_back(ref[i]);
  }
  return key;
}

// The length of a longest common subsequence of the keys, the plain way.
size_t lcs_length(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  std::vector<size_t> row(b.size() + 1, 0), prev(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    std::swap(row, prev);
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    }
  }
  return row[b.size()];
}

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
    std::u16string ref = reference_of(r);
    if (lf) {
      std::u16string plain;
      for (size_t k = 0; k < ref.size(); ++k) {
        if (!(ref[k] == u'\r' && k + 1 < ref.size() && ref[k + 1] == u'\n')) plain.push_back(ref[k]);
      }
      ref = plain;
    }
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
      if (how & 1) changed.text = pick_text(in);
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
  size_t carried = 0, last = 0;
  bool first = true;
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
    check(first || i > last, "translations go in the order of the old file");
    went[i] = e.entry;
    last = i;
    first = false;
    ++carried;
  }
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
  size_t noted = 0;
  for (size_t i = 0; i < filled.size(); ++i) {
    const bool in_notes = filled[i].translated && went[i] == SIZE_MAX;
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
      if (went[i] != SIZE_MAX) {
        // Before the ● line; in a file left as it is, also before the ○ line.
        const size_t j = went[i];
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
  check(noted + carried == translated, "every translation is carried over or in the notes");
  if (!m.untouched) {
    check(m.carried == carried && m.notes == noted, "the merge counts what it carried and noted");
  }
  if (edited.only_inserted) check(noted == 0, "when records were only inserted, every translation is carried");

  // The pairing is a longest common subsequence.
  std::vector<std::u16string> old_keys, new_keys;
  for (const Record& x : old_records) old_keys.push_back(key_of(x));
  for (const Record& x : new_records) new_keys.push_back(key_of(x));
  const size_t longest = lcs_length(old_keys, new_keys);
  check(longest >= edited.kept, "the records kept are a common subsequence");
  if (!m.untouched) {
    if (m.entries - m.fresh != longest) {
      std::fprintf(stderr, "paired %zu of %zu, longest %zu\n", m.entries - m.fresh, m.entries, longest);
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

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  if (size < 2) return 0;
  const size_t n = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  Cursor in{data + 2, n};
  std::vector<Record> old_records;
  for (size_t count = in.next() % 48 + (in.next() >= 240 ? 200 : 0); count > 0; --count) {
    old_records.push_back(pick_record(&in));
  }
  const Edited edited = edit(old_records, &in);
  const std::string old_file = check_merge(old_records, edited, &in);

  const std::string rest(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);
  const std::string new_script = script_of(edited.records);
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
