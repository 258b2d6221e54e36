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
#include <string_view>
#include <vector>

#include "script/entries.h"
#include "translation/file_encoding.h"
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The line that opens the notes of translations that found no place.
extern const char16_t kNotesHeading[];


// Reads the blocks of `text`, an old translation text file, alone into
// `model`: each block's label and ● content as its reference, its ○ line
// where it says something else, and the "//" lines before it. `hints`
// holds the reference keys of the new script, which tell where a
// reference of several lines ends when its last lines look like comments.
// False, with `err` naming the line, when the blocks cannot be told apart.
bool read_txt_model(const TranslationText& text, const KeySet& hints,
                    TranslationModel* model, std::string* err);

// Writes the merged text file of the script at `data` (its `entries`) with
// what `carried` takes from the old file; the translations that find no
// place go after the last block as "//" lines, below kNotesHeading.
void write_txt_merged(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                      const Carried& carried, std::string* out);

// What the text format cannot carry of the translation `t` of the entry
// `label`, whose text in the script is `script_text`: a line break, which
// would end the ○ line; a "]" in a name, which would end the name.
void check_txt_carries(const Translation& t, std::u16string_view script_text,
                       const std::string& label, std::vector<Problem>* problems);

// The notes of `text`: the "// ○label○" lines below kNotesHeading, one per
// translation kept.
size_t count_text_notes(const TranslationText& text);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_MERGE_H_
