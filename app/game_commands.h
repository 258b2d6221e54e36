// Three of the quarlen program's four commands (extract, check, insert; fill
// is in app/game_fill.h), each over a whole game: a folder of scripts at any
// depth, or one script file.
#ifndef QUARLEN_APP_GAME_COMMANDS_H_
#define QUARLEN_APP_GAME_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "codepage/encode.h"
#include "base/line_sink.h"
#include "translation/translation_format.h"

namespace quarlen {

// What a command works on, from its command line.
// fill: a translation to fill in wherever the game lacks it: that of the
// text (or speaker's name) of entry `entry` of the script `script` (its
// name within the game).
struct FillGiven {
  std::string script;
  size_t entry = 0;
  bool name = false;
  std::u16string translation;
};

struct GameOptions {
  std::string game;          // a folder of scripts, or a script file
  std::string translations;  // the translation files' folder, or file
  std::string new_root;      // insert: where the new scripts go
  unsigned jobs = 1;         // files worked on at once
  Codepage cp = Codepage::kCp932;
  TranslationFormat format = TranslationFormat::kText;  // extract: of new files
  // extract: each new file of a folder takes the kind of the files around
  // it (new_file_formats) in place of `format`, as when --format is not given.
  bool format_from_folder = false;
  bool status_line = false;  // whether to redraw a status line on `err`
  bool partial = false;      // insert: leave entries with problems out, write the rest
  std::string report;        // check: a .csv or .json file of every problem, or empty
  // fill: only these are filled in, in place of what the game's files
  // translate; empty, all of that.
  std::vector<FillGiven> fill_given;
  // The bytes that the files read at once may take, for all the jobs
  // together; 0 for the machine's default (default_memory_budget).
  uint64_t memory_budget = 0;
};

// The memory budget of a run with `options`.
uint64_t run_memory_budget(const GameOptions& options);

// Writes the translation file of every script, or carries an existing one
// over to its script. One line per file written, a summary at the end.
int run_game_extract(const GameOptions& options, LineSink& out, LineSink& err);

// Reads every translation file against its script and lists every
// problem; prints a table of the translation's progress on `out`; with a
// report, writes every problem and every entry to review to it as well.
int run_game_check(const GameOptions& options, LineSink& out, LineSink& err);

// Checks every pair, then, when nothing is in the way (or, partial, into
// every script whose file reads), writes the new script of every script
// that has a translation file under NEW.
int run_game_insert(const GameOptions& options, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_GAME_COMMANDS_H_
