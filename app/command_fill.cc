#include "app/command_fill.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/folder_commit.h"
#include "app/game.h"
#include "app/memory_budget.h"
#include "app/ordered_pool.h"
#include "app/script_file.h"
#include "app/status_line.h"
#include "app/system.h"
#include "base/utf.h"
#include "script/entries.h"
#include "translation/file_state.h"
#include "translation/fill.h"
#include "translation/read_cost.h"
#include "translation/txt_reader.h"

namespace quarlen {
namespace {

// A script and its translation file as the first pass read them, kept for
// the second so that a file to fill is read once.
struct KeptReading {
  FileBytes script;
  FileState state;
  uint64_t bytes = 0;  // what it takes of the run's share for such readings
};

// The bytes the first pass may keep of its readings, for all its jobs
// together: a reading that does not fit is read again by the second.
class KeptShare {
 public:
  explicit KeptShare(uint64_t bytes) : left_(bytes) {}
  // Takes `bytes` when they fit in what is left.
  bool take(uint64_t bytes) {
    uint64_t left = left_.load();
    while (left >= bytes) {
      if (left_.compare_exchange_weak(left, left - bytes)) return true;
    }
    return false;
  }
  void give(uint64_t bytes) { left_ += bytes; }

 private:
  std::atomic<uint64_t> left_;
};

// What the first pass found of one script.
struct FillScript {
  std::string translation;  // its translation file, or empty for none
  TranslationFormat format = TranslationFormat::kText;
  bool problem = false;
  std::string lines;             // its error, when it has one
  std::vector<uint64_t> wanted;  // the hashes of the keys of what it lacks
  std::unique_ptr<KeptReading> kept;  // its reading, when it lacks something and `share` held it
};

// Gives back what `found` keeps of its reading.
void drop_kept(FillScript* found, KeptShare* share) {
  if (!found->kept) return;
  share->give(found->kept->bytes);
  found->kept.reset();
}

// The first pass: the script's translation file read against it, what it
// translates put in `table` as file `file`; the reading kept in `share`
// where it lacks something that `known` (the table, whole or being made)
// already has, and fits.
FillScript read_one(const Game& game, const GameScript& script, size_t file, FillTable* table,
                    const FillTable* known, MemoryBudget* budget, KeptShare* share) {
  FillScript result;
  const std::vector<std::string> existing = translation_files_of(game, script);
  if (existing.empty()) return result;
  auto fail = [&](const std::string& line) {
    result.problem = true;
    result.lines = line + "\n";
    return std::move(result);
  };
  if (existing.size() > 1) {
    return fail("Error: " + several_files(existing, script) + "; they are left as they are");
  }
  result.translation = existing[0];
  format_of_path(result.translation, &result.format);
  FileBytes bytes, text;
  FileStatus status;
  std::string error;
  MemoryReservation held;
  if (!load_script(script.script, &bytes, &status, &error) ||
      !load_file(result.translation, "translation file", UINT64_MAX, &text, &status, &error) ||
      !reserve_reading(budget, result.translation, result.format, text.data(), text.size, FileWork::kFillRead,
                       &held, &error)) {
    return fail("Error: " + error);
  }
  auto kept = std::make_unique<KeptReading>();
  kept->bytes = read_cost(result.format, text.data(), text.size, FileWork::kFillRead) + bytes.size;
  const bool read = read_fill_file(result.format, std::move(text.storage), text.size, bytes.data(), bytes.size,
                                   file, table, &result.wanted, &kept->state, &error);
  // Kept where the files read so far already have something for it: a
  // file that nothing fills (a second fill's) costs no memory past its
  // reading, and one kept or not is filled alike.
  if (read && !result.wanted.empty() && known->offers_any_so_far(result.wanted) && share->take(kept->bytes)) {
    kept->script = std::move(bytes);
    result.kept = std::move(kept);
  }
  if (!read) {
    return fail("Error: cannot read translation file " + quarlen::quoted(result.translation) + ": " + error +
                "; it is left as it is");
  }
  return result;
}

// The second pass: the file filled and, when it changes, staged.
struct FillOutcome {
  FillResult result;
  bool problem = false;
  std::string lines;
  std::string error;  // when it is a problem: why, in the words of its line
};

FillOutcome fill_one(const FillOptions& options, const GameScript& script, FillScript* found,
                     const FillTable& table, FolderCommit* commit, MemoryBudget* budget, KeptShare* share) {
  FillOutcome outcome;
  FileBytes bytes, text;
  FileStatus status;
  std::string error;
  auto fail = [&](const std::string& why, const char* tail) {
    drop_kept(found, share);
    outcome.problem = true;
    std::string().swap(outcome.result.file);
    outcome.error = why;
    outcome.lines = "Error: " + why + tail + "\n";
    return std::move(outcome);
  };
  MemoryReservation held;
  bool filled;
  if (found->kept) {
    KeptReading& kept = *found->kept;
    filled = fill_read_file(found->format, &kept.state, found->wanted, kept.script.data(), kept.script.size,
                            script.name, options.cp, table, &outcome.result, &error);
  } else if (!load_script(script.script, &bytes, &status, &error) ||
             !load_file(found->translation, "translation file", UINT64_MAX, &text, &status, &error) ||
             !reserve_reading(budget, found->translation, found->format, text.data(), text.size, FileWork::kFill,
                              &held, &error)) {
    return fail(error, "");
  } else {
    filled = fill_translation_file(found->format, std::move(text.storage), text.size, bytes.data(), bytes.size,
                                   script.name, options.cp, table, &outcome.result, &error);
  }
  drop_kept(found, share);
  if (!filled) return fail("cannot fill " + quarlen::quoted(found->translation) + ": " + error, "");
  if (outcome.result.file.empty()) return outcome;
  if (!commit->stage(found->translation, reinterpret_cast<const unsigned char*>(outcome.result.file.data()),
                     outcome.result.file.size(), &error)) {
    return fail("cannot write " + quarlen::quoted(found->translation) + ": " + error, "; it is left as it is");
  }
  outcome.lines = "filled " + quarlen::quoted(found->translation) + ": " +
                  count(outcome.result.texts, "text", "texts") + ", " +
                  count(outcome.result.names, "name", "names") + "\n";
  std::string().swap(outcome.result.file);  // its bytes are not held until every file is in place
  return outcome;
}

// The table of what `given` fills in, as file `file` (past the game's
// own): each translation under the key of its entry's text or speaker's
// name, a later one of the same key in place of an earlier. False, with
// `err`, when an entry is not in its script, has no speaker to name, or
// its translation is empty.
bool given_table(const Game& game, const std::vector<FillGiven>& given, size_t file, FillTable* table,
                 std::string* err) {
  std::vector<FillSource> sources;
  std::vector<std::u16string> keys(given.size());
  for (size_t g = 0; g < given.size(); ++g) {
    const FillGiven& one = given[g];
    const GameScript* script = nullptr;
    for (const GameScript& s : game.scripts) {
      if (s.name == one.script) script = &s;
    }
    if (!script) {
      *err = "no script " + quarlen::quoted(one.script) + " in the game";
      return false;
    }
    FileBytes bytes;
    FileStatus status;
    if (!load_script(script->script, &bytes, &status, err)) return false;
    const std::vector<ScriptEntry> entries = collect_entries(bytes.data(), bytes.size);
    if (one.translation.empty()) {
      *err = "the translation to fill in for entry " + std::to_string(one.entry + 1) + " of " +
             quarlen::quoted(one.script) + " is empty";
      return false;
    }
    if (one.entry >= entries.size() || (one.name && !entries[one.entry].has_speaker)) {
      *err = quarlen::quoted(one.script) + " has no " + (one.name ? "speaker's name" : "text") + " in entry " +
             std::to_string(one.entry + 1);
      return false;
    }
    (one.name ? append_name_key : append_text_key)(bytes.data(), entries[one.entry], &keys[g]);
    const uint64_t hash = fill_hash(keys[g]);
    FillSource source{hash, keys[g], one.translation, 0, entry_label(entries, one.entry)};
    bool replaced = false;
    for (FillSource& earlier : sources) {
      if (earlier.key == source.key) {
        earlier = source;
        replaced = true;
      }
    }
    if (!replaced) sources.push_back(source);
  }
  table->add(file, sources);
  return true;
}

// A text or name as a message shows it: UTF-8, its line breaks escaped.
std::string shown(std::u16string_view units) {
  std::string utf8;
  append_utf8(units.data(), units.size(), &utf8);
  std::string out;
  for (char c : utf8) {
    out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  }
  return "'" + out + "'";
}

// The lines of one conflict: what has several translations, then each of
// them at its first place.
std::string conflict_lines(const FillTable::Conflict& conflict, const std::vector<FillScript>& scripts) {
  static const char* const kWhat[] = {"message", "e-mail message", "choice"};
  const std::u16string_view key = conflict.key;
  std::string what;
  if (is_name_key(key)) {
    what = "the speaker " + shown(key_content(key)) + " has " +
           std::to_string(conflict.choices->size()) + " names";
  } else {
    const unsigned kind = static_cast<unsigned>(key[0] - u'0');
    what = std::string("the ") + kWhat[kind < 3 ? kind : 0] + " " + shown(key_content(key)) + " has " +
           std::to_string(conflict.choices->size()) + " translations";
  }
  std::string lines = "conflict: " + what + "; none is filled in:\n";
  for (const FillChoice& choice : *conflict.choices) {
    const FillPlace& place = choice.first;
    lines += "  " + scripts[place.file].translation + ":" + std::to_string(place.line) + ", " + place.label +
             ": " + shown(choice.translation);
    if (choice.places > 1) lines += " (and " + count(choice.places - 1, "place", "places") + " more)";
    lines += "\n";
  }
  return lines;
}

// Adds the names of the team's glossary to `table` as file `file`, and
// that file to `scripts` for the lines of its conflicts: each term for
// every speaker with a translation, not forbidden. False, with `err`, when
// the glossary does not read.
bool add_glossary_names(const FillOptions& options, size_t file, std::vector<FillScript>* scripts, FillTable* table,
                        std::string* err) {
  std::vector<GlossaryTerm> terms;
  std::string path;
  if (!read_team_glossary(options, &terms, &path, err)) return false;
  if (terms.empty()) return true;
  std::vector<std::u16string> keys(terms.size());
  std::vector<FillSource> sources;
  for (size_t k = 0; k < terms.size(); ++k) {
    const GlossaryTerm& t = terms[k];
    if (t.forbidden || !t.speaker.empty() || t.translation.empty()) continue;
    append_speaker_key(t.term, &keys[k]);
    sources.push_back(FillSource{fill_hash(keys[k]), keys[k], t.translation, t.line, "glossary"});
  }
  table->add(file, sources);
  FillScript glossary;
  glossary.translation = path;
  scripts->push_back(std::move(glossary));
  return true;
}

}  // namespace

int run_game_fill(const FillOptions& options, LineSink& out, LineSink& err) {
  (void)out;
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find("", &exit_status) || !run.find_translations(&exit_status)) return exit_status;
  const Game& game = run.game();
  // What a stopped run left is completed or rolled back before anything
  // is read.
  FolderCommit commit = commit_for(options.translations, game.folder);
  if (!run.open_translations(&commit)) return kGameProblems;
  std::string error;
  const size_t n = game.scripts.size();
  // The first pass's readings of the files to fill are kept for the
  // second, up to a quarter of the run's budget beside it: a file that the
  // budget reads is never refused for what is kept, and a reading that
  // does not fit is made again.
  const uint64_t whole_budget = run_memory_budget(options);
  KeptShare share(whole_budget / 4);
  MemoryBudget budget(whole_budget);
  size_t problems = 0;

  // First every file is read, and what it translates goes into the table;
  // or, when the translations are given, only what each lacks is noted.
  std::vector<FillScript> scripts(n);
  FillTable table;
  const bool given = !options.fill_given.empty();
  if (given && !given_table(game, options.fill_given, n, &table, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameBadArguments;
  }
  run.each(
      [&](size_t i) {
        scripts[i] = read_one(game, game.scripts[i], i, given ? nullptr : &table, &table, &budget, &share);
      },
      [&](size_t i) {
        problems += scripts[i].problem;
        return std::move(scripts[i].lines);
      });
  // The glossary's names, as a file past the game's: a speaker's name
  // that no file translates takes the glossary's translation.
  if (!given && !add_glossary_names(options, n, &scripts, &table, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  table.finish();
  // What is kept of files the table has nothing for goes before the
  // second pass.
  for (FillScript& found : scripts) {
    if (found.kept && !table.offers_any(found.wanted)) drop_kept(&found, &share);
  }
  const std::vector<FillTable::Conflict>& conflicts = table.conflicts();
  for (const FillTable::Conflict& conflict : conflicts) err.write_text(conflict_lines(conflict, scripts));

  // Then each file that lacks what the table holds is filled and staged;
  // the lines wait until every file is in place.
  std::vector<FillOutcome> outcomes(n);
  // The lines of the files filled say so only once they are in place; the
  // errors stand in any case.
  std::string lines, errors;
  FillResult totals;
  size_t files = 0;
  // What was to be filled in files that could not be written, and the
  // first one's error.
  size_t unwritten = 0, unwritten_files = 0;
  std::string why_unwritten;
  run.each(
      [&](size_t i) {
        FillScript& found = scripts[i];
        if (found.problem || found.translation.empty() || !table.offers_any(found.wanted)) return;
        outcomes[i] = fill_one(options, game.scripts[i], &found, table, &commit, &budget, &share);
      },
      [&](size_t i) {
        const FillResult& result = outcomes[i].result;
        problems += outcomes[i].problem;
        if (outcomes[i].problem) {
          unwritten += result.texts + result.names;
          unwritten_files += result.texts + result.names > 0;
          if (why_unwritten.empty()) why_unwritten = outcomes[i].error;
        } else {
          files += result.texts + result.names > 0;
          totals.texts += result.texts;
          totals.names += result.names;
        }
        totals.no_room += result.no_room;
        totals.no_code += result.no_code;
        totals.not_carried += result.not_carried;
        lines += outcomes[i].lines;
        if (outcomes[i].problem) errors += outcomes[i].lines;
        return std::string();
      });
  bool written = commit.commit(options.jobs, &error);
  if (!written) {
    lines = errors + "Error: " + error + "; nothing is filled\n";
    ++problems;
    unwritten += totals.texts + totals.names;
    unwritten_files += files;
    why_unwritten = error;
  }
  err.write_text(lines);
  const size_t filled = written ? totals.texts + totals.names : 0;
  const size_t left = totals.no_room + totals.no_code + totals.not_carried;
  // Nothing of what there was to fill went in: the summary says so first,
  // and why.
  std::string summary =
      count(n, "script", "scripts") + ": " +
      (filled == 0 && unwritten > 0
           ? "nothing written, as no file could be (" + why_unwritten + "): " + std::to_string(unwritten) +
                 " to fill in " + count(unwritten_files, "file", "files")
           : std::to_string(filled) + " filled in " + count(written ? files : 0, "file", "files")) +
      ", " + std::to_string(left) + " left (" + std::to_string(totals.no_room) + " no room, " +
      std::to_string(totals.no_code) + " no code";
  if (totals.not_carried > 0) summary += ", " + std::to_string(totals.not_carried) + " not for the file's format";
  summary += "), " + count(conflicts.size(), "conflict", "conflicts");
  if (problems > 0) summary += "; " + count(problems, "problem", "problems");
  err.write_text(summary + "\n");
  return problems > 0 ? kGameProblems : kGameDone;
}

namespace {

// fill's run: --encoding, --jobs, GAME and TRANSLATIONS.
class FillCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Reads every translation file against its script, then puts into each entry not yet\n"
        "translated the translation of the same text (kind and text) found elsewhere in the game,\n"
        "in any file and format, and gives every record of a renamed speaker the speaker's new\n"
        "name: only where it fits the record's room in the code page, never into an entry that is\n"
        "translated or to review (fuzzy). A text translated in two or more ways is a conflict:\n"
        "each translation is listed and none goes in. Writes only the files it changes.");
    add_encoding_option(line, &encoding);
    add_jobs_option(line, &options_);
    add_game_arguments(line, &options_);
  }

  void take(PageChoices choices) override { options_.fill_given = std::move(choices.given); }

  int run(LineSink& out, LineSink& err) override { return run_game_fill(options_, out, err); }

 private:
  FillOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_fill_command() { return std::make_unique<FillCommand>(); }

}  // namespace quarlen
