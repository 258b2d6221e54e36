// What a PO or JSON translation file asks for, gathered into the edits that
// the text format's reader gives: each new text or name that does not read
// as the script's own, kept as UTF-16 units for the inserter, with the
// line it came from; and the problems of the file.
#ifndef QUARLEN_TRANSLATION_EDIT_COLLECTOR_H_
#define QUARLEN_TRANSLATION_EDIT_COLLECTOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/entries.h"
#include "translation/file_encoding.h"
#include "translation/txt_reader.h"

namespace quarlen {

// Gathers the edits of one file against one script.
class EditCollector {
 public:
  // `capacity` is room for the units of all new texts and names (each
  // comes from at least one byte of the file, say); past it the room grows.
  EditCollector(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                size_t capacity);

  // Whether `units` read as entry `index`'s text, or as its speaker's name.
  bool is_text(size_t index, std::u16string_view units);
  bool is_name(size_t index, std::u16string_view units);

  // Entry `index`'s text, or its speaker's name, as the file at line `line`
  // gives it: an edit unless it reads as the script's. A name and a text of
  // one entry from the same line make one edit; the name comes first.
  void text(size_t index, size_t line, std::u16string_view units);
  // The same for units already known not to read as the script's text.
  void new_text(size_t index, size_t line, std::u16string_view units);
  void name(size_t index, size_t line, std::u16string_view units);

  // The same for a name kept once by keep_name() for several records.
  Span keep_name(std::u16string_view units);
  void name(size_t index, size_t line, Span kept);

  // Counts entry `index` as one that the file holds readably at `line`.
  void block(size_t index, size_t line) {
    ++edits_.blocks;
    edits_.lines[index] = line;
  }
  // Counts a translation marked fuzzy, and so not used, and lists it for
  // review: the entry's label (empty for a speaker's name), its reference
  // and the translation.
  void fuzzy(size_t line, std::string label, std::u16string_view reference,
             std::u16string_view translation);

  void problem(size_t line, std::string label, std::string message);

  // Entry `index`'s text as a file of units with labels gives it at `line`
  // (XLIFF, workbook): nothing when empty; marked for review
  // (`review`), counted as fuzzy unless it reads as the script's.
  void target(size_t index, size_t line, std::u16string_view units, bool review);

  // The entry whose label is `label`, or SIZE_MAX for none of the script's.
  size_t index_of(std::string_view label) const;

  // The script's entries, and the label of entry `index`.
  const std::vector<ScriptEntry>& entries() const { return entries_; }
  const unsigned char* data() const { return data_; }  // the script's bytes
  std::string label(size_t index) const { return entry_label(entries_, index); }

  // Hands the new units over to `text` and the edits, which point into
  // them, to `edits`: in the order of the entries, problems in line order.
  void finish(TranslationText* text, TranslationEdits* edits);

 private:
  // The edit of entry `index` from `line`, made when there is none yet.
  EntryEdit& edit_of(size_t index, size_t line);
  Span keep(std::u16string_view units);

  const unsigned char* data_;
  const std::vector<ScriptEntry>& entries_;
  TranslationEdits edits_;
  FileMemory units_;  // every new text and name, one after another
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_EDIT_COLLECTOR_H_
