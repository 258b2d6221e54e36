// quarlen-extract: writes the displayable texts of a compiled script file
// into a translation text file.
#include <iostream>

#include "app/run.h"

int main(int argc, char** argv) {
  return quarlen::run(argc, argv, std::cout, std::cerr);
}
