// What reading a translation file costs in memory, for the budget of a run
// that reads many at once: the file's own bytes and all that reading it
// inflates and parses them into, at its peak.
#ifndef QUARLEN_TRANSLATION_READ_COST_H_
#define QUARLEN_TRANSLATION_READ_COST_H_

#include <cstddef>
#include <cstdint>

#include "translation/translation_format.h"

namespace quarlen {

// What is done with the file, each the call of its name: the ones that
// write the file again hold what they read while they write.
enum class FileWork {
  kInsert,    // insert_translation_file: check and insert
  kMerge,     // merge_translation_file: extract over an old file
  kFillRead,  // read_fill_file: the first pass of fill
  kFill,      // fill_translation_file: the second pass of fill
};

// The most bytes in flight at once while `work` is done with the file of
// `format` whose `size` bytes are at `file`, the file itself included: an
// upper bound, a factor of the file's size, or for a workbook of what its
// zip's directory says its parts unpack to. Only a workbook's bytes are
// looked at: for every other format `file` may be null. A workbook whose
// directory cannot be read costs its size: it is refused before anything
// is unpacked. Never wraps around: UINT64_MAX past it. Not bounded by it:
// a sheet whose many cells name one long shared string, each cell holding
// a copy of it, which no figure of the directory foresees.
uint64_t read_cost(TranslationFormat format, const unsigned char* file, size_t size, FileWork work);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_READ_COST_H_
