#include "app/quarlen.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/exit_status.h"
#include "app/system.h"

namespace quarlen {
namespace {

const char kDescription[] =
    "Takes the texts of a whole game out for translation and puts them back.\n"
    "GAME is a folder (every *.s file under it, at any depth) or one script\n"
    "file. TRANSLATIONS and NEW mirror it: the script GAME/scenario/ch01.s has\n"
    "its translation file at TRANSLATIONS/scenario/ch01.txt and its new script\n"
    "at NEW/scenario/ch01.s. With a script file for GAME, they are files.";

// The statuses named here are a contract with callers; the kGame values returned below have to
// agree with them.
const char kFooter[] =
    "Exit status: 0 done, 1 a problem with a file (listed), 2 wrong arguments.\n"
    "Run 'quarlen COMMAND --help' for a command's options.";

}  // namespace

int run_quarlen(int argc, const char* const* argv, LineSink& out, LineSink& err) {
  CLI::App app(kDescription, "quarlen");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("quarlen ") + QUARLEN_VERSION);
  app.require_subcommand(1);
  // A path such as /data/game is a path, not a Windows-style option.
  app.allow_windows_style_options(false);

  // Each command's part of the command line, and its run that the part fills.
  std::vector<std::pair<CLI::App*, std::unique_ptr<CommandRun>>> runs;
  for (const Command& command : commands()) {
    std::unique_ptr<CommandRun> run = command.make();
    run->shared().jobs = processor_count();
    CLI::App* line = app.add_subcommand(command.name, command.summary);
    run->add_options(line);
    runs.emplace_back(line, std::move(run));
  }

  std::vector<std::string> arguments;
  for (int i = argc - 1; i > 0; --i) arguments.push_back(argv[i] ? argv[i] : "");
  // The argument library reports what it cannot take by throwing; this is
  // the one place that catches it.
  try {
    app.parse(arguments);
  } catch (const CLI::CallForHelp&) {
    out.write_text(app.help());
    return kGameDone;
  } catch (const CLI::CallForVersion& version) {
    out.write_text(std::string(version.what()) + "\n");
    return kGameDone;
  } catch (const CLI::ParseError& error) {
    err.write_text(std::string("quarlen: ") + error.what() + "\n\n" + app.help());
    return kGameBadArguments;
  }

  for (auto& [line, run] : runs) {
    if (!line->parsed()) continue;
    GameOptions& shared = run->shared();
    parse_codepage(run->encoding, &shared.cp);
    shared.status_line = standard_error_is_terminal();
    return run->run(out, err);
  }
  return kGameBadArguments;  // require_subcommand leaves none unparsed
}

}  // namespace quarlen
