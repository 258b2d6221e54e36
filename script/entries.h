// The entries of a script as the inserter needs them: where each text and
// speaker name lies and how much room the record gives it. Collected from
// the same scan that the extractor writes its blocks from, so that the
// labels and speakers are those of the translation file.
#ifndef QUARLEN_SCRIPT_ENTRIES_H_
#define QUARLEN_SCRIPT_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/scanner.h"

namespace quarlen {

// One entry, in 32 bytes: offsets fit in 32 bits, as script files are
// shorter than 4 GiB. Entry i of a scan has the number i + 1.
struct ScriptEntry {
  RecordKind kind;
  bool has_speaker;
  uint32_t text_begin;     // the text's first byte, which is also its room's
  uint32_t text_size;      // up to its NUL (a choice: at most W bytes)
  uint32_t room_end;       // where the scan goes on after the record
  uint32_t name_begin;     // with a speaker: its name, as for the text
  uint32_t name_size;
  uint32_t name_room_end;

  Room room() const { return Room{text_begin, room_end}; }
  Room name_room() const { return Room{name_begin, name_room_end}; }
};

// Scans `size` bytes of a script file and returns its entries in order.
std::vector<ScriptEntry> collect_entries(const unsigned char* data, size_t size);

// The offset of the entry's record in the script, as the console reports it.
uint32_t record_offset(const ScriptEntry& entry);

// The entry's text, or its speaker's name, in the script's bytes.
std::string_view entry_text(const unsigned char* data, const ScriptEntry& entry);
std::string_view entry_name(const unsigned char* data, const ScriptEntry& entry);

}  // namespace quarlen

#endif  // QUARLEN_SCRIPT_ENTRIES_H_
