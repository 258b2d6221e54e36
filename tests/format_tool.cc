// Writes the translation file of a script in any format, for the tests
// that hand it to other programs: format_tool po|json|txt|xliff|xlsx SCRIPT NAME OUT,
// NAME being the script's name as the file shows it.
#include <cstdio>
#include <string>

#include "tests/test_util.h"
#include "translation/translation_format.h"

int main(int argc, char** argv) {
  using namespace quarlen;
  TranslationFormat format;
  if (argc != 5 || !parse_format(argv[1], &format)) {
    std::fprintf(stderr, "usage: format_tool po|json|txt|xliff|xlsx SCRIPT NAME OUT\n");
    return 2;
  }
  const std::string script = testing::read_file(argv[2]);
  std::string out;
  write_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), argv[3], &out);
  testing::write_file(argv[4], out);
  return 0;
}
