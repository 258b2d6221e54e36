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
#include "translation/translation_format.h"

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

// How many files of unplaced translations a translation file may have
// beside it, for a kind that keeps them so (Format::unplaced_suffix): up to
// NAME.999.unplaced.json.
constexpr int kUnplacedFiles = 1000;

// The translations kept beside the translation file `path` of `format`, as
// count_notes counts them: in its files of unplaced translations, for a
// kind that keeps them beside it, up to the first that is missing; a file that cannot be read counts none.
size_t notes_beside(const std::string& path, TranslationFormat format);

// The system's words for the last failure, where it left any.
std::string last_error_text();

// `path` in single quotes, as messages show file names.
std::string quoted(const std::string& path);

// "1 entry", "2 entries": `n` and the word for one or for many.
std::string count(size_t n, const char* one, const char* many);

// What an insertion changes, as both programs' summaries put it after
// their count of changed entries: ", 2 fuzzy (not used)" when there are any.
std::string fuzzy_count(size_t fuzzy);

// ... and then "8 texts translated, 1 speaker name changed", with
// ", 3 kept as notes" when the files keep any.
std::string change_counts(size_t texts, size_t names, size_t notes);

}  // namespace quarlen

#endif  // QUARLEN_APP_SCRIPT_FILE_H_
