#include "translation/update.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/file_state.h"
#include "translation/pairing.h"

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

// The lines of `file`, each with its line feed: a unit of `unit` bytes,
// a UTF-16 file's low byte first.
std::vector<std::string_view> lines_of(std::string_view file, size_t unit) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  for (size_t at = 0; at + unit <= file.size(); at += unit) {
    if (file[at] == '\n' && (unit == 1 || file[at + 1] == '\0')) {
      lines.push_back(file.substr(begin, at + unit - begin));
      begin = at + unit;
    }
  }
  if (begin < file.size()) lines.push_back(file.substr(begin));
  return lines;
}

// Makes `out` of `file` with the changes that turn `before` into `after`
// (the writer's files of what `file` read, and of it with the new
// translations): each stretch of lines that differs is put in place of
// the same lines of `file`. False when some stretch does not stand in
// `file` line for line, with nothing of its own between: then where it
// goes is a guess.
bool splice(std::string_view file, std::string_view before, std::string_view after, size_t unit,
            std::string* out) {
  const std::vector<std::string_view> o = lines_of(file, unit), r = lines_of(before, unit),
                                      n = lines_of(after, unit);
  // Equal lines, equal keys.
  std::unordered_map<std::string_view, uint32_t> ids;
  const auto keys = [&ids](const std::vector<std::string_view>& lines) {
    std::vector<uint32_t> k;
    k.reserve(lines.size());
    for (std::string_view line : lines) k.push_back(ids.emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    return k;
  };
  const std::vector<uint32_t> ok = keys(o), rk = keys(r), nk = keys(n);
  constexpr size_t kUnpaired = ~size_t(0);
  std::vector<size_t> in_file(r.size(), kUnpaired);  // by line of `before`: the same line of `file`
  for (const Pair& p : pair_sequences(rk, ok)) in_file[p.first] = p.second;
  std::vector<Pair> kept = pair_sequences(rk, nk);
  kept.emplace_back(r.size(), n.size());  // the end, as a line both keep
  out->clear();
  out->reserve(file.size() + after.size());
  size_t r_at = 0, n_at = 0, o_at = 0;  // the first lines not yet taken
  for (const Pair& p : kept) {
    if (p.first > r_at || p.second > n_at) {
      // Lines [r_at, p.first) of `before` became [n_at, p.second) of
      // `after`: they stand in `file` from the line after the one before
      // them, up to the line after them.
      const size_t from = r_at == 0 ? 0 : in_file[r_at - 1] + 1;
      const size_t to = p.first == r.size() ? o.size() : in_file[p.first];
      if ((r_at > 0 && in_file[r_at - 1] == kUnpaired) || to == kUnpaired || from < o_at ||
          to - from != p.first - r_at) {
        return false;
      }
      for (size_t k = r_at; k < p.first; ++k) {
        if (in_file[k] != from + (k - r_at)) return false;
      }
      for (size_t k = o_at; k < from; ++k) out->append(o[k]);
      for (size_t k = n_at; k < p.second; ++k) out->append(n[k]);
      o_at = to;
    }
    r_at = p.first + 1;
    n_at = p.second + 1;
  }
  for (size_t k = o_at; k < o.size(); ++k) out->append(o[k]);
  return true;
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
  // The file as the writer writes what it read: where the new file's
  // lines differ from these, the file's own lines are replaced.
  std::string again;
  if (!write_with(format, data, size, entries, script_name, state.model, carried, &again)) {
    *why = "what the file keeps would find no place in it";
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
    take_apart(state, i, &u);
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
  std::string rewritten;
  if (!write_with(format, data, size, entries, script_name, state.model, carried, &rewritten)) {
    *why = "what the file keeps would find no place in it";
    return false;
  }
  if (rewritten == again) {
    out->assign(file);
    return true;
  }
  std::string written;
  if (again == file) {
    written = std::move(rewritten);
  } else if (!splice(file, again, rewritten, format == TranslationFormat::kText ? 2 : 1, &written)) {
    *why = "it is not laid out as the library writes it";
    return false;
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
  // What an entry gives the inserter: a text or name the same as the
  // script's is none.
  std::u16string script_text, script_name_of;
  const auto given = [](const EntryEdit* edit, std::u16string_view edited, const std::u16string& script) {
    return edit ? edited : std::u16string_view(script);
  };
  for (size_t i = 0; i < n; ++i) {
    const Translation& t = translations[i];
    script_text.clear();
    append_wide(entry_text(data, entries[i]), &script_text);
    script_name_of = entries[i].has_speaker ? speaker_of(data, entries[i]) : std::u16string();
    const bool review = changed[i] ? t.review : state.review[i] != 0;
    const std::u16string_view text = given(after.text_edit[i], text_of(after, i), script_text);
    const std::u16string_view name = given(after.name_edit[i], name_of(after, i), script_name_of);
    bool same = (after.review[i] != 0) == review;
    if (changed[i] && !t.review) {
      same = same && text == (t.has_text ? std::u16string_view(t.text) : std::u16string_view(script_text));
    } else if (!changed[i]) {
      same = same && text == given(state.text_edit[i], text_of(state, i), script_text);
    }
    if ((changed[i] || named_once[i]) && !t.review) {
      same = same && (!entries[i].has_speaker ||
                      name == (t.has_name ? std::u16string_view(t.name) : std::u16string_view(script_name_of)));
    } else if (!changed[i]) {
      same = same && name == given(state.name_edit[i], name_of(state, i), script_name_of);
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
