/*
 * Sets up the standard streams, wraps standard output and standard error as line sinks that live
 * for the whole run, and returns the run's status.
 */
#include "app/program.h"

#include <memory>
#include <string>
#include <vector>

#include "app/system.h"

namespace quarlen {

int run_program(int argc, const char* const* argv, ProgramRun run) {
  prepare_standard_streams();
  std::unique_ptr<LineSink> out = standard_stream(1), err = standard_stream(2);
  return run(argc, argv, *out, *err);
}

#ifdef _WIN32
int run_program(int argc, wchar_t** argv, ProgramRun run) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8_from_utf16(argv[i]));
  // Filled only after `arguments` is complete: growing that vector could move its strings and
  // invalidate the pointers.
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return run_program(argc, pointers.data(), run);
}
#endif

}  // namespace quarlen
