#include "textout/translation_file.h"

#include <cstdint>
#include <cstring>

#include "textout/cp932.h"

namespace quarlen {

// "The upper line of each pair is the reference, change the lower one; two
// slashes mark a comment, like this line."
const char16_t kTranslationHeader[] =
    u"// 文件上面一行作为参照，下面一行进行修改，两个斜杠代表注释，就像本句\r\n\r\n";

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kReferenceMarker = 0x25CF;  // ●
constexpr char16_t kEditMarker = 0x25CB;       // ○

bool host_is_little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Writes `n` units as UTF-16LE in one piece. On a little-endian host the
// units already are those bytes; elsewhere they are swapped in place first.
void write_units(std::ostream& out, char16_t* units, size_t n) {
  if (!host_is_little_endian()) {
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(units[i] << 8 | units[i] >> 8);
  }
  out.write(reinterpret_cast<const char*>(units), static_cast<std::streamsize>(2 * n));
}

const unsigned char* bytes_of(std::string_view narrow) {
  return reinterpret_cast<const unsigned char*>(narrow.data());
}

}  // namespace

void write_file_opening(std::ostream& out) {
  char16_t opening[1 + sizeof kTranslationHeader / sizeof kTranslationHeader[0]];
  opening[0] = kByteOrderMark;
  std::memcpy(opening + 1, kTranslationHeader, sizeof kTranslationHeader);
  // The header's terminating zero unit is not part of the file.
  write_units(out, opening, sizeof opening / sizeof opening[0] - 1);
}

void write_entry(std::ostream& out, const Entry& entry, BlockBuffer* buffer) {
  const size_t speaker_size = entry.speaker ? entry.speaker->size() : 0;
  // Each byte of label and text yields at most one unit; each line adds two
  // markers and CR LF, and the separator adds CR LF.
  const size_t line_bound = entry.label.size() + speaker_size + entry.text.size() + 4;
  const size_t bound = 2 * line_bound + 2;
  if (buffer->capacity < bound) {
    buffer->units.reset();  // before the new one: never both at once
    buffer->units.reset(new char16_t[bound]);
    buffer->capacity = bound;
  }

  char16_t* const block = buffer->units.get();
  char16_t* at = block;
  *at++ = kReferenceMarker;
  at += decode_cp932(bytes_of(entry.label), entry.label.size(), at);
  const size_t second_marker = static_cast<size_t>(at - block);
  *at++ = kReferenceMarker;
  if (speaker_size != 0) {
    std::memcpy(at, entry.speaker->data(), speaker_size * sizeof(char16_t));
    at += speaker_size;
  }
  at += decode_cp932(bytes_of(entry.text), entry.text.size(), at);
  *at++ = u'\r';
  *at++ = u'\n';

  // The edit line is the reference line with the other marker.
  const size_t line = static_cast<size_t>(at - block);
  std::memcpy(at, block, line * sizeof(char16_t));
  at[0] = kEditMarker;
  at[second_marker] = kEditMarker;
  at += line;
  *at++ = u'\r';
  *at++ = u'\n';
  write_units(out, block, static_cast<size_t>(at - block));
}

void write_entry(std::ostream& out, const Entry& entry) {
  BlockBuffer buffer;
  write_entry(out, entry, &buffer);
}

}  // namespace quarlen
