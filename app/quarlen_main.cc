// quarlen: extract, check and insert the translation of a whole game.
#include "app/program.h"
#include "app/quarlen.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return quarlen::run_program(argc, argv, quarlen::run_quarlen); }
#else
int main(int argc, char** argv) { return quarlen::run_program(argc, argv, quarlen::run_quarlen); }
#endif
