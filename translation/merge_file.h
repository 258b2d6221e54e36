// A three-way merge of one translation file, as a version control system
// asks for it: the common ancestor BASE and the two sides OURS and
// THEIRS, each read into the model, merged entry by entry by label. A
// side that changed an entry wins; where both changed it differently
// ours stays, marked for review, and theirs is kept beside it where the
// format keeps notes, so that nothing of either side is lost and no
// conflict marker enters the file.
//
// The result is written by the format's own writer for the script the
// file of the merge's template describes: its entries, budgets and record
// offsets read back from that file. The template is ours, or theirs where
// only theirs was carried over to a new version of the game; the other
// side, and the base, are then carried over to it by the merge that
// extract does.
#ifndef QUARLEN_TRANSLATION_MERGE_FILE_H_
#define QUARLEN_TRANSLATION_MERGE_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/translation_format.h"

namespace quarlen {

// What a merge of three versions of a file came to.
struct FileMerge {
  std::string file;        // the merged file
  size_t from_ours = 0;    // entries that take ours, changed on our side alone
  size_t from_theirs = 0;  // entries that take theirs, changed on their side alone
  size_t conflicts = 0;    // entries changed differently on both: ours marked for review
  bool game_update = false;  // one side was carried over to a new version of the script
  std::vector<std::string> conflict_labels;  // the labels of the conflicts, in order
};

// Merges `base`, `ours` and `theirs`, three versions of a translation
// file of `format`, into `result`. An empty or unreadable base counts as
// a file with no entries. False, with `err`, when a side cannot be read,
// when the sides are files of two different scripts, or when the format
// cannot keep what the merge would leave: then nothing is to be written,
// and `result` is left as it was. The sides may be views of `result->file`.
bool merge_translation_versions(TranslationFormat format, std::string_view base,
                                std::string_view ours, std::string_view theirs, FileMerge* result,
                                std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_MERGE_FILE_H_
