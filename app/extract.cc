/*
 * Runs one extraction in a fixed order: the script is loaded whole and the two paths are compared
 * before the output is opened with truncation, so an earlier error leaves an existing translation
 * text file as it was. The scanner then gets the loaded bytes and three destinations: the text
 * file, the diagnostics and the choice lengths.
 */
#include "app/extract.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/script_file.h"
#include "app/system.h"
#include "script/scanner.h"
#include "translation/txt_extraction.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

// The translation text file is written through a buffer this large.
constexpr size_t kOutputBufferSize = size_t{1} << 20;

int fail(LineSink& err, const std::string& message) {
  err.write_text("Error: " + message + "\n");
  return kExitFailure;
}

}  // namespace

int run_extract(int argc, const char* const* argv, LineSink& out, LineSink& err) {
  if (argc != 3) {
    // With argc 0, argv may be null, so argc is tested before argv[0] is read.
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    err.write_text(std::string("\n    <Quarlen s-script extractor>\n    Usage: ") + program +
                   " <*.s> <*.txt>\n");
    return kExitUsage;
  }
  const std::string script_path = argv[1];
  const std::string text_path = argv[2];
  err.write_text("In file: " + script_path + "\n");

  FileBytes script;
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

  // Declared before the stream, so that it outlives it: the stream's destructor may still flush
  // into this memory.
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
  scan_records(script.data(), script.size, ScanOutput{text, err, out});
  script.storage.reset();
  // Closing flushes up to 1 MiB still in the buffer, so a full disk may show only here. A write
  // that failed during the scan has left its mark on the stream too, and the one test below
  // catches both.
  text.close();
  if (text.fail()) {
    return fail(err, "cannot write translation text file " + quoted(text_path) + ": " +
                         last_error_text());
  }
  err.write_text("\n");
  return kExitSuccess;
}

}  // namespace quarlen
