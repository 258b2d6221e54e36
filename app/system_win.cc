#include "app/system.h"

#include <windows.h>

#include <cstring>

namespace quarlen {
namespace {

std::wstring utf16_from_utf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// The system's words for a Windows error code, in UTF-8, without the line
// break that the system puts after them.
std::string windows_error_text(DWORD error) {
  wchar_t* words = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (n == 0 || words == nullptr) return "Windows error " + std::to_string(error);
  while (n > 0 && (words[n - 1] == L'\r' || words[n - 1] == L'\n' || words[n - 1] == L' ')) --n;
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
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

void take_standard_handles() {
  if (standard_handles_taken) return;
  standard_handles[1] = usable_handle(STD_OUTPUT_HANDLE);
  standard_handles[2] = usable_handle(STD_ERROR_HANDLE);
  standard_handles_taken = true;
}

class HandleSink : public LineSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle), broken_(handle == nullptr) {
    DWORD mode;
    window_ = handle != nullptr && GetConsoleMode(handle, &mode);
  }

  void write_line(std::string_view bytes) override {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0 && !broken_) {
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

  void write_text(std::string_view utf8) override {
    if (!window_) {
      write_line(utf8);
      return;
    }
    const std::wstring wide = utf16_from_utf8(std::string(utf8));
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0 && !broken_) {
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

bool get_file_status(const std::string& path, FileStatus* status, std::string* err) {
  *status = FileStatus();
  const std::wstring wide = utf16_from_utf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    *err = windows_error_text(error);
    return false;
  }
  status->exists = true;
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
  status->size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  status->device = info.dwVolumeSerialNumber;
  status->file_id = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.exists && b.exists && a.regular && b.regular && a.device == b.device &&
         a.file_id == b.file_id;
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

std::filesystem::path file_path(const std::string& name) {
  return std::filesystem::path(utf16_from_utf8(name));
}

FileMemory file_memory(size_t units) { return heap_file_memory(units); }

bool replace_file(const std::string& path, const unsigned char* data, size_t size,
                  std::string* err) {
  // A name of our own beside the target, so that the move stays inside one
  // volume and never crosses to another folder.
  const std::wstring target = utf16_from_utf8(path);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + L".quarlen-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(attempt);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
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
  if (!CloseHandle(file)) {
    *err = windows_error_text(GetLastError());
    DeleteFileW(temporary.c_str());
    return false;
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = windows_error_text(GetLastError());
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void prepare_standard_streams() { take_standard_handles(); }

std::unique_ptr<LineSink> standard_stream(int which) {
  take_standard_handles();
  return std::unique_ptr<LineSink>(new HandleSink(standard_handles[which == 1 ? 1 : 2]));
}

std::string utf8_from_utf16(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string utf8(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

}  // namespace quarlen
