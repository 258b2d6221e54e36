// Writes a script's translation file in any format, as a whole process for
// the comparisons of the formats' writers:
//   write_translation txt|po|json|xliff|xlsx SCRIPT.s OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "translation/translation_format.h"

int main(int argc, char** argv) {
  using namespace quarlen;
  TranslationFormat format;
  if (argc != 4 || !parse_format(argv[1], &format)) {
    std::fprintf(stderr, "usage: %s txt|po|json|xliff|xlsx SCRIPT.s OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), "script.s", &out);
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  return file ? 0 : 1;
}
