#include "app/run.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/system.h"
#include "script/scanner.h"
#include "translation/translation_file.h"

namespace quarlen {
namespace {

// Script files are measured in 32 bits: they must be shorter than 4 GiB.
constexpr uint64_t kScriptSizeLimit = uint64_t{1} << 32;

// The translation text file is written through a buffer this large.
constexpr size_t kOutputBufferSize = size_t{1} << 20;

// The system's words for the last failure, where it left any.
std::string last_error_text() {
  return errno != 0 ? system_error_text(errno) : std::string("the system gave no reason");
}

int fail(std::ostream& err, const std::string& message) {
  write_console_text(err, "Error: " + message + "\n");
  return kExitFailure;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A script file's bytes. Not a vector: its memory would be zero-filled
// first, one more pass over a file that may be large.
struct ScriptBytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
};

// Reads the whole script file at `path` into `bytes`; fills `status`.
bool load_script(const std::string& path, ScriptBytes* bytes, FileStatus* status,
                 std::string* err) {
  const std::string what = "cannot read script file " + quoted(path) + ": ";
  std::string reason;
  if (!get_file_status(path, status, &reason)) {
    *err = what + reason;
    return false;
  }
  if (!status->exists) {
    *err = what + system_error_text(ENOENT);
    return false;
  }
  // Checked before opening: opening a FIFO would wait for a writer.
  if (!status->regular) {
    *err = what + "it is a " + status->kind + ", not a regular file";
    return false;
  }

  errno = 0;
  std::ifstream in(file_path(path), std::ios::in | std::ios::binary);
  if (!in) {
    *err = what + last_error_text();
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) {
    *err = what + "its length cannot be determined";
    return false;
  }
  uint64_t length = static_cast<uint64_t>(end);
  if (length >= kScriptSizeLimit) {
    *err = what + "it is " + std::to_string(length) +
           " bytes long; script files must be shorter than 4 GiB";
    return false;
  }

  bytes->size = static_cast<size_t>(length);
  bytes->data.reset(new unsigned char[bytes->size]);
  errno = 0;
  in.read(reinterpret_cast<char*>(bytes->data.get()), static_cast<std::streamsize>(length));
  uint64_t got = static_cast<uint64_t>(in.gcount());
  if (got != length) {
    // At an early end of file the system has no reason to give.
    *err = what + "read only " + std::to_string(got) + " of " + std::to_string(length) + " bytes";
    if (errno != 0) *err += ": " + system_error_text(errno);
    return false;
  }
  return true;
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc != 3) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    write_console_text(err, std::string("\n    <Quarlen s-script extractor>\n    Usage: ") +
                                program + " <*.s> <*.txt>\n");
    return kExitUsage;
  }
  const std::string script_path = argv[1];
  const std::string text_path = argv[2];
  write_console_text(err, "In file: " + script_path + "\n");

  ScriptBytes script;
  FileStatus script_status;
  std::string error;
  if (!load_script(script_path, &script, &script_status, &error)) return fail(err, error);

  // Truncating the translation text file must never destroy the script.
  FileStatus text_status;
  std::string ignored;  // a path that cannot be examined fails to open below
  if (get_file_status(text_path, &text_status, &ignored) && same_file(script_status, text_status)) {
    return fail(err, "will not write translation text file " + quoted(text_path) +
                         ": it is the script file " + quoted(script_path) + " itself");
  }

  std::vector<char> buffer(kOutputBufferSize);
  std::ofstream text;
  text.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  errno = 0;
  text.open(file_path(text_path), std::ios::out | std::ios::binary | std::ios::trunc);
  if (!text) {
    return fail(err, "cannot create translation text file " + quoted(text_path) + ": " +
                         last_error_text());
  }

  errno = 0;
  write_file_opening(text);
  scan_records(script.data.get(), script.size, ScanStreams{text, err, out});
  script.data.reset();
  text.close();
  if (text.fail()) {
    return fail(err, "cannot write translation text file " + quoted(text_path) + ": " +
                         last_error_text());
  }
  write_console_text(err, "\n");
  return kExitSuccess;
}

}  // namespace quarlen
