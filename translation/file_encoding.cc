/*
 * Turns a file's raw bytes into UTF-16 units, choosing the decoder from the leading bytes alone.
 * UTF-16 is kept in the buffer it came in, while UTF-8 is decoded into a second one.
 */
#include "translation/file_encoding.h"

#include <cstdint>
#include <cstring>

#include "base/utf.h"
#include "translation/byte_order.h"

namespace quarlen {

bool decode_translation_file(FileMemory buffer, size_t bytes,
                             TranslationText* text, std::string* err) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(buffer.get());
  // Compared byte by byte, so the host's own order plays no part; the size test comes first and
  // keeps shorter files from being read past their end.
  const bool le_mark = bytes >= 2 && raw[0] == 0xFF && raw[1] == 0xFE;
  const bool be_mark = bytes >= 2 && raw[0] == 0xFE && raw[1] == 0xFF;
  if (le_mark || be_mark) {
    if (bytes % 2 != 0) {
      *err = "it is UTF-16 with an odd number of bytes";
      return false;
    }
    char16_t* units = buffer.get();
    const size_t n = bytes / 2;
    // In place: the units are the bytes, swapped when the file's order is
    // not the host's.
    if (le_mark != host_is_little_endian()) {
      // The cast drops what the shift pushes above 16 bits: 0x4130 becomes 0x413041, then 0x3041.
      for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(units[i] << 8 | units[i] >> 8);
    }
    // Unit 0 is the mark, so the text starts at unit 1, byte 2 of the file; a file of the mark
    // alone gives size 0.
    if (!check_utf16_pairs(units + 1, n - 1, 2, err)) return false;
    text->encoding = le_mark ? "UTF-16LE" : "UTF-16BE";
    text->storage = std::move(buffer);
    text->units = text->storage.get() + 1;
    text->size = n - 1;
    return true;
  }
  const bool utf8_mark = bytes >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF;
  const size_t skip = utf8_mark ? 3 : 0;
  // At most one unit per byte.
  FileMemory units = heap_file_memory(bytes - skip + 1);
  std::string why;
  size_t n = decode_utf8(raw + skip, bytes - skip, skip, units.get(), &why);
  if (n == SIZE_MAX) {
    *err = utf8_mark ? why
                     : why + " (a translation file must be UTF-16 with a byte-order mark, or UTF-8)";
    return false;
  }
  text->encoding = utf8_mark ? "UTF-8 with BOM" : "UTF-8";
  text->storage = std::move(units);
  text->units = text->storage.get();
  text->size = n;
  return true;
}

bool decode_translation_bytes(std::string_view bytes, TranslationText* text, std::string* err) {
  // Rounds up for an odd count: 5 bytes get 3 units.
  FileMemory buffer = heap_file_memory(bytes.size() / 2 + 1);
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return decode_translation_file(std::move(buffer), bytes.size(), text, err);
}

}  // namespace quarlen
