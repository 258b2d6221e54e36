// The script read plainly, for the fuzz targets: every position in turn,
// each record kind tested in order, sharing no code with the scanner; and
// the layout of the inputs of the targets that edit a translation file.
#ifndef QUARLEN_TESTS_FUZZ_PLAIN_SCRIPT_H_
#define QUARLEN_TESTS_FUZZ_PLAIN_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarlen {

// A record as the console reports it: its kind's letter and its offset.
struct PlainRecord {
  char kind;  // 'W' tabShowWord, 'E' tabShowEmail, 'C' tabShowLoadGoto
  size_t at;
  bool operator==(const PlainRecord& o) const { return kind == o.kind && at == o.at; }
};

// A text that makes an entry, with the bytes its record gives it.
struct PlainEntry {
  char kind;  // 'w' message, 'e' e-mail, 'c' choice
  size_t at;
  std::string text;  // a choice cut to its W
  size_t room_begin, room_end;
  bool has_speaker = false;
  std::string name;
  size_t name_begin = 0, name_end = 0;
};

struct PlainScan {
  std::vector<PlainRecord> records;
  std::vector<PlainEntry> entries;
};

// Rooms run from a text's first byte to where the scan goes on, cut at the end.
PlainScan read_plainly(const std::string& s);

// The entry's label, "0001", "0002 Msg", "0003 Cho".
std::u16string label_of(const PlainEntry& e, size_t index);

// Which bytes of a script of `size` bytes lie in the rooms of its entries'
// texts and names: the only ones an insertion may change.
std::vector<bool> room_bytes(const PlainScan& plain, size_t size);

// "[name]" decoded as one text, or nothing without a speaker.
std::u16string speaker_of(const PlainEntry& e);

// An input laid out as N (2 bytes, little-endian) | N bytes of script |
// control bytes, N cut to what the input holds.
struct EditInput {
  std::string script;
  std::string control;
};

// False for an input too short to hold N.
bool split_input(const uint8_t* data, size_t size, EditInput* input);

// Control bytes read one at a time; 0 once they run out.
struct Cursor {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// The control bytes after their first two spliced over `file` at the place
// those two pick; `file` itself when there are fewer than two.
std::string spliced(std::string file, const std::string& control);

}  // namespace quarlen

#endif  // QUARLEN_TESTS_FUZZ_PLAIN_SCRIPT_H_
