/*
 * Stages the bytes beside `path`, then renames them into place only if staging succeeded.
 */
#include "app/staged_files.h"

namespace quarlen {

bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err) {
  StagedFile staged;
  return stage_file(path, data, size, &staged, err) && commit_file(staged, err);
}

}  // namespace quarlen
