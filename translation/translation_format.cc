#include "translation/translation_format.h"

#include <streambuf>

#include "base/ascii_case.h"
#include "script/entries.h"
#include "script/scanner.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/txt_extraction.h"
#include "translation/txt_merge.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

// A stream buffer that appends whatever is written to a string.
class StringBuffer : public std::streambuf {
 public:
  explicit StringBuffer(std::string* out) : out_(out) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_->append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) out_->push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  std::string* out_;
};

// A console that nobody reads.
class SilentSink : public LineSink {
 public:
  void write_line(std::string_view) override {}
};

}  // namespace

bool format_of_path(std::string_view path, TranslationFormat* format) {
  for (TranslationFormat f : kTranslationFormats) {
    std::string_view extension = format_extension(f);
    if (path.size() > extension.size() && ends_with_ignoring_case(path, extension)) {
      *format = f;
      return true;
    }
  }
  return false;
}

const char* format_extension(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::kText: return ".txt";
    case TranslationFormat::kPo: return ".po";
    case TranslationFormat::kJson: return ".json";
  }
  return "";
}

const char* format_name(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::kText: return "txt";
    case TranslationFormat::kPo: return "po";
    case TranslationFormat::kJson: return "json";
  }
  return "";
}

bool parse_format(std::string_view name, TranslationFormat* format) {
  for (TranslationFormat f : kTranslationFormats) {
    if (name == format_name(f)) {
      *format = f;
      return true;
    }
  }
  return false;
}

size_t write_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name, std::string* out) {
  if (format == TranslationFormat::kPo) return write_po_file(data, size, script_name, out);
  if (format == TranslationFormat::kJson) return write_json_file(data, size, out);
  out->clear();
  StringBuffer buffer(out);
  std::ostream stream(&buffer);
  write_file_opening(stream);
  SilentSink console;
  return static_cast<size_t>(scan_records(data, size, ScanOutput{stream, console, console}));
}

bool insert_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                             unsigned char* data, size_t size, Codepage cp, Insertion* result,
                             std::string* err) {
  if (format == TranslationFormat::kText) {
    TranslationText text;
    if (!decode_translation_file(std::move(buffer), bytes, &text, err)) return false;
    *result = insert_translation(data, size, text, cp);
    return true;
  }
  const std::string_view file(reinterpret_cast<const char*>(buffer.get()), bytes);
  // Every entry is read against the script as it is, before any text of it
  // changes: a text may reach into the room of the record after it.
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  TranslationText units;
  TranslationEdits edits;
  if (format == TranslationFormat::kPo) {
    if (!read_po_file(file, data, size, entries, &units, &edits, err)) return false;
  } else {
    read_json_file(file, data, entries, &units, &edits);
  }
  *result = insert_edits(data, size, entries, units, std::move(edits), cp);
  return true;
}

bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            Merge* result, std::string* err) {
  const std::string_view file(reinterpret_cast<const char*>(buffer.get()), bytes);
  if (format == TranslationFormat::kPo) return merge_po_file(file, data, size, script_name, result, err);
  if (format == TranslationFormat::kJson) return merge_json_file(file, data, size, result, err);
  TranslationText text;
  if (!decode_translation_file(std::move(buffer), bytes, &text, err)) return false;
  return merge_text_file(text, data, size, result, err);
}

}  // namespace quarlen
