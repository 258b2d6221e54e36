#include "app/status_line.h"

#include <gtest/gtest.h>

namespace quarlen {
namespace {

TEST(TerminalColumns, WideCharactersTakeTwo) {
  const struct {
    const char* text;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"scenario/ch01.s", 15},
      {"章/第一章.s", 11},          // CJK two each, "/" ".s" one each
      {"ﾃｽﾄ", 3},                    // halfwidth katakana: one each
      {"ＡＢ", 4},                   // fullwidth forms: two each
      {"\xF0\xA0\x80\x80", 2},       // U+20000, a CJK ideograph past the BMP
      {"caf\xC3\xA9", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_columns(c.text), c.columns) << c.text;
}

}  // namespace
}  // namespace quarlen
