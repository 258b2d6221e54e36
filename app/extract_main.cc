// quarlen-extract: writes the displayable texts of a compiled script file
// into a translation text file.
#include "app/extract.h"
#include "app/program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return quarlen::run_program(argc, argv, quarlen::run_extract); }
#else
int main(int argc, char** argv) { return quarlen::run_program(argc, argv, quarlen::run_extract); }
#endif
