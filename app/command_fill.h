// quarlen fill: what the translation files of a game leave untranslated,
// filled in from what they translate elsewhere (see translation/fill.h).
#ifndef QUARLEN_APP_COMMAND_FILL_H_
#define QUARLEN_APP_COMMAND_FILL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/game_commands.h"
#include "base/line_sink.h"

namespace quarlen {

// A translation to fill in wherever the game lacks it: that of the text
// (or speaker's name) of entry `entry` of the script `script` (its name
// within the game).
struct FillGiven {
  std::string script;
  size_t entry = 0;
  bool name = false;
  std::u16string translation;
};

// fill's own options.
struct FillOptions : GameOptions {
  // Only these are filled in, in place of what the game's files
  // translate; empty, all of that.
  std::vector<FillGiven> fill_given;
};

// Reads every translation file against its script, then fills each one
// that lacks what the game translates elsewhere, written staged. One line
// per file changed, the conflicts, a summary; 1 only when a file cannot be
// read or written.
int run_game_fill(const FillOptions& options, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_COMMAND_FILL_H_
