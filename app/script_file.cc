/*
 * Reads input files whole into memory and words the messages and counts that report on them.
 * load_file does the reading: it checks the path's status, measures the file by seeking to its
 * end, and asks for exactly that many bytes, stopping with a message at the first step that fails.
 * load_script calls it with the script size limit, while notes_beside calls it for numbered side
 * files and adds up their notes. Failure text comes from errno, which is therefore cleared before
 * the open and again before the read.
 */
#include "app/script_file.h"

#include <cerrno>
#include <fstream>
#include <string_view>

#include "translation/translation_format.h"

namespace quarlen {

std::string last_error_text() {
  return errno != 0 ? system_error_text(errno) : std::string("the system gave no reason");
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string fuzzy_count(size_t fuzzy) {
  return fuzzy > 0 ? ", " + std::to_string(fuzzy) + " fuzzy (not used)" : std::string();
}

std::string change_counts(size_t texts, size_t names, size_t notes) {
  return count(texts, "text translated", "texts translated") + ", " +
         count(names, "speaker name changed", "speaker names changed") +
         (notes > 0 ? ", " + std::to_string(notes) + " kept as notes" : std::string());
}

bool load_file(const std::string& path, const std::string& what_file, uint64_t limit,
               FileBytes* bytes, FileStatus* status, std::string* err) {
  const std::string what = "cannot read " + what_file + " " + quoted(path) + ": ";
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
  // tellg gives -1 on a stream that has failed; testing the stream as well catches a failed seek
  // back to the start.
  if (end < 0 || !in) {
    *err = what + "its length cannot be determined";
    return false;
  }
  uint64_t length = static_cast<uint64_t>(end);
  if (length >= limit) {
    *err = what + "it is " + std::to_string(length) + " bytes long; " + what_file +
           "s must be shorter than 4 GiB";
    return false;
  }

  bytes->size = static_cast<size_t>(length);
  // The argument counts 16-bit units, so halving and adding one leaves room for an odd last byte:
  // 5 bytes ask for 3 units, which hold 6. An empty file still asks for 1 unit.
  bytes->storage = file_memory(bytes->size / 2 + 1);
  errno = 0;
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(length));
  uint64_t got = static_cast<uint64_t>(in.gcount());
  if (got != length) {
    // At an early end of file the system has no reason to give.
    *err = what + "read only " + std::to_string(got) + " of " + std::to_string(length) + " bytes";
    if (errno != 0) *err += ": " + system_error_text(errno);
    return false;
  }
  return true;
}

bool load_script(const std::string& path, FileBytes* bytes, FileStatus* status, std::string* err) {
  return load_file(path, "script file", kScriptSizeLimit, bytes, status, err);
}

size_t notes_beside(const std::string& path, TranslationFormat format) {
  size_t notes = 0;
  for (int n = 1; n < kUnplacedFiles; ++n) {
    const std::string side = unplaced_notes_path(format, path, n);
    if (side.empty()) break;
    FileBytes bytes;
    FileStatus status;
    std::string ignored;
    if (!get_file_status(side, &status, &ignored) || !status.exists) break;
    // A side file that exists but fails to load is passed over without ending the loop: if number
    // 2 is unreadable, number 3 is still counted.
    if (!load_file(side, "file of unplaced translations", UINT64_MAX, &bytes, &status, &ignored)) continue;
    notes += count_notes(format, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size));
  }
  return notes;
}

}  // namespace quarlen
