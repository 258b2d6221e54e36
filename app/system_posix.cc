#include "app/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "app/ordered_pool.h"

namespace quarlen {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "directory";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "socket";
#endif
  return "special file";
}

}  // namespace

bool get_file_status(const std::string& path, FileStatus* status, std::string* err) {
  *status = FileStatus();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *err = system_error_text(errno);
    return false;
  }
  status->exists = true;
  status->regular = S_ISREG(st.st_mode);
  if (!status->regular) status->kind = kind_of(st.st_mode);
  status->size = static_cast<uint64_t>(st.st_size);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->file_id = static_cast<uint64_t>(st.st_ino);
  status->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
  return true;
}

bool same_file(const FileStatus& a, const FileStatus& b) {
  // Inode numbers repeat from one file system to another, so the device must match too. Two
  // missing files are not the same file, though their zero fields agree.
  return a.exists && b.exists && a.device == b.device && a.file_id == b.file_id;
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

std::filesystem::path file_path(const std::string& name) {
  return std::filesystem::path(name);
}

FileMemory file_memory(size_t units) {
  // Below this, large pages would not pay for the calls.
  constexpr size_t kLargePages = size_t{2} << 20;
  const size_t bytes = units * sizeof(char16_t);
#ifdef MADV_HUGEPAGE
  // The limit is 2 MiB, reached at 1048576 units of two bytes. If the mapping fails, the heap
  // serves as it does for smaller sizes.
  if (bytes >= kLargePages) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: without it, small pages
      FileMemoryRelease release;
      // munmap needs the length of the mapping, so it travels with the pointer.
      release.bytes = bytes;
      release.release = [](char16_t* memory, size_t bytes) { munmap(memory, bytes); };
      return FileMemory(static_cast<char16_t*>(memory), release);
    }
  }
#endif
  return heap_file_memory(units);
}

namespace {

// Flushes the folder that holds `path`, so that a rename in it lasts.
// Threads that rename in one folder share its flushes: a flush that
// starts after a rename has returned makes that rename last too, so a
// thread whose rename such a flush covers waits for it instead of making
// its own.
void flush_folder_of(const std::string& path) {
  // A rename is durable once `flushed` has reached the number it was given from `renames`.
  struct Folder {
    uint64_t renames = 0;   // renames made in it so far
    uint64_t flushed = 0;   // of those, the ones a finished flush covers
    bool flushing = false;  // a flush is under way
  };
  static std::mutex mutex;
  static std::condition_variable flushed;
  static std::unordered_map<std::string, Folder> folders;
  size_t slash = path.rfind('/');
  // "a.s" gives ".", "/a.s" gives "/", and "out/a.s" gives "out".
  std::string name = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::unique_lock<std::mutex> lock(mutex);
  // The reference stays valid while the lock is released below: other threads may add folders, but
  // an unordered_map does not move its elements when it grows.
  Folder& folder = folders[name];
  const uint64_t mine = ++folder.renames;
  // Say one thread flushes for rename 1 while renames 2 and 3 arrive and wait. When it ends,
  // `flushed` is 1; one waiter then flushes with `covers` 3, and the other finds itself covered.
  // The condition variable serves all folders, so a wakeup may concern another one and the loop
  // checks again.
  while (folder.flushed < mine) {
    if (folder.flushing) {
      flushed.wait(lock);
      continue;
    }
    folder.flushing = true;
    // Read before the lock is released: a rename counted during the flush may have come too late
    // for it and must not be taken as covered.
    const uint64_t covers = folder.renames;
    lock.unlock();
    int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    lock.lock();
    folder.flushed = covers;
    folder.flushing = false;
    flushed.notify_all();
  }
}

}  // namespace

bool stage_file(const std::string& path, const unsigned char* data, size_t size,
                StagedFile* staged, std::string* err) {
  // A name of our own beside the target, so that the rename stays inside
  // one file system and never crosses to another folder.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // The process number separates programs and the serial number separates threads and calls, as
    // in "a.s.quarlen-4321-0". O_EXCL refuses a name already taken, perhaps left by an earlier
    // process with the same number, and the next serial number is tried, up to 101 names in all.
    temporary = path + ".quarlen-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) {
      *err = system_error_text(errno);
      return false;
    }
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = system_error_text(n < 0 ? errno : ENOSPC);
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Delayed write errors may surface only in fsync or close, so both are checked. The first error
  // is the one reported.
  int error = fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    *err = system_error_text(error);
    unlink(temporary.c_str());
    return false;
  }
  staged->path = path;
  staged->temporary = temporary;
  return true;
}

bool commit_file(const StagedFile& staged, std::string* err) {
  if (rename(staged.temporary.c_str(), staged.path.c_str()) != 0) {
    *err = system_error_text(errno);
    // With the temporary file gone, a caller has nothing left to discard after a failure;
    // commit_all empties the entry for that reason.
    unlink(staged.temporary.c_str());
    return false;
  }
  flush_folder_of(staged.path);
  return true;
}

// commit_all also passes an entry with its final path in both fields, to remove a new file where
// there was none before.
void discard_file(const StagedFile& staged) { unlink(staged.temporary.c_str()); }

// link() never replaces an existing name, so a `link_name` already taken is a failure.
bool link_file(const std::string& path, const std::string& link_name, std::string* err) {
  if (link(path.c_str(), link_name.c_str()) != 0) {
    *err = system_error_text(errno);
    return false;
  }
  return true;
}

namespace {

#ifdef __linux__
// flush_together's one flush: for this many files and folders at least,
// on the file system it knows (ext4, where a syncfs writes everything and
// an fsync after it flushes the disk's cache), while no more than this
// many bytes per file and folder wait to be written on the whole system:
// the syncfs writes them too, and on a fast disk writing 32 KiB takes
// about what one fsync's flush of its cache does (on a slower one the
// flushes cost more). Its files looked at on this many threads.
constexpr size_t kFewestTogether = 16;
constexpr uint64_t kUnwrittenPerFlush = 32 << 10;
constexpr unsigned kTogetherThreads = 16;
constexpr long kExt4Magic = 0xEF53;

// The bytes written to files and not yet to the disk, on the whole
// system ("Dirty" in /proc/meminfo); the most there is when unknown.
uint64_t unwritten_bytes() {
  FILE* file = std::fopen("/proc/meminfo", "re");
  if (!file) return UINT64_MAX;
  uint64_t bytes = UINT64_MAX;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "Dirty: %llu kB", &kib) == 1) {
      bytes = static_cast<uint64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}
#endif

// The place's folder and its last part: "a/b/c.txt" gives "a/b" and "c.txt".
void split_place(const std::string& relative, std::string* folder, std::string* leaf) {
  const size_t slash = relative.rfind('/');
  *folder = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  *leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// Opens the folder `relative` below `root`, each part below the root with
// O_NOFOLLOW: -1, with `err`, at a link or what the system refuses.
int open_below(const std::string& root, const std::string& relative, std::string* err) {
  int fd = open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot open the folder '" + (root.empty() ? std::string(".") : root) + "': " +
           system_error_text(errno);
    return -1;
  }
  size_t at = 0;
  while (at < relative.size()) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) slash = relative.size();
    const std::string part = relative.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = part == ".." ? -1 : openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = part == ".." ? EINVAL : errno;
      struct stat st;
      if ((error == ELOOP || error == ENOTDIR) && fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        *err = link_refused(root, relative.substr(0, slash));
      } else {
        *err = system_error_text(error);
      }
      close(fd);
      return -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

// Opens the folder of the place `relative` below `root`, and gives its last part.
int open_folder_of(const std::string& root, const std::string& relative, std::string* leaf,
                   std::string* err) {
  std::string folder;
  split_place(relative, &folder, leaf);
  return open_below(root, folder, err);
}

// The error of a call on the place's last part: a link there is named.
std::string leaf_error(int dir, int error, const std::string& root, const std::string& relative,
                       const std::string& leaf) {
  struct stat st;
  if ((error == ELOOP || error == ENOTDIR || error == EEXIST) &&
      fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return link_refused(root, relative);
  }
  return system_error_text(error);
}

class SystemFileOps : public FileOps {
 public:
  bool create_file(const std::string& root, const std::string& relative, const unsigned char* data,
                   size_t size, std::string* err) override {
    uint64_t written = 0;
    return create_file_in_pieces(
        root, relative, [&](const PutPiece& put) { return put(data, size); }, &written, err);
  }

  bool create_file_in_pieces(const std::string& root, const std::string& relative,
                             const std::function<bool(const PutPiece&)>& make, uint64_t* size,
                             std::string* err) override {
    std::string leaf;
    const int dir = open_folder_of(root, relative, &leaf, err);
    if (dir < 0) return false;
    const int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      *err = leaf_error(dir, errno, root, relative, leaf);
      close(dir);
      return false;
    }
    int error = 0;
    uint64_t total = 0;
    const PutPiece put = [&](const unsigned char* data, size_t n) {
      size_t done = 0;
      while (done < n && error == 0) {
        const ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) error = w < 0 ? errno : ENOSPC;
        else done += static_cast<size_t>(w);
      }
      total += done;
      return error == 0;
    };
    // A maker that stops on its own, with every piece written, made no file.
    const bool made = make(put);
    std::string why = error == 0 && !made ? "the file could not be made" : "";
    if (!why.empty()) error = EIO;
#ifdef __linux__
    // The bytes start for the disk now, while the run makes its other
    // files: the flush that makes them last later finds them written.
    if (error == 0 && total > 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // What the file holds, asked again: a write that the system took
    // short without a word shows here.
    struct stat st;
    if (error == 0 && fstat(fd, &st) != 0) error = errno;
    if (error == 0 && static_cast<uint64_t>(st.st_size) != total) error = ENOSPC;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      unlinkat(dir, leaf.c_str(), 0);
      *err = why.empty() ? system_error_text(error) : why;
    }
    close(dir);
    *size = total;
    return error == 0;
  }

  bool flush_file(const std::string& root, const std::string& relative, std::string* err) override {
    std::string leaf;
    const int dir = open_folder_of(root, relative, &leaf, err);
    if (dir < 0) return false;
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = fd < 0 ? errno : fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    if (error != 0) *err = system_error_text(error);
    close(dir);
    return error == 0;
  }

  bool rename_file(const std::string& root, const std::string& from, const std::string& to,
                   std::string* err) override {
    std::string from_leaf, to_folder, to_leaf;
    split_place(to, &to_folder, &to_leaf);
    const int dir = open_folder_of(root, from, &from_leaf, err);
    if (dir < 0) return false;
    std::string from_folder;
    split_place(from, &from_folder, &from_leaf);
    bool ok = from_folder == to_folder;
    if (!ok) *err = "not in one folder";
    if (ok && renameat(dir, from_leaf.c_str(), dir, to_leaf.c_str()) != 0) {
      *err = system_error_text(errno);
      ok = false;
    }
    close(dir);
    return ok;
  }

  bool link_file(const std::string& root, const std::string& relative, const std::string& link,
                 std::string* err) override {
    std::string leaf, link_leaf, link_folder;
    split_place(link, &link_folder, &link_leaf);
    const int dir = open_folder_of(root, relative, &leaf, err);
    if (dir < 0) return false;
    const bool ok = linkat(dir, leaf.c_str(), dir, link_leaf.c_str(), 0) == 0;
    if (!ok) *err = system_error_text(errno);
    close(dir);
    return ok;
  }

  bool remove_file(const std::string& root, const std::string& relative, std::string* err) override {
    std::string leaf;
    const int dir = open_folder_of(root, relative, &leaf, err);
    if (dir < 0) return false;
    const bool ok = unlinkat(dir, leaf.c_str(), 0) == 0;
    if (!ok) *err = system_error_text(errno);
    close(dir);
    return ok;
  }

  bool make_folder(const std::string& root, const std::string& relative, std::string* err) override {
    std::string leaf;
    const int dir = open_folder_of(root, relative, &leaf, err);
    if (dir < 0) return false;
    bool ok = mkdirat(dir, leaf.c_str(), 0777) == 0;
    if (!ok) *err = leaf_error(dir, errno, root, relative, leaf);
    close(dir);
    return ok;
  }

  bool flush_folder(const std::string& root, const std::string& relative, std::string* err) override {
    const int fd = open_below(root, relative, err);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    if (!ok) *err = system_error_text(errno);
    close(fd);
    return ok;
  }

#ifdef __linux__
  // Many files and folders on one ext4 file system last with one syncfs
  // where each fsync would cost a flush of the disk's cache of its own.
  // A syncfs also writes what other programs left unwritten on that file
  // system: it is taken only while that is little, a bounded wait.
  bool flush_together(const std::string& root, const std::vector<std::string>& files,
                      const std::vector<std::string>& folders, std::vector<std::string>* errors) override {
    const size_t n = files.size() + folders.size();
    if (n < kFewestTogether || unwritten_bytes() > n * kUnwrittenPerFlush) return false;
    const int top = open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return false;
    struct stat top_status;
    struct statfs system;
    if (fstat(top, &top_status) != 0 || fstatfs(top, &system) != 0 || system.f_type != kExt4Magic) {
      close(top);
      return false;
    }
    // Each folder on the root's file system and not a link, or each is
    // flushed on its own, and tells what is wrong.
    for (const std::string& folder : folders) {
      struct stat status;
      if (fstatat(top, folder.empty() ? "." : folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(status.st_mode) || status.st_dev != top_status.st_dev) {
        close(top);
        return false;
      }
    }
    // Each file's bytes written and waited for, with the error its writes
    // met if any.
    std::vector<std::string> found(n);
    std::atomic<bool> alone{false};
    run_in_order(
        files.size(), kTogetherThreads,
        [&](size_t i) {
          const int fd = openat(top, files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          struct stat status;
          if (fd < 0 || fstat(fd, &status) != 0 || status.st_dev != top_status.st_dev) {
            alone = true;
          } else if (sync_file_range(fd, 0, 0,
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                         SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            found[i] = system_error_text(errno);
          }
          if (fd >= 0) close(fd);
        },
        [](size_t) {}, [] {});
    // The system tells a write's error once: one it told here is the
    // run's, an fsync after would not see it.
    for (const std::string& error : found) {
      if (!error.empty()) {
        close(top);
        *errors = found;
        return true;
      }
    }
    // The file system's flush, then one folder's: without a journal,
    // syncfs writes the folders' blocks after it has flushed the disk's
    // cache, and the fsync flushes that cache again. Where either fails,
    // each is flushed on its own, and says why.
    const bool flushed = !alone && syncfs(top) == 0 && fsync(top) == 0;
    close(top);
    if (flushed) *errors = found;
    return flushed;
  }
#endif
};

SystemFileOps system_file_ops;
std::atomic<FileOps*> current_file_ops{&system_file_ops};

}  // namespace

unsigned process_id() { return static_cast<unsigned>(getpid()); }

FileOps& file_ops() { return *current_file_ops.load(); }

void set_file_ops(FileOps* ops) { current_file_ops.store(ops ? ops : &system_file_ops); }

bool get_place_status(const std::string& root, const std::string& relative, PlaceStatus* status,
                      std::string* err) {
  *status = PlaceStatus();
  std::string leaf;
  const int dir = open_folder_of(root, relative, &leaf, err);
  if (dir < 0) return false;
  struct stat st;
  bool ok = true;
  if (fstatat(dir, leaf.empty() ? "." : leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ok = errno == ENOENT;
    if (!ok) *err = system_error_text(errno);
  } else {
    status->exists = true;
    status->regular = S_ISREG(st.st_mode);
    status->folder = S_ISDIR(st.st_mode);
    status->link = S_ISLNK(st.st_mode);
  }
  close(dir);
  return ok;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) close(static_cast<int>(handle_));  // the lock goes with the descriptor
}

FolderLock::Result FolderLock::take(const std::string& path, std::string* err) {
  if (handle_ >= 0) return kTaken;
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = system_error_text(errno);
    return kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK || error == EAGAIN) return kBusy;
    *err = system_error_text(error);
    return kFailed;
  }
  handle_ = fd;
  return kTaken;
}

bool list_folder(const std::string& path, std::vector<FolderItem>* items, std::string* err) {
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    *err = "cannot read the folder '" + path + "': " + system_error_text(errno);
    return false;
  }
  while (dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = path + "/" + name;
    struct stat st;
    // A link is followed to a file, never to a folder.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      items->push_back(FolderItem{name, true, 0});
      continue;
    }
    // After stat, `st` describes the link's target. A link to a folder then fails the S_ISREG test
    // below and is left out, so a walk through the listed folders cannot go round in circles by
    // links.
    if (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) items->push_back(FolderItem{name, false, static_cast<uint64_t>(st.st_size)});
  }
  closedir(dir);
  return true;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folders(const std::string& path, std::vector<std::string>* created, std::string* err) {
  if (path.empty() || is_folder(path)) return true;
  // Trailing slashes are skipped before the parent is cut off: "/a/b/" leads to "/a", whose own
  // slash at 0 ends the recursion. Parents are made first, which gives `created` its order.
  size_t slash = path.find_last_not_of('/');
  slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
  if (slash != std::string::npos && slash > 0 &&
      !make_folders(path.substr(0, slash), created, err)) {
    return false;
  }
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *err = "cannot make the folder '" + path + "': " + system_error_text(errno);
    return false;
  }
  created->push_back(path);
  return true;
}

// rmdir itself refuses a folder that still holds something, so no check comes before it.
void remove_empty_folder(const std::string& path) { rmdir(path.c_str()); }

std::string resolved_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(path, ec).lexically_normal();
  // The longest part of it that exists, resolved by the system; the rest
  // appended as it is.
  std::filesystem::path existing = whole, rest;
  for (;;) {
    // For "/tmp/new/x" with only "/tmp" there, "x" and then "new" move into `rest` before realpath
    // succeeds. The buffer it allocates must be freed here.
    if (char* real = realpath(existing.c_str(), nullptr)) {
      std::filesystem::path result = std::filesystem::path(real) / rest;
      free(real);
      return result.lexically_normal().string();
    }
    // The parent of the root is the root again, so without this test the loop might not end.
    if (existing == existing.root_path() || existing.empty()) return whole.string();
    rest = existing.filename() / rest;
    existing = existing.parent_path();
  }
}

bool same_place(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

unsigned processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool standard_error_is_terminal() { return isatty(2) == 1; }

void prepare_standard_streams() {
  // The order must be upwards: with 0 and 2 closed, starting at 2 would fill 0 instead.
  for (int fd = 0; fd <= 2; ++fd) {
    // open() takes the lowest free number: the closed one.
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
  }
  // With the signal ignored, writing to a pipe without a reader returns an error, which
  // DescriptorSink takes as the end of its output.
  signal(SIGPIPE, SIG_IGN);
}

namespace {

// Does not own the descriptor: destroying the sink leaves it open.
class DescriptorSink : public LineSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}

  void write_line(std::string_view bytes) override {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0 && !broken_) {
      ssize_t n = write(fd_, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Stays set, so later lines are dropped without another system call.
        broken_ = true;
        break;
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<LineSink> standard_stream(int which) {
  return std::unique_ptr<LineSink>(new DescriptorSink(which));
}

}  // namespace quarlen
