// Replacing one file whole: a crash leaves the old file or the new one.
#ifndef QUARLEN_APP_STAGED_FILES_H_
#define QUARLEN_APP_STAGED_FILES_H_

#include <string>

#include "app/system.h"

namespace quarlen {

// Writes `size` bytes as the file at `path`: staged, then committed, so
// that a failure leaves no half-written file and an existing one stays as
// it was. On failure `err` holds the system's words.
bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_APP_STAGED_FILES_H_
