// Reading a translation text file back: whatever a translator's editor
// saved it as, the blocks are matched on its UTF-16 code units.
//
// Accepted: UTF-16LE or UTF-16BE with a byte-order mark, UTF-8 with a
// byte-order mark, and UTF-8 without one when every byte of it is valid
// UTF-8. A lone surrogate, an odd byte count in UTF-16 or an invalid UTF-8
// sequence makes the file unreadable: the editor has damaged it, and
// guessing would put damaged text into the game.
#ifndef QUARLEN_TRANSLATION_FILE_ENCODING_H_
#define QUARLEN_TRANSLATION_FILE_ENCODING_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/file_memory.h"

namespace quarlen {

// The file's text as UTF-16 units, without its byte-order mark.
struct TranslationText {
  FileMemory storage;
  const char16_t* units = nullptr;  // into `storage`
  size_t size = 0;                  // units
  const char* encoding = "";        // "UTF-16LE", "UTF-16BE", "UTF-8" or "UTF-8 with BOM"
};

// Decodes the `bytes` bytes held in `buffer`, which has room for at least
// bytes / 2 + 1 units, taking the buffer over: a UTF-16LE file is used in
// place. On failure `err` says why, without the file name.
bool decode_translation_file(FileMemory buffer, size_t bytes,
                             TranslationText* text, std::string* err);

// The same for bytes held anywhere.
bool decode_translation_bytes(std::string_view bytes, TranslationText* text, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_FILE_ENCODING_H_
