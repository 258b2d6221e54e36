#include "translation/edit_collector.h"

#include <algorithm>
#include <cstdint>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "translation/model.h"

namespace quarlen {

// `capacity` must bound the units of all texts and names kept together, since the buffer never
// grows. The extra unit keeps the allocation from being empty.
EditCollector::EditCollector(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                             size_t capacity)
    : data_(data), entries_(entries), units_(heap_file_memory(capacity + 1)), capacity_(capacity) {
  // Room for an edit of every entry's text and one of its speaker's name,
  // given apart (a finished translation has them all, and the names come
  // after the texts): pages of it that stay unused are never touched.
  edits_.edits.reserve(2 * entries.size());
  edits_.lines.assign(entries.size(), 0);
}

namespace {

// Whether `units` read as the script's cp932 `narrow`, as equals_wide()
// tells. The ASCII both start with is compared unit for byte first, which
// settles most new texts (they differ from their first characters) with
// no decoding: a byte below 0x80 is that character in cp932, and a byte
// of 0x80 or more starts no character below U+0080.
bool reads_as(std::u16string_view units, std::string_view narrow) {
  const size_t n = std::min(units.size(), narrow.size());
  size_t i = 0;
  for (; i < n; ++i) {
    const char16_t u = units[i];
    const unsigned char b = static_cast<unsigned char>(narrow[i]);
    if (u >= 0x80 || b >= 0x80 || b == 0) break;
    if (u != b) return false;
  }
  if (i == n && units.size() == narrow.size()) return true;
  if (i < n && narrow[i] != 0 && (units[i] < 0x80) != (static_cast<unsigned char>(narrow[i]) < 0x80)) {
    return false;
  }
  // The rest decoded; the ASCII before it reads alike either way.
  return equals_wide(units.data() + i, units.size() - i, narrow.substr(i));
}

}  // namespace

bool EditCollector::is_text(size_t index, std::u16string_view units) {
  return reads_as(units, entry_text(data_, entries_[index]));
}

bool EditCollector::is_name(size_t index, std::u16string_view units) {
  return reads_as(units, entry_name(data_, entries_[index]));
}

Span EditCollector::keep(std::u16string_view units) {
  if (units.size() > capacity_ - used_) {
    // Past the bound given: the units so far move to room for twice as many.
    const size_t capacity = std::max(2 * capacity_, used_ + units.size());
    FileMemory grown = heap_file_memory(capacity + 1);
    std::copy(units_.get(), units_.get() + used_, grown.get());
    units_ = std::move(grown);
    capacity_ = capacity;
  }
  const size_t n = units.size();
  std::copy(units.begin(), units.end(), units_.get() + used_);
  used_ += n;
  return Span{used_ - n, used_};
}

// Only the last edit is compared, so a text and a name from the same entry and line share one edit
// if reported in a row. The same entry from another line gets a second edit. The reference holds
// until the next edit is added.
EntryEdit& EditCollector::edit_of(size_t index, size_t line) {
  if (edits_.edits.empty() || edits_.edits.back().entry != index ||
      edits_.edits.back().line != line) {
    EntryEdit edit;
    edit.entry = index;
    edit.line = line;
    edits_.edits.push_back(edit);
  }
  return edits_.edits.back();
}

void EditCollector::text(size_t index, size_t line, std::u16string_view units) {
  if (!is_text(index, units)) new_text(index, line, units);
}

// Records the text without comparing it, so the caller must know that it differs.
void EditCollector::new_text(size_t index, size_t line, std::u16string_view units) {
  const Span span = keep(units);
  EntryEdit& edit = edit_of(index, line);
  edit.text_changed = true;
  edit.text = span;
  // Columns count from the text's first character.
  edit.line_begin = span.begin;
}

// The comparison comes before keep(), so an unchanged name takes no room in the buffer.
void EditCollector::name(size_t index, size_t line, std::u16string_view units) {
  if (!entries_[index].has_speaker || is_name(index, units)) return;
  name(index, line, keep(units));
}

// For a name whose entries are not known yet: it is stored once, and its span can be given to
// name() later, for several entries.
Span EditCollector::keep_name(std::u16string_view units) { return keep(units); }

// A kept name has not been compared with any entry, so the check is made here for each one.
void EditCollector::name(size_t index, size_t line, Span span) {
  if (!entries_[index].has_speaker ||
      is_name(index, std::u16string_view(units_.get() + span.begin, span.size()))) {
    return;
  }
  EntryEdit& edit = edit_of(index, line);
  edit.name_changed = true;
  edit.name = span;
  edit.line_begin = span.begin;
}

void EditCollector::problem(size_t line, std::string label, std::string message) {
  edits_.problems.push_back(Problem{line, std::move(label), std::move(message)});
}

// Goes to the reviews, not the problems, with both texts in UTF-8 so that it can be shown without
// the buffer.
void EditCollector::fuzzy(size_t line, std::string label, std::u16string_view reference,
                          std::u16string_view translation) {
  ++edits_.fuzzy;
  Problem review{line, std::move(label), "marked fuzzy: not used until the mark is taken off"};
  review.kind = ProblemKind::kReview;
  append_utf8(reference.data(), reference.size(), &review.reference);
  append_utf8(translation.data(), translation.size(), &review.translation);
  edits_.reviews.push_back(std::move(review));
}

// An empty target means no translation yet and is ignored. One marked for review that equals the
// script's text goes on to text(), which drops it, so there is nothing to review.
void EditCollector::target(size_t index, size_t line, std::u16string_view units, bool review) {
  if (units.empty()) return;
  if (review && !is_text(index, units)) {
    // Kept for review: not put in until the mark is taken off.
    std::u16string reference;
    append_wide(entry_text(data_, entries_[index]), &reference);
    fuzzy(line, label(index), reference, units);
    return;
  }
  text(index, line, units);
}

size_t EditCollector::index_of(std::string_view label_text) const {
  const uint32_t n = label_number(label_text);
  if (n == 0 || n > entries_.size()) return SIZE_MAX;
  // The number alone is not enough: "0002" must not find an entry labelled "0002 Msg".
  return label(n - 1) == label_text ? n - 1 : SIZE_MAX;
}

void EditCollector::finish(TranslationText* text, TranslationEdits* edits) {
  const auto by_entry = [](const EntryEdit& a, const EntryEdit& b) { return a.entry < b.entry; };
  // Mostly two sorted runs (the texts as read, then the names given once
  // the file is read): merged, which keeps their order as a stable sort would.
  const auto cut = std::is_sorted_until(edits_.edits.begin(), edits_.edits.end(), by_entry);
  // Entries 0, 2, 5 and then 0, 2 are cut at the second 0 and merge to 0, 0, 2, 2, 5, each text
  // still ahead of its name.
  if (cut != edits_.edits.end()) {
    if (std::is_sorted(cut, edits_.edits.end(), by_entry)) {
      std::inplace_merge(edits_.edits.begin(), cut, edits_.edits.end(), by_entry);
    } else {
      std::stable_sort(edits_.edits.begin(), edits_.edits.end(), by_entry);
    }
  }
  size_t changed = 0;
  for (size_t i = 0; i < edits_.edits.size(); ++i) {
    // Edits of one entry are now neighbours and count once: the five above make 3 changed entries.
    // With 10 blocks read, 7 are unchanged.
    if (i == 0 || edits_.edits[i].entry != edits_.edits[i - 1].entry) ++changed;
  }
  edits_.unchanged = edits_.blocks >= changed ? edits_.blocks - changed : 0;
  std::stable_sort(edits_.problems.begin(), edits_.problems.end(),
                   [](const Problem& a, const Problem& b) {
                     return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
                   });
  text->storage = std::move(units_);
  // Taken from the new owner, as `units_` is empty after the move. The edits' offsets stay valid
  // because the memory itself does not move.
  text->units = text->storage.get();
  text->size = used_;
  text->encoding = "UTF-8";
  *edits = std::move(edits_);
}

}  // namespace quarlen
