#include "app/system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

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
  return true;
}

bool same_file(const FileStatus& a, const FileStatus& b) {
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
  if (bytes >= kLargePages) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: without it, small pages
      FileMemoryRelease release;
      release.bytes = bytes;
      release.release = [](char16_t* memory, size_t bytes) { munmap(memory, bytes); };
      return FileMemory(static_cast<char16_t*>(memory), release);
    }
  }
#endif
  return heap_file_memory(units);
}

bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err) {
  // A name of our own beside the target, so that the rename stays inside
  // one file system and never crosses to another folder.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = path + ".quarlen-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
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
  if (close(fd) != 0) {
    *err = system_error_text(errno);
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *err = system_error_text(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open() takes the lowest free number: the closed one.
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
  }
  signal(SIGPIPE, SIG_IGN);
}

namespace {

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
