#include "app/quarlen.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "app/game_commands.h"
#include "app/game_fill.h"
#include "app/system.h"

namespace quarlen {
namespace {

const char kDescription[] =
    "Takes the texts of a whole game out for translation and puts them back.\n"
    "GAME is a folder (every *.s file under it, at any depth) or one script\n"
    "file. TRANSLATIONS and NEW mirror it: the script GAME/scenario/ch01.s has\n"
    "its translation file at TRANSLATIONS/scenario/ch01.txt and its new script\n"
    "at NEW/scenario/ch01.s. With a script file for GAME, they are files.";

const char kFooter[] =
    "Exit status: 0 done, 1 a problem with a file (listed), 2 wrong arguments.\n"
    "Run 'quarlen COMMAND --help' for a command's options.";

// The command line, as the commands take it.
struct CommandLine {
  GameOptions options;
  std::string encoding = "cp932";
  std::string format;  // empty when not given
};

void add_jobs(CLI::App* command, GameOptions* options) {
  command->add_option("--jobs", options->jobs, "Files worked on at once (default: the processors)")
      ->check(CLI::Range(1u, 4096u));
}

void add_game(CLI::App* command, GameOptions* options) {
  command->add_option("GAME", options->game, "The game's folder, or a script file")->required();
  command
      ->add_option("TRANSLATIONS", options->translations,
                   "The folder of the translation files, or one translation file")
      ->required();
}

void add_encoding(CLI::App* command, CommandLine* line) {
  command
      ->add_option("--encoding", line->encoding,
                   "The code page the game reads its texts in: cp932 (the default) for a "
                   "Japanese or English build, cp936 (GBK) for a Chinese build")
      ->check(CLI::IsMember({"cp932", "cp936"}));
}

}  // namespace

int run_quarlen(int argc, const char* const* argv, LineSink& out, LineSink& err) {
  CommandLine line;
  line.options.jobs = processor_count();
  CLI::App app(kDescription, "quarlen");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("quarlen ") + QUARLEN_VERSION);
  app.require_subcommand(1);
  // A path such as /data/game is a path, not a Windows-style option.
  app.allow_windows_style_options(false);

  CLI::App* extract = app.add_subcommand(
      "extract",
      "Writes the translation file of every script; carries an existing one over");
  extract->footer(
      "A translation file that exists already is never replaced: while it still matches its\n"
      "script it stays as it is, byte for byte; when the script has changed, each new entry\n"
      "whose text stood in the old file takes its translation, and translations that find no\n"
      "place are kept as notes (// lines) at the end of the file.");
  std::vector<std::string> formats;
  for (TranslationFormat format : kTranslationFormats) formats.push_back(format_name(format));
  extract->add_option("--format", line.format, "The kind of new translation files (default: the kind most files around them have, else txt)")
      ->check(CLI::IsMember(formats));
  add_jobs(extract, &line.options);
  add_game(extract, &line.options);

  CLI::App* check = app.add_subcommand(
      "check",
      "Lists every problem of every translation file, and the translation's progress");
  check->footer(
      "Reads every translation file against its script as quarlen-insert --check does and\n"
      "prints a table: per script its entries, the texts translated, the speakers renamed, the\n"
      "entries unchanged, those to review (fuzzy), the notes kept and the problems. Scripts\n"
      "without a translation file count as not started. Writes nothing, but the report: with\n"
      "--report FILE.csv, FILE.json or FILE.xlsx, one row per problem, warning and entry to\n"
      "review, each with its file, line, label, kind, the bytes needed, the budget, how far\n"
      "over, the reference and the translation (CSV in UTF-8 with a byte-order mark; a\n"
      "workbook with every cell as text, in builds that have the workbook).");
  add_encoding(check, &line);
  check->add_option("--report", line.options.report,
                    "Also writes every problem to FILE, a .csv, .json or .xlsx file, for review")
      ->type_name("FILE");
  add_jobs(check, &line.options);
  add_game(check, &line.options);

  CLI::App* insert = app.add_subcommand(
      "insert",
      "Puts every translation into a new copy of its script under NEW");
  insert->footer(
      "Checks every translation file first: whatever is in the way is listed, and then nothing\n"
      "is written anywhere. Otherwise writes, under NEW, the new script of every script that\n"
      "has a translation file, as quarlen-insert writes it; the others are listed as not\n"
      "translated. NEW may not be GAME or TRANSLATIONS, lie inside them or hold them.\n"
      "With --partial, a build to play-test: every entry with a problem keeps the script's\n"
      "text, every other translation goes in, and the new scripts are written all the same;\n"
      "the status is 1. A translation file that cannot be read still gives no new script.");
  add_encoding(insert, &line);
  insert->add_flag("--partial", line.options.partial,
                   "Writes every translation that goes in; entries with problems keep the script's text");
  add_jobs(insert, &line.options);
  add_game(insert, &line.options);
  insert->add_option("NEW", line.options.new_root,
                     "Where the new scripts go: a folder, or a file for a script file")
      ->required();

  CLI::App* fill = app.add_subcommand(
      "fill",
      "Fills in every text and speaker name that the game translates elsewhere");
  fill->footer(
      "Reads every translation file against its script, then puts into each entry not yet\n"
      "translated the translation of the same text (kind and text) found elsewhere in the game,\n"
      "in any file and format, and gives every record of a renamed speaker the speaker's new\n"
      "name: only where it fits the record's room in the code page, never into an entry that is\n"
      "translated or to review (fuzzy). A text translated in two or more ways is a conflict:\n"
      "each translation is listed and none goes in. Writes only the files it changes.");
  add_encoding(fill, &line);
  add_jobs(fill, &line.options);
  add_game(fill, &line.options);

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

  parse_codepage(line.encoding, &line.options.cp);
  line.options.format_from_folder = line.format.empty();
  if (!line.format.empty()) parse_format(line.format, &line.options.format);
  line.options.status_line = standard_error_is_terminal();
  if (extract->parsed()) return run_game_extract(line.options, out, err);
  if (check->parsed()) return run_game_check(line.options, out, err);
  if (fill->parsed()) return run_game_fill(line.options, out, err);
  return run_game_insert(line.options, out, err);
}

}  // namespace quarlen
