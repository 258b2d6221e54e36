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
#include <memory>
#include <string>
#include <string_view>

namespace quarlen {

// Gives back the memory of a FileMemory; `bytes` is what was asked for.
struct FileMemoryRelease {
  size_t bytes = 0;
  void (*release)(char16_t* memory, size_t bytes) = nullptr;
  void operator()(char16_t* memory) const { release(memory, bytes); }
};

// Memory that a whole file is read into, aligned for UTF-16 units. The
// programs take it from the system in large pages where it can give them,
// which makes reading a file of hundreds of MiB several times cheaper.
using FileMemory = std::unique_ptr<char16_t[], FileMemoryRelease>;

// `units` units from the heap, as a FileMemory.
FileMemory heap_file_memory(size_t units);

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

// Whether `bytes` are valid UTF-8; if not, `err` names the first byte that
// is not, counting from `first_byte`.
bool check_utf8(std::string_view bytes, size_t first_byte, std::string* err);

// Appends the UTF-16 units of `utf8`, which holds no byte-order mark; false,
// with `out` holding part of it, when it is not valid UTF-8.
bool append_utf16(std::string_view utf8, std::u16string* out);

// Appends `n` units of well-formed UTF-16 as UTF-8; a lone surrogate
// becomes U+FFFD.
void append_utf8(const char16_t* units, size_t n, std::string* out);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_FILE_ENCODING_H_
