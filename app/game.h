// A game as the quarlen program sees it: its scripts, found under a folder
// at any depth or given as one file, and where each script's translation
// file and new script go. The translation folder and the new folder mirror
// the game's: "scenario/ch01.s" has its translation file at
// TRANSLATIONS/scenario/ch01.txt and its new script at NEW/scenario/ch01.s.
#ifndef QUARLEN_APP_GAME_H_
#define QUARLEN_APP_GAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "translation/translation_format.h"

namespace quarlen {

// One script of the game and the places of its files.
struct GameScript {
  std::string name;        // within the game, "/" between its parts
  std::string script;      // its path
  uint64_t size = 0;       // its bytes, as listed
  std::string stem;        // its translation file's path without the extension
  std::string new_script;  // where the new script goes, when there is a NEW
  // Its translation files as TRANSLATIONS holds them, for a folder: every
  // name of its stem with the extension of a kind, in any case, in the
  // order of kTranslationFormats (see index_translation_files).
  std::vector<std::string> translation_files;
};

// A file in TRANSLATIONS that belongs to no script: a translation file
// whose stem is no script's ("ch01 (1).xlsx"), or a file named after a
// script that is none of its files ("ch01.csv", "ch01.txt.bak").
struct StrayFile {
  std::string path;
  std::string script;  // the script it is named after, if it has no kind's extension
};

// What is wrong with `stray`, as a problem of GAME (`game_path`):
// "'tr/x.txt' is a translation file of no script in 'game'".
std::string stray_message(const StrayFile& stray, const std::string& game_path);

// What a command works on.
struct Game {
  bool folder = false;               // GAME is a folder; else a single script file
  std::vector<GameScript> scripts;   // in the byte order of their names
  // For a single script: the translation file as given, and its kind.
  std::string translation;
  TranslationFormat format = TranslationFormat::kText;
  // For a folder: what TRANSLATIONS holds that belongs to no script.
  std::vector<StrayFile> strays;
};

// Finds the scripts of `game` (a folder or a script file). For a folder,
// every regular file under it whose name ends in ".s", in any case; links
// to folders are not followed; and their translation files, as
// index_translation_files finds them. `new_root` is NEW, or empty. False, with
// `err` and the exit status it calls for in `status`: kGameBadArguments
// when the arguments name no game, or the wrong kind of thing for
// TRANSLATIONS or NEW (a file for a folder, or the other way round);
// kGameProblems when what they name cannot be read, or the game's own
// files are in the way.
bool find_game(const std::string& game, const std::string& translations,
               const std::string& new_root, Game* result, int* status, std::string* err);

// Whether `translations` is where check and insert find the translation
// files of `game`, found at `game_path`: it exists and, for a folder, holds
// the translation file of one script at least. False, with `err`, when not;
// where the arguments look the wrong way round, `err` says so. `status` is
// then kGameBadArguments, or kGameProblems when it cannot be read.
bool find_translations(const Game& game, const std::string& game_path,
                       const std::string& translations, int* status, std::string* err);

// Lists `translations` once, for a folder: each script's translation
// files and the strays, anew (a run that completed a stopped one calls it
// again). Files whose names start with a dot (records, the journal) and
// files a run staged are neither. A folder that is not there holds none.
// False, with `err`, when it cannot be read.
bool index_translation_files(Game* game, const std::string& translations, std::string* err);

// The translation files that exist for `script`: for a folder, as indexed;
// for a single script, the one given.
std::vector<std::string> translation_files_of(const Game& game, const GameScript& script);

// The problem of a script with two or more translation files, naming
// them: "'a.txt' and 'a.po' are both translation files of 'a.s': keep one".
std::string several_files(const std::vector<std::string>& files, const GameScript& script);

// The kind a new translation file takes when --format is not given, for
// each script of a folder: the kind most translation files of its folder
// in TRANSLATIONS have, else the kind most of TRANSLATIONS' have, else
// the text format; among equals, the first in kTranslationFormats.
std::vector<TranslationFormat> new_file_formats(const Game& game);

// The translation file of `format` for `script`, whether it exists or not.
std::string translation_file_for(const Game& game, const GameScript& script,
                                 TranslationFormat format);

// Where the record of what extract wrote into the translation file `path`
// is kept: beside it, as ".NAME.quarlen" (see translation/merge.h).
std::string record_file_for(const std::string& path);

// Whether the path `inner` is the path `outer` or lies inside it, by what
// the system says of the folders (links, other spellings), not by spelling
// alone.
bool lies_within(const std::string& inner, const std::string& outer);

// `root` and `relative` joined by "/", or `relative` when there is no root.
std::string join_path(const std::string& root, const std::string& relative);

}  // namespace quarlen

#endif  // QUARLEN_APP_GAME_H_
