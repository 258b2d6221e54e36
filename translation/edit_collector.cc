#include "translation/edit_collector.h"

#include <algorithm>
#include <cstdint>

#include "codepage/cp932.h"

namespace quarlen {

EditCollector::EditCollector(const unsigned char* data, const std::vector<ScriptEntry>& entries)
    : data_(data), entries_(entries) {}

bool EditCollector::is_text(size_t index, std::u16string_view units) {
  decoded_.clear();
  append_wide(entry_text(data_, entries_[index]), &decoded_);
  return units == decoded_;
}

bool EditCollector::is_name(size_t index, std::u16string_view units) {
  decoded_.clear();
  append_wide(entry_name(data_, entries_[index]), &decoded_);
  return units == decoded_;
}

Span EditCollector::keep(std::u16string_view units) {
  const size_t begin = units_.size();
  units_.append(units);
  return Span{begin, units_.size()};
}

EntryEdit& EditCollector::edit_of(size_t index, size_t line) {
  if (edits_.edits.empty() || edits_.edits.back().entry != index || edits_.edits.back().line != line) {
    EntryEdit edit;
    edit.entry = index;
    edit.line = line;
    edits_.edits.push_back(edit);
  }
  return edits_.edits.back();
}

void EditCollector::text(size_t index, size_t line, std::u16string_view units) {
  if (is_text(index, units)) return;
  const Span span = keep(units);
  EntryEdit& edit = edit_of(index, line);
  edit.text_changed = true;
  edit.text = span;
  // Columns count from the text's first character.
  edit.line_begin = span.begin;
}

void EditCollector::name(size_t index, size_t line, std::u16string_view units) {
  if (!entries_[index].has_speaker || is_name(index, units)) return;
  const Span span = keep(units);
  EntryEdit& edit = edit_of(index, line);
  edit.name_changed = true;
  edit.name = span;
  edit.line_begin = span.begin;
}

void EditCollector::problem(size_t line, std::string label, std::string message) {
  edits_.problems.push_back(Problem{line, std::move(label), std::move(message)});
}

void EditCollector::finish(TranslationText* text, TranslationEdits* edits) {
  std::stable_sort(edits_.edits.begin(), edits_.edits.end(),
                   [](const EntryEdit& a, const EntryEdit& b) { return a.entry < b.entry; });
  size_t changed = 0;
  for (size_t i = 0; i < edits_.edits.size(); ++i) {
    if (i == 0 || edits_.edits[i].entry != edits_.edits[i - 1].entry) ++changed;
  }
  edits_.unchanged = edits_.blocks >= changed ? edits_.blocks - changed : 0;
  std::stable_sort(edits_.problems.begin(), edits_.problems.end(),
                   [](const Problem& a, const Problem& b) {
                     return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
                   });
  *text = translation_text_of(units_);
  *edits = std::move(edits_);
}

}  // namespace quarlen
