// Writers of the translation text file: UTF-16LE with a byte-order mark, a
// header comment, then one block per entry:
//
//   ●N●PT<CR><LF>     reference line
//   ○N○PT<CR><LF>     line for the translator to overwrite
//   <CR><LF>          separator
//
// where N is the entry label, P the speaker (or nothing) and T the text.
#ifndef QUARLEN_TRANSLATION_TXT_WRITER_H_
#define QUARLEN_TRANSLATION_TXT_WRITER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace quarlen {

// One block of the translation text file.
struct Entry {
  std::string_view label;                  // code page 932, e.g. "0002 Msg"
  std::string_view text;                   // code page 932, NUL-free
  const std::u16string* speaker = nullptr; // "[name]" already decoded, or none
};

// Where blocks are composed, kept from one entry to the next so that a scan
// allocates it once. Its size is fixed: a block that does not fit, such as a
// text of megabytes, goes out in pieces of this many units.
struct BlockBuffer {
#ifdef QUARLEN_BLOCK_BUFFER_UNITS  // the fuzzing build makes it small, to split most blocks
  static constexpr size_t kUnits = QUARLEN_BLOCK_BUFFER_UNITS;
#else
  static constexpr size_t kUnits = size_t{1} << 16;
#endif
  std::unique_ptr<char16_t[]> units;
};

// The header comment that follows the byte-order mark, then an empty line.
extern const char16_t kTranslationHeader[];

// Writes the byte-order mark and the header (82 bytes) to `out`.
void write_file_opening(std::ostream& out);

// Decodes and composes the block of `entry` in `buffer` and writes it to
// `out`: in one piece when it fits the buffer, else in pieces as it fills.
void write_entry(std::ostream& out, const Entry& entry, BlockBuffer* buffer);

// The same with a buffer of its own, for a single entry.
void write_entry(std::ostream& out, const Entry& entry);

// The bytes of each piece write_text_file_in_pieces gives, but the last.
constexpr size_t kTextPieceBytes = size_t{1} << 20;

// Writes the translation text file of the script at `data` (`size` bytes),
// byte for byte what quarlen-extract writes, through one buffer of
// kTextPieceBytes: each time it is full it goes to `put`, which is false
// when it cannot write it. `entries` gets the number of entry blocks.
// False when a piece could not be written; the scan stops there.
bool write_text_file_in_pieces(const unsigned char* data, size_t size,
                               const std::function<bool(const unsigned char*, size_t)>& put, size_t* entries);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_WRITER_H_
