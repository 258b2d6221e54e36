#include "translation/translation_format.h"

#include <streambuf>

#include "script/scanner.h"
#include "translation/text_merge.h"
#include "translation/translation_file.h"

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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool format_of_path(std::string_view path, TranslationFormat* format) {
  for (TranslationFormat f : kTranslationFormats) {
    std::string_view extension = format_extension(f);
    if (path.size() > extension.size() &&
        equals_ignoring_case(path.substr(path.size() - extension.size()), extension)) {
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

const char* format_name(TranslationFormat format) { return format_extension(format) + 1; }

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
  (void)format;
  (void)script_name;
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
  (void)format;
  TranslationText text;
  if (!decode_translation_file(std::move(buffer), bytes, &text, err)) return false;
  *result = insert_translation(data, size, text, cp);
  return true;
}

bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            Merge* result, std::string* err) {
  (void)format;
  (void)script_name;
  TranslationText text;
  if (!decode_translation_file(std::move(buffer), bytes, &text, err)) return false;
  return merge_text_file(text, data, size, result, err);
}

}  // namespace quarlen
