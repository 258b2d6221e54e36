// Wrapping the translations of a whole translation file, or of the edits
// an insertion puts in, to their boxes (see translation/wrap.h): each
// changed text that does not fit its box is broken into lines that do,
// within its record's room; entries marked for review are left.
#ifndef QUARLEN_TRANSLATION_WRAP_FILE_H_
#define QUARLEN_TRANSLATION_WRAP_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/box.h"
#include "translation/file_encoding.h"
#include "translation/translation_format.h"
#include "translation/txt_reader.h"
#include "translation/wrap.h"

namespace quarlen {

// What a wrap of a file, or of an insertion, did.
struct WrapFileResult {
  size_t wrapped = 0;         // texts broken into lines that fit
  std::vector<Problem> left;  // texts that cannot fit, left as they are, in line order
  std::string file;           // the new file; empty when nothing changed
};

// Whether translation files of `format` can hold a line break in a
// translation, as the format's row says of what it carries.
bool format_holds_line_breaks(TranslationFormat format);

// The settings a wrap of entry `entry`'s text takes: its kind's box and
// line break, its room's budget in the script at `data`.
WrapSettings wrap_settings_for(const Boxes& boxes, const unsigned char* data, size_t size, const ScriptEntry& entry,
                               Codepage cp, bool rewrap);

// Wraps every changed text of the translation file of `format` (held as
// for insert_translation_file) of the script at `data`: the file with the
// wrapped texts, and what was left, in `result`. False, with `err`, when
// the file cannot be read, reads with problems, or cannot be written
// again with its texts wrapped and all else as it was.
bool wrap_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                           size_t size, std::string_view script_name, Codepage cp, const Boxes& boxes, bool rewrap,
                           WrapFileResult* result, std::string* err);

// Wraps the changed texts of `edits` that do not fit their boxes, in
// memory, as an insertion puts them in: `text` gains the wrapped texts and
// their edits point at them. What cannot fit is left, and added to `left`.
void wrap_edits(const Boxes& boxes, const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                Codepage cp, bool rewrap, TranslationText* text, TranslationEdits* edits, WrapFileResult* result);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_WRAP_FILE_H_
