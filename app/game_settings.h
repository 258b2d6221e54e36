// What a translation team sets for its game by hand, in
// TRANSLATIONS/quarlen.toml, over what quarlen learns from the game:
//
//   [box.message]
//   width = 52   # cells
//   lines = 3
//
// one table per kind of box (message, e-mail, choice, name), each key
// optional; and which of the named checks run:
//
//   [checks]
//   punctuation = false
//
//  Read with toml++; a file that is not TOML, or that says what
// quarlen does not know, is refused naming its line.
#ifndef QUARLEN_APP_GAME_SETTINGS_H_
#define QUARLEN_APP_GAME_SETTINGS_H_

#include <array>
#include <string>
#include <string_view>

#include "app/game.h"
#include "app/game_commands.h"
#include "translation/box.h"
#include "translation/checks.h"

namespace quarlen {

// The settings file's name, in TRANSLATIONS.
constexpr const char kSettingsFileName[] = "quarlen.toml";

// Everything quarlen.toml sets; what it leaves out stays as learned.
struct GameSettings {
  bool found = false;                    // the file is there
  std::string path;                      // where it is, or would be
  std::array<Box, kBoxKindCount> box{};  // each kind's box, 0 where not set
  CheckSettings checks;                  // the named checks, `asked` where [checks] is there
};

// Reads the settings of `text`, the file at `path` (named in errors).
// False, with `err` as "'path' line 3: ..." saying what is wrong.
bool parse_game_settings(std::string_view text, const std::string& path, GameSettings* settings,
                         std::string* err);

// Reads TRANSLATIONS/quarlen.toml, or for a single translation file the
// quarlen.toml of its folder; none leaves the settings empty. False, with
// `err`, when it cannot be read or is malformed.
bool read_game_settings(const std::string& translations, GameSettings* settings, std::string* err);

// The boxes of a run: what the game's scripts show, and over it what
// quarlen.toml sets.
struct GameBoxes {
  GameSettings settings;
  std::array<LearnedBox, kBoxKindCount> learned{};
  Boxes boxes;  // what is checked and wrapped against
  std::array<size_t, kBoxKindCount> outside{};  // the game's texts too big for `boxes`, per kind
};

// Learns the boxes of `game`'s scripts (read `options.jobs` at once) and
// reads the settings of `options.translations`. False, with `err`, when a
// script or the settings cannot be read, or the settings are malformed.
bool find_boxes(const GameOptions& options, const Game& game, GameBoxes* boxes, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_APP_GAME_SETTINGS_H_
