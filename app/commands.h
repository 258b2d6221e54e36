// The table of the quarlen program's commands: each row a command's name,
// its line in the program's help, and the making of its run, which holds
// the command's options (added to its part of the command line, or set by
// the page) and runs the command over them. The program and the page both
// find the commands here, by name.
//
// Adding a command NAME:
//  1. app/command_NAME.cc: its options struct (made from GameOptions), its
//     CommandRun (add_options, take, run) and make_NAME_command, beside
//     the others;
//  2. its row in kCommands (app/commands.cc), with the declaration of
//     make_NAME_command above it; the rows' order is the help's;
//  3. the file in QUARLEN_GAME_SOURCES (CMakeLists.txt) and in
//     docs/source-layout.md;
//  4. its section in docs/quarlen.md, and its tests (app/quarlen_test.cc,
//     tests/cli_*.cmake).
// The page then runs it by its name (web/game_worker.js), with what it
// takes of PageChoices.
#ifndef QUARLEN_APP_COMMANDS_H_
#define QUARLEN_APP_COMMANDS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_commands.h"
#include "app/command_fill.h"
#include "base/line_sink.h"
#include "translation/glossary.h"
#include "translation/translation_format.h"

namespace CLI {
class App;
}  // namespace CLI

namespace quarlen {

// What the page gives a command besides the options every command has:
// each command takes the part it has options for.
struct PageChoices {
  std::string new_root;                                 // NEW
  TranslationFormat format = TranslationFormat::kText;  // the kind of new translation files
  bool partial = false;                                 // insert's --partial
  std::vector<FillGiven> given;                         // what a fill fills in, when given
};

// One run of a command: its options, as its command line or the page sets
// them, and the run over them.
class CommandRun {
 public:
  virtual ~CommandRun() = default;

  // The options every command has, within the command's own.
  virtual GameOptions& shared() = 0;

  // Adds the command's options and arguments to `line`, its part of the
  // command line (CLI11's), in the order its help lists them, and the
  // text that ends its help.
  virtual void add_options(CLI::App* line) = 0;

  // Takes what the page chose, in place of a command line.
  virtual void take(PageChoices choices) = 0;

  // Runs the command: the exit status (see exit_status.h).
  virtual int run(LineSink& out, LineSink& err) = 0;

  // --encoding as the command line spells it, for the commands that have it.
  std::string encoding = "cp932";
};

// A command of the quarlen program.
struct Command {
  const char* name;     // as typed after quarlen: "extract"
  const char* summary;  // its line in quarlen --help
  std::unique_ptr<CommandRun> (*make)();  // a run with its options unset
};

// The commands, in the order quarlen --help lists them.
const std::vector<Command>& commands();

// The command named `name`; null for none.
const Command* find_command(std::string_view name);

// The options that commands share, added to `line`: --encoding into
// `encoding`, --jobs, and the arguments GAME and TRANSLATIONS.
void add_encoding_option(CLI::App* line, std::string* encoding);
void add_jobs_option(CLI::App* line, GameOptions* options);
void add_game_arguments(CLI::App* line, GameOptions* options);

// The team's glossary in the folder TRANSLATIONS of `options`: the first
// of kGlossaryNames that is there, read into `terms`, its path in `path`.
// True with no terms where there is none (or TRANSLATIONS is a file);
// false, with `err` ("cannot read the glossary 'PATH': ..."), when it
// does not read.
bool read_team_glossary(const GameOptions& options, std::vector<GlossaryTerm>* terms, std::string* path,
                        std::string* err);
// --strict into `strict`: warnings (a text over its box, a kept text left
// in code page 932) make the exit status that of a problem.
void add_strict_option(CLI::App* line, bool* strict);

}  // namespace quarlen

#endif  // QUARLEN_APP_COMMANDS_H_
