// What the commands of the quarlen program share, each over a whole game:
// a folder of scripts at any depth, or one script file. The options every
// command has, the run over the game's scripts, and the reading of a
// script's translation file that check and insert both do. Each command's
// own options and run are in its file (see app/commands.h).
#ifndef QUARLEN_APP_GAME_COMMANDS_H_
#define QUARLEN_APP_GAME_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/folder_commit.h"
#include "app/game.h"
#include "app/memory_budget.h"
#include "app/ordered_pool.h"
#include "app/script_file.h"
#include "app/status_line.h"
#include "base/line_sink.h"
#include "codepage/encode.h"
#include "translation/insertion.h"
#include "translation/problem_report.h"
#include "translation/translation_format.h"

namespace quarlen {

// The options of every command, from its command line or the page; each
// command's own are in its options struct, made from this one.
struct GameOptions {
  std::string game;          // a folder of scripts, or a script file
  std::string translations;  // the translation files' folder, or file
  unsigned jobs = 1;         // files worked on at once
  Codepage cp = Codepage::kCp932;
  bool status_line = false;  // whether to redraw a status line on `err`
  // The bytes that the files read at once may take, for all the jobs
  // together; 0 for the machine's default (default_memory_budget).
  uint64_t memory_budget = 0;
};

// The memory budget of a run with `options`.
uint64_t run_memory_budget(const GameOptions& options);

// A command's run over the scripts of a game: the game found, the work
// done in parallel and its lines printed in the scripts' order.
class GameRun {
 public:
  GameRun(const GameOptions& options, LineSink& err) : options_(options), err_(err) {}

  // Finds the game; false, with the error printed and `status` the exit
  // status it calls for, when it cannot be.
  bool find(const std::string& new_root, int* status);

  // Finds the translation files that check, insert and fill read; false,
  // with the error printed and `status` the exit status it calls for,
  // when TRANSLATIONS is missing or holds none of them.
  bool find_translations(int* status);

  // Opens `commit`, the run's commit of TRANSLATIONS: a stopped run's
  // files are completed or rolled back (its lines printed), and then the
  // translation files are listed again. False, with the error printed,
  // when either cannot be done.
  bool open_translations(FolderCommit* commit);

  const Game& game() const { return game_; }

  // Runs `task` for every script, `lines(i)` giving what to print once it is done.
  template <typename Task, typename Lines>
  void each(Task task, Lines lines) {
    uint64_t total = 0;
    for (const GameScript& script : game_.scripts) total += script.size;
    StatusLine status(err_, options_.status_line, game_.scripts.size(), total);
    run_in_order(
        game_.scripts.size(), options_.jobs, task,
        [&](size_t i) {
          std::string text = lines(i);
          if (!text.empty()) status.print(text);
          status.advance(game_.scripts[i].size, game_.scripts[i].name);
        },
        [&] { status.redraw(); });
    status.erase();
  }

  void print(const std::string& lines) { err_.write_text(lines); }

 private:
  const GameOptions& options_;
  LineSink& err_;
  Game game_;
};

// Reads a script; on failure `error` is the message.
bool read_script(const GameScript& script, FileBytes* bytes, std::string* error);

// What reading one script's translation file gave.
struct CheckOutcome {
  bool started = false;     // the script has a translation file
  bool readable = true;     // and it could be read
  std::string translation;  // its path
  Insertion insertion;      // entries, changed, unchanged, problems
  size_t problems = 0;
  size_t warnings = 0;      // kept texts left in code page 932
  size_t box_warnings = 0;  // texts and names too big for their box
  bool stage_failed = false;  // the new script could not be written beside its place
  std::string lines;        // the warnings and problems, one per line, with the file's path
};

// Reads the translation file of `script` and puts it into the script in
// memory, in `mode`; with `staged`, also writes the new script beside its
// place; with `box`, also measures each changed text against its box
// (and wraps it first, when it asks for that).
CheckOutcome check_one(const GameOptions& options, InsertMode mode, const Game& game,
                       const GameScript& script, MemoryBudget* budget, FolderCommit* staged,
                       const BoxWork* box = nullptr);

// Lists the files in TRANSLATIONS that belong to no script, as problems,
// and adds them to `report` when there is one.
size_t report_orphans(const GameOptions& options, const Game& game, GameRun* run,
                      ProblemReport* report = nullptr);

}  // namespace quarlen

#endif  // QUARLEN_APP_GAME_COMMANDS_H_
