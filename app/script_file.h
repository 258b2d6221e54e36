// Reading a whole input file into memory, with the checks that give a
// translator a clear message instead of a hang or a half-read file: it must
// exist, be a regular file (opening a FIFO would wait for a writer), have a
// length that can be measured, and be read to its last byte.
#ifndef QUARLEN_APP_SCRIPT_FILE_H_
#define QUARLEN_APP_SCRIPT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/system.h"
#include "translation/file_encoding.h"

namespace quarlen {

// Script files are measured in 32 bits: they must be shorter than 4 GiB.
constexpr uint64_t kScriptSizeLimit = uint64_t{1} << 32;

// A file's bytes, in memory aligned for UTF-16 units so that a UTF-16 file
// can be used in place. Not a vector: its memory would be zero-filled
// first, one more pass over a file that may be large.
struct FileBytes {
  FileMemory storage;
  size_t size = 0;
  unsigned char* data() const { return reinterpret_cast<unsigned char*>(storage.get()); }
};

// Reads the whole file at `path`, which must be shorter than `limit` bytes.
// On failure `err` is "cannot read <what> 'path': <reason>".
bool load_file(const std::string& path, const std::string& what, uint64_t limit,
               FileBytes* bytes, FileStatus* status, std::string* err);

// Reads the whole script file at `path` into `bytes`; fills `status`.
bool load_script(const std::string& path, FileBytes* bytes, FileStatus* status, std::string* err);

// The system's words for the last failure, where it left any.
std::string last_error_text();

// `path` in single quotes, as messages show file names.
std::string quoted(const std::string& path);

// "1 entry", "2 entries": `n` and the word for one or for many.
std::string count(size_t n, const char* one, const char* many);

}  // namespace quarlen

#endif  // QUARLEN_APP_SCRIPT_FILE_H_
