#include "translation/translation_format.h"

#include <algorithm>
#include <streambuf>
#include <vector>

#include "base/ascii_case.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "script/scanner.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/txt_extraction.h"
#include "translation/txt_merge.h"
#include "translation/txt_reader.h"
#include "translation/txt_writer.h"
#include "translation/wrap_file.h"
#include "translation/xliff_file.h"
#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

// A stream buffer that appends whatever is written to a string.
class StringBuffer : public std::streambuf {
 public:
  // The string is not owned and must outlive the buffer. No put area is ever set, so characters
  // reach the string as they are written and nothing waits for a flush.
  explicit StringBuffer(std::string* out) : out_(out) {}

 protected:
  // Takes runs of characters in one append. Returning n tells the stream that all of them were
  // written; a smaller number would set its error state.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    out_->append(s, static_cast<size_t>(n));
    return n;
  }
  // Takes single characters. An eof argument carries no character, so nothing is appended for it,
  // and not_eof turns the result into some other value, because returning eof would mean failure.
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

// ---- each format's functions, as its row of the table takes them ----

size_t write_txt(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                 std::string_view, const Carried* carried, std::string* file, std::string*) {
  // Only the merged path may count by `entries`: write_translation_file passes an empty vector for
  // a fresh text file, so the path below has to take its count from the scan.
  if (carried) {
    write_txt_merged(data, entries, *carried, file);
    return entries.size();
  }
  // The extractor's own scan: byte for byte what quarlen-extract writes.
  file->clear();
  // The buffer only appends, so the clear above is what makes the new text replace what the string
  // held before.
  StringBuffer buffer(file);
  std::ostream stream(&buffer);
  write_file_opening(stream);
  SilentSink console;
  // The stream gets the file's text, while both console places share the one sink that drops its
  // lines. The scan's result is the entry count this format reports.
  return static_cast<size_t>(scan_records(data, size, ScanOutput{stream, console, console}));
}

size_t write_po(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                std::string_view script_name, const Carried* carried, std::string* file,
                std::string*) {
  // The fresh writer works from the script's bytes alone; `entries` matters only to the merged
  // one, whose count is their number.
  if (!carried) return write_po_file(data, size, script_name, file);
  write_po_merged(data, size, entries, script_name, *carried, file);
  return entries.size();
}

size_t write_json(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                  std::string_view, const Carried* carried, std::string* file,
                  std::string* unplaced) {
  // This is the one adapter that hands `unplaced` on. It may be null for a fresh file, as
  // write_translation_file passes it, because this return comes before it is used.
  if (!carried) return write_json_file(data, size, file);
  write_json_merged(data, size, entries, *carried, file, unplaced);
  return entries.size();
}

size_t write_xliff(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                   std::string_view script_name, const Carried* carried, std::string* file,
                   std::string*) {
  // One writer serves both cases here, so `carried` goes through as it is, null included.
  return write_xliff_file(data, size, entries, script_name, carried, file);
}

bool read_txt_edits(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits, std::string* err) {
  // The decoder takes the buffer over, and the edits are then read from `units`, which must
  // therefore live as long as the edits do. A failed decode returns before `edits` is touched.
  if (!decode_translation_file(std::move(*buffer), bytes, units, err)) return false;
  *edits = read_translation(*units, data, entries);
  return true;
}

bool read_po_edits(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t size,
                   const std::vector<ScriptEntry>& entries, TranslationText* units,
                   TranslationEdits* edits, std::string* err) {
  // The view borrows the buffer and does not move it, so the bytes are still there for the caller
  // afterwards. The merge relies on that when it restores from them.
  const std::string_view file(reinterpret_cast<const char*>(buffer->get()), bytes);
  return read_po_file(file, data, size, entries, units, edits, err);
}

// Has no failure of its own to report, hence the unnamed error argument: what is wrong with the
// file has to show in the problems of `edits`.
bool read_json_edits(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t,
                     const std::vector<ScriptEntry>& entries, TranslationText* units,
                     TranslationEdits* edits, std::string*) {
  const std::string_view file(reinterpret_cast<const char*>(buffer->get()), bytes);
  read_json_file(file, data, entries, units, edits);
  return true;
}

bool read_xliff_edits(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t size,
                      const std::vector<ScriptEntry>& entries, TranslationText* units,
                      TranslationEdits* edits, std::string*) {
  // The buffer is moved away here, which is why this format's row sets takes_buffer and why a
  // merge must drop its view of the bytes after this call.
  read_xliff_file(std::move(*buffer), bytes, data, size, entries, units, edits);
  return true;
}

#if QUARLEN_XLSX
size_t write_xlsx(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                  std::string_view, const Carried* carried, std::string* file, std::string*) {
  return write_xlsx_file(data, size, entries, carried, file);
}

bool read_xlsx_edits(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t size,
                     const std::vector<ScriptEntry>& entries, TranslationText* units,
                     TranslationEdits* edits, std::string*) {
  const std::string_view file(reinterpret_cast<const char*>(buffer->get()), bytes);
  read_xlsx_file(file, data, size, entries, units, edits);
  return true;
}

bool read_xlsx_alone(std::string_view file, const TranslationText&, const KeySet&,
                     TranslationModel* model, std::string* err) {
  return read_xlsx_model(file, model, err);
}
#endif

// Reads the decoded units and ignores the bytes: for this format the merge passes an empty view,
// as its buffer has already gone to the decoder. It is also the one reader that uses the hints.
bool read_txt_alone(std::string_view, const TranslationText& text,
                    const KeySet& hints, TranslationModel* model,
                    std::string* err) {
  return read_txt_model(text, hints, model, err);
}

bool read_po_alone(std::string_view file, const TranslationText&,
                   const KeySet&, TranslationModel* model, std::string* err) {
  return read_po_model(file, model, err);
}

bool read_json_alone(std::string_view file, const TranslationText&,
                     const KeySet&, TranslationModel* model,
                     std::string* err) {
  return read_json_model(file, model, err);
}

bool read_xliff_alone(std::string_view file, const TranslationText&, const KeySet&,
                      TranslationModel* model, std::string* err) {
  return read_xliff_model(file, model, err);
}

// For formats with nothing to put back. The 0 makes a merge report the file as untouched, and the
// output string is left alone.
size_t restore_nothing(std::string_view, const unsigned char*, size_t,
                       const std::vector<ScriptEntry>&, std::string*) {
  return 0;
}

// Decodes a copy of its own from the borrowed bytes. A file that cannot be decoded counts as 0
// notes and its message is dropped, since the caller has no way to receive one.
size_t count_txt_notes(std::string_view file) {
  TranslationText text;
  std::string ignored;
  return decode_translation_bytes(file, &text, &ignored) ? count_text_notes(text) : 0;
}

// The table: one row a format, in the order the command line lists them.
const Format kFormats[] = {
    {TranslationFormat::kText, "txt", ".txt", nullptr, false, true, false, nullptr, write_txt, read_txt_edits,
     read_txt_alone, restore_nothing, count_txt_notes, check_txt_carries},
    {TranslationFormat::kPo, "po", ".po", nullptr, true, false, false, nullptr, write_po, read_po_edits,
     read_po_alone, restore_po_budgets, count_po_notes, check_po_carries},
    {TranslationFormat::kJson, "json", ".json", nullptr, false, false, true, ".unplaced.json", write_json,
     read_json_edits, read_json_alone, restore_json_keys, count_json_notes, check_json_carries},
    {TranslationFormat::kXliff, "xliff", ".xlf", ".xliff", true, true, false, nullptr, write_xliff,
     read_xliff_edits, read_xliff_alone, restore_nothing, count_xliff_notes, check_xliff_carries},
#if QUARLEN_XLSX
    {TranslationFormat::kXlsx, "xlsx", ".xlsx", nullptr, true, false, false, nullptr, write_xlsx,
     read_xlsx_edits, read_xlsx_alone, restore_nothing, count_xlsx_notes, check_xlsx_carries},
#endif
};

// The row whose extension (or other extension) ends `path`, in any case,
// with that extension's size in `size`; null for a name of no kind.
const Format* row_of_path(std::string_view path, size_t* size) {
  for (const Format& row : kFormats) {
    for (const char* name : {row.extension, row.other_extension}) {
      const std::string_view extension = name == nullptr ? std::string_view() : name;
      if (!extension.empty() && path.size() > extension.size() && ends_with_ignoring_case(path, extension)) {
        *size = extension.size();
        return &row;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool rewrite_keeps_all(const TranslationModel& old, std::string* err) {
  // An empty list means that nothing would be lost, and `err` is then left as it was.
  if (old.unkept.empty()) return true;
  std::string what;
  for (size_t i = 0; i < old.unkept.size(); ++i) {
    // Joins the names as a sentence does. With three, a, b and c: i = 0 adds no separator, i = 1
    // adds a comma, and i = 2, the last, adds " and ", giving "a, b and c". Two give "a and b".
    what += (i == 0 ? "" : i + 1 == old.unkept.size() ? " and " : ", ") + old.unkept[i];
  }
  *err = "writing it again would lose " + what + "; move them to a file of their own first";
  return false;
}

const Format& format_row(TranslationFormat format) {
  // The search is by value and not by index, so the rows need not follow the enum's order. A
  // format without a row, such as kXlsx in a build without QUARLEN_XLSX, gets the first row, the
  // text format's.
  for (const Format& row : kFormats) {
    if (row.format == format) return row;
  }
  return kFormats[0];
}

std::string unplaced_notes_path(TranslationFormat format, std::string_view path, int n) {
  const Format& row = format_row(format);
  if (row.unplaced_suffix == nullptr) return std::string();
  size_t extension = format_extension_size(path);
  if (extension == 0) extension = std::string_view(row.extension).size();
  const std::string stem(path.substr(0, path.size() - std::min(extension, path.size())));
  return n <= 1 ? stem + row.unplaced_suffix : stem + "." + std::to_string(n) + row.unplaced_suffix;
}

bool is_unplaced_notes_name(std::string_view name) {
  for (const Format& row : kFormats) {
    if (row.unplaced_suffix != nullptr && ends_with_ignoring_case(name, row.unplaced_suffix)) return true;
  }
  return false;
}

size_t format_extension_size(std::string_view path) {
  size_t size = 0;
  row_of_path(path, &size);
  return size;
}

bool format_of_path(std::string_view path, TranslationFormat* format) {
  size_t size = 0;
  const Format* row = row_of_path(path, &size);
  if (row != nullptr) *format = row->format;
  return row != nullptr;
}

std::string format_extension_list() {
  std::vector<const char*> names;
  for (const Format& row : kFormats) {
    names.push_back(row.extension);
    if (row.other_extension != nullptr) names.push_back(row.other_extension);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names[i]);
  }
  return list;
}

namespace {

// The opening of a file's text, as ASCII: up to `limit` characters past
// its byte-order mark and blanks, in UTF-8 or in UTF-16 of either order;
// a character beyond ASCII stands as 0x80. `utf16` says whether it had
// UTF-16's mark.
std::string opening_text(std::string_view bytes, size_t limit, bool* utf16) {
  size_t at = 0, step = 1, low = 0;
  *utf16 = false;
  const std::string_view mark = bytes.substr(0, 2);
  if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
    *utf16 = true;
    at = 2;
    step = 2;
    low = bytes[0] == '\xFF' ? 0 : 1;
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    at = 3;
  }
  std::string text;
  for (; at + step <= bytes.size() && text.size() < limit; at += step) {
    const unsigned char c = static_cast<unsigned char>(bytes[at + low]);
    const bool ascii = step == 1 ? c < 0x80 : bytes[at + 1 - low] == '\0' && c < 0x80;
    if (text.empty() && ascii && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) continue;
    text.push_back(ascii ? static_cast<char>(c) : '\x80');
  }
  return text;
}

// What a file of each kind is called in a message, and its extension.
struct KindWords {
  const char* is_not;  // "it is not " + this
  const char* looks;   // "it looks like " + this
  const char* extension;
};

KindWords kind_words(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::kText:
      return {"a translation text file", "the two-line text file that quarlen extract writes", ".txt"};
    case TranslationFormat::kPo:
      return {"a PO file", "a PO file", ".po"};
    case TranslationFormat::kJson:
      return {"JSON", "a JSON file", ".json"};
    case TranslationFormat::kXliff:
      return {"an XLIFF file", "an XLIFF file", ".xlf"};
    case TranslationFormat::kXlsx:
      break;
  }
  return {"a workbook", "a workbook", ".xlsx"};
}

// The kind of a file by its first bytes, and the words of what told it.
bool sniff(std::string_view bytes, TranslationFormat* format, std::string* sign) {
  if (bytes.substr(0, 4) == std::string_view("PK\3\4", 4)) {
    *format = TranslationFormat::kXlsx;
    *sign = "it is a zip archive";
    return true;
  }
  bool utf16 = false;
  const std::string text = opening_text(bytes, 8, &utf16);
  const std::string_view t = text;
  struct Sign {
    std::string_view start;
    TranslationFormat format;
  };
  static constexpr Sign kSigns[] = {
      {"<?xml", TranslationFormat::kXliff}, {"<xliff", TranslationFormat::kXliff},
      {"[", TranslationFormat::kJson},      {"{", TranslationFormat::kJson},
      {"#", TranslationFormat::kPo},        {"msgid", TranslationFormat::kPo},
      {"msgctxt", TranslationFormat::kPo},  {"//", TranslationFormat::kText},
  };
  for (const Sign& s : kSigns) {
    if (t.substr(0, s.start.size()) == s.start) {
      *format = s.format;
      *sign = "it starts with \"" + std::string(s.start) + "\"";
      return true;
    }
  }
  // "●", the text file's reference mark, in UTF-8.
  if (bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0, 3) == "\xE2\x97\x8F") {
    *format = TranslationFormat::kText;
    *sign = "it starts with \"\xE2\x97\x8F\"";
    return true;
  }
  if (utf16) {
    *format = TranslationFormat::kText;
    *sign = "it is UTF-16 text with a byte-order mark";
    return true;
  }
  return false;
}

}  // namespace

bool format_of_content(std::string_view bytes, TranslationFormat* format) {
  std::string sign;
  return sniff(bytes, format, &sign);
}

bool misnamed_file(TranslationFormat format, std::string_view bytes, std::string* err) {
  TranslationFormat kind;
  std::string sign;
  if (!sniff(bytes, &kind, &sign) || kind == format) return false;
  const KindWords named = kind_words(format), is = kind_words(kind);
  *err = std::string("it is not ") + named.is_not + ": it looks like " + is.looks + " (" + sign +
         "); rename it to end in " + is.extension + " in place of " + named.extension;
  return true;
}

const char* format_extension(TranslationFormat format) { return format_row(format).extension; }

const char* format_name(TranslationFormat format) { return format_row(format).name; }

const char* format_label(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::kText: return "Text";
    case TranslationFormat::kPo: return "gettext PO";
    case TranslationFormat::kJson: return "JSON";
    case TranslationFormat::kXliff: return "XLIFF 1.2";
    case TranslationFormat::kXlsx: return "Workbook";
  }
  return "";
}

bool parse_format(std::string_view name, TranslationFormat* format) {
  for (const Format& row : kFormats) {
    // Unlike the extension of a path, a name has to match exactly: "po" is found, "PO" is not.
    if (name == row.name) {
      *format = row.format;
      return true;
    }
  }
  return false;
}

size_t write_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name, std::string* out) {
  // The text format's writer is the scan itself, which needs no entries.
  const std::vector<ScriptEntry> entries =
      format == TranslationFormat::kText ? std::vector<ScriptEntry>() : collect_entries(data, size);
  // The first null asks for a fresh file, and the second is the place for unplaced translations,
  // which a fresh file does not have.
  return format_row(format).write(data, size, entries, script_name, nullptr, out, nullptr);
}

bool compose_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name,
                              const std::vector<Translation>& translations, std::string* out,
                              std::vector<Problem>* problems, const TranslationModel* notes) {
  const Format& row = format_row(format);
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  // The loop below indexes `translations` by entry number, so the two sizes have to agree before
  // it runs.
  if (translations.size() != entries.size()) {
    problems->push_back(Problem{0, "", "the translations are not one per entry of the script"});
    return false;
  }
  // Stands in for the old file of a merge, but takes only the notes from it: the translations come
  // from the caller's list instead. Without `notes` it stays as constructed.
  TranslationModel kept;
  if (notes) {
    kept.trailing = notes->trailing;
    kept.obsolete = notes->obsolete;
  }
  Carried carried;
  carried.old = &kept;
  // A null pointer marks an entry that gets no translation. The others will point into the
  // caller's `translations`, which are not copied and must stay in place until the row's writer is
  // done.
  carried.entries.assign(entries.size(), nullptr);
  std::u16string script_text;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Translation& t = translations[i];
    // An entry is passed over when it has neither a text nor a usable name. A name counts only
    // where the entry has a speaker: has_name alone, on an entry without one, leaves the pointer
    // null.
    if (!t.has_text && !(t.has_name && entries[i].has_speaker)) continue;
    // The string is reused from entry to entry and append_wide adds to its end, so it has to be
    // emptied each time.
    script_text.clear();
    append_wide(entry_text(data, entries[i]), &script_text);
    row.check_carries(t, script_text, entry_label(entries, i), problems);
    carried.entries[i] = &t;
  }
  // Checked after the loop and not inside it, so that the caller gets the problems of all the
  // entries at once. It also means that `problems` must come in empty: one left from before stops
  // the writing too.
  if (!problems->empty()) return false;
  std::string unplaced;
  row.write(data, size, entries, script_name, &carried, out, &unplaced);
  return true;
}

bool insert_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                             unsigned char* data, size_t size, Codepage cp, Insertion* result,
                             std::string* err, InsertMode mode, const BoxWork* box) {
  const Format& row = format_row(format);
  // Every entry is read against the script as it is, before any text of it
  // changes: a text may reach into the room of the record after it.
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  TranslationText units;
  TranslationEdits edits;
  // A file of another kind under this one's name is said to be so, in place
  // of what its reader makes of it; its first bytes are read before the
  // reader takes the buffer over.
  std::string misnamed;
  const bool other_kind =
      misnamed_file(format, std::string_view(reinterpret_cast<const char*>(buffer.get()), bytes), &misnamed);
  const bool read = row.read_edits(&buffer, bytes, data, size, entries, &units, &edits, err);
  if (other_kind && (!read || !edits.problems.empty())) {
    *err = std::move(misnamed);
    return false;
  }
  if (!read) return false;
  // The notes still left in the file: the text format's from its units,
  // the PO reader's as it read them. A JSON file keeps none in itself:
  // they are beside it.
  const size_t notes = format == TranslationFormat::kText ? count_text_notes(units) : edits.notes;
  // Each changed text measured against its box before it goes in.
  std::vector<Problem> box_warnings;
  size_t wrapped = 0;
  if (box && box->wrap) {
    WrapFileResult done;
    wrap_edits(box->boxes, data, size, entries, cp, box->rewrap, &units, &edits, &done);
    wrapped = done.wrapped;
  }
  if (box) {
    check_boxes(box->boxes, data, entries, units, edits, cp, &box_warnings);
    std::stable_sort(box_warnings.begin(), box_warnings.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
  }
  *result = insert_edits(data, size, entries, units, std::move(edits), cp, mode);
  result->notes = notes;
  result->box_warnings = std::move(box_warnings);
  result->wrapped = wrapped;
  return true;
}

size_t count_notes(TranslationFormat format, std::string_view file) {
  return format_row(format).count_notes(file);
}

bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            const ReferenceRecord* record, Merge* result, std::string* err) {
  const Format& row = format_row(format);
  *result = Merge();
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  result->entries = entries.size();
  // The script's references, what the old file's are compared with.
  ReferenceRecord script = record_of_script(data, size, entries);
  if (format == TranslationFormat::kText) join_speakers(data, entries, &script);
  // A file of another kind under this one's name is said to be so, should
  // it not read.
  std::string misnamed;
  misnamed_file(format, std::string_view(reinterpret_cast<const char*>(buffer.get()), bytes), &misnamed);
  // The text format's file is decoded into units, in its buffer; the
  // others' are read alone where they are.
  std::string_view kept = format == TranslationFormat::kText
                              ? std::string_view()
                              : std::string_view(reinterpret_cast<const char*>(buffer.get()), bytes);
  TranslationText units;
  if (format == TranslationFormat::kText &&
      !decode_translation_file(std::move(buffer), bytes, &units, err)) {
    if (!misnamed.empty()) *err = std::move(misnamed);
    return false;
  }
  // Only the text format's reader asks for them.
  const KeySet hints(&script.full);
  // What a client dropped that the file's readers can do without is put
  // back into a file that is still the script's, and nothing else changes.
  const auto leave = [&] {
    result->restored = row.restore(kept, data, size, entries, &result->file);
    result->untouched = result->restored == 0;
    return true;
  };
  TranslationModel old;
  std::string unread;
  if (!row.read_model(kept, units, hints, &old, &unread)) {
    // A file the inserter reads without a problem is left as it is even so.
    TranslationEdits edits;
    bool read = true;
    if (format == TranslationFormat::kText) {
      edits = read_translation(units, data, entries);
    } else if (!row.read_edits(&buffer, bytes, data, size, entries, &units, &edits, err)) {
      read = false;
    } else if (row.takes_buffer) {
      kept = std::string_view();  // read in place: nothing of it is left
    }
    if (read && edits.problems.empty()) return leave();
    if (!misnamed.empty()) *err = std::move(misnamed);
    else if (read) *err = std::move(unread);
    return false;
  }
  // What a client dropped and the record kept (labels, sources) is the
  // file's own from here on.
  if (record) complete_from_record(*record, &old);
  // A file whose entries are the script's, label for label, has problems
  // of its translations only: it is the translator's to fix. The record,
  // where kept, knows speakers that a JSON file does not say, and the
  // references a client dropped.
  if (same_entries(old, script, row.any_order) && references_agree(old, script, record)) return leave();
  if (!rewrite_keeps_all(old, err)) return false;
  Carried carried;
  if (!merge_model(old, data, entries, script, record, &carried, result, err)) return false;
  row.write(data, size, entries, script_name, &carried, &result->file, &result->unplaced);
  return true;
}

}  // namespace quarlen
