// quarlen-insert: puts the translations of a filled-in translation text
// file back into its compiled script file.
#include <iostream>
#include <string>
#include <vector>

#include "app/insert.h"
#include "app/system.h"

#ifdef _WIN32
// Windows passes the command line as UTF-16: the file names arrive whole,
// whatever the system's ANSI code page can spell.
int wmain(int argc, wchar_t** argv) {
  quarlen::use_binary_console();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(quarlen::utf8_from_utf16(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return quarlen::run_insert(argc, pointers.data(), std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  return quarlen::run_insert(argc, argv, std::cout, std::cerr);
}
#endif
