// What the run needs to know about a path before it opens it. This is the
// one place that asks the operating system directly.
#ifndef QUARLEN_APP_FILE_STATUS_H_
#define QUARLEN_APP_FILE_STATUS_H_

#include <cstdint>
#include <string>

namespace quarlen {

// A file as the system knows it, links followed.
struct FileStatus {
  bool exists = false;
  bool regular = false;   // a plain file, not a directory, FIFO or device
  uint64_t size = 0;      // in bytes, for a regular file
  uint64_t device = 0;    // with `file_id`, what makes two paths one file
  uint64_t file_id = 0;
  std::string kind;       // "directory", "FIFO", ... for one that is not regular
};

// Fills `status` for `path`. A path that does not exist gives true with
// `exists` false; any other failure gives false and the system's words in `err`.
bool get_file_status(const std::string& path, FileStatus* status, std::string* err);

// True when both name one and the same existing file (a link, another spelling).
bool same_file(const FileStatus& a, const FileStatus& b);

// The system's words for the error number `error`.
std::string system_error_text(int error);

}  // namespace quarlen

#endif  // QUARLEN_APP_FILE_STATUS_H_
