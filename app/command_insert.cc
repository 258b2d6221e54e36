// quarlen insert: every translation checked, then put into a new copy of
// its script under NEW.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/folder_commit.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/game_settings.h"
#include "app/system.h"

namespace quarlen {
namespace {

// insert's own options.
struct InsertOptions : GameOptions {
  std::string new_root;  // where the new scripts go
  bool partial = false;  // leave entries with problems out, write the rest
  bool wrap = false;     // texts too big for their box wrapped as they go in
  bool rewrap = false;   // and the translator's own breaks with them
  bool strict = false;   // warnings count as problems
};

// and changes an entry's text or name.
bool holds_translation(const CheckOutcome& outcome) {
  const Insertion& done = outcome.insertion;
  return outcome.started && outcome.readable && (done.changed > 0 || done.texts > 0 || done.names > 0);
}

// Whether the script is not translated yet: it has no translation file, or
// one that reads and translates nothing.
bool not_started(const CheckOutcome& outcome) {
  return !outcome.started || (outcome.readable && !holds_translation(outcome));
}

// The opening of the summary of insert: "3 scripts, 2
// translated, 1 not started", the last only when there are any.
std::string scripts_progress(size_t scripts, size_t translated, size_t waiting) {
  return count(scripts, "script", "scripts") + ", " + std::to_string(translated) + " translated" +
         (waiting == 0 ? "" : ", " + std::to_string(waiting) + " not started");
}

int run_game_insert(const InsertOptions& options, LineSink& out, LineSink& err) {
  (void)out;
  // The new scripts must never land on the game or its translation files.
  for (const std::string* other : {&options.game, &options.translations}) {
    if (lies_within(options.new_root, *other) || lies_within(*other, options.new_root)) {
      err.write_text("Error: will not write the new scripts to " + quarlen::quoted(options.new_root) +
                     ": it is, holds or lies inside " + quarlen::quoted(*other) + "\n");
      return kGameBadArguments;
    }
  }
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find(options.new_root, &exit_status) || !run.find_translations(&exit_status)) return exit_status;
  const Game& game = run.game();
  const size_t n = game.scripts.size();
  MemoryBudget budget(run_memory_budget(options));
  const InsertMode mode = options.partial ? InsertMode::kPartial : InsertMode::kWhole;
  // Each text measured against its box, and with --wrap wrapped to it first.
  GameBoxes boxes;
  std::string box_error;
  if (!find_boxes(options, game, &boxes, &box_error)) {
    err.write_text("Error: " + box_error + "\n");
    return kGameProblems;
  }
  const BoxWork box_work{boxes.boxes, options.wrap, options.rewrap};
  const BoxWork* box = boxes.boxes.any() ? &box_work : nullptr;

  // First every pair is read and checked; nothing is written on a problem.
  std::vector<CheckOutcome> outcomes(n);
  std::vector<char> started(n, 0);     // has a translation file
  std::vector<char> translated(n, 0);  // and, partial, one that reads
  size_t problems = 0, warnings = 0, holding = 0, waiting = 0;
  Insertion totals;  // the counts of every script's insertion, summed
  size_t box_warnings = 0, wrapped = 0;
  run.each([&](size_t i) { outcomes[i] = check_one(options, mode, game, game.scripts[i], &budget, nullptr, box); },
           [&](size_t i) {
             holding += holds_translation(outcomes[i]);
             waiting += not_started(outcomes[i]);
             started[i] = outcomes[i].started;
             translated[i] = started[i] && (!options.partial || outcomes[i].readable);
             problems += outcomes[i].problems;
             warnings += outcomes[i].warnings;
             box_warnings += outcomes[i].box_warnings;
             wrapped += outcomes[i].insertion.wrapped;
             const Insertion& done = outcomes[i].insertion;
             totals.entries += done.entries;
             totals.changed += done.changed;
             totals.fuzzy += done.fuzzy;
             totals.texts += done.texts;
             totals.names += done.names;
             totals.notes += done.notes;
             totals.left += done.left;
             std::string lines = std::move(outcomes[i].lines);
             outcomes[i] = CheckOutcome();
             return lines;
           });
  problems += report_orphans(options, game, &run);
  size_t written = 0;
  for (char t : translated) written += t;
  const std::string summary = scripts_progress(n, holding, waiting) + ": " +
                              std::to_string(totals.changed) + " of " +
                              count(totals.entries, "entry", "entries") + " changed" +
                              fuzzy_count(totals.fuzzy) + "; " +
                              change_counts(totals.texts, totals.names, totals.notes) + "; " +
                              (warnings == 0 ? "" : count_warnings(warnings) + "; ") +
                              (wrapped == 0 ? "" : count(wrapped, "text", "texts") + " wrapped; ") +
                              (box_warnings == 0 ? "" : count_box_warnings(box_warnings) + "; ");
  const std::string problem_count = count(problems, "problem", "problems");
  if (problems > 0 && !options.partial) {
    err.write_text(summary + problem_count + ", nothing written\n");
    return kGameProblems;
  }
  if (options.strict && warnings + box_warnings > 0) {
    err.write_text(summary + "warnings (--strict), nothing written\n");
    return kGameProblems;
  }

  // Then the new scripts are written beside their places, and put in place
  // only when every one of them could be.
  FolderCommit commit = commit_for(options.new_root, game.folder);
  std::string lines, error;
  bool ok = commit.open(&lines, &error);
  err.write_text(lines);
  std::vector<std::string> failures(n);
  if (ok) {
    run.each(
        [&](size_t i) {
          if (!translated[i]) return;
          CheckOutcome outcome = check_one(options, mode, game, game.scripts[i], &budget, &commit, box);
          // Partial, the problems of the entries were listed already.
          if (outcome.problems > 0 && (!options.partial || !outcome.readable || outcome.stage_failed)) {
            failures[i] = outcome.lines;
          }
        },
        [&](size_t i) {
          if (!failures[i].empty()) ok = false;
          if (!translated[i]) {
            // Partial, a file that does not read was listed as an error.
            if (options.partial && started[i]) return std::string();
            return "not translated, not written: " + quarlen::quoted(game.scripts[i].script) + "\n";
          }
          return failures[i];
        });
  } else {
    err.write_text("Error: " + error + "\n");
  }
  if (ok && !commit.commit(options.jobs, &error)) {
    err.write_text("Error: " + error + "\n");
    ok = false;
  }
  if (!ok) {
    commit.discard();
    err.write_text(summary + "nothing written\n");
    return kGameProblems;
  }
  const std::string wrote = "wrote " + count(written, "new script", "new scripts") + " to " +
                            quarlen::quoted(options.new_root);
  if (problems > 0) {
    err.write_text(summary + problem_count + ": " + count_left(totals.left) + "; " + wrote +
                   " (--partial)\n");
    return kGameProblems;
  }
  err.write_text(summary + wrote + "\n");
  return kGameDone;
}

// insert's run: --encoding, --partial, --jobs, GAME, TRANSLATIONS and NEW.
class InsertCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Checks every translation file first: whatever is in the way is listed, and then nothing\n"
        "is written anywhere. Otherwise writes, under NEW, the new script of every script that\n"
        "has a translation file, as quarlen-insert writes it; the others are listed as not\n"
        "translated. NEW may not be GAME or TRANSLATIONS, lie inside them or hold them.\n"
        "With --partial, a build to play-test: every entry with a problem keeps the script's\n"
        "text, every other translation goes in, and the new scripts are written all the same;\n"
        "the status is 1. A translation file that cannot be read still gives no new script.\n"
        "A text wider than its box or with more lines than it holds is a warning; with --wrap it\n"
        "is wrapped to the box as it goes in, where it can be.");
    add_encoding_option(line, &encoding);
    line->add_flag("--partial", options_.partial,
                   "Writes every translation that goes in; entries with problems keep the script's text");
    line->add_flag("--wrap", options_.wrap,
                   "Breaks each text too big for its box (see quarlen box) into lines that fit, as it goes "
                   "in; the translation files are left as they are");
    line->add_flag("--rewrap", options_.rewrap, "With --wrap, the translator's own line breaks may go too")
        ->needs("--wrap");
    add_strict_option(line, &options_.strict);
    add_jobs_option(line, &options_);
    add_game_arguments(line, &options_);
    line->add_option("NEW", options_.new_root,
                     "Where the new scripts go: a folder, or a file for a script file")
        ->required();
  }

  void take(PageChoices choices) override {
    options_.new_root = std::move(choices.new_root);
    options_.partial = choices.partial;
  }

  int run(LineSink& out, LineSink& err) override { return run_game_insert(options_, out, err); }

 private:
  InsertOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_insert_command() { return std::make_unique<InsertCommand>(); }

}  // namespace quarlen
