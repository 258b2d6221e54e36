#include "codepage/encode.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "codepage/cp932.h"
#include "tests/test_util.h"

namespace quarlen {
namespace {

// The bytes encode_char gives, empty when it gives none.
std::string encoded(Codepage cp, char32_t c) {
  unsigned char out[2] = {0xEE, 0xEE};
  int n = encode_char(cp, c, out);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 2);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// The committed list of every mapped code page 932 pair.
std::map<unsigned, char16_t> load_cp932_pairs() { return testing::load_cp932_pairs(QUARLEN_CP932_PAIRS); }

TEST(Codepage, Names) {
  for (Codepage cp : {Codepage::kCp932, Codepage::kCp936}) {
    Codepage parsed = cp == Codepage::kCp932 ? Codepage::kCp936 : Codepage::kCp932;
    ASSERT_TRUE(parse_codepage(codepage_name(cp), &parsed)) << codepage_name(cp);
    EXPECT_EQ(parsed, cp);
  }
  EXPECT_STREQ(codepage_name(Codepage::kCp932), "cp932");
  EXPECT_STREQ(codepage_name(Codepage::kCp936), "cp936");
  for (const char* name : {"", "cp", "cp93", "cp9320", "CP932", "cp 932", "932", "gbk", "sjis"}) {
    Codepage cp = Codepage::kCp936;
    EXPECT_FALSE(parse_codepage(name, &cp)) << name;
    EXPECT_EQ(cp, Codepage::kCp936) << "changed by " << name;
  }
  // A name is the whole view, not its first bytes.
  Codepage cp;
  EXPECT_FALSE(parse_codepage(std::string_view("cp9321", 6), &cp));
  EXPECT_TRUE(parse_codepage(std::string_view("cp9321", 5), &cp));
}

TEST(Encode, KnownCells) {
  struct Case {
    Codepage cp;
    char32_t c;
    std::string bytes;  // empty: refused
  };
  const Codepage k932 = Codepage::kCp932, k936 = Codepage::kCp936;
  const Case cases[] = {
      // ASCII, NUL included, in both.
      {k932, 0x0000, std::string(1, '\0')}, {k936, 0x0000, std::string(1, '\0')},
      {k932, 'A', "A"}, {k936, 'A', "A"}, {k932, 0x7F, "\x7F"}, {k936, 0x7F, "\x7F"},
      // Code page 932: the single high bytes.
      {k932, 0x0080, "\x80"}, {k932, 0xF8F0, "\xA0"}, {k932, 0xFF61, "\xA1"},
      {k932, 0xFF9F, "\xDF"}, {k932, 0xF8F1, "\xFD"}, {k932, 0xF8F3, "\xFF"},
      // Pairs; 81 45 is a real ・, not the decoder's mark of a bad pair.
      {k932, 0x3000, "\x81\x40"}, {k932, 0x30FB, "\x81\x45"}, {k932, 0x2015, "\x81\x5C"},
      {k932, 0xFF5E, "\x81\x60"}, {k932, 0x4E00, "\x88\xEA"},
      // Characters of several pairs: the lowest wins (≒ 81E0/8790,
      // Ⅰ 8754/FA4A, ￢ 81CA/EEF9/FA54, ∵ 81E6/8799/FA5B) ...
      {k932, 0x2252, "\x81\xE0"}, {k932, 0x2160, "\x87\x54"}, {k932, 0xFFE2, "\x81\xCA"},
      {k932, 0x2235, "\x81\xE6"},
      // ... except that the IBM extension beats its NEC-selected copy.
      {k932, 0x2170, "\xFA\x40"}, {k932, 0x2179, "\xFA\x49"}, {k932, 0x7E8A, "\xFA\x5C"},
      {k932, 0x4E28, "\xFA\x68"},
      // The user-defined area, F040..F9FC, skipping trail 7F.
      {k932, 0xE000, "\xF0\x40"}, {k932, 0xE03E, "\xF0\x7E"}, {k932, 0xE03F, "\xF0\x80"},
      {k932, 0xE0BB, "\xF0\xFC"}, {k932, 0xE0BC, "\xF1\x40"}, {k932, 0xE757, "\xF9\xFC"},
      {k932, 0xE758, ""},
      // Best fits only, which must be refused; and characters it lacks.
      {k932, 0x00A2, ""}, {k932, 0x00A3, ""}, {k932, 0x00A5, ""}, {k932, 0x00AC, ""},
      {k932, 0x00B7, ""}, {k932, 0x2014, ""}, {k932, 0x2016, ""}, {k932, 0x203E, ""},
      {k932, 0x2212, ""}, {k932, 0x301C, ""}, {k932, 0x20AC, ""}, {k932, 0x00A0, ""},
      {k932, 0xF8F5, ""}, {k932, 0xFFFD, ""}, {k932, 0xFFFF, ""},
      // Code page 936: € and FF, its only single high bytes.
      {k936, 0x20AC, "\x80"}, {k936, 0xF8F5, "\xFF"}, {k936, 0x0080, ""}, {k936, 0xFF61, ""},
      // GBK pairs, including where GB 2312 and Windows part (· and —).
      {k936, 0x3000, "\xA1\xA1"}, {k936, 0x00B7, "\xA1\xA4"}, {k936, 0x2014, "\xA1\xAA"},
      {k936, 0x2015, "\xA8\x44"}, {k936, 0x3041, "\xA4\xA1"}, {k936, 0x4E00, "\xD2\xBB"},
      {k936, 0x2160, "\xA2\xF1"}, {k936, 0xFFE2, "\xA9\x56"}, {k936, 0x00A7, "\xA1\xEC"},
      // The private use area: the user-defined areas AAA1..AFFE, F8A1..FEFE,
      // A140..A7A0 in that order ...
      {k936, 0xE000, "\xAA\xA1"}, {k936, 0xE05D, "\xAA\xFE"}, {k936, 0xE05E, "\xAB\xA1"},
      {k936, 0xE233, "\xAF\xFE"}, {k936, 0xE234, "\xF8\xA1"}, {k936, 0xE4C5, "\xFE\xFE"},
      {k936, 0xE4C6, "\xA1\x40"}, {k936, 0xE504, "\xA1\x7E"}, {k936, 0xE505, "\xA1\x80"},
      {k936, 0xE765, "\xA7\xA0"},
      // ... then the cells with no character of their own, in byte order.
      {k936, 0xE766, "\xA2\xAB"}, {k936, 0xE76B, "\xA2\xB0"}, {k936, 0xE76C, "\xA2\xE3"},
      {k936, 0xE810, "\xD7\xFA"}, {k936, 0xE814, "\xD7\xFE"}, {k936, 0xE815, "\xFE\x50"},
      {k936, 0xE864, "\xFE\xA0"}, {k936, 0xE865, ""}, {k936, 0xF8F0, ""},
      // What GBK lacks.
      {k936, 0x00A5, ""}, {k936, 0x00A2, ""}, {k936, 0x301C, ""}, {k936, 0xAC00, ""},
      {k936, 0xFFFD, ""}, {k936, 0xFFFF, ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(encoded(test.cp, test.c), test.bytes)
        << codepage_name(test.cp) << " U+" << std::hex << static_cast<unsigned>(test.c);
  }
}

TEST(Encode, SurrogatesAndBeyondTheBmpAreRefused) {
  for (Codepage cp : {Codepage::kCp932, Codepage::kCp936}) {
    for (char32_t c = 0xD800; c <= 0xDFFF; ++c) {
      ASSERT_EQ(encoded(cp, c), "") << codepage_name(cp) << " U+" << std::hex << unsigned(c);
    }
    for (char32_t c : {0x10000u, 0x1F600u, 0x20000u, 0x2A6D6u, 0xFFFFFu, 0x10FFFFu}) {
      EXPECT_EQ(encoded(cp, c), "") << codepage_name(cp) << " U+" << std::hex << unsigned(c);
    }
  }
}

// Every character the decoder yields goes back to bytes, and every code the
// encoder writes decodes to the character it came from: a text that
// quarlen-extract decoded can be written back unchanged.
TEST(Encode, Cp932IsTheDecodersInverse) {
  const std::map<unsigned, char16_t> pairs = load_cp932_pairs();
  ASSERT_EQ(pairs.size(), 9604u) << "reference list not found or incomplete";
  std::set<char16_t> decoded;
  for (unsigned b = 1; b < 0x100; ++b) {
    std::u16string wide = to_wide(std::string(1, static_cast<char>(b)));
    if (wide != std::u16string(1, kCp932Unmapped)) decoded.insert(wide[0]);  // not a lead byte
  }
  for (const auto& entry : pairs) decoded.insert(entry.second);
  for (char16_t unit : decoded) {
    EXPECT_NE(encoded(Codepage::kCp932, unit), "") << "U+" << std::hex << unsigned(unit);
  }
  size_t mapped = 0;
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    std::string bytes = encoded(Codepage::kCp932, c);
    if (bytes.empty()) continue;
    ++mapped;
    if (bytes.size() == 2) {
      unsigned code = static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
      EXPECT_TRUE(pairs.count(code)) << "U+" << std::hex << unsigned(c) << " to unmapped pair " << code;
    }
    EXPECT_EQ(to_wide(bytes), std::u16string(1, static_cast<char16_t>(c)))
        << "U+" << std::hex << unsigned(c);
  }
  EXPECT_EQ(encoded(Codepage::kCp932, 0), std::string(1, '\0'));
  EXPECT_EQ(mapped, decoded.size()) << "characters the decoder never yields";
}

// Without a decoder for code page 936, the codes are checked for their
// shape: single bytes 00..80 and FF, pairs of a lead 81..FE and a trail
// 40..FE but 7F, and no two characters on the same code.
TEST(Encode, Cp936CodesAreWellFormedAndDistinct) {
  std::map<std::string, char32_t> owner;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    std::string bytes = encoded(Codepage::kCp936, c);
    if (bytes.empty()) continue;
    unsigned first = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) {
      EXPECT_TRUE(first <= 0x80 || first == 0xFF) << "U+" << std::hex << unsigned(c);
    } else {
      unsigned second = static_cast<unsigned char>(bytes[1]);
      EXPECT_TRUE(first >= 0x81 && first <= 0xFE && second >= 0x40 && second <= 0xFE &&
                  second != 0x7F)
          << "U+" << std::hex << unsigned(c);
    }
    auto inserted = owner.emplace(bytes, c);
    EXPECT_TRUE(inserted.second) << std::hex << "U+" << unsigned(c) << " and U+"
                                 << unsigned(inserted.first->second) << " share a code";
  }
  // The 21919 characters of GBK, ASCII included, then €, the character of
  // FF and 2149 private-use characters.
  EXPECT_EQ(owner.size(), 24070u);
}

}  // namespace
}  // namespace quarlen
