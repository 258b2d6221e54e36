// quarlen-insert: puts the translations of a filled-in translation text
// file back into its compiled script file.
#include "app/insert.h"
#include "app/program.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return quarlen::run_program(argc, argv, quarlen::run_insert); }
#else
int main(int argc, char** argv) { return quarlen::run_program(argc, argv, quarlen::run_insert); }
#endif
