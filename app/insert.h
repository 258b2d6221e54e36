// One run of the inserter, from the command line to the exit status.
#ifndef QUARLEN_APP_INSERT_H_
#define QUARLEN_APP_INSERT_H_

#include "app/exit_status.h"
#include "base/line_sink.h"

namespace quarlen {

// Puts the translations of argv's TRANSLATION.txt into SCRIPT.s and writes
// NEW.s (see the usage text). The usage of --help goes to `out`; problems,
// errors and the closing summary go to `err`, a line at a time.
int run_insert(int argc, const char* const* argv, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_INSERT_H_
