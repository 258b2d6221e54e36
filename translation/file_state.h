// A translation file read against its script, as the library edits it
// where it stands (filling it, updating it with new translations): its
// edits, the entries it marks for review and, when asked for, its model.
#ifndef QUARLEN_TRANSLATION_FILE_STATE_H_
#define QUARLEN_TRANSLATION_FILE_STATE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation_format.h"

namespace quarlen {

// The units of `span` in `text`.
std::u16string_view units_of(const TranslationText& text, Span span);

// One translation file read against its script.
struct FileState {
  std::vector<ScriptEntry> entries;
  FileMemory buffer;      // the file's bytes, for the formats read where they lie
  std::string copy;       // a copy of them, for a format that reads them in place
  std::string_view kept;  // those bytes, or the copy, for every format but the text
  TranslationText units;
  TranslationEdits edits;
  std::vector<const EntryEdit*> text_edit;  // by entry: the edit that translates its text
  std::vector<const EntryEdit*> name_edit;  // by entry: the edit that renames its speaker
  std::vector<char> review;                 // by entry: its text is marked for review
  std::vector<char> name_review;            // by entry: its speaker's name is
  bool have_model = false;
  TranslationModel model;  // read when asked for, or when some entry is marked
};

// The new text of entry `i`, or of its speaker's name, as `state` holds it.
std::u16string_view text_of(const FileState& state, size_t i);
std::u16string_view name_of(const FileState& state, size_t i);

// Takes a translation the text format read as a whole line apart into
// the text and name that entry `i`'s edits give; others stay as they are.
void take_apart(const FileState& state, size_t i, Translation* t);

// The speaker's name of `entry` in the script, decoded.
std::u16string speaker_of(const unsigned char* data, const ScriptEntry& entry);

// The model's entry of each script entry, by its label's number; null
// where the file holds none.
std::vector<ModelEntry*> model_by_entry(TranslationModel* model, size_t n);

// The notes a file keeps in itself (a JSON file keeps its notes beside it,
// where the library's edits do not reach): the text format's counted in
// the units its reading left.
size_t notes_in(TranslationFormat format, const FileState& state, std::string_view file);

// Reads the file's model into `state`, and which entries it marks for review.
bool read_model_of(TranslationFormat format, const unsigned char* data, size_t size, FileState* state,
                   std::string* err);

// Reads the file (held as for insert_translation_file) against the script
// at `data` into `state`: its edits, and its model where some entry is
// marked for review. False, with `err`, when it cannot be read or reads
// with problems.
bool read_state(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                size_t size, FileState* state, std::string* err);

// read_state, and then the file's model too, which writing it again needs.
bool read_state_and_model(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                          size_t size, FileState* state, std::string* err);

// The file of `state` written again with the new texts and names given by
// entry (null where an entry keeps what it has), everything else as it
// was: the translations under review, the notes, the speakers named once.
// False, with `err` saying so with `what` ("the filled texts"), when the
// new file would not read back as that, and then `file` is empty.
bool rewrite_file(TranslationFormat format, FileState* state, const unsigned char* data, size_t size,
                  std::string_view script_name, const std::vector<const std::u16string_view*>& new_text,
                  const std::vector<const std::u16string_view*>& new_name, const char* what, std::string* file,
                  std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_FILE_STATE_H_
