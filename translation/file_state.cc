#include "translation/file_state.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/txt_merge.h"

namespace quarlen {

std::u16string_view units_of(const TranslationText& text, Span span) {
  return std::u16string_view(text.units + span.begin, span.size());
}

// An empty view means either no edit or an edit to nothing; test the pointer in `text_edit` to
// tell them apart.
std::u16string_view text_of(const FileState& state, size_t i) {
  return state.text_edit[i] ? units_of(state.units, state.text_edit[i]->text) : std::u16string_view();
}
std::u16string_view name_of(const FileState& state, size_t i) {
  return state.name_edit[i] ? units_of(state.units, state.name_edit[i]->name) : std::u16string_view();
}

void take_apart(const FileState& state, size_t i, Translation* t) {
  if (!t->whole_line) return;
  t->whole_line = false;
  // Set from the edit's presence, not its length, so a text edited to nothing still counts as
  // given.
  t->has_text = state.text_edit[i] != nullptr;
  t->text = std::u16string(text_of(state, i));
  t->has_name = state.name_edit[i] != nullptr;
  t->name = std::u16string(name_of(state, i));
}

std::u16string speaker_of(const unsigned char* data, const ScriptEntry& entry) {
  std::u16string speaker;
  append_wide(entry_name(data, entry), &speaker);
  return speaker;
}

std::vector<ModelEntry*> model_by_entry(TranslationModel* model, size_t n) {
  std::vector<ModelEntry*> by_entry(n, nullptr);
  // Numbers count from 1, so number 3 fills slot 2. Numbers outside 1 to n are passed over, and of
  // duplicates the first wins. The pointers lead into `model->entries`, which must not grow while
  // they are used.
  for (ModelEntry& e : model->entries) {
    if (e.number >= 1 && e.number <= n && !by_entry[e.number - 1]) by_entry[e.number - 1] = &e;
  }
  return by_entry;
}

size_t notes_in(TranslationFormat format, const FileState& state, std::string_view file) {
  // A format that keeps its notes in files of their own holds none.
  if (format_row(format).unplaced_suffix != nullptr) return 0;
  return format == TranslationFormat::kText ? count_text_notes(state.units) : count_notes(format, file);
}

// Needs the entries, units and kept bytes that read_state() sets, and both review vectors already
// sized to the entries.
bool read_model_of(TranslationFormat format, const unsigned char* data, size_t size, FileState* state,
                   std::string* err) {
  const size_t n = state->entries.size();
  // Only the text format's reader asks for the script's references.
  ReferenceRecord script;
  if (format == TranslationFormat::kText) {
    script = record_of_script(data, size, state->entries);
    join_speakers(data, state->entries, &script);
  }
  const KeySet hints(&script.full);
  if (!format_row(format).read_model(state->kept, state->units, hints, &state->model, err)) return false;
  state->have_model = true;
  const std::vector<ModelEntry*> by_entry = model_by_entry(&state->model, n);
  std::unordered_set<std::u16string> named_for_review;
  for (const auto& [speaker, t] : state->model.names) {
    if (t.review) named_for_review.insert(speaker);
  }
  for (size_t i = 0; i < n; ++i) {
    state->review[i] = by_entry[i] && by_entry[i]->translation.review;
    // A name marked once flags every entry with that speaker; the emptiness test saves decoding
    // each name when none is marked.
    state->name_review[i] = state->entries[i].has_speaker && !named_for_review.empty() &&
                            named_for_review.count(speaker_of(data, state->entries[i])) > 0;
  }
  return true;
}

bool read_state(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                size_t size, FileState* state, std::string* err) {
  const Format& row = format_row(format);
  state->entries = collect_entries(data, size);
  const size_t n = state->entries.size();
  state->buffer = std::move(buffer);
  const std::string_view file(reinterpret_cast<const char*>(state->buffer.get()), bytes);
  if (format != TranslationFormat::kText && row.takes_buffer) {
    // Its model is read from the file as it was, after the edits.
    state->copy.assign(file);
    state->kept = state->copy;
  } else if (format != TranslationFormat::kText) {
    state->kept = file;
  }
  // A file of another kind under this one's name is said to be so, should
  // it not read.
  std::string misnamed;
  misnamed_file(format, file, &misnamed);
  const bool read = row.read_edits(&state->buffer, bytes, data, size, state->entries, &state->units,
                                   &state->edits, err);
  if (!misnamed.empty() && (!read || !state->edits.problems.empty())) {
    *err = std::move(misnamed);
    return false;
  }
  if (!read) return false;
  if (!state->edits.problems.empty()) {
    *err = "it reads with " + std::to_string(state->edits.problems.size()) +
           (state->edits.problems.size() == 1 ? " problem" : " problems") + ", the first " +
           format_problem(state->edits.problems[0]) + " (see quarlen check)";
    return false;
  }
  state->text_edit.assign(n, nullptr);
  state->name_edit.assign(n, nullptr);
  for (const EntryEdit& edit : state->edits.edits) {
    if (edit.text_changed) state->text_edit[edit.entry] = &edit;
    if (edit.name_changed) state->name_edit[edit.entry] = &edit;
  }
  state->review.assign(n, 0);
  state->name_review.assign(n, 0);
  return state->edits.fuzzy == 0 || read_model_of(format, data, size, state, err);
}

bool read_state_and_model(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                          size_t size, FileState* state, std::string* err) {
  return read_state(format, std::move(buffer), bytes, data, size, state, err) &&
         (state->have_model || read_model_of(format, data, size, state, err));
}

bool rewrite_file(TranslationFormat format, FileState* held, const unsigned char* data, size_t size,
                  std::string_view script_name, const std::vector<const std::u16string_view*>& new_text,
                  const std::vector<const std::u16string_view*>& new_name, const char* what, std::string* file,
                  std::string* err) {
  if (!rewrite_keeps_all(held->model, err)) return false;
  const FileState& state = *held;
  const std::vector<ScriptEntry>& entries = state.entries;
  const size_t n = entries.size();
  const Format& row = format_row(format);

  // The old file's translations, each entry's own and, where the format
  // names a speaker once for all its records, the speaker's.
  TranslationModel& model = held->model;
  const std::vector<ModelEntry*> by_entry = model_by_entry(&model, n);
  Carried carried;
  carried.old = &model;
  carried.entries.assign(n, nullptr);
  size_t changed = 0;
  bool names = false;
  for (size_t i = 0; i < n; ++i) {
    if (by_entry[i]) carried.entries[i] = &by_entry[i]->translation;
    changed += new_text[i] || new_name[i];
    names = names || new_name[i];
  }
  // The entries changed, each a copy of its old translation with the new
  // text or name put in; the others are written from the model as they are.
  std::vector<Translation> changes;
  changes.reserve(changed);
  std::unordered_map<std::u16string, Translation*> speakers;
  for (auto& [speaker, t] : model.names) speakers.emplace(speaker, &t);
  // A speaker named once takes its new name there when every record of it
  // that lacks a name takes it; otherwise each record that can is named.
  std::unordered_map<std::u16string, bool> whole;  // by speaker: every record lacking a name takes it
  for (size_t i = 0; i < n && names; ++i) {
    if (!entries[i].has_speaker || state.name_edit[i] || state.name_review[i]) continue;
    const std::u16string speaker = speaker_of(data, entries[i]);
    auto [at, added] = whole.emplace(speaker, true);
    if (!new_name[i]) at->second = false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!new_text[i] && !new_name[i]) continue;
    changes.push_back(by_entry[i] ? by_entry[i]->translation : Translation());
    Translation& t = changes.back();
    carried.entries[i] = &t;
    take_apart(state, i, &t);
    if (new_text[i]) {
      t.has_text = true;
      t.text = std::u16string(*new_text[i]);
    }
    if (!new_name[i]) continue;
    const std::u16string speaker = speaker_of(data, entries[i]);
    const auto once = speakers.find(speaker);
    if (once != speakers.end() && whole[speaker]) {
      once->second->has_text = true;
      once->second->text = std::u16string(*new_name[i]);
    } else {
      t.has_name = true;
      t.name = std::u16string(*new_name[i]);
    }
  }
  for (const auto& [speaker, t] : model.names) carried.names.emplace(speaker, &t);
  const size_t notes = notes_in(format, state, state.kept);
  std::string unplaced;
  row.write(data, size, entries, script_name, &carried, file, &unplaced);

  // The new file must read as the old one with the new texts put in, and
  // keep its entries under review and its notes: else it is not written.
  FileMemory again = heap_file_memory((*file).size() / 2 + 1);
  std::memcpy(again.get(), (*file).data(), (*file).size());
  FileState after;
  std::string why;
  bool same = read_state(format, std::move(again), (*file).size(), data, size, &after, &why) &&
              after.edits.fuzzy == state.edits.fuzzy && unplaced.empty() &&
              notes_in(format, after, (*file)) == notes;
  for (size_t i = 0; i < n && same; ++i) {
    const std::u16string_view want_text = new_text[i] ? std::u16string_view(*new_text[i]) : text_of(state, i);
    const std::u16string_view want_name = new_name[i] ? std::u16string_view(*new_name[i]) : name_of(state, i);
    same = (after.text_edit[i] != nullptr) == (state.text_edit[i] || new_text[i]) &&
           (after.name_edit[i] != nullptr) == (state.name_edit[i] || new_name[i]) &&
           text_of(after, i) == want_text && name_of(after, i) == want_name;
    if (!same) why = "entry " + entry_label(entries, i) + " would read otherwise";
  }
  if (!same) {
    *err = "it cannot be written again with " + std::string(what) + " and everything else as it was (" + why +
           "); it is left as it is";
    file->clear();
    return false;
  }
  return true;
}

}  // namespace quarlen
