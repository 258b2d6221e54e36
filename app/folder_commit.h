// The files a run writes into one folder, put in place as one commit, the
// way a database commits a transaction:
//
//   1. every file is staged beside its place (NAME.quarlen-PID-N), folders
//      on the way made, nothing written through a link;
//   2. the staged files and the folders that hold them are flushed
//      together (with one flush of the file system where the system has
//      one), so that all of them last;
//   3. a journal (.quarlen-journal in the folder) names each staged file,
//      its place, its size and its hash, and is flushed with its folder;
//   4. the renames, then the flushes of the folders they were made in;
//   5. the journal goes.
//
// A run that finds a journal first completes it, where every staged file
// is there and whole by its hash (or already in its place), and otherwise
// removes it with what is staged: after a crash at any moment and the next
// run, the folder holds the old files or the new ones, byte for byte. One
// run at a time holds a folder; it sweeps what killed runs left.
#ifndef QUARLEN_APP_FOLDER_COMMIT_H_
#define QUARLEN_APP_FOLDER_COMMIT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/system.h"

namespace quarlen {

// The journal's name in the folder it commits to.
extern const char kJournalName[];

// Whether `name` (a file name, no folder) is one that a run stages or
// keeps aside while it commits: NAME.quarlen-PID-N, with ".old" after it
// for the older file kept until the new one is in place.
bool is_staged_name(const std::string& name);

class FolderCommit {
 public:
  // `root` is the folder the run writes, "" for the current one. `only`,
  // when not empty, is the one file in it that the run is about (a single
  // script's file in someone's own folder): then only what a run left of
  // that file is swept, not the whole tree.
  explicit FolderCommit(std::string root, std::string only = "");
  // Whatever is staged and not committed is removed; the folder is let go.
  ~FolderCommit();
  FolderCommit(const FolderCommit&) = delete;
  FolderCommit& operator=(const FolderCommit&) = delete;

  // Makes the folder when it is missing and takes it for this run: waits
  // a moment while another run holds it, then refuses. Then completes or
  // rolls back the commit of a run that was stopped, and removes the files
  // that stopped runs left; each in one line added to `lines`. False,
  // with `err`, when the folder cannot be had.
  bool open(std::string* lines, std::string* err);

  // Writes `size` bytes at `data` as the file `path` (the root joined with
  // its place, as join_path makes it), staged beside its place. Safe to
  // call from several threads at once. False, with `err`, when it cannot
  // be: then nothing of it is left.
  bool stage(const std::string& path, const unsigned char* data, size_t size, std::string* err);

  // The same for the bytes that `make` gives a piece at a time, each
  // written as it comes (see FileOps::create_file_in_pieces), so that the
  // file is never held whole; `size` and `hash` (hash_bytes), when given,
  // get those of the file.
  bool stage_in_pieces(const std::string& path, const std::function<bool(const PutPiece&)>& make,
                       std::string* err, uint64_t* size = nullptr, uint64_t* hash = nullptr);

  // Puts every staged file in place, as one. False, with `err`, when one
  // cannot be put; then every place is as it was and nothing is staged.
  bool commit(unsigned jobs, std::string* err);

  // Removes the staged file of `path`, as if it had not been staged.
  void drop(const std::string& path);

  // Removes every staged file, and the folders made for them (the root
  // too, when this run made it and it stayed empty).
  void discard();

  // The folder it writes, as given.
  const std::string& root() const { return root_; }

  // How many files are staged.
  size_t staged() const;

 private:
  struct Staged {
    std::string place;      // relative to the root
    std::string temporary;  // relative to the root, in the place's folder
    uint64_t size = 0;
    uint64_t hash = 0;
  };

  // Stages `path` under a name of its own, which `create` makes with its
  // bytes and their size and hash.
  bool stage_with(const std::string& path,
                  const std::function<bool(const std::string& temporary, Staged* staged, std::string* err)>& create,
                  std::string* err);
  bool relative_of(const std::string& path, std::string* relative, std::string* err) const;
  bool make_folders_for(const std::string& relative, std::string* err);
  bool recover(std::string* lines, std::string* err);
  size_t sweep(const std::string& folder);
  bool flush_all(const std::vector<std::string>& files, const std::set<std::string>& folders,
                 unsigned jobs, std::string* err);
  std::string shown(const std::string& relative) const;

  std::string root_;
  std::string only_;
  FolderLock lock_;
  bool opened_ = false;
  mutable std::mutex mutex_;
  std::vector<Staged> staged_;
  std::set<std::string> known_folders_;   // relative folders that exist, not links
  std::vector<std::string> made_folders_;  // made by this run, outermost first
  std::vector<std::string> made_roots_;    // the root and those above it, made by open()
};

// The commit of a run that writes `path`: a folder (`folder`), or a file
// in someone's own folder, about that file alone.
FolderCommit commit_for(const std::string& path, bool folder);

}  // namespace quarlen

#endif  // QUARLEN_APP_FOLDER_COMMIT_H_
