// The translation file as XLIFF 1.2, for translation tools: UTF-8, one
// <file> for the script, one <trans-unit> a speaker name (in the order
// they first speak), then one a text, in the script's order:
//
//   <trans-unit id="0002" resname="0002" maxbytes="44" size-unit="byte" xml:space="preserve">
//     <source>おはようございます、先輩。</source>
//     <target state="translated">Good morning.</target>
//     <note from="quarlen">speaker: 美咲</note>
//     <note from="quarlen">budget: 44 bytes</note>
//   </trans-unit>
//
// A speaker name's unit has the id "name N" (N from 1) and the name as
// its source; a record named apart from the rest of its speaker's has a
// unit "LABEL name" of its own. No <target> (or an empty one) leaves the
// script's text; state="needs-review-translation" marks one for review,
// not put in until the mark is gone. A CR is written "&#13;" and each
// other control character that XML 1.0 cannot hold as its picture
// U+2400 + code ("␁" for U+0001), which neither code page can hold;
// reading takes every picture of U+2400..U+241F back as its character.
// Translations that found no place after a merge are kept as units of a
// <group id="quarlen-notes" translate="no"> at the end.
#ifndef QUARLEN_TRANSLATION_XLIFF_FILE_H_
#define QUARLEN_TRANSLATION_XLIFF_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_memory.h"
#include "script/entries.h"
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/piece_output.h"
#include "translation/txt_reader.h"

namespace quarlen {

// Writes the whole XLIFF file of the script of `size` bytes at `data`
// (its `entries`) to `out`; `script_name` is its path within the game, as
// <file original> names it. With `carried`, the old file's translations,
// names and notes go in, as a merge takes them. Returns the number of entries.
size_t write_xliff_file(const unsigned char* data, size_t size,
                        const std::vector<ScriptEntry>& entries, std::string_view script_name,
                        const Carried* carried, std::string* out);
// The fresh file, handed to `put` a piece at a time
// (translation/piece_output.h); `entries` gets their number. False when a
// piece could not be written.
bool write_xliff_file_in_pieces(const unsigned char* data, size_t size, std::string_view script_name,
                                const PutBytes& put, size_t* entries);

// Reads the XLIFF file of `bytes` bytes held in `buffer`, which it takes
// over and parses in place, against the entries of the script at `data`:
// the edits it asks for, with spans into `units`, and its problems, each
// with the line of its unit and the entry's label. A file that is not XML
// is one problem, at the line where it stops being XML.
void read_xliff_file(FileMemory buffer, size_t bytes, const unsigned char* data, size_t size,
                     const std::vector<ScriptEntry>& entries, TranslationText* units,
                     TranslationEdits* edits);

// Reads the XLIFF file `file` alone into `model`: each labelled unit with
// its speaker note and source as its reference, its target, review state,
// earlier reference and the elements it does not know (kept as they
// were), each speaker name's unit, and the notes group as it stood.
// False, with `err`, when it cannot be read.
bool read_xliff_model(std::string_view file, TranslationModel* model, std::string* err);

// The units of the notes group of `file` that have a target.
size_t count_xliff_notes(std::string_view file);

// What an XLIFF file cannot carry of the translation `t` of the entry
// `label`: half of a surrogate pair, U+FFFE and U+FFFF, a control
// character's picture (which reads back as the character), an empty text.
void check_xliff_carries(const Translation& t, std::u16string_view script_text,
                         const std::string& label, std::vector<Problem>* problems);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLIFF_FILE_H_
