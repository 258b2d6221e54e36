// The kinds of translation file, chosen by the file's extension, and the
// three things every kind does on memory: be written for a script, be put
// back into it, and be carried over to a new version of the script.
#ifndef QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_
#define QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage/encode.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/merge.h"

namespace quarlen {

// The translation file's kind: the two-line text file, gettext PO, JSON.
enum class TranslationFormat { kText, kPo, kJson };

// The kinds, in the order the command line lists them.
constexpr TranslationFormat kTranslationFormats[] = {TranslationFormat::kText, TranslationFormat::kPo,
                                                     TranslationFormat::kJson};

// The kind a file's name asks for by its extension, in any case: ".txt",
// ".po" or ".json". False for any other name.
bool format_of_path(std::string_view path, TranslationFormat* format);

// The extension of a kind, with its dot: ".txt", ".po", ".json".
const char* format_extension(TranslationFormat format);

// The name as --format spells it ("txt", "po", "json"), and its parsing.
const char* format_name(TranslationFormat format);
bool parse_format(std::string_view name, TranslationFormat* format);

// Writes the translation file of `format` for the script of `size` bytes
// at `data` to `out`, which is replaced: for kText the bytes that
// quarlen-extract writes. `script_name` is the script's path within the
// game, in UTF-8, for the kinds that name it. Returns the number of entries.
size_t write_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name, std::string* out);

// Reads the translation file of `format` whose `bytes` bytes are held in
// `buffer` (room for bytes / 2 + 1 units; the buffer is taken over) and
// puts its translations into the script, in place, as insert_translation
// does. False, with `err` saying why (without the file name), when the
// file cannot be read at all; its problems otherwise go to `result`.
bool insert_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                             unsigned char* data, size_t size, Codepage cp, Insertion* result,
                             std::string* err);

// What carrying a translation file over to its script did.
struct Merge {
  bool untouched = false;   // the file still matches its script: leave it as it is
  size_t entries = 0;       // entries of the script
  size_t carried = 0;       // entries that took a translation from the old file
  size_t fresh = 0;         // entries with no block of the old file, written as new
  size_t notes = 0;         // translations that found no place, kept as notes
  std::string file;         // unless untouched: the new translation file
  std::string unplaced;     // the notes, for a kind that keeps them in a file of their own
};

// Carries the translation file of `format` (held as for
// insert_translation_file) over to the script at `data`, the same for
// every format: left untouched when it still reads as that script's file
// (a JSON file also needs the "source" members it kept to be the script's);
// otherwise its entries, in the order of their labels, pair with the new
// entries of the same reference as a diff pairs lines, a paired entry
// keeps what the translator wrote, and whatever finds no place is kept as
// notes. `record` is what quarlen extract wrote into the old file, if
// kept (see merge.h), for entries whose references a client dropped.
// False, with `err`, when the old file cannot be read or paired without a
// guess, and then nothing is to be written.
bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            const ReferenceRecord* record, Merge* result, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_
