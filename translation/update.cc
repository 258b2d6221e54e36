#include "translation/update.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/utf.h"
#include "script/entries.h"
#include "translation/file_state.h"

namespace quarlen {
namespace {

// Reads `file` against the script into `state`, with its model.
bool read_whole(TranslationFormat format, std::string_view file, const unsigned char* data, size_t size,
                FileState* state, std::string* err) {
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  std::memcpy(memory.get(), file.data(), file.size());
  return read_state(format, std::move(memory), file.size(), data, size, state, err) &&
         (state->have_model || read_model_of(format, data, size, state, err));
}

// Writes the file of `translations` (by entry, null for none) with what
// else `model` kept; false when something would find no place in it.
bool write_with(TranslationFormat format, const unsigned char* data, size_t size,
                const std::vector<ScriptEntry>& entries, std::string_view script_name,
                const TranslationModel& model, const std::vector<const Translation*>& translations,
                std::string* out) {
  Carried carried;
  carried.old = &model;
  carried.entries = translations;
  for (const auto& [speaker, t] : model.names) carried.names.emplace(speaker, &t);
  std::string unplaced;
  out->clear();
  format_row(format).write(data, size, entries, script_name, &carried, out, &unplaced);
  return unplaced.empty();
}

// Takes the text format's block of a changed line's earlier translation
// (its heading, then its "// ●" and "// ○" lines) out of `comments`: a
// mark of review is written again from the translation itself.
void drop_review_block(std::vector<std::string>* comments) {
  std::string heading;
  append_utf8(kReviewHeading, std::char_traits<char16_t>::length(kReviewHeading), &heading);
  const auto at = std::find(comments->begin(), comments->end(), heading);
  if (at == comments->end()) return;
  comments->erase(at, at + std::min<std::ptrdiff_t>(3, comments->end() - at));
}

}  // namespace

bool update_translation_file(TranslationFormat format, std::string_view file, const unsigned char* data,
                             size_t size, std::string_view script_name,
                             const std::vector<Translation>& translations, const std::vector<char>& as_read,
                             std::string* out, std::string* why) {
  FileState state;
  if (!read_whole(format, file, data, size, &state, why)) return false;
  const std::vector<ScriptEntry>& entries = state.entries;
  const size_t n = entries.size();
  if (translations.size() != n) {
    *why = "the translations are not one per entry of the script";
    return false;
  }
  const std::vector<ModelEntry*> by_entry = model_by_entry(&state.model, n);
  std::vector<Translation> kept(n);
  std::vector<const Translation*> carried(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (!by_entry[i]) continue;
    kept[i] = by_entry[i]->translation;
    carried[i] = &kept[i];
  }
  // Written again as it is, the file must be the same bytes: then the
  // writer's way with each entry is the file's, and writing the changed
  // ones again changes nothing else.
  std::string again;
  if (!write_with(format, data, size, entries, script_name, state.model, carried, &again) ||
      again != file) {
    *why = "it is not laid out as the library writes it";
    return false;
  }

  // The entries that changed, each as the file kept it with its new
  // translation; what the file reads as afterwards, by entry.
  std::vector<char> changed(n, 0);
  std::vector<Translation> updated(n);
  // A speaker named once for all its records (PO, XLIFF) takes a new name
  // there when every record of it asks for the same name: then that name's
  // own entry is the one written again.
  std::unordered_map<std::u16string, Translation*> once;
  for (auto& [speaker, t] : state.model.names) once.emplace(speaker, &t);
  std::unordered_map<std::u16string, std::vector<size_t>> records;
  for (size_t i = 0; i < n && !once.empty(); ++i) {
    if (entries[i].has_speaker) records[speaker_of(data, entries[i])].push_back(i);
  }
  std::vector<char> named_once(n, 0);
  for (const auto& [speaker, list] : records) {
    const auto at = once.find(speaker);
    if (at == once.end()) continue;
    const Translation& first = translations[list[0]];
    bool agree = true;
    for (size_t i : list) {
      const Translation& t = translations[i];
      agree = agree && !kept[i].has_name && t.has_name == first.has_name && (!t.has_name || t.name == first.name);
    }
    if (!agree) continue;
    for (size_t i : list) named_once[i] = 1;
    if (at->second->has_text != first.has_name || (first.has_name && at->second->text != first.name)) {
      at->second->has_text = first.has_name;
      at->second->text = first.has_name ? first.name : std::u16string();
      at->second->review = false;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!as_read.empty() && as_read[i]) continue;
    const Translation& t = translations[i];
    const bool has_name = t.has_name && entries[i].has_speaker;
    const bool text_same = (state.text_edit[i] != nullptr) == t.has_text &&
                           (!t.has_text || text_of(state, i) == t.text);
    const bool name_same = named_once[i] || ((state.name_edit[i] != nullptr) == has_name &&
                                             (!has_name || name_of(state, i) == t.name));
    const bool review_same = (state.review[i] != 0) == t.review;
    if (text_same && name_same && review_same) continue;
    changed[i] = 1;
    Translation u = kept[i];
    if (u.whole_line) {
      // A line read whole is taken apart into the text and name it gives.
      u.whole_line = false;
      u.has_text = state.text_edit[i] != nullptr;
      u.text = std::u16string(text_of(state, i));
      u.has_name = state.name_edit[i] != nullptr;
      u.name = std::u16string(name_of(state, i));
    }
    if (!text_same || !review_same || t.whole_line) {
      u.has_text = t.has_text;
      u.text = t.text;
      u.whole_line = t.whole_line;
    }
    if (!name_same) {
      u.has_name = has_name;
      u.name = has_name ? t.name : std::u16string();
    }
    if (format == TranslationFormat::kText) drop_review_block(&u.comments);
    u.review = t.review;
    if (!t.review) {
      u.name_review = false;
      u.has_previous = false;
      u.previous.clear();
      u.previous_label.clear();
    } else if (t.has_previous) {
      u.has_previous = true;
      u.previous = t.previous;
      u.previous_label = t.previous_label;
    }
    updated[i] = std::move(u);
    carried[i] = &updated[i];
  }
  std::string written;
  if (!write_with(format, data, size, entries, script_name, state.model, carried, &written)) {
    *why = "what the file keeps would find no place in it";
    return false;
  }
  if (written == file) {
    out->assign(file);
    return true;
  }

  // The new file must read as the translations, every other entry as it
  // was, and keep the file's notes.
  FileState after;
  std::string err;
  if (!read_whole(format, written, data, size, &after, &err)) {
    *why = "written again, it would not read: " + err;
    return false;
  }
  if (notes_in(format, after, written) != notes_in(format, state, file)) {
    *why = "written again, it would not keep its notes";
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const Translation& t = translations[i];
    const bool has_name = t.has_name && entries[i].has_speaker;
    const bool review = changed[i] ? t.review : state.review[i] != 0;
    bool same = (after.review[i] != 0) == review;
    if (changed[i] && !t.review) {
      same = same && (after.text_edit[i] != nullptr) == t.has_text && (!t.has_text || text_of(after, i) == t.text);
    } else if (!changed[i]) {
      same = same && (after.text_edit[i] != nullptr) == (state.text_edit[i] != nullptr) &&
             text_of(after, i) == text_of(state, i);
    }
    if ((changed[i] || named_once[i]) && !t.review) {
      same = same && (after.name_edit[i] != nullptr) == has_name && (!has_name || name_of(after, i) == t.name);
    } else if (!changed[i]) {
      same = same && (after.name_edit[i] != nullptr) == (state.name_edit[i] != nullptr) &&
             name_of(after, i) == name_of(state, i);
    }
    if (!same) {
    *why = "written again, entry " + entry_label(entries, i) + " would read otherwise";
      return false;
    }
  }
  *out = std::move(written);
  return true;
}

}  // namespace quarlen
