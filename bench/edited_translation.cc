/*
 * Makes a translated file in one pass over the extractor's text, line by line, with each line's
 * number looked up in the entries collected from the script. Lines that don't open with the marker
 * are copied unit for unit. A marker line keeps its label and line break but gets new ASCII sized
 * by its entry's room, and the old text's further lines are dropped. All output goes through
 * put_unit, which fixes the byte order.
 */
#include "bench/edited_translation.h"

#include <vector>

#include "script/entries.h"

namespace quarlen {
namespace bench {
namespace {

constexpr char16_t kEditMarker = 0x25CB;  // ○
const char kFiller[] = "The rain woke me early. Good morning, senpai, you are early again today! ";
const char kNewName[] = "Kaito";

// Low byte first whatever the host's order: 0x25CB goes out as CB 25.
void put_unit(char16_t u, std::string* out) {
  out->push_back(static_cast<char>(u & 0xFF));
  out->push_back(static_cast<char>(u >> 8));
}

void put_units(const char16_t* u, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) put_unit(u[i], out);
}

// `bytes` of ASCII, starting at a place in the filler that moves with `seed`.
void put_ascii(size_t bytes, size_t seed, const char* from, size_t from_size, std::string* out) {
  for (size_t i = 0; i < bytes; ++i) put_unit(static_cast<unsigned char>(from[(seed + i) % from_size]), out);
}

// Room for the ASCII that fits with its NUL.
size_t ascii_room(Room room) { return room.size() > 0 ? static_cast<size_t>(room.size()) - 1 : 0; }

}  // namespace

bool edit_translation(const unsigned char* data, size_t size, const TranslationText& text,
                      std::string* out, EditCounts* counts, std::string* err) {
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  const char16_t* u = text.units;
  const size_t n = text.size;
  out->clear();
  out->reserve(2 * n + 2);
  put_unit(0xFEFF, out);
  *counts = EditCounts{};
  bool skipping = false;  // past a ○ line, until the empty line that ends its block
  size_t line_number = 0;
  for (size_t at = 0; at < n;) {
    size_t lf = at;
    while (lf < n && u[lf] != u'\n') ++lf;
    size_t next = lf < n ? lf + 1 : n;
    // Leaves the line break out of the content: for "ab\r\n" at 0, lf is 3, end 2 and next 4.
    size_t end = lf > at && u[lf - 1] == u'\r' ? lf - 1 : lf;
    ++line_number;
    if (skipping && end > at) {  // the rest of a text that holds line feeds
      at = next;
      continue;
    }
    // An empty line ends the block and is itself copied below.
    skipping = false;
    if (end == at || u[at] != kEditMarker) {
      put_units(u + at, next - at, out);
      at = next;
      continue;
    }
    // Entry numbers count from 1, so 0 also stands for a marker with no digits after it.
    size_t number = 0, close = at + 1;
    while (close < end && u[close] >= u'0' && u[close] <= u'9') number = number * 10 + (u[close++] - u'0');
    while (close < end && u[close] != kEditMarker) ++close;
    if (number == 0 || number > entries.size() || close == end) {
      *err = "line " + std::to_string(line_number) + " is a ○ line that names no entry";
      return false;
    }
    const ScriptEntry& entry = entries[number - 1];
    put_units(u + at, close + 1 - at, out);  // ○LABEL○
    size_t content = close + 1;
    if (entry.has_speaker) {
      size_t bracket = content;
      while (bracket < end && u[bracket] != u']') ++bracket;
      if (number % 2 == 0) {
        put_units(u + content, bracket + 1 - content, out);
        ++counts->names_kept;
      } else {
        put_unit(u'[', out);
        size_t room = ascii_room(entry.name_room());
        // The shorter of the room and the name: a room of 4 bytes leaves 3 for ASCII, giving
        // "Kai".
        put_ascii(room < sizeof kNewName - 1 ? room : sizeof kNewName - 1, 0, kNewName,
                  sizeof kNewName - 1, out);
        put_unit(u']', out);
        ++counts->names_changed;
      }
    }
    // The number shifts the filler's start, so neighbouring texts differ: entry 4 begins at
    // "rain".
    put_ascii(ascii_room(entry.room()), number, kFiller, sizeof kFiller - 1, out);
    ++counts->texts;
    put_units(u + end, next - end, out);  // the line break as it was
    skipping = true;
    at = next;
  }
  return true;
}

}  // namespace bench
}  // namespace quarlen
