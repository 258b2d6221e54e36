#include "translation/fill.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codepage/cp932.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/patch.h"
#include "translation/file_state.h"
#include "translation/txt_merge.h"

namespace quarlen {
namespace {

// The unit that opens a speaker's key; a text's opens with its kind.
constexpr char16_t kNameKind = u'N';

// Why a new text or name cannot go into its room, if it cannot.
enum class Fit { kFits, kNoRoom, kNoCode };

Fit fit_of(Codepage cp, const unsigned char* data, size_t size, Room room, bool message_text,
           std::u16string_view text, std::string* bytes, std::vector<Unencodable>* bad) {
  if (!encode_text(cp, text.data(), text.size(), bytes, bad)) return Fit::kNoCode;
  return room_fit(data, size, room, *bytes, message_text) == RoomFit::kFits ? Fit::kFits
                                                                           : Fit::kNoRoom;
}

}  // namespace

void append_text_key(const unsigned char* data, const ScriptEntry& entry, std::u16string* key) {
  key->push_back(static_cast<char16_t>(u'0' + static_cast<int>(entry.kind)));
  append_wide(entry_text(data, entry), key);
}

void append_name_key(const unsigned char* data, const ScriptEntry& entry, std::u16string* key) {
  key->push_back(kNameKind);
  append_wide(entry_name(data, entry), key);
}

void append_speaker_key(std::u16string_view name, std::u16string* key) {
  key->push_back(kNameKind);
  key->append(name);
}

bool is_name_key(std::u16string_view key) { return !key.empty() && key[0] == kNameKind; }

std::u16string_view key_content(std::u16string_view key) { return key.substr(key.empty() ? 0 : 1); }

uint64_t fill_hash(std::u16string_view key) { return std::hash<std::u16string_view>()(key); }

bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                    size_t size, size_t file, FillTable* table, std::vector<uint64_t>* wanted,
                    std::string* err) {
  FileState state;
  return read_fill_file(format, std::move(buffer), bytes, data, size, file, table, wanted, &state, err);
}

bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                    size_t size, size_t file, FillTable* table, std::vector<uint64_t>* wanted,
                    FileState* read, std::string* err) {
  if (!read_state(format, std::move(buffer), bytes, data, size, read, err)) return false;
  const FileState& state = *read;
  wanted->clear();
  // The keys of the sources, one after another, and where each begins.
  std::u16string keys;
  std::vector<size_t> key_ends;
  std::vector<FillSource> sources;
  std::u16string key;
  // Takes the key that `append` gives: a source's, with its translation,
  // when `edit` gives one; else only its hash is kept.
  const auto take = [&](size_t i, void (*append)(const unsigned char*, const ScriptEntry&, std::u16string*),
                        const EntryEdit* edit, bool given_name, bool review) {
    key.clear();
    append(data, state.entries[i], &key);
    const uint64_t hash = fill_hash(key);
    if (!edit) {
      if (!review) wanted->push_back(hash);
      return;
    }
    if (!table) return;
    keys += key;
    key_ends.push_back(keys.size());
    sources.push_back(FillSource{hash, {}, units_of(state.units, given_name ? edit->name : edit->text),
                                 state.edits.lines[i], entry_label(state.entries, i)});
  };
  for (size_t i = 0; i < state.entries.size(); ++i) {
    take(i, append_text_key, state.text_edit[i], false, state.review[i]);
    if (state.entries[i].has_speaker) take(i, append_name_key, state.name_edit[i], true, state.name_review[i]);
  }
  for (size_t s = 0, begin = 0; s < sources.size(); begin = key_ends[s++]) {
    sources[s].key = std::u16string_view(keys).substr(begin, key_ends[s] - begin);
  }
  if (table) table->add(file, sources);
  return true;
}

namespace {

// How many units a block of the table holds, unless one text needs more.
constexpr size_t kBlockUnits = size_t(1) << 18;
// The table's shards, each under a lock of its own: the top bits of a
// key's hash choose its shard, the low bits its slot there.
constexpr unsigned kShardBits = 6;
constexpr size_t kNone = ~size_t(0);

}  // namespace

struct FillTable::Shard {
  struct Key {
    uint64_t hash = 0;
    std::u16string_view key;
    FillChoice choice;      // its first translation
    uint64_t first = 0;     // the order of its first place
    size_t others = kNone;  // where its choices stand in `others`, when it has more than one
  };
  std::mutex mutex;
  std::vector<Key> keys;
  std::vector<std::vector<FillChoice>> others;  // every choice of a key that has more than one
  std::vector<size_t> slots;  // open addressing by hash: an index of keys + 1, or 0
  std::vector<std::unique_ptr<char16_t[]>> blocks;
  size_t block_used = 0;
  size_t block_size = 0;

  // Where `key` stands in `keys`, or kNone.
  size_t find(std::u16string_view key, uint64_t hash) const {
    if (slots.empty()) return kNone;
    const size_t mask = slots.size() - 1;
    for (size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
      const Key& k = keys[slots[at] - 1];
      if (k.hash == hash && k.key == key) return slots[at] - 1;
    }
    return kNone;
  }

  // A lasting copy of `units`.
  std::u16string_view keep(std::u16string_view units) {
    if (block_size - block_used < units.size()) {
      block_size = units.size() > kBlockUnits ? units.size() : kBlockUnits;
      blocks.emplace_back(new char16_t[block_size]);
      block_used = 0;
    }
    char16_t* at = blocks.back().get() + block_used;
    std::copy(units.begin(), units.end(), at);
    block_used += units.size();
    return std::u16string_view(at, units.size());
  }

  // Puts the new key `k` in, making room for it.
  void insert(Key k) {
    if ((keys.size() + 1) * 2 > slots.size()) {
      slots.assign(slots.empty() ? 1024 : slots.size() * 2, 0);
      for (size_t i = 0; i < keys.size(); ++i) place(keys[i].hash, i);
    }
    place(k.hash, keys.size());
    keys.push_back(std::move(k));
  }

  // Takes the first free slot from hash `hash` on for key `i`.
  void place(uint64_t hash, size_t i) {
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = i + 1;
  }

  // Counts the translation `translation` of `key` at `place`.
  void add(uint64_t hash, std::u16string_view key, std::u16string_view translation, const FillPlace& place,
           uint64_t order) {
    const size_t found = find(key, hash);
    if (found == kNone) {
      insert(Key{hash, keep(key), FillChoice{keep(translation), place, 1, order}, order, kNone});
      return;
    }
    Key& k = keys[found];
    if (order < k.first) k.first = order;
    FillChoice* choice = nullptr;
    if (k.others == kNone) {
      if (k.choice.translation == translation) {
        choice = &k.choice;
      } else {
        k.others = others.size();
        others.push_back({k.choice});
      }
    }
    if (!choice) {
      for (FillChoice& c : others[k.others]) {
        if (c.translation == translation) choice = &c;
      }
    }
    if (!choice) {
      others[k.others].push_back(FillChoice{keep(translation), place, 1, order});
      return;
    }
    ++choice->places;
    if (order < choice->order) {
      choice->first = place;
      choice->order = order;
    }
  }
};

FillTable::FillTable() : shards_(new Shard[size_t(1) << kShardBits]) {}
FillTable::~FillTable() = default;

FillTable::Shard& FillTable::shard_of(uint64_t hash) const { return shards_[hash >> (64 - kShardBits)]; }

void FillTable::add(size_t file, const std::vector<FillSource>& sources) {
  // The sources by shard, each shard's in the file's order, so that each
  // lock is taken once a file.
  std::vector<size_t> starts((size_t(1) << kShardBits) + 1, 0);
  for (const FillSource& source : sources) ++starts[(source.hash >> (64 - kShardBits)) + 1];
  for (size_t s = 1; s < starts.size(); ++s) starts[s] += starts[s - 1];
  std::vector<size_t> by_shard(sources.size());
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  for (size_t i = 0; i < sources.size(); ++i) by_shard[next[sources[i].hash >> (64 - kShardBits)]++] = i;
  // Each file starts at a shard of its own, so that threads adding at
  // once seldom wait for the same lock.
  const size_t shards = starts.size() - 1;
  for (size_t k = 0; k < shards; ++k) {
    const size_t s = (file + k) % shards;
    if (starts[s] == starts[s + 1]) continue;
    Shard& shard = shards_[s];
    std::lock_guard<std::mutex> lock(shard.mutex);
    for (size_t j = starts[s]; j < starts[s + 1]; ++j) {
      const FillSource& source = sources[by_shard[j]];
      shard.add(source.hash, source.key, source.translation, FillPlace{file, source.line, source.label},
                (uint64_t(file) << 32) | by_shard[j]);
    }
  }
}

void FillTable::finish() {
  conflicts_.clear();
  for (size_t s = 0; s < (size_t(1) << kShardBits); ++s) {
    Shard& shard = shards_[s];
    for (const Shard::Key& key : shard.keys) {
      if (key.others == kNone) continue;
      std::vector<FillChoice>& choices = shard.others[key.others];
      std::sort(choices.begin(), choices.end(),
                [](const FillChoice& a, const FillChoice& b) { return a.order < b.order; });
      conflicts_.push_back(Conflict{key.key, &choices, key.first});
    }
  }
  std::sort(conflicts_.begin(), conflicts_.end(),
            [](const Conflict& a, const Conflict& b) { return a.order < b.order; });
}

const std::u16string_view* FillTable::only(std::u16string_view key, uint64_t hash) const {
  const Shard& shard = shard_of(hash);
  const size_t found = shard.find(key, hash);
  if (found == kNone || shard.keys[found].others != kNone) return nullptr;
  return &shard.keys[found].choice.translation;
}

bool FillTable::offers(uint64_t hash) const { return offered_in(shard_of(hash), hash); }

bool FillTable::offers_any_so_far(const std::vector<uint64_t>& wanted) const {
  for (uint64_t hash : wanted) {
    Shard& shard = shard_of(hash);
    std::lock_guard<std::mutex> lock(shard.mutex);
    if (offered_in(shard, hash)) return true;
  }
  return false;
}

bool FillTable::offered_in(const Shard& shard, uint64_t hash) {
  if (shard.slots.empty()) return false;
  const size_t mask = shard.slots.size() - 1;
  for (size_t at = hash & mask; shard.slots[at] != 0; at = (at + 1) & mask) {
    const Shard::Key& k = shard.keys[shard.slots[at] - 1];
    if (k.hash == hash && k.others == kNone) return true;
  }
  return false;
}

bool FillTable::offers_any(const std::vector<uint64_t>& wanted) const {
  for (uint64_t hash : wanted) {
    if (offers(hash)) return true;
  }
  return false;
}

namespace {

// Fills the file read into `state` from `table`; `wanted`, when given,
// holds the hashes of what it lacks in the order read_fill_file gave them.
bool fill_state(TranslationFormat format, FileState* read, const std::vector<uint64_t>* wanted,
                const unsigned char* data, size_t size, std::string_view script_name, Codepage cp,
                const FillTable& table, FillResult* result, std::string* err) {
  *result = FillResult();
  const Format& row = format_row(format);
  FileState& state = *read;
  if (!state.have_model && !read_model_of(format, data, size, &state, err)) return false;
  const std::vector<ScriptEntry>& entries = state.entries;
  const size_t n = entries.size();

  // What goes where: by entry, its filled text and its speaker's filled name.
  std::vector<const std::u16string_view*> new_text(n, nullptr), new_name(n, nullptr);
  std::string encoded;
  std::vector<Unencodable> bad;
  std::vector<Problem> problems;
  std::u16string text_key, name_key;
  // The next of the hashes read_fill_file gave, when they are known; else
  // the hash of the key `append` makes of `entry` into `key`.
  size_t next_wanted = 0;
  const auto offered = [&](const ScriptEntry& entry,
                           void (*append)(const unsigned char*, const ScriptEntry&, std::u16string*),
                           std::u16string* key) -> const std::u16string_view* {
    if (wanted && next_wanted < wanted->size() && !table.offers((*wanted)[next_wanted++])) return nullptr;
    key->clear();
    append(data, entry, key);
    return table.only(*key, fill_hash(*key));
  };
  // Whether `fill`, entry i's text or its speaker's name, goes in: kept in
  // `into` when it fits its room and the format holds it, else counted.
  const auto decide = [&](size_t i, std::u16string_view script_text, const std::u16string_view* fill,
                          bool is_name, const std::u16string_view** into) {
    if (!fill) return;
    const ScriptEntry& entry = entries[i];
    const Fit fit = fit_of(cp, data, size, is_name ? entry.name_room() : entry.room(),
                           !is_name && entry.kind == RecordKind::kShowWord, *fill, &encoded, &bad);
    Translation t;
    (is_name ? t.has_name : t.has_text) = true;
    (is_name ? t.name : t.text) = std::u16string(*fill);
    problems.clear();
    row.check_carries(t, script_text, entry_label(entries, i), &problems);
    if (fit != Fit::kFits) {
      ++(fit == Fit::kNoCode ? result->no_code : result->no_room);
    } else if (!problems.empty()) {
      ++result->not_carried;
    } else {
      *into = fill;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const ScriptEntry& entry = entries[i];
    const bool text_wanted = !state.text_edit[i] && !state.review[i];
    const bool name_wanted = entry.has_speaker && !state.name_edit[i] && !state.name_review[i];
    if (!text_wanted && !name_wanted) continue;
    const std::u16string_view* text_fill = text_wanted ? offered(entry, append_text_key, &text_key) : nullptr;
    const std::u16string_view* name_fill = name_wanted ? offered(entry, append_name_key, &name_key) : nullptr;
    if (!text_fill && !name_fill) continue;
    // The script's text, for what the format carries; its key is made
    // unless it was made above.
    if (!text_fill) {
      text_key.clear();
      append_text_key(data, entry, &text_key);
    }
    const std::u16string_view text = key_content(text_key);
    decide(i, text, text_fill, false, &new_text[i]);
    decide(i, text, name_fill, true, &new_name[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    result->texts += new_text[i] != nullptr;
    result->names += new_name[i] != nullptr;
  }
  if (result->texts + result->names == 0) return true;
  return rewrite_file(format, &state, data, size, script_name, new_text, new_name, "the filled texts",
                      &result->file, err);
}

}  // namespace

bool fill_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                           const unsigned char* data, size_t size, std::string_view script_name,
                           Codepage cp, const FillTable& table, FillResult* result,
                           std::string* err) {
  *result = FillResult();
  FileState state;
  if (!read_state(format, std::move(buffer), bytes, data, size, &state, err)) return false;
  return fill_state(format, &state, nullptr, data, size, script_name, cp, table, result, err);
}

bool fill_read_file(TranslationFormat format, FileState* state, const std::vector<uint64_t>& wanted,
                    const unsigned char* data, size_t size, std::string_view script_name, Codepage cp,
                    const FillTable& table, FillResult* result, std::string* err) {
  return fill_state(format, state, &wanted, data, size, script_name, cp, table, result, err);
}

}  // namespace quarlen
