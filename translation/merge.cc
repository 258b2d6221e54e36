#include "translation/merge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "base/hash.h"
#include "base/utf.h"
#include "codepage/cp932.h"
#include "translation/pairing.h"
#include "translation/similarity.h"

namespace quarlen {

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325u;
constexpr uint64_t kFnvPrime = 0x100000001b3u;

// FNV-1a over the units after `h`, a CR before a LF left out.
uint64_t fnv(uint64_t h, std::u16string_view units) {
  const size_t n = units.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u == u'\r' && i + 1 < n && units[i + 1] == u'\n') continue;
    h = (h ^ (u & 0xFF)) * kFnvPrime;
    h = (h ^ (u >> 8)) * kFnvPrime;
  }
  return h;
}

// The final mix of a key.
uint64_t mixed(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53u;
  h ^= h >> 33;
  return h;
}

uint64_t key_of(uint64_t seed, std::u16string_view reference) {
  // FNV-1a over the units, then a final mix: equal references give equal
  // keys, and 64 bits make two different references of one game meet with
  // a chance far below that of a damaged disk.
  return mixed(fnv(kFnvBasis ^ seed, reference));
}

constexpr uint64_t kBareSeed = 0xFF;

// The seed of a kind's keys: the kind above the bits that a unit's byte
// reaches, so that no first unit cancels it (in the low byte, a choice
// "r" and an e-mail "q" met, their kinds 2 and 1, their units 72 and 71).
uint64_t kind_seed(RecordKind kind) { return static_cast<uint64_t>(kind) << 32; }

}  // namespace

uint64_t reference_key(RecordKind kind, std::u16string_view reference) {
  return key_of(kind_seed(kind), reference);
}

bool KeySet::contains(uint64_t key) const {
  if (!made_) {
    size_t room = 16;
    while (room < 2 * keys_->size()) room <<= 1;
    slots_.assign(room, 0);
    mask_ = room - 1;
    for (uint64_t k : *keys_) {
      if (k == 0) {
        zero_ = true;
        continue;
      }
      size_t at = static_cast<size_t>(k) & mask_;
      while (slots_[at] != 0 && slots_[at] != k) at = (at + 1) & mask_;
      slots_[at] = k;
    }
    made_ = true;
  }
  if (key == 0) return zero_;
  size_t at = static_cast<size_t>(key) & mask_;
  while (slots_[at] != 0) {
    if (slots_[at] == key) return true;
    at = (at + 1) & mask_;
  }
  return false;
}

uint64_t bare_key(std::u16string_view text) { return key_of(kBareSeed, text); }

uint32_t label_number(std::string_view label) {
  RecordKind kind;
  if (!label_kind(label, &kind)) return 0;
  uint64_t n = 0;
  for (char c : label) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(n);
}

ReferenceRecord record_of_script(const unsigned char* data, size_t,
                                 const std::vector<ScriptEntry>& entries) {
  ReferenceRecord record;
  record.full.resize(entries.size());
  record.text_only.resize(entries.size());
  record.bare.resize(entries.size());
  std::u16string text, name;
  for (size_t k = 0; k < entries.size(); ++k) {
    const ScriptEntry& entry = entries[k];
    text.clear();
    append_wide(entry_text(data, entry), &text);
    // The three keys in one walk over the text, as key_of makes each; the
    // full one after "[name]", which ends in no CR.
    const uint64_t seed = kind_seed(entry.kind);
    uint64_t t = kFnvBasis ^ seed, b = kFnvBasis ^ kBareSeed, f = t;
    if (entry.has_speaker) {
      name.assign(1, u'[');
      append_wide(entry_name(data, entry), &name);
      name.push_back(u']');
      f = fnv(f, name);
    }
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      const char16_t u = text[i];
      if (u == u'\r' && i + 1 < n && text[i + 1] == u'\n') continue;
      const uint64_t low = u & 0xFF, high = u >> 8;
      t = ((t ^ low) * kFnvPrime ^ high) * kFnvPrime;
      b = ((b ^ low) * kFnvPrime ^ high) * kFnvPrime;
      f = ((f ^ low) * kFnvPrime ^ high) * kFnvPrime;
    }
    record.text_only[k] = mixed(t);
    record.bare[k] = mixed(b);
    record.full[k] = entry.has_speaker ? mixed(f) : record.text_only[k];
  }
  return record;
}

void join_speakers(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                   ReferenceRecord* script) {
  std::string line;
  std::u16string wide;
  std::vector<char16_t> units;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    if (!entry.has_speaker) continue;
    const std::string_view name = entry_name(data, entry);
    units.resize(name.size());
    size_t written = 0;
    const size_t decoded = decode_cp932_piece(reinterpret_cast<const unsigned char*>(name.data()),
                                              name.size(), false, units.data(), &written);
    if (decoded == name.size()) continue;
    line.assign(1, '[');
    line += name;
    line += ']';
    line += entry_text(data, entry);
    wide.clear();
    append_wide(line, &wide);
    script->full[i] = reference_key(entry.kind, wide);
  }
}

void add_sources(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                 ReferenceRecord* record) {
  record->kinds.resize(entries.size());
  record->sources.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    record->kinds[i] = entries[i].kind;
    record->sources[i].clear();
    append_wide(entry_text(data, entries[i]), &record->sources[i]);
  }
}

namespace {

// Version 2: keys seeded by kind_seed. Version 3: the same, after a line
// "file SIZE HASH" that ties it to the file written with it. Either may
// end in the line "sources" and, for each entry in turn, its label, a tab
// and its text in UTF-8, a backslash, LF and CR in it written "\\", "\n"
// and "\r". A record of version 1 reads as none.
constexpr char kRecordHeading[] = "quarlen references 2\n";
constexpr char kSourcesHeading[] = "sources\n";
constexpr char kTiedHeading[] = "quarlen references 3\nfile ";
constexpr size_t kRecordLine = 3 * 17;  // three keys in hex, each after a space or before the LF

// Appends the line of entry `i`'s label, of its `kind`, and its `text`.
void put_source(RecordKind kind, size_t i, std::u16string_view text, std::string* out) {
  char label[kLabelRoom];
  out->append(label, format_label(kind, static_cast<int>(i + 1), label));
  out->push_back('\t');
  const size_t from = out->size();
  append_utf8(text.data(), text.size(), out);
  for (size_t at = from; at < out->size(); ++at) {
    const char c = (*out)[at];
    if (c != '\\' && c != '\n' && c != '\r') continue;
    out->insert(at, 1, '\\');
    (*out)[++at] = c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
  }
  out->push_back('\n');
}

// Reads the lines after "sources" into `record`, whose keys are read: one
// for each entry in turn, whose text must give its key. False where they
// are not so.
bool read_sources(std::string_view bytes, ReferenceRecord* record) {
  const size_t n = record->full.size();
  record->kinds.resize(n);
  record->sources.resize(n);
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const size_t end = bytes.find('\n');
    const size_t tab = bytes.find('\t');
    if (end == std::string_view::npos || tab > end) return false;
    const std::string_view label = bytes.substr(0, tab);
    if (!label_kind(label, &record->kinds[i]) || label_number(label) != i + 1) return false;
    text.clear();
    for (size_t at = tab + 1; at < end; ++at) {
      char c = bytes[at];
      if (c == '\\') {
        c = ++at < end ? bytes[at] : '\0';
        if (c != '\\' && c != 'n' && c != 'r') return false;
        c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      }
      text.push_back(c);
    }
    std::u16string& source = record->sources[i];
    source.clear();
    if (!append_utf16(text, &source) || reference_key(record->kinds[i], source) != record->text_only[i]) {
      return false;
    }
    bytes.remove_prefix(end + 1);
  }
  return bytes.empty();
}

bool hex_word(std::string_view s, uint64_t* value) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

// Writes the record's heading and keys to `out`, handed on by `pieces`.
void put_keys(const ReferenceRecord& record, std::string* out, PieceOutput* pieces) {
  *out += record.tied ? kTiedHeading : kRecordHeading;
  if (record.tied) *out += std::to_string(record.file_size) + " " + hex16(record.file_hash) + "\n";
  out->reserve(pieces->room_for(out->size() + record.full.size() * kRecordLine));
  char line[kRecordLine + 1];
  for (size_t i = 0; i < record.full.size(); ++i) {
    std::snprintf(line, sizeof line, "%016llx %016llx %016llx\n",
                  static_cast<unsigned long long>(record.full[i]),
                  static_cast<unsigned long long>(record.text_only[i]),
                  static_cast<unsigned long long>(record.bare[i]));
    *out += line;
    pieces->between();
  }
}

}  // namespace

std::string write_record(const ReferenceRecord& record) {
  std::string out;
  PieceOutput whole(&out, nullptr);
  put_keys(record, &out, &whole);
  if (record.sources.size() == record.full.size() && record.kinds.size() == record.full.size() &&
      !record.full.empty()) {
    out += kSourcesHeading;
    for (size_t i = 0; i < record.full.size(); ++i) put_source(record.kinds[i], i, record.sources[i], &out);
  }
  return out;
}

bool write_script_record_in_pieces(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                                   uint64_t file_size, uint64_t file_hash, const PutBytes& put) {
  ReferenceRecord record = record_of_script(data, size, entries);
  record.tied = true;
  record.file_size = file_size;
  record.file_hash = file_hash;
  std::string out;
  PieceOutput pieces(&out, &put);
  put_keys(record, &out, &pieces);
  if (!entries.empty()) {
    out += kSourcesHeading;
    std::u16string text;
    for (size_t i = 0; i < entries.size(); ++i) {
      text.clear();
      append_wide(entry_text(data, entries[i]), &text);
      put_source(entries[i].kind, i, text, &out);
      pieces.between();
    }
  }
  return pieces.end();
}

bool read_record(std::string_view bytes, ReferenceRecord* record) {
  *record = ReferenceRecord();
  const std::string_view heading(kRecordHeading), tied(kTiedHeading);
  if (bytes.substr(0, tied.size()) == tied) {
    bytes.remove_prefix(tied.size());
    const size_t space = bytes.find(' ');
    const size_t end = bytes.find('\n');
    uint64_t hash = 0;
    if (space == std::string_view::npos || end == std::string_view::npos || space > end || space == 0 ||
        space > 20 || !parse_hex16(std::string(bytes.substr(space + 1, end - space - 1)), &hash)) {
      return false;
    }
    uint64_t size = 0;
    for (char c : bytes.substr(0, space)) {
      if (c < '0' || c > '9') return false;
      size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    bytes.remove_prefix(end + 1);
    if (!read_record(std::string(kRecordHeading) + std::string(bytes), record)) return false;
    record->tied = true;
    record->file_size = size;
    record->file_hash = hash;
    return true;
  }
  if (bytes.substr(0, heading.size()) != heading) return false;
  bytes.remove_prefix(heading.size());
  while (!bytes.empty()) {
    if (bytes.substr(0, std::strlen(kSourcesHeading)) == kSourcesHeading) {
      if (!record->full.empty() && read_sources(bytes.substr(std::strlen(kSourcesHeading)), record)) {
        return true;
      }
      *record = ReferenceRecord();
      return false;
    }
    uint64_t full, text_only, bare;
    if (bytes.size() < kRecordLine || bytes[16] != ' ' || bytes[33] != ' ' ||
        bytes[kRecordLine - 1] != '\n' || !hex_word(bytes.substr(0, 16), &full) ||
        !hex_word(bytes.substr(17, 16), &text_only) || !hex_word(bytes.substr(34, 16), &bare)) {
      *record = ReferenceRecord();
      return false;
    }
    record->full.push_back(full);
    record->text_only.push_back(text_only);
    record->bare.push_back(bare);
    bytes.remove_prefix(kRecordLine);
  }
  return true;
}

namespace {

// How much of its reference an entry can say: all of it, its kind and
// text, its text alone.
enum Level { kFull, kText, kBare, kNone };

Level own_level(const ModelEntry& e) {
  if (!e.has_reference) return kNone;
  if (!e.kind_known) return kBare;
  return e.speaker_known ? kFull : kText;
}

// The key of an entry's own reference at `level`, at most its own.
uint64_t own_key(const ModelEntry& e, Level level) {
  const std::u16string_view text = std::u16string_view(e.reference).substr(e.text_at);
  if (level == kFull) return reference_key(e.kind, e.reference);
  if (level == kText) return reference_key(e.kind, text);
  return bare_key(text);
}

const std::vector<uint64_t>& keys_at(const ReferenceRecord& record, Level level) {
  return level == kFull ? record.full : level == kText ? record.text_only : record.bare;
}

// Whether the record describes `old`: each entry that has its own
// reference agrees with it.
bool record_fits(const TranslationModel& old, const ReferenceRecord& record) {
  for (const ModelEntry& e : old.entries) {
    if (e.number == 0 || e.number > record.full.size()) return false;
    if (e.numbered_by_place && old.entries.size() != record.full.size()) return false;
    const Level level = own_level(e);
    if (level != kNone && own_key(e, level) != keys_at(record, level)[e.number - 1]) return false;
  }
  return true;
}

}  // namespace

void complete_from_record(const ReferenceRecord& record, TranslationModel* old) {
  const size_t n = record.full.size();
  if (record.sources.size() != n || record.kinds.size() != n || !record_fits(*old, record)) return;
  char label[kLabelRoom];
  for (ModelEntry& e : old->entries) {
    const RecordKind kind = record.kinds[e.number - 1];
    if (e.kind_known && e.kind != kind) continue;
    if (!e.kind_known) {
      e.kind = kind;
      e.kind_known = true;
      e.label.assign(label, format_label(kind, static_cast<int>(e.number), label));
    }
    if (e.has_reference) continue;
    e.has_reference = true;
    e.reference = record.sources[e.number - 1];
    e.text_at = 0;
    e.speaker_known = false;
    Translation& t = e.translation;
    if (t.has_text && t.text == e.reference) {
      t.has_text = false;
      t.text.clear();
    }
  }
}

bool same_entries(const TranslationModel& old, const ReferenceRecord& script, bool any_order) {
  if (old.entries.size() != script.full.size()) return false;
  std::vector<bool> seen(old.entries.size(), false);
  for (size_t i = 0; i < old.entries.size(); ++i) {
    const ModelEntry& e = old.entries[i];
    if (e.number == 0 || e.number > seen.size() || seen[e.number - 1]) return false;
    if (!any_order && e.number != i + 1) return false;
    seen[e.number - 1] = true;
    const Level level = own_level(e);
    if (level != kNone && own_key(e, level) != keys_at(script, level)[e.number - 1]) return false;
  }
  return true;
}

namespace {

// How far references are compared: as far as every old entry can say its
// own; the record speaks for those that cannot.
Level common_level(const TranslationModel& old) {
  Level level = kFull;
  for (const ModelEntry& e : old.entries) {
    const Level own = own_level(e);
    if (own != kNone && own > level) level = own;
  }
  return level;
}

}  // namespace

bool references_agree(const TranslationModel& old, const ReferenceRecord& script,
                      const ReferenceRecord* record) {
  if (record && !record_fits(old, *record)) record = nullptr;
  for (const ModelEntry& e : old.entries) {
    if (e.number == 0 || e.number > script.full.size()) return false;
    // The record, describing the file, knows each entry's whole reference;
    // without it an entry that holds none cannot tell.
    if (record) {
      if (record->full[e.number - 1] != script.full[e.number - 1]) return false;
      continue;
    }
    const Level level = own_level(e);
    if (level == kNone || own_key(e, level) != keys_at(script, level)[e.number - 1]) return false;
  }
  return true;
}

namespace {

// Small ids of reference keys, numbered as they are first added, in one
// table probed in place: the keys are hashes, their low bits spread them.
class KeyIds {
 public:
  explicit KeyIds(size_t keys) {
    size_t room = 16;
    while (room < 2 * keys) room <<= 1;
    slots_.assign(room, Slot());
    mask_ = room - 1;
  }

  // The id of `key`, a new one for a key not added before.
  uint32_t add(uint64_t key) {
    Slot& slot = slots_[place(key)];
    if (slot.id == UINT32_MAX) slot = Slot{key, count_++};
    return slot.id;
  }

  // The id of `key`, or UINT32_MAX for one never added.
  uint32_t find(uint64_t key) const { return slots_[place(key)].id; }

 private:
  // A key and its id; UINT32_MAX for none.
  struct Slot {
    uint64_t key = 0;
    uint32_t id = UINT32_MAX;
  };

  // Where `key` stands, or the empty slot where it would.
  size_t place(uint64_t key) const {
    size_t at = static_cast<size_t>(key) & mask_;
    while (slots_[at].id != UINT32_MAX && slots_[at].key != key) at = (at + 1) & mask_;
    return at;
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

namespace {

// Pairs the old entries with work that the diff left unpaired with the
// new entries of the same reference it left unpaired, each in order: a
// line moved past others keeps its translation, unmarked.
// `worth(k)` tells whether old entry k holds work to carry. Returns the
// number of lines so paired.
template <typename Worth, typename Carry>
size_t carry_moved(const std::vector<uint32_t>& old_keys, const std::vector<uint32_t>& new_keys,
                 const std::vector<bool>& placed, const std::vector<bool>& taken, Worth worth,
                 Carry carry) {
  constexpr uint32_t kNone = UINT32_MAX;
  const auto left = [&](size_t k) { return !placed[k] && old_keys[k] != kNone && worth(k); };
  size_t k = 0;
  while (k < old_keys.size() && !left(k)) ++k;
  if (k == old_keys.size()) return 0;
  // The new entries left, by reference, as lists in order.
  std::vector<uint32_t> first, next(new_keys.size(), kNone);
  for (size_t j = new_keys.size(); j-- > 0;) {
    if (taken[j]) continue;
    if (new_keys[j] >= first.size()) first.resize(new_keys[j] + 1, kNone);
    next[j] = first[new_keys[j]];
    first[new_keys[j]] = static_cast<uint32_t>(j);
  }
  size_t moved = 0;
  for (; k < old_keys.size(); ++k) {
    if (!left(k)) continue;
    const uint32_t key = old_keys[k];
    if (key >= first.size() || first[key] == kNone) continue;
    const uint32_t j = first[key];
    first[key] = next[j];
    carry(k, j);
    ++moved;
  }
  return moved;
}

// How alike an old text and a new one must be for the old translation to
// stay on the new entry for review, and how many new entries each old one
// is measured against, from the last one paired on.
constexpr double kAlike = 0.6;
constexpr size_t kLooked = 8;

// The text of new entry `j` as `old`'s reference holds it: "[name]text"
// where the file keeps the speaker in the reference itself, not apart.
void text_to_measure(const unsigned char* data, const ScriptEntry& entry, const ModelEntry& old,
                     bool speakers_apart, std::u16string* out) {
  out->clear();
  if (!speakers_apart && old.speaker_known && old.text_at == 0 && entry.has_speaker) {
    out->push_back(u'[');
    append_wide(entry_name(data, entry), out);
    out->push_back(u']');
  }
  append_wide(entry_text(data, entry), out);
}

// Within each stretch that the diff left unpaired on both sides, pairs old
// entries holding a translation with new entries of the same kind whose
// text is alike, in order: the new entry keeps the old translation, marked
// for review, with the earlier reference beside it.
void keep_changed(const TranslationModel& old, const std::vector<size_t>& order,
                  const std::vector<bool>& untranslated, const unsigned char* data,
                  const std::vector<ScriptEntry>& entries, const std::vector<Pair>& pairs,
                  std::vector<bool>* placed, std::vector<bool>* taken, Carried* carried) {
  const auto wanted = [&](size_t k) {
    const ModelEntry& e = old.entries[order[k]];
    return !(*placed)[k] && !untranslated[k] && e.has_reference && e.translation.has_text;
  };
  std::vector<Pair> kept;  // old place, new place
  Similarity similarity;
  std::u16string text;
  for (size_t g = 0; g <= pairs.size(); ++g) {
    const size_t old_end = g < pairs.size() ? pairs[g].first : order.size();
    const size_t new_end = g < pairs.size() ? pairs[g].second : entries.size();
    size_t k = g > 0 ? pairs[g - 1].first + 1 : 0;
    size_t from = g > 0 ? pairs[g - 1].second + 1 : 0;
    for (; k < old_end && from < new_end; ++k) {
      if (!wanted(k)) continue;
      const ModelEntry& e = old.entries[order[k]];
      const std::u16string_view was = std::u16string_view(e.reference).substr(e.text_at);
      size_t best = new_end, looked = 0;
      double best_ratio = kAlike;
      for (size_t j = from; j < new_end && looked < kLooked; ++j) {
        // A name of the translator's needs a speaker to stand with; where
        // the new line has none, the translation goes to the notes whole.
        if ((*taken)[j] || (e.kind_known && entries[j].kind != e.kind) ||
            (e.translation.has_name && !entries[j].has_speaker)) {
          continue;
        }
        ++looked;
        text_to_measure(data, entries[j], e, old.speakers_apart, &text);
        const double r = similarity.ratio(was, text, best_ratio);
        if (r > best_ratio || (best == new_end && r >= best_ratio)) {
          best = j;
          best_ratio = r;
        }
      }
      if (best == new_end) continue;
      kept.emplace_back(k, best);
      (*placed)[k] = true;
      (*taken)[best] = true;
      from = best + 1;
    }
  }
  carried->for_review.reserve(kept.size());
  for (const Pair& pair : kept) {
    const ModelEntry& e = old.entries[order[pair.first]];
    Translation t = e.translation;
    t.review = true;
    t.name_review = t.has_name;  // a name with it, for review as well: the line may be another speaker's
    t.has_previous = true;
    t.previous = e.reference.substr(e.text_at);
    t.previous_label = e.label;
    carried->for_review.push_back(std::move(t));
    carried->entries[pair.second] = &carried->for_review.back();
  }
}

}  // namespace

bool merge_model(const TranslationModel& old, const unsigned char* data,
                 const std::vector<ScriptEntry>& entries, const ReferenceRecord& script,
                 const ReferenceRecord* record, Carried* carried, Merge* counts,
                 std::string* err) {
  *carried = Carried();
  carried->old = &old;
  counts->entries = entries.size();
  if (record && !record_fits(old, *record)) record = nullptr;

  // The old entries in the order of their labels, whatever order a client
  // left them in; entries of one number keep the file's order.
  std::vector<size_t> order(old.entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto by_number = [&](size_t a, size_t b) {
    return old.entries[a].number < old.entries[b].number;
  };
  if (!std::is_sorted(order.begin(), order.end(), by_number)) {
    std::stable_sort(order.begin(), order.end(), by_number);
  }

  // A record that describes the file knows every entry's whole reference,
  // the speaker included where the file keeps none (JSON): references are
  // compared whole then.
  const Level level = record ? kFull : common_level(old);
  const std::vector<uint64_t>& new_keys64 = keys_at(script, level);

  KeyIds ids(entries.size());
  std::vector<uint32_t> new_keys(entries.size()), old_keys(order.size(), UINT32_MAX);
  for (size_t i = 0; i < entries.size(); ++i) {
    new_keys[i] = ids.add(new_keys64[i]);
  }
  // Entries whose message is the script's text once more, known only
  // through the record where the file lost the reference.
  std::vector<bool> untranslated(order.size(), false);
  for (size_t k = 0; k < order.size(); ++k) {
    const ModelEntry& e = old.entries[order[k]];
    uint64_t key = 0;
    if (record) {
      key = record->full[e.number - 1];
    } else if (own_level(e) != kNone) {
      key = own_key(e, level);
    } else {
      if (e.translation.holds_work()) {
        counts->unreferenced = true;
        *err = (e.label.empty() ? "the entry at place " + std::to_string(e.number) : "entry " + e.label) +
               " has no reference to pair it with the script's (a tool dropped it), and no "
               "record of what quarlen extract wrote is left beside the file; put the file back "
               "as quarlen extract wrote it, or carry its translations over by hand";
        return false;
      }
      continue;
    }
    if (!e.has_reference && e.translation.has_text && record &&
        bare_key(e.translation.text) == record->bare[e.number - 1]) {
      untranslated[k] = true;
    }
    // Most entries keep their place: the new entry of the label is asked first.
    const bool kept = e.number >= 1 && e.number <= entries.size() && new_keys64[e.number - 1] == key;
    old_keys[k] = kept ? new_keys[e.number - 1] : ids.find(key);
  }

  const std::vector<Pair> pairs = pair_sequences(old_keys, new_keys);
  carried->entries.assign(entries.size(), nullptr);
  std::vector<bool> placed(order.size(), false), taken(entries.size(), false);
  // Whether an old entry holds work to carry: not a message that is the
  // script's text once more, known so through the record, with nothing else.
  const auto worth = [&](size_t k) {
    const Translation& t = old.entries[order[k]].translation;
    return t.holds_work() && !(untranslated[k] && !t.has_name && t.extra.empty() &&
                               t.comments.empty() && !t.review);
  };
  // An old entry paired with a new one of its reference keeps what was written.
  const auto carry = [&](size_t k, size_t j) {
    placed[k] = true;
    taken[j] = true;
    if (!worth(k)) return;
    const Translation& t = old.entries[order[k]].translation;
    carried->entries[j] = &t;
    if (t.has_text && !untranslated[k]) ++counts->carried;
  };
  for (const Pair& pair : pairs) carry(pair.first, pair.second);
  counts->moved = carry_moved(old_keys, new_keys, placed, taken, worth, carry);
  keep_changed(old, order, untranslated, data, entries, pairs, &placed, &taken, carried);
  counts->review = carried->for_review.size();
  counts->fresh = static_cast<size_t>(std::count(taken.begin(), taken.end(), false));
  for (size_t k = 0; k < order.size(); ++k) {
    const ModelEntry& e = old.entries[order[k]];
    if (placed[k] || !e.translation.holds_work()) continue;
    carried->unplaced.push_back(&e);
    if (e.translation.has_text && !untranslated[k]) ++counts->notes;
  }

  // Names by their text; those of no speaker any more become notes.
  if (old.names.empty()) return true;
  std::unordered_set<std::u16string> speaking;
  std::u16string name;
  for (const ScriptEntry& entry : entries) {
    if (!entry.has_speaker) continue;
    name.clear();
    append_wide(entry_name(data, entry), &name);
    speaking.insert(name);
  }
  for (const auto& named : old.names) {
    if (speaking.count(named.first)) {
      carried->names.emplace(named.first, &named.second);
    } else if (named.second.holds_work()) {
      carried->unplaced_names.push_back(&named);
      if (named.second.has_text) ++counts->notes;
    }
  }
  return true;
}

}  // namespace quarlen
