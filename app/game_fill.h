// quarlen fill: what the translation files of a game leave untranslated,
// filled in from what they translate elsewhere (see translation/fill.h).
#ifndef QUARLEN_APP_GAME_FILL_H_
#define QUARLEN_APP_GAME_FILL_H_

#include "app/game_commands.h"
#include "base/line_sink.h"

namespace quarlen {

// Reads every translation file against its script, then fills each one
// that lacks what the game translates elsewhere, written staged. One line
// per file changed, the conflicts, a summary; 1 only when a file cannot be
// read or written.
int run_game_fill(const GameOptions& options, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_GAME_FILL_H_
