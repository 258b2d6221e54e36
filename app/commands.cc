/*
 * Holds the table that ties each command's name to its help line and to the function that makes
 * its run, and the helpers that add shared options to a command line. A name looked up with
 * find_command gives a row, whose make gives a fresh run with its own options. The helpers hand
 * CLI11 references into the caller's fields, so those fields must outlive the parsing.
 */
#include "app/commands.h"

#include <CLI/CLI.hpp>

namespace quarlen {

// Each made in its command's file.
std::unique_ptr<CommandRun> make_extract_command();
std::unique_ptr<CommandRun> make_check_command();
std::unique_ptr<CommandRun> make_insert_command();
std::unique_ptr<CommandRun> make_fill_command();
std::unique_ptr<CommandRun> make_merge_file_command();
std::unique_ptr<CommandRun> make_glossary_command();
std::unique_ptr<CommandRun> make_box_command();
std::unique_ptr<CommandRun> make_wrap_command();

const std::vector<Command>& commands() {
  // Built on the first call and const from then on, so a pointer to a row, as find_command
  // returns, holds until the program ends.
  static const std::vector<Command> table = {
      {"extract", "Writes the translation file of every script; carries an existing one over",
       make_extract_command},
      {"check", "Lists every problem of every translation file, and the translation's progress",
       make_check_command},
      {"insert", "Puts every translation into a new copy of its script under NEW", make_insert_command},
      {"fill", "Fills in every text and speaker name that the game translates elsewhere", make_fill_command},
      {"merge-file", "Merges two versions of a translation file over their ancestor, as git's merge driver",
       make_merge_file_command},
      {"glossary", "Proposes the game's terms for the team's glossary, written to TRANSLATIONS/glossary.tsv",
       make_glossary_command},
      {"box", "Prints the box each kind of text is drawn in, as the game's texts show it", make_box_command},
      {"wrap", "Breaks every translated text too big for its box into lines that fit", make_wrap_command},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands()) {
    // A string_view against a char pointer compares the characters, whole names only: "merge" does
    // not find merge-file.
    if (name == command.name) return &command;
  }
  return nullptr;
}

void add_encoding_option(CLI::App* line, std::string* encoding) {
  // Left out, the option keeps what the string held before.
  line->add_option("--encoding", *encoding,
                   "The code page the game reads its texts in: cp932 (the default) for a "
                   "Japanese or English build, cp936 (GBK) for a Chinese build")
      ->check(CLI::IsMember({"cp932", "cp936"}));
}

void add_jobs_option(CLI::App* line, GameOptions* options) {
  // 0 is refused on the command line, as is anything above 4096.
  line->add_option("--jobs", options->jobs, "Files worked on at once (default: the processors)")
      ->check(CLI::Range(1u, 4096u));
}

void add_game_arguments(CLI::App* line, GameOptions* options) {
  line->add_option("GAME", options->game, "The game's folder, or a script file")->required();
  line->add_option("TRANSLATIONS", options->translations,
                   "The folder of the translation files, or one translation file")
      ->required();
}

void add_strict_option(CLI::App* line, bool* strict) {
  line->add_flag("--strict", *strict,
                 "Warnings count as problems: the exit status is that of a problem when there are any");
}

}  // namespace quarlen
