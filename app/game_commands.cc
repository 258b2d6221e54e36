/*
 * Does the steps that commands over a game have in common: finding its scripts and translation
 * files, trying one translation file on its script in memory, and reporting the strays.
 * GameRun::find comes first, because the other methods and each() work on the game_ it fills.
 * check_one and read_script print nothing but hand their messages back, so that a caller working
 * in parallel can still print them in the scripts' order.
 */
#include "app/game_commands.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/script_file.h"
#include "app/system.h"

namespace quarlen {

uint64_t run_memory_budget(const GameOptions& options) {
  return options.memory_budget != 0 ? options.memory_budget : default_memory_budget();
}

bool GameRun::find(const std::string& new_root, int* status) {
  std::string error;
  if (!find_game(options_.game, options_.translations, new_root, &game_, status, &error)) {
    err_.write_text("Error: " + error + "\n");
    return false;
  }
  return true;
}

bool GameRun::find_translations(int* status) {
  std::string error;
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  if (!quarlen::find_translations(game_, options_.game, options_.translations, status, &error)) {
    err_.write_text("Error: " + error + "\n");
    return false;
  }
  return true;
}

bool GameRun::open_translations(FolderCommit* commit) {
  std::string lines, error;
  const bool opened = commit->open(&lines, &error);
  // Printed before the result is looked at, so that what open did to a stopped run's files is told
  // even when it then failed.
  err_.write_text(lines);
  // After a failed open the listing is skipped, and game_ keeps the one it had.
  if (!opened || !index_translation_files(&game_, options_.translations, &error)) {
    err_.write_text("Error: " + error + "\n");
    return false;
  }
  return true;
}

bool read_script(const GameScript& script, FileBytes* bytes, std::string* error) {
  FileStatus status;
  return load_script(script.script, bytes, &status, error);
}

// The outcome tells how far the work got. An unreadable script has started and readable both
// false; no translation file gives started false and readable true; several files, or one that
// cannot be read, give started true and readable false.
CheckOutcome check_one(const GameOptions& options, InsertMode mode, const Game& game,
                       const GameScript& script, MemoryBudget* budget, FolderCommit* staged,
                       const BoxWork* box) {
  CheckOutcome outcome;
  FileBytes bytes;
  std::string error;
  const std::vector<std::string> existing = translation_files_of(game, script);
  // Returns a copy of the outcome as filled so far, so an entry count or translation path set
  // earlier survives, while problems becomes 1 and lines holds just this message.
  auto fail = [&](const std::string& line) {
    outcome.readable = false;
    outcome.problems = 1;
    outcome.lines = line + "\n";
    return outcome;
  };
  if (!read_script(script, &bytes, &error)) return fail("Error: " + error);
  if (existing.empty()) {
    // Not started: the entries are counted all the same.
    outcome.insertion.entries = collect_entries(bytes.data(), bytes.size).size();
    return outcome;
  }
  outcome.started = true;
  if (existing.size() > 1) {
    outcome.insertion.entries = collect_entries(bytes.data(), bytes.size).size();
    return fail("Error: " + several_files(existing, script));
  }
  outcome.translation = existing[0];
  TranslationFormat format;
  format_of_path(outcome.translation, &format);
  FileBytes text;
  FileStatus status;
  MemoryReservation held;
  if (!load_file(outcome.translation, "translation file", UINT64_MAX, &text, &status, &error) ||
      !reserve_reading(budget, outcome.translation, format, text.data(), text.size, FileWork::kInsert, &held,
                       &error)) {
    return fail("Error: " + error);
  }
  // The text's storage is given away here, so text must not be read afterwards. The script is
  // changed within bytes, the same buffer and size that are staged below.
  if (!insert_translation_file(format, std::move(text.storage), text.size, bytes.data(), bytes.size,
                               options.cp, &outcome.insertion, &error, mode, box)) {
    return fail("Error: cannot read translation file " + quarlen::quoted(outcome.translation) + ": " + error);
  }
  outcome.insertion.notes += notes_beside(outcome.translation, format);
  outcome.problems = outcome.insertion.problems.size();
  outcome.warnings = outcome.insertion.warnings.size();
  outcome.box_warnings = outcome.insertion.box_warnings.size();
  // The warnings of both kinds, in the file's line order.
  std::vector<const Problem*> warnings;
  for (const std::vector<Problem>* kind : {&outcome.insertion.warnings, &outcome.insertion.box_warnings}) {
    for (const Problem& warning : *kind) warnings.push_back(&warning);
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const Problem* a, const Problem* b) {
    return (a->line == 0 ? SIZE_MAX : a->line) < (b->line == 0 ? SIZE_MAX : b->line);
  });
  for (const Problem* warning : warnings) {
    outcome.lines += outcome.translation + ": " + format_warning(*warning) + "\n";
  }
  for (const Problem& problem : outcome.insertion.problems) {
    outcome.lines += outcome.translation + ": " + format_problem(problem) + "\n";
  }
  // Without staged this is a check alone and nothing is written. A failed stage replaces the lines
  // gathered above with its own error, but readable stays true.
  if (staged && outcome.insertion.writable() &&
      !staged->stage(script.new_script, bytes.data(), bytes.size, &error)) {
    outcome.lines = "Error: cannot write " + quarlen::quoted(script.new_script) + ": " + error + "\n";
    outcome.problems = 1;
    outcome.stage_failed = true;
  }
  return outcome;
}

// Whether the script's translation file holds a translation: it reads,

size_t report_orphans(const GameOptions& options, const Game& game, GameRun* run,
                      ProblemReport* report) {
  for (const StrayFile& stray : game.strays) {
    const std::string message = stray_message(stray, options.game);
    // The printed line carries the "Error: " prefix; the report takes the bare message with the
    // path beside it.
    run->print("Error: " + message + "\n");
    if (report) report->add_error(stray.path, message);
  }
  return game.strays.size();
}

}  // namespace quarlen
