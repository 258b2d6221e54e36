// What the run needs from the operating system: facts about a path before
// it is opened, the path itself as the system's file streams take it, and
// console output that shows file names readably. system_posix.cc and
// system_win.cc are the only files that call the system directly.
//
// File names travel through the program as byte strings: on POSIX systems
// the bytes the shell passed, on Windows UTF-8 made from the UTF-16 command
// line, so that any name opens whatever the system's ANSI code page is.
#ifndef QUARLEN_APP_SYSTEM_H_
#define QUARLEN_APP_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_memory.h"
#include "base/line_sink.h"

namespace quarlen {

// A file as the system knows it, links followed.
struct FileStatus {
  bool exists = false;
  bool regular = false;   // a plain file, not a directory, FIFO or device
  uint64_t size = 0;      // in bytes, for a regular file
  uint64_t device = 0;    // with `file_id`, what makes two paths one file:
  uint64_t file_id = 0;   // device and inode, or volume and file index
  std::string kind;       // "directory", "FIFO", ... for one that is not regular
  int64_t modified = 0;   // its last change, in 100 ns steps since 1970
};

// Fills `status` for `path`. A path that does not exist gives true with
// `exists` false; any other failure gives false and the system's words in `err`.
bool get_file_status(const std::string& path, FileStatus* status, std::string* err);

// True when both name one and the same existing file (a link, another spelling).
bool same_file(const FileStatus& a, const FileStatus& b);

// The system's words for the error number `error`.
std::string system_error_text(int error);

// The path the file streams open for the file name `name`.
std::filesystem::path file_path(const std::string& name);

// Memory for `units` UTF-16 units that a whole file is read into: in large
// pages where the system gives them (reading into them costs a fraction of
// faulting in small pages), else from the heap.
FileMemory file_memory(size_t units);

// A new file written whole beside its place and flushed to the disk, not
// yet in its place.
struct StagedFile {
  std::string path;       // where it goes
  std::string temporary;  // where it is, in the same folder
};

// Writes `size` bytes into a new file beside `path` and flushes it to the
// disk (fsync, FlushFileBuffers). On failure nothing is left behind and
// `err` holds the system's words.
bool stage_file(const std::string& path, const unsigned char* data, size_t size,
                StagedFile* staged, std::string* err);

// Renames a staged file over its place and, on POSIX systems, flushes the
// folder, so that a crash leaves either the old file or the whole new one.
// On failure the staged file is removed.
bool commit_file(const StagedFile& staged, std::string* err);

// Removes a staged file that is not to be put in place.
void discard_file(const StagedFile& staged);

// Makes `link` a second name of the existing file `path` (a hard link),
// which keeps the file's bytes when `path` is renamed over.
bool link_file(const std::string& path, const std::string& link, std::string* err);


// The steps that put a run's files in place, one call each: a step is
// where a power cut may stop the run, and a test's double records them to
// replay every such stop (see app/folder_commit.h). Each names a place
// below `root`, a folder the run writes: "/" between the parts of
// `relative`, "" for the root itself. The root may be reached through a
// link; no step follows one below it: a link on the way is refused, with
// its path in `err`.
// Writes the next `size` bytes of a file made a piece at a time; false
// when they cannot be written.
using PutPiece = std::function<bool(const unsigned char* data, size_t size)>;

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates the file, which must not exist yet, and writes `size` bytes
  // to it; then checks that the file holds that many. Not flushed.
  virtual bool create_file(const std::string& root, const std::string& relative,
                           const unsigned char* data, size_t size, std::string* err) = 0;
  // Creates the file, which must not exist yet, with the bytes that `make`
  // gives, a piece at a time, to the function it is handed (which is false
  // once a piece cannot be written; `make` then stops and is false); then
  // checks that the file holds them all. Not flushed. `size` gets their
  // count. Here the pieces are gathered and go to create_file; the
  // system's steps write each piece as it comes.
  virtual bool create_file_in_pieces(const std::string& root, const std::string& relative,
                                     const std::function<bool(const PutPiece&)>& make, uint64_t* size,
                                     std::string* err) {
    std::string bytes;
    const PutPiece put = [&](const unsigned char* data, size_t n) {
      bytes.append(reinterpret_cast<const char*>(data), n);
      return true;
    };
    if (!make(put)) {
      *err = "the file could not be made";
      return false;
    }
    *size = bytes.size();
    return create_file(root, relative, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), err);
  }
  // Flushes the file's bytes to the disk (fsync, FlushFileBuffers).
  virtual bool flush_file(const std::string& root, const std::string& relative, std::string* err) = 0;
  // Renames the file `from` over `to`, both in one folder.
  virtual bool rename_file(const std::string& root, const std::string& from, const std::string& to,
                           std::string* err) = 0;
  // Makes `link` a second name of the file `relative` (a hard link).
  virtual bool link_file(const std::string& root, const std::string& relative, const std::string& link,
                         std::string* err) = 0;
  // Removes the file.
  virtual bool remove_file(const std::string& root, const std::string& relative, std::string* err) = 0;
  // Makes the folder, whose parent exists.
  virtual bool make_folder(const std::string& root, const std::string& relative, std::string* err) = 0;
  // Flushes the folder, so that the names made, renamed and removed in it
  // last (a no-op on Windows, whose renames are written through).
  virtual bool flush_folder(const std::string& root, const std::string& relative, std::string* err) = 0;
  // Makes the files and the folders named last at once, as flush_file on
  // each file and flush_folder on each folder would, where the system has
  // a way to do it in fewer calls (one flush of the whole file system):
  // then true, with the words for each that failed in `errors` (the files
  // first, then the folders; empty for those that lasted). False where it
  // has none; then each is to be flushed on its own.
  virtual bool flush_together(const std::string& /*root*/, const std::vector<std::string>& /*files*/,
                              const std::vector<std::string>& /*folders*/, std::vector<std::string>* /*errors*/) {
    return false;
  }
};

// The message for a link met at `relative` below `root`, where every step
// refuses one.
inline std::string link_refused(const std::string& root, const std::string& relative) {
  const std::string shown =
      root.empty() ? relative : root.back() == '/' || root.back() == '\\' ? root + relative : root + "/" + relative;
  return "'" + shown + "' is a link, and nothing is written through a link inside a folder that "
         "quarlen writes: put a folder there";
}

// This process's number, for names no other process takes.
unsigned process_id();

// The steps as the system takes them, or the test's double that stands in.
FileOps& file_ops();

// Puts `ops` in place of the system's; null gives the system's back.
void set_file_ops(FileOps* ops);

// The file, folder or link at `relative` below `root`, not followed.
struct PlaceStatus {
  bool exists = false;
  bool regular = false;  // a plain file
  bool folder = false;
  bool link = false;     // a link (a reparse point on Windows)
};

// Fills `status` for the place; false, with `err`, when a link on the way
// or the system stops it.
bool get_place_status(const std::string& root, const std::string& relative, PlaceStatus* status,
                      std::string* err);

// One run's hold on a folder it writes: no other run writes there while
// it lasts (flock on the folder; on Windows a lock file opened for no one
// else, which goes when it is closed, also when the process is killed).
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // What taking it gave.
  enum Result { kTaken, kBusy, kFailed };
  // Tries once to take the folder `path`; kFailed with `err` when the
  // system says why not.
  Result take(const std::string& path, std::string* err);

 private:
  intptr_t handle_ = -1;
};

// What a folder holds: its folders and its regular files.
struct FolderItem {
  std::string name;
  bool folder = false;  // a folder itself, not a link to one
  uint64_t size = 0;    // a file's bytes
};

// Lists the folders in `path` and its regular files (links followed to
// files, never to folders), in no particular order.
bool list_folder(const std::string& path, std::vector<FolderItem>* items, std::string* err);

// Whether `path` is a folder (links followed).
bool is_folder(const std::string& path);

// Makes the folder `path` and every missing one above it, adding those it
// made to `created`, outermost first.
bool make_folders(const std::string& path, std::vector<std::string>* created, std::string* err);

// Removes the folder `path` if it is empty.
void remove_empty_folder(const std::string& path);

// `path` made absolute, with the folders that lead to it resolved as far
// as they exist: links followed, "." and ".." gone.
std::string resolved_path(const std::string& path);

// True when both paths exist and name one file or folder (a link, another
// spelling).
bool same_place(const std::string& a, const std::string& b);

// The number of processors the program may run on.
unsigned processor_count();

// Whether standard error is a terminal, where a status line can be redrawn.
bool standard_error_is_terminal();

// Makes standard input, output and error safe to use before any file is
// opened: a stream that is closed gets the null device (on Windows: is
// never written), so that no file of the run can take its place and
// receive console lines; a write to a pipe whose reader has gone fails
// instead of ending the process; the console is in binary mode.
void prepare_standard_streams();

// Standard output (1) or standard error (2) as a LineSink: each line is one
// write call (WriteFile on Windows), partial writes and interruptions
// resumed. The first write that fails (its reader gone, a full disk, a bad
// descriptor) ends console output for the run and nothing else: the console
// reports the work, the work is the files. On Windows, text for a console
// window goes out as UTF-16 so that any file name shows.
std::unique_ptr<LineSink> standard_stream(int which);

#ifdef _WIN32
// UTF-8 for a UTF-16 argument of the command line.
std::string utf8_from_utf16(const wchar_t* text);
#endif

}  // namespace quarlen

#endif  // QUARLEN_APP_SYSTEM_H_
