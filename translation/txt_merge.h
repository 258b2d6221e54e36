// Carrying a filled-in translation text file over to a new version of its
// script. The old file's ● lines are its old references: each block is
// paired with the new entry of the same kind, speaker and text, in order,
// as a diff pairs lines, and a paired entry keeps its ○ line. Whatever a
// translator wrote that finds no place stays in the file as "//" lines
// after the last block, where the inserter skips it.
#ifndef QUARLEN_TRANSLATION_TXT_MERGE_H_
#define QUARLEN_TRANSLATION_TXT_MERGE_H_

#include <cstddef>
#include <string>

#include "translation/file_encoding.h"
#include "translation/merge_result.h"

namespace quarlen {

// The line that opens the notes of translations that found no place.
extern const char16_t kNotesHeading[];

// Merges `text`, an old translation text file, with the script of `size`
// bytes at `data`: `result->untouched` when it still reads as that
// script's file, else `result->file` is the merged file. False, with `err`
// naming the line, when the old file's blocks cannot be told apart.
bool merge_text_file(const TranslationText& text, const unsigned char* data, size_t size,
                     Merge* result, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_MERGE_H_
