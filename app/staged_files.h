// Putting many staged files in place as one: all of them, or none.
#ifndef QUARLEN_APP_STAGED_FILES_H_
#define QUARLEN_APP_STAGED_FILES_H_

#include <string>
#include <vector>

#include "app/system.h"

namespace quarlen {

// Writes `size` bytes as the file at `path`: staged, then committed, so
// that a failure leaves no half-written file and an existing one stays as
// it was. On failure `err` holds the system's words.
bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err);

// Puts every staged file in place, `jobs` at once (the renames and the
// flushes of their folders wait on the disk); those with no temporary file
// are skipped, and each one put is emptied. When one cannot be put, those
// put are taken back, each older file restored from a link kept to it, so
// that every place is as it was; `err` says what failed, and the files not
// put stay staged for the caller to discard.
bool commit_all(std::vector<StagedFile>* staged, unsigned jobs, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_APP_STAGED_FILES_H_
