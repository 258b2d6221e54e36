/*
 * Checks the exact text the label and decimal formatters write into a caller's buffer, at the
 * edges of padding and integer width.
 */
#include "script/scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quarlen {
namespace {

std::string label(RecordKind kind, int number) {
  char out[kLabelRoom];
  // The call fills `out` before the constructor copies from it, and the returned length bounds the
  // copy, so no NUL is needed.
  return std::string(out, format_label(kind, number, out));
}

std::string decimal(uint64_t value, size_t min_digits) {
  char out[kDecimalRoom];
  return std::string(out, format_decimal(value, min_digits, out));
}

TEST(Scanner, FormatsLabelsAndNumbers) {
  EXPECT_EQ(label(RecordKind::kShowWord, 1), "0001");
  EXPECT_EQ(label(RecordKind::kShowEmail, 9999), "9999 Msg");
  // Four digits is a minimum width: 10000 keeps its fifth.
  EXPECT_EQ(label(RecordKind::kShowLoadGoto, 10000), "10000 Cho");
  EXPECT_EQ(label(RecordKind::kShowWord, 2147483647), "2147483647");
  EXPECT_EQ(decimal(0, 1), "0");
  EXPECT_EQ(decimal(0, 0), "0");
  EXPECT_EQ(decimal(40, 4), "0040");
  EXPECT_EQ(decimal(99, 1), "99");
  EXPECT_EQ(decimal(100, 1), "100");
  EXPECT_EQ(decimal(1000000007, 1), "1000000007");
  EXPECT_EQ(decimal(18446744073709551615u, 1), "18446744073709551615");
  // The 25 digits asked for are cut to 20, the length of the largest uint64_t.
  EXPECT_EQ(decimal(7, 25), "00000000000000000007");  // never past the room
}

}  // namespace
}  // namespace quarlen
