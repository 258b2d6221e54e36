/*
 * Runs wrap_text over many texts at once, in one of two ways: over a translation file that is
 * read, wrapped and written out again, or over edits already in memory. Both take each text's
 * settings from wrap_settings_for, and both only measure names, which are never broken. A text
 * that comes back wrapped replaces the old one; one that cannot fit stays as it is and becomes a
 * Problem in the result's list. The file path builds its new file only when at least one text was
 * wrapped, while the in-memory path appends the wrapped units and redirects the edits to them.
 */
#include "translation/wrap_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/utf.h"
#include "script/entries.h"
#include "script/patch.h"
#include "translation/file_state.h"

namespace quarlen {
namespace {

// A text left as it was, for the list of those that cannot fit.
Problem left_problem(size_t line, const std::vector<ScriptEntry>& entries, size_t i, BoxKind kind,
                     WrapOutcome outcome, std::u16string_view text) {
  Problem p{line, entry_label(entries, i),
            std::string("cannot wrap to the ") + box_kind_name(kind) + " box: " + wrap_outcome_words(outcome),
            ProblemKind::kBox};
  append_utf8(text.data(), text.size(), &p.translation);
  return p;
}

// A name is one line: one too wide for its box is listed, never wrapped.
void check_name(const Boxes& boxes, const std::vector<ScriptEntry>& entries, size_t i, size_t line,
                std::u16string_view name, Codepage cp, WrapFileResult* result) {
  // A width of 0 means no box is set for names, so nothing is measured. A name that exactly fills
  // the width passes: with a width of 10, 10 cells fit and 11 are listed.
  const Box& box = boxes.box[static_cast<size_t>(BoxKind::kName)];
  if (box.width == 0) return;
  size_t cells = 0;
  for (char16_t u : name) cells += (u >= 0xDC00 && u <= 0xDFFF) ? 0 : char_cells(u, cp);
  if (cells > box.width) {
    result->left.push_back(left_problem(line, entries, i, BoxKind::kName, WrapOutcome::kTooWide, name));
  }
}

}  // namespace

// Finds the answer by trial: a made-up translation with an LF in it goes through the format's own
// check, and no problem raised means breaks are carried.
bool format_holds_line_breaks(TranslationFormat format) {
  Translation probe;
  probe.has_text = true;
  probe.text = u"a\nb";
  std::vector<Problem> problems;
  format_row(format).check_carries(probe, u"a", "0001", &problems);
  return problems.empty();
}

WrapSettings wrap_settings_for(const Boxes& boxes, const unsigned char* data, size_t size, const ScriptEntry& entry,
                               Codepage cp, bool rewrap) {
  const size_t k = static_cast<size_t>(box_kind_of(entry.kind));
  WrapSettings settings;
  settings.box = boxes.box[k];
  settings.line_break = boxes.line_break[k];
  settings.cp = cp;
  // The budget counts bytes, breaks included. With a budget of 21, a text of 20 bytes can take one
  // CR LF in place of a space (21), but not one between two characters (22).
  settings.budget = text_budget(data, size, entry.room());
  settings.rewrap = rewrap;
  return settings;
}

bool wrap_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                           size_t size, std::string_view script_name, Codepage cp, const Boxes& boxes, bool rewrap,
                           WrapFileResult* result, std::string* err) {
  *result = WrapFileResult();
  FileState state;
  if (!read_state_and_model(format, std::move(buffer), bytes, data, size, &state, err)) return false;
  const std::vector<ScriptEntry>& entries = state.entries;
  const size_t n = entries.size();
  // Sized once for all entries and never grown, because `views` points into these strings and
  // `new_text` points into `views`; a reallocation would leave both dangling.
  std::vector<std::u16string> wrapped(n);
  std::vector<std::u16string_view> views(n);
  std::vector<const std::u16string_view*> new_text(n, nullptr), new_name(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    // What is marked for review is the translator's to settle first.
    if (state.name_edit[i] && !state.name_review[i]) {
      check_name(boxes, entries, i, state.name_edit[i]->line, name_of(state, i), cp, result);
    }
    // Tested apart from the name above, so an entry whose text is skipped can still have its name
    // listed.
    if (state.review[i] || !state.text_edit[i]) continue;
    const size_t line = state.text_edit[i]->line;
    const WrapSettings settings = wrap_settings_for(boxes, data, size, entries[i], cp, rewrap);
    const std::u16string_view text = text_of(state, i);
    WrapResult done = wrap_text(text, settings);
    if (done.outcome == WrapOutcome::kWrapped) {
      wrapped[i] = std::move(done.text);
      views[i] = wrapped[i];
      new_text[i] = &views[i];
      ++result->wrapped;
    } else if (done.outcome != WrapOutcome::kFits) {
      result->left.push_back(left_problem(line, entries, i, box_kind_of(entries[i].kind), done.outcome, text));
    }
  }
  // Problems were gathered in entry order, which need not be the order of lines. The stable sort
  // keeps a name's problem ahead of its text's when both are on one line.
  std::stable_sort(result->left.begin(), result->left.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  // Still a success with texts left over: `left` is filled and `file` stays empty.
  if (result->wrapped == 0) return true;
  if (!rewrite_file(format, &state, data, size, script_name, new_text, new_name, "the wrapped texts",
                    &result->file, err)) {
    // No wrapped text reached a file, so the count goes back to zero; `left` keeps what was found.
    result->wrapped = 0;
    return false;
  }
  return true;
}

// Adds to `result` without clearing it or sorting `left`, unlike the wrap of a whole file.
void wrap_edits(const Boxes& boxes, const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                Codepage cp, bool rewrap, TranslationText* text, TranslationEdits* edits, WrapFileResult* result) {
  std::u16string added;  // the wrapped texts, to follow the file's units
  std::vector<std::pair<EntryEdit*, Span>> moved;
  for (EntryEdit& edit : edits->edits) {
    const ScriptEntry& entry = entries[edit.entry];
    if (edit.name_changed) {
      check_name(boxes, entries, edit.entry, edit.line,
                 std::u16string_view(text->units + edit.name.begin, edit.name.size()), cp, result);
    }
    if (!edit.text_changed) continue;
    const std::u16string_view old(text->units + edit.text.begin, edit.text.size());
    WrapResult done = wrap_text(old, wrap_settings_for(boxes, data, size, entry, cp, rewrap));
    if (done.outcome == WrapOutcome::kWrapped) {
      // The span is where the text will lie once `added` follows the present units: with 100 units
      // held, wrapped texts of 12 and 8 get 100 to 112 and 112 to 120. It depends on text->size
      // staying unchanged through the loop.
      moved.push_back({&edit, Span{text->size + added.size(), text->size + added.size() + done.text.size()}});
      added += done.text;
      ++result->wrapped;
    } else if (done.outcome != WrapOutcome::kFits) {
      result->left.push_back(left_problem(edit.line, entries, edit.entry, box_kind_of(entry.kind), done.outcome, old));
    }
  }
  if (added.empty()) return;
  FileMemory storage = heap_file_memory(text->size + added.size() + 1);
  char16_t* units = reinterpret_cast<char16_t*>(storage.get());
  // The old units keep their indexes, so the spans of names and of unwrapped texts stay valid.
  // They are copied before the old storage is replaced, as text->units may point into it.
  if (text->size > 0) std::memcpy(units, text->units, text->size * sizeof(char16_t));
  std::memcpy(units + text->size, added.data(), added.size() * sizeof(char16_t));
  text->storage = std::move(storage);
  text->units = units;
  text->size += added.size();
  // Edits are redirected only now that the units their new spans name are in place.
  for (auto& [edit, span] : moved) edit->text = span;
}

}  // namespace quarlen
