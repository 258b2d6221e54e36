// The decoder against the system's own converter, MultiByteToWideChar with
// code page 932 and no flags, as the extractor once called it: every single
// byte, every lead/trail pair, and thousands of random strings. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/test_util.h"
#include "codepage/cp932.h"

namespace quarlen {
namespace {

using testing::hex;

// What the system makes of `narrow` up to its first NUL, the byte count
// passed without the NUL, as the extractor's first version did.
std::u16string system_decoding(const std::string& narrow) {
  const std::string text = narrow.substr(0, narrow.find('\0'));
  if (text.empty()) return u"";
  int n = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return std::u16string(wide.begin(), wide.end());
}

TEST(Cp932AgainstWindows, EverySingleByteAndPair) {
  int differences = 0;
  for (unsigned first = 1; first < 256; ++first) {
    std::string one(1, static_cast<char>(first));
    if (to_wide(one) != system_decoding(one)) {
      ADD_FAILURE() << "byte " << hex(one);
      ++differences;
    }
    for (unsigned second = 0; second < 256; ++second) {
      std::string two = one + static_cast<char>(second);
      if (to_wide(two) != system_decoding(two) && ++differences <= 20) {
        ADD_FAILURE() << "bytes " << hex(two);
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// Random strings weighted towards what breaks decoders: lead bytes, lead
// bytes at the end and before a NUL, trail bytes out of range.
TEST(Cp932AgainstWindows, RandomStrings) {
  std::mt19937 rng(932);
  int differences = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    size_t length = rng() % 40;
    for (size_t k = 0; k < length; ++k) {
      unsigned roll = rng() % 10;
      unsigned b = roll < 4 ? 0x81 + rng() % 0x1F   // lead bytes of the first range
                 : roll < 6 ? 0xE0 + rng() % 0x1D   // and of the second
                 : roll < 7 ? 0x20 + rng() % 0x60   // ASCII
                 : rng() % 256;                     // anything, NUL included
      text.push_back(static_cast<char>(b));
    }
    if (rng() % 4 == 0) text.push_back(static_cast<char>(0x81 + rng() % 0x1F));  // lead at the end
    if (to_wide(text) != system_decoding(text) && ++differences <= 20) {
      ADD_FAILURE() << "bytes " << hex(text);
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace quarlen
