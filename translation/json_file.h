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
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/piece_output.h"
#include "translation/txt_reader.h"

namespace quarlen {

// Writes the whole JSON file of the script of `size` bytes at `data` to
// `out`; returns the number of entries.
size_t write_json_file(const unsigned char* data, size_t size, std::string* out);
// The same, handed to `put` a piece at a time (translation/piece_output.h);
// `entries` gets their number. False when a piece could not be written.
bool write_json_file_in_pieces(const unsigned char* data, size_t size, const PutBytes& put, size_t* entries);

// Reads the JSON file `file` against the entries of the script at `data`:
// the edits it asks for, with spans into `units`, and its problems, each
// with the line of its object and the entry's label. A file that is not
// JSON is one problem, at the line where it stops being JSON.
void read_json_file(std::string_view file, const unsigned char* data,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits);

// Reads the JSON file `file` alone into `model`: each object's label,
// "source" as its reference (none where a tool dropped it), "message" as
// its translation where it differs, "name", and the members it does not
// know, kept for the object. False, with `err`, when it is not a JSON array.
bool read_json_model(std::string_view file, TranslationModel* model, std::string* err);

// Writes the JSON file of the script with what `carried` takes from the
// old file, and the old objects that found no place, with a translation,
// to `unplaced` as a JSON array of them as they were, each given back the
// "label" and "source" it lost where the model knows them, for
// NAME.unplaced.json beside the file (empty when there are none).
// `entries` are the script's.
void write_json_merged(const unsigned char* data, size_t size,
                       const std::vector<ScriptEntry>& entries, const Carried& carried,
                       std::string* file, std::string* unplaced);

// Puts back into the JSON file `file`, which reads as the script's, the
// keys a tool dropped from its objects: "label", "max_bytes",
// "name_max_bytes", "source" and, untranslated, "message", each after the
// object's last member.
// Only keys are added; every byte of the file stays where it was. Returns
// the number of objects mended, with the new file in `out`; 0, with `out`
// as it was, when none lacks a key.
size_t restore_json_keys(std::string_view file, const unsigned char* data, size_t size,
                         const std::vector<ScriptEntry>& entries, std::string* out);

// The `n`th file of unplaced translations beside the JSON file `path`
// (from 1): NAME.unplaced.json, then NAME.2.unplaced.json, and so on.
std::string unplaced_json_path(std::string_view path, int n);

// The objects of `file`, a file of unplaced translations as merge_json_file
// writes them; none when it is not a JSON array.
size_t count_json_notes(std::string_view file);

// What a JSON file cannot carry of the translation `t` of the entry
// `label`: half of a surrogate pair.
void check_json_carries(const Translation& t, std::u16string_view script_text,
                        const std::string& label, std::vector<Problem>* problems);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_JSON_FILE_H_
