// Writes a generated input for the whole-process comparisons:
//   make_bench_files text <MiB> <file>      Japanese text, no NUL
//   make_bench_files message <MiB> <file>   a script of one message that long
//   make_bench_files script <MiB> <file>    a dialogue-like script that long
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_data.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s text|message|script <MiB> <file>\n", argv[0]);
    return 2;
  }
  size_t bytes = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)) << 20;
  std::string data;
  if (std::strcmp(argv[1], "text") == 0) {
    data = quarlen::bench::japanese_text(bytes);
  } else if (std::strcmp(argv[1], "message") == 0) {
    data = quarlen::bench::message_script(bytes);
  } else if (std::strcmp(argv[1], "script") == 0) {
    data = quarlen::bench::dialogue_script(bytes);
  } else {
    std::fprintf(stderr, "unknown kind '%s'\n", argv[1]);
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write '%s'\n", argv[3]);
    return 1;
  }
  return 0;
}
