#include "app/staged_files.h"

#include "app/script_file.h"

namespace quarlen {

bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err) {
  StagedFile staged;
  return stage_file(path, data, size, &staged, err) && commit_file(staged, err);
}

bool commit_all(std::vector<StagedFile>* staged, std::string* err) {
  struct Done {
    size_t index;
    StagedFile old;  // a link to the older file, to put back; empty for none
  };
  std::vector<Done> done;
  for (size_t i = 0; i < staged->size(); ++i) {
    StagedFile& file = (*staged)[i];
    if (file.temporary.empty()) continue;
    Done step{i, StagedFile()};
    FileStatus place;
    std::string ignored;
    if (get_file_status(file.path, &place, &ignored) && place.exists) {
      step.old.path = file.path;
      step.old.temporary = file.temporary + ".old";
      // Without a link (a file system that has none) the older file
      // cannot come back; the others still do.
      if (!link_file(file.path, step.old.temporary, &ignored)) step.old = StagedFile();
    }
    std::string error;
    if (!commit_file(file, &error)) {
      *err = "cannot put " + quarlen::quoted(file.path) + " in place: " + error;
      if (!step.old.temporary.empty()) discard_file(step.old);
      file = StagedFile();
      for (auto back = done.rbegin(); back != done.rend(); ++back) {
        const std::string path = (*staged)[back->index].path;
        (*staged)[back->index] = StagedFile();
        if (back->old.temporary.empty()) {
          discard_file(StagedFile{path, path});  // there was none: the new file goes again
        } else if (!commit_file(back->old, &error)) {
          *err += "; and the older " + quarlen::quoted(path) + " cannot be put back: " + error;
        }
      }
      return false;
    }
    done.push_back(step);
  }
  for (const Done& step : done) {
    if (!step.old.temporary.empty()) discard_file(step.old);
    (*staged)[step.index] = StagedFile();
  }
  return true;
}

}  // namespace quarlen
