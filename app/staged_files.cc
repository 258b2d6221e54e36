#include "app/staged_files.h"

#include "app/ordered_pool.h"
#include "app/script_file.h"

namespace quarlen {

bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err) {
  StagedFile staged;
  return stage_file(path, data, size, &staged, err) && commit_file(staged, err);
}

bool commit_all(std::vector<StagedFile>* staged, unsigned jobs, std::string* err) {
  const size_t n = staged->size();
  std::vector<StagedFile> old(n);        // a link to each older file, to put back
  std::vector<std::string> failures(n);  // why each one could not be put
  std::vector<char> placed(n, 0);
  run_in_order(
      n, jobs,
      [&](size_t i) {
        StagedFile& file = (*staged)[i];
        if (file.temporary.empty()) return;
        FileStatus place;
        std::string ignored;
        if (get_file_status(file.path, &place, &ignored) && place.exists) {
          old[i] = StagedFile{file.path, file.temporary + ".old"};
          // Without a link (a file system that has none) the older file
          // cannot come back; the others still do.
          if (!link_file(file.path, old[i].temporary, &ignored)) old[i] = StagedFile();
        }
        std::string error;
        if (commit_file(file, &error)) {
          placed[i] = 1;
        } else {
          failures[i] = "cannot put " + quarlen::quoted(file.path) + " in place: " + error;
          if (!old[i].temporary.empty()) discard_file(old[i]);
          old[i] = StagedFile();
          file = StagedFile();
        }
      },
      [](size_t) {}, [] {});

  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    if (!failures[i].empty()) {
      *err = failures[i];
      ok = false;
    }
  }
  if (ok) {
    // Every file is in place: the older ones go, as many at once as the
    // files went in.
    run_in_order(
        n, jobs,
        [&](size_t i) {
          if (placed[i] && !old[i].temporary.empty()) discard_file(old[i]);
        },
        [](size_t) {}, [] {});
  }
  std::string error;
  for (size_t i = 0; i < n; ++i) {
    if (!placed[i]) continue;
    const std::string path = (*staged)[i].path;
    (*staged)[i] = StagedFile();
    if (ok) continue;
    if (old[i].temporary.empty()) {
      discard_file(StagedFile{path, path});  // there was none: the new file goes again
    } else if (!commit_file(old[i], &error)) {
      *err += "; and the older " + quarlen::quoted(path) + " cannot be put back: " + error;
    }
  }
  return ok;
}

}  // namespace quarlen
