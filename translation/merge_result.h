// What carrying a translation file of any kind over to a new version of
// its script comes to.
#ifndef QUARLEN_TRANSLATION_MERGE_RESULT_H_
#define QUARLEN_TRANSLATION_MERGE_RESULT_H_

#include <cstddef>
#include <string>

namespace quarlen {

// What carrying a translation file over to its script did.
struct Merge {
  bool untouched = false;   // the file still matches its script: leave it as it is
  size_t entries = 0;       // entries of the script
  size_t carried = 0;       // entries that took a translation from the old file
  size_t fresh = 0;         // entries with no block of the old file, written as new
  size_t moved = 0;         // of the carried, entries of a line moved past others (not the diff's)
  size_t review = 0;        // entries of a changed line given its old translation, for review
  size_t notes = 0;         // translations that found no place, kept as notes
  size_t restored = 0;      // entries of a file that still matches given back what a client dropped
  // Not carried over: an entry with work lost its reference, and no record was given.
  bool unreferenced = false;
  std::string file;         // unless untouched: the new translation file
  std::string unplaced;     // the notes, for a kind that keeps them in a file of their own
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_MERGE_RESULT_H_
