// What the PO file's writer and reader share: the speakers of a script in
// the order they first speak, the word tests of their fast paths, and
// UTF-8 for messages. Only translation/po_*.cc and the XLIFF file's
// (which names speakers as PO does) include it.
#ifndef QUARLEN_TRANSLATION_PO_COMMON_H_
#define QUARLEN_TRANSLATION_PO_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "script/patch.h"

namespace quarlen {

// The distinct speaker names of a script, in the order they first speak.
struct PoSpeaker {
  std::u16string name;          // decoded
  std::vector<size_t> entries;  // the messages that carry it
  size_t budget = 0;            // the smallest of their name rooms' budgets
};

// The speakers of the script's `entries`; `index` gets each name's place.
inline std::vector<PoSpeaker> speakers_of(const unsigned char* data, size_t size,
                                          const std::vector<ScriptEntry>& entries,
                                          std::unordered_map<std::u16string, size_t>* index) {
  std::vector<PoSpeaker> speakers;
  // A name's bytes in the script, decoded once: its speaker; with buckets
  // for a name an entry, made once rather than grown step by step.
  std::unordered_map<std::string_view, size_t> of_bytes;
  of_bytes.reserve(entries.size());
  // Each entry's speaker first, then each speaker's entries, each list
  // made once at its length.
  std::vector<size_t> speaker_of(entries.size(), SIZE_MAX);
  std::vector<size_t> counts;
  std::u16string name;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].has_speaker) continue;
    const size_t budget = text_budget(data, size, entries[i].name_room());
    // Looked up before a node is made: most names are met many times.
    const auto bytes = of_bytes.try_emplace(entry_name(data, entries[i]), 0);
    if (bytes.second) {
      name.clear();
      append_wide(bytes.first->first, &name);
      const auto found = index->try_emplace(name, speakers.size());
      if (found.second) {
        speakers.push_back(PoSpeaker{name, {}, budget});
        counts.push_back(0);
      }
      bytes.first->second = found.first->second;
    }
    const size_t s = bytes.first->second;
    speaker_of[i] = s;
    ++counts[s];
    if (budget < speakers[s].budget) speakers[s].budget = budget;
  }
  for (size_t s = 0; s < speakers.size(); ++s) speakers[s].entries.reserve(counts[s]);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (speaker_of[i] != SIZE_MAX) speakers[speaker_of[i]].entries.push_back(i);
  }
  return speakers;
}

constexpr uint64_t kEveryByte = 0x0101010101010101u, kHighBits = 0x8080808080808080u;

// True when one of the eight bytes of `word` is `c`.
inline bool has_byte(uint64_t word, char c) {
  const uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(c));
  return ((x - kEveryByte) & ~x & kHighBits) != 0;
}

// True when the eight bytes of `word` are ASCII, none a quote or a backslash.
inline bool plain_ascii(uint64_t word) {
  return (word & kHighBits) == 0 && !has_byte(word, '"') && !has_byte(word, '\\');
}

// `units` as UTF-8, for messages.
inline std::string utf8(std::u16string_view units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PO_COMMON_H_
