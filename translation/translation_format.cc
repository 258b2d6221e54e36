#include "translation/translation_format.h"

#include <streambuf>
#include <unordered_set>
#include <vector>

#include "base/ascii_case.h"
#include "script/entries.h"
#include "script/scanner.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/txt_extraction.h"
#include "translation/txt_merge.h"
#include "translation/txt_reader.h"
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
  // The notes still left in the file, counted before its memory goes to the reader.
  size_t notes = 0;
  if (format == TranslationFormat::kPo) {
    notes = count_po_notes(std::string_view(reinterpret_cast<const char*>(buffer.get()), bytes));
  }
  TranslationText units;
  TranslationEdits edits;
  if (!read_edits(format, std::move(buffer), bytes, data, size, entries, &units, &edits, err)) {
    return false;
  }
  if (format == TranslationFormat::kText) notes = count_text_notes(units);
  *result = insert_edits(data, size, entries, units, std::move(edits), cp);
  result->notes = notes;
  return true;
}

size_t count_notes(TranslationFormat format, std::string_view file) {
  if (format == TranslationFormat::kPo) return count_po_notes(file);
  if (format == TranslationFormat::kJson) return count_json_notes(file);
  TranslationText text;
  std::string ignored;
  return decode_translation_bytes(file, &text, &ignored) ? count_text_notes(text) : 0;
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
  // The script's references, what the old file's are compared with, made
  // only when a file is to be read on its own.
  ReferenceRecord script;
  std::unordered_set<uint64_t> hints;
  const auto read_alone = [&](TranslationModel* model) {
    script = record_of_script(data, size, entries);
    hints.insert(script.full.begin(), script.full.end());
    return read_model(format, kept, units, hints, model, err);
  };
  TranslationModel old;
  bool have_model = false;
  bool clean = edits.problems.empty();
  // The JSON reader takes an object by its label and does not compare its
  // "source": a file of another version of the script with as many entries
  // reads without a problem. Its references, or the record's, must agree.
  if (clean && format == TranslationFormat::kJson) {
    if (!read_alone(&old)) return false;
    have_model = true;
    clean = references_agree(old, script, record);
  }
  if (clean) {
    // What a client dropped that the file's readers can do without is
    // put back, and nothing else changes.
    if (format == TranslationFormat::kPo) {
      result->restored = restore_po_budgets(kept, data, size, entries, &result->file);
    } else if (format == TranslationFormat::kJson) {
      result->restored = restore_json_keys(kept, data, size, entries, &result->file);
    }
    result->untouched = result->restored == 0;
    return true;
  }

  if (!have_model && !read_alone(&old)) return false;
  // A file whose entries are the script's, label for label, has problems
  // of its translations only: it is the translator's to fix.
  if (same_entries(old, script)) {
    result->untouched = true;
    return true;
  }
  Carried carried;
  if (!merge_model(old, data, entries, script, record, &carried, result, err)) return false;
  write_merged(format, data, size, entries, script_name, carried, result);
  return true;
}

}  // namespace quarlen
