// The encoders against the system's own converter,
// WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS), over every code point of
// the Basic Multilingual Plane but the surrogates. Where the system falls
// back on its default character the encoder must refuse; elsewhere the
// bytes must be the same. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "codepage/encode.h"
#include "tests/test_util.h"

namespace quarlen {
namespace {

using testing::hex;

// The system's bytes for `c`, empty where it used its default character.
std::string system_encoding(unsigned windows_cp, char32_t c) {
  wchar_t wide = static_cast<wchar_t>(c);
  char buf[8];
  BOOL used_default = FALSE;
  int n = WideCharToMultiByte(windows_cp, WC_NO_BEST_FIT_CHARS, &wide, 1, buf, sizeof buf, nullptr,
                              &used_default);
  if (used_default || n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// The encoder's bytes for `c`, empty where it refuses.
std::string our_encoding(Codepage cp, char32_t c) {
  unsigned char out[2];
  int n = encode_char(cp, c, out);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// Compares every code point and reports the first differences.
void compare_all(Codepage cp, unsigned windows_cp) {
  int compared = 0, differences = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ++compared;
    std::string theirs = system_encoding(windows_cp, c), ours = our_encoding(cp, c);
    if (theirs != ours && ++differences <= 20) {
      ADD_FAILURE() << codepage_name(cp) << " U+" << std::hex << unsigned(c) << ": system '"
                    << hex(theirs) << "', ours '" << hex(ours) << "'";
    }
  }
  EXPECT_EQ(compared, 0x10000 - 0x800);
  EXPECT_EQ(differences, 0) << codepage_name(cp) << ": " << differences << " of " << compared
                            << " code points differ";
}

TEST(EncodeAgainstWindows, Cp932EveryCodePoint) { compare_all(Codepage::kCp932, 932); }

TEST(EncodeAgainstWindows, Cp936EveryCodePoint) { compare_all(Codepage::kCp936, 936); }

}  // namespace
}  // namespace quarlen
