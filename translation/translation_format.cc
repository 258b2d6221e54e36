#include "translation/translation_format.h"

#include <streambuf>
#include <unordered_set>
#include <vector>

#include "script/entries.h"
#include "script/scanner.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/text_merge.h"
#include "translation/translation_file.h"
#include "translation/translation_reader.h"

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

namespace {

// Each format's reading against the script (the edits and problems, with
// spans into `units`) and reading alone into the model.
bool read_edits(TranslationFormat format, FileMemory buffer, size_t bytes,
                const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                TranslationText* units, TranslationEdits* edits, std::string* err) {
  if (format == TranslationFormat::kText) {
    if (!decode_translation_file(std::move(buffer), bytes, units, err)) return false;
    *edits = read_translation(*units, data, entries);
    return true;
  }
  const std::string_view file(reinterpret_cast<const char*>(buffer.get()), bytes);
  if (format == TranslationFormat::kPo) {
    return read_po_file(file, data, size, entries, units, edits, err);
  }
  read_json_file(file, data, entries, units, edits);
  return true;
}

bool read_model(TranslationFormat format, std::string_view file, const TranslationText& text,
                const std::unordered_set<uint64_t>& hints, TranslationModel* model,
                std::string* err) {
  if (format == TranslationFormat::kPo) return read_po_model(file, model, err);
  if (format == TranslationFormat::kJson) return read_json_model(file, model, err);
  return read_txt_model(text, hints, model, err);
}

void write_merged(TranslationFormat format, const unsigned char* data, size_t size,
                  const std::vector<ScriptEntry>& entries, std::string_view script_name,
                  const Carried& carried, Merge* result) {
  if (format == TranslationFormat::kPo) {
    write_po_merged(data, size, script_name, carried, &result->file);
  } else if (format == TranslationFormat::kJson) {
    write_json_merged(data, size, carried, &result->file, &result->unplaced);
  } else {
    write_txt_merged(data, entries, carried, &result->file);
  }
}

}  // namespace

bool insert_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                             unsigned char* data, size_t size, Codepage cp, Insertion* result,
                             std::string* err) {
  // Every entry is read against the script as it is, before any text of it
  // changes: a text may reach into the room of the record after it.
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  TranslationText units;
  TranslationEdits edits;
  if (!read_edits(format, std::move(buffer), bytes, data, size, entries, &units, &edits, err)) {
    return false;
  }
  *result = insert_edits(data, size, entries, units, std::move(edits), cp);
  return true;
}

bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            const ReferenceRecord* record, Merge* result, std::string* err) {
  *result = Merge();
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  result->entries = entries.size();
  // The PO and JSON files are read twice: the bytes stay.
  std::string kept;
  if (format != TranslationFormat::kText) kept.assign(reinterpret_cast<const char*>(buffer.get()), bytes);
  TranslationText units;
  TranslationEdits edits;
  if (!read_edits(format, std::move(buffer), bytes, data, size, entries, &units, &edits, err)) {
    return false;
  }
  // The JSON reader takes each object's message for its entry's whatever
  // its "source" says: a file without problems is the script's only where
  // its sources, or the record for those a tool dropped, agree.
  if (edits.problems.empty() && format != TranslationFormat::kJson) {
    result->untouched = true;
    return true;
  }

  const ReferenceRecord script = record_of_script(data, size, entries);
  const std::unordered_set<uint64_t> hints(script.full.begin(), script.full.end());
  TranslationModel old;
  if (!read_model(format, kept, units, hints, &old, err)) return false;
  // A file whose entries are the script's, label for label, has problems
  // of its translations only: it is the translator's to fix. The record,
  // where kept, knows speakers that a JSON file does not say.
  if ((same_entries(old, script) || edits.problems.empty()) && references_agree(old, script, record)) {
    result->untouched = true;
    return true;
  }
  Carried carried;
  MergeCounts counts;
  if (!merge_model(old, data, entries, script, record, &carried, &counts, err)) return false;
  result->carried = counts.carried;
  result->fresh = counts.fresh;
  result->notes = counts.notes;
  write_merged(format, data, size, entries, script_name, carried, result);
  return true;
}

}  // namespace quarlen
