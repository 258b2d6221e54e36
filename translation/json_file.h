// The translation file as JSON, for machine-translation pipelines: UTF-8,
// one array with one object per entry of the script, in its order, each on
// its own line:
//
//   {"label":"0002","name":"美咲","message":"おはよう…","max_bytes":44,"name_max_bytes":5,
//    "source":"おはよう…"}
//
// "name" (without brackets) and "name_max_bytes" only on messages that
// carry a speaker; "source" is the script's text, which stays when
// "message" is translated, for a merge to pair by. Line feeds and CRs of
// a text are the string's own "\n" and "\r". Tools that fill such files
// in keep "name" and "message" and may drop or add the rest, so reading
// asks for one object per entry, checks "label" where it is present, and
// takes a message or name that reads as the script's as unchanged.
#ifndef QUARLEN_TRANSLATION_JSON_FILE_H_
#define QUARLEN_TRANSLATION_JSON_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/entries.h"
#include "translation/file_encoding.h"
#include "translation/merge_result.h"
#include "translation/txt_reader.h"

namespace quarlen {

// Writes the whole JSON file of the script of `size` bytes at `data` to
// `out`; returns the number of entries.
size_t write_json_file(const unsigned char* data, size_t size, std::string* out);

// Reads the JSON file `file` against the entries of the script at `data`:
// the edits it asks for, with spans into `units`, and its problems, each
// with the line of its object and the entry's label. A file that is not
// JSON is one problem, at the line where it stops being JSON.
void read_json_file(std::string_view file, const unsigned char* data,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits);

// Carries the JSON file `file` over to the script at `data`, as
// merge_translation_file does: untouched when it reads as that script's
// file without a problem; otherwise each new entry whose text stood in the
// old file as an object's "source" (its "message" where "source" was
// dropped), of the same kind where every object has a label, in the same
// order, takes that object's "message" and "name". The translated objects
// that find no place go to `result->unplaced`, a JSON array of them as they
// were, for NAME.unplaced.json beside the file. False, with `err`, when the
// old file is not a JSON array.
bool merge_json_file(std::string_view file, const unsigned char* data, size_t size, Merge* result,
                     std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_JSON_FILE_H_
