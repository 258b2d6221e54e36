// One run of the quarlen program: a whole game at once, with the commands
// of its table (app/commands.h).
#ifndef QUARLEN_APP_QUARLEN_H_
#define QUARLEN_APP_QUARLEN_H_

#include "base/line_sink.h"

namespace quarlen {

// Runs the command of argv (see the usage text). Help and the version go
// to `out`, the table of `check` too; lines of files, problems and the
// summary go to `err`, a line at a time.
int run_quarlen(int argc, const char* const* argv, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_QUARLEN_H_
