// Writes a script of a few thousand records of every kind, and the
// translation text file that must come out of it, for the runs of the
// binary under the leak checkers:
//   make_many_records <script file> <expected translation text file>
#include <cstdio>
#include <string>

#include "tests/test_util.h"

namespace {

using namespace quarlen::testing;

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string label(int number, const char* suffix) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%s", number, suffix);
  return ascii(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <script file> <expected translation text file>\n", argv[0]);
    return 2;
  }
  constexpr int kRounds = 1200;  // five records and three entries each
  std::string script = script_head();
  std::u16string want = opening();
  int number = 1;
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    script += name("Ann" + n);
    script += word("\x82\xb1\x82\xf1 line " + n);  // "こん line N"
    script += email("mail " + n);
    script += choice("yes " + n, i % 7 == 0 ? 3 : -1);
    script += word("unseen", 0);
    want += block(label(number++, ""), ascii("[Ann" + n + "]"), u"こん line " + ascii(n));
    want += block(label(number++, " Msg"), u"", ascii("mail " + n));
    want += block(label(number++, " Cho"), u"", ascii(i % 7 == 0 ? "yes" : "yes " + n));
  }
  write_file(argv[1], script);
  write_file(argv[2], to_utf16le(want));
  return 0;
}
