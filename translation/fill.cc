#include "translation/fill.h"

#include <cstring>
#include <functional>
#include <utility>

#include "codepage/cp932.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/patch.h"

namespace quarlen {
namespace {

// The unit that opens a speaker's key; a text's opens with its kind.
constexpr char16_t kNameKind = u'N';

std::u16string_view units_of(const TranslationText& text, Span span) {
  return std::u16string_view(text.units + span.begin, span.size());
}

// One translation file read against its script, as both passes need it.
struct FileState {
  std::vector<ScriptEntry> entries;
  FileMemory buffer;      // the file's bytes, for the formats read where they lie
  std::string_view kept;  // those bytes, for such a format
  TranslationText units;
  TranslationEdits edits;
  std::vector<const EntryEdit*> text_edit;  // by entry: the edit that translates its text
  std::vector<const EntryEdit*> name_edit;  // by entry: the edit that renames its speaker
  std::vector<char> review;                 // by entry: its text is marked for review
  std::vector<char> name_review;            // by entry: its speaker's name is
  size_t notes = 0;  // kept in the file itself, counted when the model is asked for
  bool have_model = false;
  TranslationModel model;  // read when asked for, or when some entry is marked
};

// The new text of entry `i`, or of its speaker's name, as `state` holds it.
std::u16string_view text_of(const FileState& state, size_t i) {
  return state.text_edit[i] ? units_of(state.units, state.text_edit[i]->text) : std::u16string_view();
}
std::u16string_view name_of(const FileState& state, size_t i) {
  return state.name_edit[i] ? units_of(state.units, state.name_edit[i]->name) : std::u16string_view();
}

std::u16string speaker_of(const unsigned char* data, const ScriptEntry& entry) {
  std::u16string speaker;
  append_wide(entry_name(data, entry), &speaker);
  return speaker;
}

// The model's entry of each script entry, by its label's number; null
// where the file holds none.
std::vector<ModelEntry*> model_by_entry(TranslationModel* model, size_t n) {
  std::vector<ModelEntry*> by_entry(n, nullptr);
  for (ModelEntry& e : model->entries) {
    if (e.number >= 1 && e.number <= n && !by_entry[e.number - 1]) by_entry[e.number - 1] = &e;
  }
  return by_entry;
}

bool read_state(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                size_t size, bool want_model, FileState* state, std::string* err) {
  const Format& row = format_row(format);
  state->entries = collect_entries(data, size);
  const size_t n = state->entries.size();
  state->buffer = std::move(buffer);
  const std::string_view file(reinterpret_cast<const char*>(state->buffer.get()), bytes);
  if (format != TranslationFormat::kText) state->kept = file;
  // A JSON file keeps its notes beside it, where filling does not reach.
  if (want_model && format != TranslationFormat::kJson) state->notes = count_notes(format, file);
  if (!row.read_edits(&state->buffer, bytes, data, size, state->entries, &state->units,
                      &state->edits, err)) {
    return false;
  }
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
  if (!want_model && state->edits.fuzzy == 0) return true;
  // Only the text format's reader asks for the script's references.
  ReferenceRecord script;
  if (format == TranslationFormat::kText) {
    script = record_of_script(data, size, state->entries);
    join_speakers(data, state->entries, &script);
  }
  const KeySet hints(&script.full);
  if (!row.read_model(state->kept, state->units, hints, &state->model, err)) return false;
  state->have_model = true;
  const std::vector<ModelEntry*> by_entry = model_by_entry(&state->model, n);
  std::unordered_set<std::u16string> named_for_review;
  for (const auto& [speaker, t] : state->model.names) {
    if (t.review) named_for_review.insert(speaker);
  }
  for (size_t i = 0; i < n; ++i) {
    state->review[i] = by_entry[i] && by_entry[i]->translation.review;
    state->name_review[i] = state->entries[i].has_speaker && !named_for_review.empty() &&
                            named_for_review.count(speaker_of(data, state->entries[i])) > 0;
  }
  return true;
}

// Why a new text or name cannot go into its room, if it cannot.
enum class Fit { kFits, kNoRoom, kNoCode };

Fit fit_of(Codepage cp, const unsigned char* data, size_t size, Room room, bool message_text,
           std::u16string_view text, std::string* bytes, std::vector<Unencodable>* bad) {
  if (!encode_text(cp, text.data(), text.size(), bytes, bad)) return Fit::kNoCode;
  return room_fit(data, size, room, *bytes, message_text) == RoomFit::kFits ? Fit::kFits
                                                                           : Fit::kNoRoom;
}

}  // namespace

std::u16string fill_text_key(RecordKind kind, std::u16string_view text) {
  std::u16string key(1, static_cast<char16_t>(u'0' + static_cast<int>(kind)));
  key += text;
  return key;
}

std::u16string fill_name_key(std::u16string_view speaker) {
  std::u16string key(1, kNameKind);
  key += speaker;
  return key;
}

bool is_name_key(std::u16string_view key) { return !key.empty() && key[0] == kNameKind; }

std::u16string_view key_content(std::u16string_view key) { return key.substr(key.empty() ? 0 : 1); }

uint64_t fill_hash(std::u16string_view key) { return std::hash<std::u16string_view>()(key); }

bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                    const unsigned char* data, size_t size, FillRead* read, std::string* err) {
  FileState state;
  if (!read_state(format, std::move(buffer), bytes, data, size, false, &state, err)) return false;
  *read = FillRead();
  std::u16string text;
  for (size_t i = 0; i < state.entries.size(); ++i) {
    const ScriptEntry& entry = state.entries[i];
    text.clear();
    append_wide(entry_text(data, entry), &text);
    std::u16string key = fill_text_key(entry.kind, text);
    if (state.text_edit[i]) {
      read->sources.push_back(FillSource{std::move(key), std::u16string(text_of(state, i)),
                                         state.edits.lines[i], entry_label(state.entries, i)});
    } else if (!state.review[i]) {
      read->wanted.push_back(fill_hash(key));
    }
    if (!entry.has_speaker) continue;
    std::u16string speaker = fill_name_key(speaker_of(data, entry));
    if (state.name_edit[i]) {
      read->sources.push_back(FillSource{std::move(speaker), std::u16string(name_of(state, i)),
                                         state.edits.lines[i], entry_label(state.entries, i)});
    } else if (!state.name_review[i]) {
      read->wanted.push_back(fill_hash(speaker));
    }
  }
  return true;
}

void FillTable::add(size_t file, const FillRead& read) {
  for (const FillSource& source : read.sources) {
    auto [found, added] = index_.emplace(source.key, keys_.size());
    if (added) keys_.push_back(Key{source.key, {}});
    std::vector<FillChoice>& choices = keys_[found->second].choices;
    FillChoice* choice = nullptr;
    for (FillChoice& c : choices) {
      if (c.translation == source.translation) choice = &c;
    }
    if (!choice) {
      choices.push_back(FillChoice{source.translation, {}});
      choice = &choices.back();
    }
    choice->places.push_back(FillPlace{file, source.line, source.label});
  }
}

void FillTable::finish() {
  offered_.clear();
  for (const Key& key : keys_) {
    if (key.choices.size() == 1) offered_.insert(fill_hash(key.key));
  }
}

const std::u16string* FillTable::only(const std::u16string& key) const {
  const auto found = index_.find(key);
  if (found == index_.end() || keys_[found->second].choices.size() != 1) return nullptr;
  return &keys_[found->second].choices[0].translation;
}

bool FillTable::offers_any(const std::vector<uint64_t>& wanted) const {
  for (uint64_t hash : wanted) {
    if (offers(hash)) return true;
  }
  return false;
}

std::vector<FillTable::Conflict> FillTable::conflicts() const {
  std::vector<Conflict> conflicts;
  for (const Key& key : keys_) {
    if (key.choices.size() > 1) conflicts.push_back(Conflict{&key.key, &key.choices});
  }
  return conflicts;
}

bool fill_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                           const unsigned char* data, size_t size, std::string_view script_name,
                           Codepage cp, const FillTable& table, FillResult* result,
                           std::string* err) {
  *result = FillResult();
  const Format& row = format_row(format);
  FileState state;
  if (!read_state(format, std::move(buffer), bytes, data, size, true, &state, err)) return false;
  const std::vector<ScriptEntry>& entries = state.entries;
  const size_t n = entries.size();

  // What goes where: by entry, its filled text and its speaker's filled name.
  std::vector<const std::u16string*> new_text(n, nullptr), new_name(n, nullptr);
  std::string encoded;
  std::vector<Unencodable> bad;
  std::vector<Problem> problems;
  std::u16string text;
  // Whether `fill`, entry i's text or its speaker's name, goes in: kept in
  // `into` when it fits its room and the format holds it, else counted.
  const auto decide = [&](size_t i, const std::u16string& script_text, const std::u16string* fill,
                          bool is_name, const std::u16string** into) {
    if (!fill) return;
    const ScriptEntry& entry = entries[i];
    const Fit fit = fit_of(cp, data, size, is_name ? entry.name_room() : entry.room(),
                           !is_name && entry.kind == RecordKind::kShowWord, *fill, &encoded, &bad);
    Translation t;
    (is_name ? t.has_name : t.has_text) = true;
    (is_name ? t.name : t.text) = *fill;
    problems.clear();
    row.check_carries(t, script_text, entry_label(entries, i), &problems);
    if (fit != Fit::kFits) {
      ++(fit == Fit::kNoCode ? result->no_code : result->no_room);
    } else if (!problems.empty()) {
      ++result->not_carried;
    } else {
      *into = fill;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const ScriptEntry& entry = entries[i];
    text.clear();
    append_wide(entry_text(data, entry), &text);
    if (!state.text_edit[i] && !state.review[i]) {
      decide(i, text, table.only(fill_text_key(entry.kind, text)), false, &new_text[i]);
    }
    if (entry.has_speaker && !state.name_edit[i] && !state.name_review[i]) {
      decide(i, text, table.only(fill_name_key(speaker_of(data, entry))), true, &new_name[i]);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    result->texts += new_text[i] != nullptr;
    result->names += new_name[i] != nullptr;
  }
  if (result->texts + result->names == 0) return true;

  // The old file's translations, each entry's own and, where the format
  // names a speaker once for all its records, the speaker's.
  TranslationModel& model = state.model;
  const std::vector<ModelEntry*> by_entry = model_by_entry(&model, n);
  std::vector<Translation> translations(n);
  std::vector<char> present(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (by_entry[i]) {
      translations[i] = by_entry[i]->translation;
      present[i] = 1;
    }
  }
  std::unordered_map<std::u16string, Translation*> speakers;
  for (auto& [speaker, t] : model.names) speakers.emplace(speaker, &t);
  // A speaker named once takes its filled name there when every record of
  // it that lacks a name takes it; otherwise each record that can is named.
  std::unordered_map<std::u16string, bool> whole;  // by speaker: every record lacking a name takes it
  for (size_t i = 0; i < n; ++i) {
    if (!entries[i].has_speaker || state.name_edit[i] || state.name_review[i]) continue;
    const std::u16string speaker = speaker_of(data, entries[i]);
    auto [at, added] = whole.emplace(speaker, true);
    if (!new_name[i]) at->second = false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!new_text[i] && !new_name[i]) continue;
    Translation& t = translations[i];
    present[i] = 1;
    if (t.whole_line) {
      // A line read whole is taken apart into the text and name it gives.
      t.whole_line = false;
      t.has_text = state.text_edit[i] != nullptr;
      t.text = std::u16string(text_of(state, i));
      t.has_name = state.name_edit[i] != nullptr;
      t.name = std::u16string(name_of(state, i));
    }
    if (new_text[i]) {
      t.has_text = true;
      t.text = *new_text[i];
    }
    if (!new_name[i]) continue;
    const std::u16string speaker = speaker_of(data, entries[i]);
    const auto once = speakers.find(speaker);
    if (once != speakers.end() && whole[speaker]) {
      once->second->has_text = true;
      once->second->text = *new_name[i];
    } else {
      t.has_name = true;
      t.name = *new_name[i];
    }
  }
  Carried carried;
  carried.old = &model;
  carried.entries.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (present[i]) carried.entries[i] = &translations[i];
  }
  for (const auto& [speaker, t] : model.names) carried.names.emplace(speaker, &t);
  std::string unplaced;
  row.write(data, size, entries, script_name, &carried, &result->file, &unplaced);

  // The new file must read as the old one with the fills added, and keep
  // its entries under review and its notes: else it is not written.
  FileMemory again = heap_file_memory(result->file.size() / 2 + 1);
  std::memcpy(again.get(), result->file.data(), result->file.size());
  FileState after;
  std::string why;
  bool same = read_state(format, std::move(again), result->file.size(), data, size, false, &after, &why) &&
              after.edits.fuzzy == state.edits.fuzzy && unplaced.empty() &&
              (format == TranslationFormat::kJson || count_notes(format, result->file) == state.notes);
  for (size_t i = 0; i < n && same; ++i) {
    const std::u16string_view want_text = new_text[i] ? std::u16string_view(*new_text[i]) : text_of(state, i);
    const std::u16string_view want_name = new_name[i] ? std::u16string_view(*new_name[i]) : name_of(state, i);
    same = (after.text_edit[i] != nullptr) == (state.text_edit[i] || new_text[i]) &&
           (after.name_edit[i] != nullptr) == (state.name_edit[i] || new_name[i]) &&
           text_of(after, i) == want_text && name_of(after, i) == want_name;
    if (!same) why = "entry " + entry_label(entries, i) + " would read otherwise";
  }
  if (!same) {
    *err = "it cannot be written again with the filled texts and everything else as it was (" + why +
           "); it is left as it is";
    result->file.clear();
    return false;
  }
  return true;
}

}  // namespace quarlen
