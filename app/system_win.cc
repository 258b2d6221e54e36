/*
 * Carries out the program's file, folder and console work through the Win32 API. Names arrive as
 * UTF-8 and pass through system_path on their way to most calls; failures come back as false with
 * the system's words in UTF-8. A replaced file goes through stage_file, which writes a flushed
 * copy beside the target, and then through commit_file or discard_file. Operations below a root
 * first walk the path for links and then act on the joined name, through the FileOps object that
 * current_file_ops points to. The standard handles are shared state, taken once, and that must
 * happen before files are opened.
 */
#include "app/system.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace quarlen {
namespace {

std::wstring utf16_from_utf8(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (text.empty()) return std::wstring();
  // The first call only measures. The length is passed explicitly, so n counts no terminator and
  // is the exact size of the result.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// The path that the system's wide functions take for the file name `name`:
// "\" between its parts and, when the whole path would pass MAX_PATH, made
// absolute behind "\\?\", which lifts that limit.
std::wstring system_path(const std::string& name) {
  std::wstring path = utf16_from_utf8(name);
  // Behind "\\?\" the system no longer turns "/" into "\", so it has to be done here.
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  // A name that already has the prefix is complete; a second one would spoil it.
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  // Without a buffer the call returns the size needed, terminator included; the second call
  // returns the length without it, and the resize then drops the spare unit.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // MAX_PATH is 260, so n must stay below 248: with the terminator counted, paths of up to 246
  // characters remain as they were given. The margin of 12 is there because CreateDirectoryW
  // accepts less than the file functions do, keeping room for an 8.3 name.
  if (n == 0 || n < MAX_PATH - 12) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0) return path;  // a device
  // A share needs the UNC form: "\\server\share\a" loses its two leading backslashes and becomes
  // "\\?\UNC\server\share\a".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The system's words for a Windows error code, in UTF-8, without the line
// break that the system puts after them.
std::string windows_error_text(DWORD error) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `words`, hence
  // the cast below; LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 alone, as no
  // arguments are passed for them.
  wchar_t* words = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (n == 0 || words == nullptr) return "Windows error " + std::to_string(error);
  while (n > 0 && (words[n - 1] == L'\r' || words[n - 1] == L'\n' || words[n - 1] == L' ')) --n;
  // utf8_from_utf16 reads up to the terminator, so the trimmed end has to be marked in the buffer
  // itself.
  words[n] = L'\0';
  std::string text = utf8_from_utf16(words);
  LocalFree(words);
  return text;
}

// The standard output and error handles as the process got them, taken
// before any file is opened: the value of a handle that was closed may be
// given to a file later, which must never receive a console line.
HANDLE standard_handles[3] = {nullptr, nullptr, nullptr};
bool standard_handles_taken = false;

// The handle `which`, or null when the process has none that works.
HANDLE usable_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // GetFileType returns FILE_TYPE_UNKNOWN both for a failure and for a type it does not know. Only
  // the last error tells them apart, so it is cleared first.
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

// Slots 1 and 2 match the usual stream numbers; slot 0 stays null. Later calls change nothing, so
// a handle value that is reused afterwards is not picked up.
void take_standard_handles() {
  if (standard_handles_taken) return;
  standard_handles[1] = usable_handle(STD_OUTPUT_HANDLE);
  standard_handles[2] = usable_handle(STD_ERROR_HANDLE);
  standard_handles_taken = true;
}

// Writes to a handle that it borrows and does not close. The first failed write sets broken_,
// after which output is dropped silently instead of being tried again; a null handle starts out
// broken, so callers need no test of their own.
class HandleSink : public LineSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle), broken_(handle == nullptr) {
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, which makes it the test for a window.
    window_ = handle != nullptr && GetConsoleMode(handle, &mode);
  }

  void write_line(std::string_view bytes) override {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0 && !broken_) {
      // WriteFile takes a 32-bit count while size_t may be wider, so large output goes in pieces:
      // 3 GiB takes three writes of 1 GiB. A write may also take less than asked, and the loop
      // goes on from there.
      DWORD chunk = left < (DWORD{1} << 30) ? static_cast<DWORD>(left) : DWORD{1} << 30;
      DWORD written = 0;
      // A reader that has gone gives ERROR_NO_DATA or ERROR_BROKEN_PIPE.
      if (!WriteFile(handle_, at, chunk, &written, nullptr) || written == 0) {
        broken_ = true;
        break;
      }
      at += written;
      left -= written;
    }
  }

  // A console window gets UTF-16, so the text shows correctly whatever the console's code page is;
  // a file or pipe gets the UTF-8 bytes unchanged.
  void write_text(std::string_view utf8) override {
    if (!window_) {
      write_line(utf8);
      return;
    }
    const std::wstring wide = utf16_from_utf8(std::string(utf8));
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0 && !broken_) {
      // Counted in UTF-16 units, not bytes: 20000 units go as 8192, 8192 and 3616.
      DWORD chunk = left < 8192 ? static_cast<DWORD>(left) : 8192;
      DWORD written = 0;
      if (!WriteConsoleW(handle_, at, chunk, &written, nullptr) || written == 0) {
        broken_ = true;
        break;
      }
      at += written;
      left -= written;
    }
  }

 private:
  HANDLE handle_;
  bool broken_;
  bool window_;  // a console window, not a file or a pipe
};

}  // namespace

// A missing file is a success with `exists` left false; false is returned only when the system
// refuses to tell. Size, identity and time are filled in for regular files alone, other kinds get
// just their `kind`.
bool get_file_status(const std::string& path, FileStatus* status, std::string* err) {
  *status = FileStatus();
  const std::wstring wide = system_path(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    // The second code means that a folder on the way is missing, so the file is missing as well.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    *err = windows_error_text(error);
    return false;
  }
  status->exists = true;
  // Answered before the open below, which would fail on a directory for lack of
  // FILE_FLAG_BACKUP_SEMANTICS.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->kind = "directory";
    return true;
  }
  // No access asked and everything shared: this only looks, it never
  // stands in the way of another program.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *err = windows_error_text(GetLastError());
    return false;
  }
  DWORD type = GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info;
  bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info);
  // Read before CloseHandle, which may replace the last error.
  DWORD error = GetLastError();
  CloseHandle(file);
  if (type == FILE_TYPE_PIPE) {
    status->kind = "pipe";
    return true;
  }
  if (type != FILE_TYPE_DISK) {
    status->kind = "device";
    return true;
  }
  if (!known) {
    *err = windows_error_text(error);
    return false;
  }
  status->regular = true;
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
  // 4294967301.
  status->size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  status->device = info.dwVolumeSerialNumber;
  status->file_id = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  // FILETIME counts from 1601.
  const uint64_t written = uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
  // The subtraction moves the start to 1970 and keeps the unit of 100 ns: a file written one
  // second into 1970 has 116444736010000000 and gives 10000000.
  status->modified = static_cast<int64_t>(written) - 116444736000000000;
  return true;
}

// Both must be regular, because get_file_status sets device and file_id for nothing else: two
// directories would both hold the defaults and seem to be one file.
bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.exists && b.exists && a.regular && b.regular && a.device == b.device &&
         a.file_id == b.file_id;
}

// Takes an errno value of the C library. Codes from GetLastError are numbered differently and
// belong to windows_error_text.
std::string system_error_text(int error) {
  return std::strerror(error);
}

// Goes through system_path so that long names also work with the standard library's file streams
// and functions.
std::filesystem::path file_path(const std::string& name) {
  return std::filesystem::path(system_path(name));
}

FileMemory file_memory(size_t units) { return heap_file_memory(units); }

// Writes and flushes a whole copy without touching the target. On failure the copy is deleted and
// `staged` stays as it was; after success the caller owes one commit_file or discard_file.
bool stage_file(const std::string& path, const unsigned char* data, size_t size,
                StagedFile* staged, std::string* err) {
  // A name of our own beside the target, so that the move stays inside one
  // volume and never crosses to another folder.
  static std::atomic<unsigned> serial{0};
  const std::wstring target = system_path(path);
  std::wstring temporary;
  unsigned number = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    number = serial++;
    temporary = target + L".quarlen-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(number);
    // CREATE_NEW refuses a name that exists, so no other file is overwritten, and a share mode of
    // 0 keeps other programs out while the bytes are written.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      // Only a name already taken is worth another serial number. Attempts run from 0 to 100, so
      // the 101st failure is reported even then.
      if (error != ERROR_FILE_EXISTS || attempt == 100) {
        *err = windows_error_text(error);
        return false;
      }
    }
  }
  size_t done = 0;
  while (done < size) {
    DWORD chunk = size - done < (DWORD{1} << 30) ? static_cast<DWORD>(size - done) : DWORD{1} << 30;
    DWORD written = 0;
    if (!WriteFile(file, data + done, chunk, &written, nullptr) || written == 0) {
      *err = windows_error_text(GetLastError());
      CloseHandle(file);
      DeleteFileW(temporary.c_str());
      return false;
    }
    done += written;
  }
  // The bytes must be on the disk before commit_file gives them the target's name, or a crash
  // could leave that name on an incomplete file.
  DWORD error = FlushFileBuffers(file) ? 0 : GetLastError();
  // A failed close counts too, but the earlier error is kept because it is nearer the cause.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error != 0) {
    *err = windows_error_text(error);
    DeleteFileW(temporary.c_str());
    return false;
  }
  staged->path = path;
  // The same name again in UTF-8, built with the number that succeeded, since commit_file and
  // discard_file convert it themselves.
  staged->temporary = path + ".quarlen-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(number);
  return true;
}

// Puts the staged copy in the target's place, replacing a file already there. WRITE_THROUGH holds
// the return until the move is on the disk. On failure the copy is deleted here, so no
// discard_file is needed afterwards.
bool commit_file(const StagedFile& staged, std::string* err) {
  const std::wstring temporary = system_path(staged.temporary);
  if (!MoveFileExW(temporary.c_str(), system_path(staged.path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = windows_error_text(GetLastError());
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void discard_file(const StagedFile& staged) { DeleteFileW(system_path(staged.temporary).c_str()); }

bool link_file(const std::string& path, const std::string& link, std::string* err) {
  // CreateHardLinkW wants the new name first and the existing file second, the reverse of this
  // function's order.
  if (!CreateHardLinkW(system_path(link).c_str(), system_path(path).c_str(), nullptr)) {
    *err = windows_error_text(GetLastError());
    return false;
  }
  return true;
}

namespace {

// The place `relative` below `root` as one name.
std::string place_path(const std::string& root, const std::string& relative) {
  // Two empty names give ".". Root "out" with "a/b" gives "out/a/b", and a root that ends in a
  // separator, such as "C:\", gets no second one.
  if (root.empty()) return relative.empty() ? std::string(".") : relative;
  if (relative.empty()) return root;
  const char last = root.back();
  return last == '/' || last == '\\' ? root + relative : root + "/" + relative;
}

// Whether a part of `relative` below `root`, up to and without its last
// part, is a link or junction (a reparse point): then `err` names it.
bool link_on_the_way(const std::string& root, const std::string& relative, bool last_too, std::string* err) {
  // Tests growing prefixes: for "a/b/c.txt" it looks at "a" and "a/b", and at the whole only with
  // last_too. True means refused, with `err` set.
  size_t at = 0;
  while (at < relative.size()) {
    size_t slash = relative.find('/', at);
    if (slash == std::string::npos) {
      if (!last_too) break;
      slash = relative.size();
    }
    const std::string part = relative.substr(0, slash);
    // Refused by its spelling alone, without asking the disk.
    if (relative.substr(at, slash - at) == "..") {
      *err = "'" + place_path(root, part) + "' climbs out of the folder";
      return true;
    }
    const DWORD attributes = GetFileAttributesW(system_path(place_path(root, part)).c_str());
    // The attributes are those of the link itself, not of its target. A part that cannot be read
    // passes, and the caller's own operation then reports what is wrong.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      *err = link_refused(root, part);
      return true;
    }
    at = slash + 1;
  }
  return false;
}

// The FileOps in use unless set_file_ops names another. Its methods test the path first; last_too
// is false where the operation acts on the last name itself and true where that name must not be a
// link.
class SystemFileOps : public FileOps {
 public:
  bool create_file(const std::string& root, const std::string& relative, const unsigned char* data,
                   size_t size, std::string* err) override {
    if (link_on_the_way(root, relative, false, err)) return false;
    const std::wstring path = system_path(place_path(root, relative));
    // The last part was not tested above, because this call deals with it: CREATE_NEW fails on a
    // name that exists, and OPEN_REPARSE_POINT keeps a link there from being followed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    DWORD error = 0;
    size_t done = 0;
    while (done < size && error == 0) {
      const DWORD chunk = size - done < (DWORD{1} << 30) ? static_cast<DWORD>(size - done) : DWORD{1} << 30;
      DWORD written = 0;
      // A write that succeeds with zero bytes would repeat for ever, so it is treated as a full
      // disk.
      if (!WriteFile(file, data + done, chunk, &written, nullptr)) error = GetLastError();
      else if (written == 0) error = ERROR_DISK_FULL;
      done += written;
    }
    // What the file holds, asked again.
    LARGE_INTEGER held;
    if (error == 0 && !GetFileSizeEx(file, &held)) error = GetLastError();
    if (error == 0 && static_cast<uint64_t>(held.QuadPart) != size) error = ERROR_DISK_FULL;
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error != 0) {
      // Possible only after the close, since the handle was opened without sharing. The cause is
      // already kept in `error`, so this call cannot hide it.
      DeleteFileW(path.c_str());
      *err = windows_error_text(error);
      return false;
    }
    return true;
  }

  bool flush_file(const std::string& root, const std::string& relative, std::string* err) override {
    if (link_on_the_way(root, relative, true, err)) return false;
    // FlushFileBuffers needs a handle with write access, though nothing is written. This open
    // would follow a link, which is why the last part is tested too.
    HANDLE file = CreateFileW(system_path(place_path(root, relative)).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    const DWORD error = FlushFileBuffers(file) ? 0 : GetLastError();
    CloseHandle(file);
    if (error != 0) *err = windows_error_text(error);
    return error == 0;
  }

  bool rename_file(const std::string& root, const std::string& from, const std::string& to,
                   std::string* err) override {
    if (link_on_the_way(root, from, false, err)) return false;
    // Written through: the rename is on the disk when the call returns.
    if (!MoveFileExW(system_path(place_path(root, from)).c_str(), system_path(place_path(root, to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    return true;
  }

  bool link_file(const std::string& root, const std::string& relative, const std::string& link,
                 std::string* err) override {
    if (link_on_the_way(root, relative, true, err)) return false;
    if (!CreateHardLinkW(system_path(place_path(root, link)).c_str(),
                         system_path(place_path(root, relative)).c_str(), nullptr)) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    return true;
  }

  bool remove_file(const std::string& root, const std::string& relative, std::string* err) override {
    // DeleteFileW removes a link itself and not its target, so the last part may be one.
    if (link_on_the_way(root, relative, false, err)) return false;
    if (!DeleteFileW(system_path(place_path(root, relative)).c_str())) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    return true;
  }

  bool make_folder(const std::string& root, const std::string& relative, std::string* err) override {
    // An existing folder is an error here, unlike in make_folders.
    if (link_on_the_way(root, relative, false, err)) return false;
    if (!CreateDirectoryW(system_path(place_path(root, relative)).c_str(), nullptr)) {
      *err = windows_error_text(GetLastError());
      return false;
    }
    return true;
  }

  // A folder's names last on their own: the renames are written through.
  bool flush_folder(const std::string& root, const std::string& relative, std::string* err) override {
    // False therefore means a link or ".." on the path, not a failed flush.
    return !link_on_the_way(root, relative, true, err);
  }
};

SystemFileOps system_file_ops;
std::atomic<FileOps*> current_file_ops{&system_file_ops};

// The lock file a run keeps open in a folder it writes.
constexpr wchar_t kLockFile[] = L".quarlen-lock";

}  // namespace

unsigned process_id() { return static_cast<unsigned>(GetCurrentProcessId()); }

FileOps& file_ops() { return *current_file_ops.load(); }

// Null brings back the built-in object. The pointer is borrowed: the caller keeps the object alive
// while file_ops may still hand it out.
void set_file_ops(FileOps* ops) { current_file_ops.store(ops ? ops : &system_file_ops); }

bool get_place_status(const std::string& root, const std::string& relative, PlaceStatus* status,
                      std::string* err) {
  *status = PlaceStatus();
  // A link before the last part is an error, while one in the last part is reported through
  // status->link.
  if (link_on_the_way(root, relative, false, err)) return false;
  const DWORD attributes = GetFileAttributesW(system_path(place_path(root, relative)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    *err = windows_error_text(error);
    return false;
  }
  status->exists = true;
  status->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The three kinds exclude each other: a junction to a folder has both attributes but counts as a
  // link alone.
  status->folder = !status->link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->regular = !status->link && !status->folder && !(attributes & FILE_ATTRIBUTE_DEVICE);
  return true;
}

FolderLock::~FolderLock() {
  // The lock file goes with its handle.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Holds the folder by an open handle, from here until the destructor. An object that already holds
// one returns kTaken at once, whatever the path. kBusy leaves `err` alone; only kFailed fills it.
FolderLock::Result FolderLock::take(const std::string& path, std::string* err) {
  if (handle_ != -1) return kTaken;
  std::wstring name = system_path(path.empty() ? std::string(".") : path);
  if (!name.empty() && name.back() != L'\\') name += L'\\';
  name += kLockFile;
  // OPEN_ALWAYS also accepts a lock file that is already there. With a share mode of 0 a second
  // open fails while this handle lives, and DELETE_ON_CLOSE removes the file even when the process
  // ends abruptly, because the system closes its handles.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Held open by another run, or on its way out with that run's handle.
    if (error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)) {
      return kBusy;
    }
    *err = windows_error_text(error);
    return kFailed;
  }
  // All zero, so the lock covers one byte at offset 0. FAIL_IMMEDIATELY makes a held lock an
  // answer instead of a wait.
  OVERLAPPED whole = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    CloseHandle(file);
    return kBusy;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return kTaken;
}

// Appends to `items` without clearing it, in the order the system gives. Names carry no path, and
// subfolders are listed but not entered.
bool list_folder(const std::string& path, std::vector<FolderItem>* items, std::string* err) {
  WIN32_FIND_DATAW found;
  // FindExInfoBasic leaves out the short 8.3 names and LARGE_FETCH reads more entries at a time,
  // both to make large folders quicker.
  HANDLE find = FindFirstFileExW((system_path(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // nothing in it, not even "."
    *err = "cannot read the folder '" + path + "': " + windows_error_text(error);
    return false;
  }
  do {
    const std::string name = utf8_from_utf16(found.cFileName);
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link or junction to a folder is not followed.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        items->push_back(FolderItem{name, true, 0});
      }
      continue;
    }
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
      items->push_back(FolderItem{name, false, uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow});
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return true;
}

bool is_folder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Works from the top down, so `created` lists parents before children: where only "a" exists,
// "a/b/c" adds "a/b" and then "a/b/c". Empty folders have to be removed in the reverse order.
bool make_folders(const std::string& path, std::vector<std::string>* created, std::string* err) {
  if (path.empty() || is_folder(path)) return true;
  // Separators at the end are passed over first: for "a/b/" the end is at 2 and the slash at 1, so
  // the parent is "a" and not "a/b".
  size_t end = path.find_last_not_of("/\\");
  size_t slash = end == std::string::npos ? std::string::npos : path.find_last_of("/\\", end);
  // Not above a drive's root ("C:\") or a share.
  if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':' &&
      !make_folders(path.substr(0, slash), created, err)) {
    return false;
  }
  if (!CreateDirectoryW(system_path(path).c_str(), nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      *err = "cannot make the folder '" + path + "': " + windows_error_text(error);
      return false;
    }
  }
  created->push_back(path);
  return true;
}

// RemoveDirectoryW refuses a folder that still holds something, so contents survive; that refusal
// is not reported.
void remove_empty_folder(const std::string& path) { RemoveDirectoryW(system_path(path).c_str()); }

// Makes the path absolute by spelling only: links stay unresolved and nothing needs to exist. It
// skips system_path, so no "\\?\" is added to the result.
std::string resolved_path(const std::string& path) {
  // Windows takes "." and ".." by the spelling of the path, before any link.
  std::wstring wide = utf16_from_utf8(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(n);
  return utf8_from_utf16(full.c_str());
}

// Compares what the two names lead to, so a link and its target are the same place. If either
// cannot be opened the answer is false.
bool same_place(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // BACKUP_SEMANTICS is what lets CreateFileW open a folder; an access of 0 is enough to ask for
    // its identity.
    HANDLE handle = CreateFileW(system_path(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION x, y;
  return identify(a, &x) && identify(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

unsigned processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// To be called before files are opened; the other stream functions take the handles themselves if
// it was not.
void prepare_standard_streams() { take_standard_handles(); }

bool standard_error_is_terminal() {
  take_standard_handles();
  DWORD mode;
  return standard_handles[2] != nullptr && GetConsoleMode(standard_handles[2], &mode);
}

// 1 means standard output and any other number standard error. Each call gives a new sink with its
// own broken state over the same handle.
std::unique_ptr<LineSink> standard_stream(int which) {
  take_standard_handles();
  return std::unique_ptr<LineSink>(new HandleSink(standard_handles[which == 1 ? 1 : 2]));
}

std::string utf8_from_utf16(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the count includes the terminator: "abc" gives 4 and a string of 3. A
  // count of 1 is empty text and 0 a failure; both give an empty string.
  if (n <= 1) return std::string();
  std::string utf8(static_cast<size_t>(n - 1), '\0');
  // Writes n bytes, the last of them a null that lands on the string's own terminator.
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

}  // namespace quarlen
