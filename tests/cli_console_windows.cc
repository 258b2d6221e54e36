// The console never stands in the way of the files, on Windows: both
// programs started with no standard handles at all, with invalid ones,
// detached from any console, and with standard error on a pipe whose reader
// has gone, must write exactly the files of a normal run and exit 0.
//   cli_console_windows <quarlen-extract.exe> <quarlen-insert.exe> <examples> <work dir>
// Paths may be POSIX paths, as CTest passes them under Wine.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A path as Windows takes it: Wine shows the POSIX file system as drive Z:.
std::wstring windows_path(const char* path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return std::wstring(p.begin(), p.end());
}

std::string read_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

// How the child gets its standard handles.
enum class Handles { kNone, kInvalid, kDetached, kClosedPipe };

// Runs `command` in `dir`; returns its exit status, or -1 when it could not start.
long run(std::wstring command, const std::wstring& dir, Handles handles) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  DWORD flags = 0;
  HANDLE read_end = nullptr, write_end = nullptr;
  switch (handles) {
    case Handles::kNone:
      startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
      break;
    case Handles::kInvalid:
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
      break;
    case Handles::kDetached:
      flags = DETACHED_PROCESS;
      break;
    case Handles::kClosedPipe: {
      SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
      if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
      CloseHandle(read_end);  // the reader is gone before the first line
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = startup.hStdError = write_end;
      break;
    }
  }
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, flags, nullptr,
                                dir.c_str(), &startup, &process);
  if (write_end) CloseHandle(write_end);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: cli_console_windows <extract.exe> <insert.exe> <examples> <work>\n");
    return 2;
  }
  const std::wstring extract = windows_path(argv[1]), insert = windows_path(argv[2]);
  const std::wstring examples = windows_path(argv[3]), work = windows_path(argv[4]);
  CreateDirectoryW(work.c_str(), nullptr);
  const std::string demo_txt = read_file(examples + L"\\demo.txt");
  const std::string demo_en_s = read_file(examples + L"\\demo_en.s");
  const struct {
    Handles handles;
    const char* what;
  } cases[] = {
      {Handles::kNone, "no standard handles"},
      {Handles::kInvalid, "invalid standard handles"},
      {Handles::kDetached, "no console"},
      {Handles::kClosedPipe, "a pipe whose reader has gone"},
  };
  int failures = 0;
  for (const auto& c : cases) {
    const std::wstring out_txt = work + L"\\out.txt", new_s = work + L"\\new.s";
    DeleteFileW(out_txt.c_str());
    DeleteFileW(new_s.c_str());
    long status = run(L"\"" + extract + L"\" \"" + examples + L"\\demo.s\" \"" + out_txt + L"\"",
                      work, c.handles);
    if (status != 0 || read_file(out_txt) != demo_txt) {
      std::fprintf(stderr, "FAILED: quarlen-extract with %s: status %ld\n", c.what, status);
      ++failures;
    }
    status = run(L"\"" + insert + L"\" \"" + examples + L"\\demo.s\" \"" + examples +
                     L"\\demo_en.txt\" \"" + new_s + L"\"",
                 work, c.handles);
    if (status != 0 || read_file(new_s) != demo_en_s) {
      std::fprintf(stderr, "FAILED: quarlen-insert with %s: status %ld\n", c.what, status);
      ++failures;
    }
  }
  if (failures == 0) std::printf("console: every file as in a normal run\n");
  return failures == 0 ? 0 : 1;
}
