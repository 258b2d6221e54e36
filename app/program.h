// What each of the three programs (quarlen, quarlen-extract, quarlen-insert)
// does before and after its run: standard streams made safe, the command
// line taken whole, the console written a line at a time.
#ifndef QUARLEN_APP_PROGRAM_H_
#define QUARLEN_APP_PROGRAM_H_

#include "base/line_sink.h"

namespace quarlen {

// A program's run: the command line, standard output, standard error.
using ProgramRun = int (*)(int argc, const char* const* argv, LineSink& out, LineSink& err);

// Runs `run` on the command line as the system passed it.
int run_program(int argc, const char* const* argv, ProgramRun run);

#ifdef _WIN32
// Runs `run` on the UTF-16 command line, made UTF-8: the file names arrive
// whole, whatever the system's ANSI code page can spell.
int run_program(int argc, wchar_t** argv, ProgramRun run);
#endif

}  // namespace quarlen

#endif  // QUARLEN_APP_PROGRAM_H_
