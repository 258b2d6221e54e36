// One run of the extractor, from the command line to the exit status.
#ifndef QUARLEN_APP_EXTRACT_H_
#define QUARLEN_APP_EXTRACT_H_

#include "app/exit_status.h"
#include "base/line_sink.h"

namespace quarlen {

// Extracts the texts of the script file argv[1] into the translation text
// file argv[2]. Diagnostics and record reports go to `err`, the choice
// lengths to `out`, a line at a time.
int run_extract(int argc, const char* const* argv, LineSink& out, LineSink& err);

}  // namespace quarlen

#endif  // QUARLEN_APP_EXTRACT_H_
