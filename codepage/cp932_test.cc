#include "codepage/cp932.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "tests/test_util.h"

namespace quarlen {
namespace {

bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// What a byte standing alone decodes to in code page 932.
char16_t expected_single(unsigned b) {
  if (b < 0x80) return static_cast<char16_t>(b);
  if (b == 0x80) return 0x0080;
  if (b == 0xA0) return 0xF8F0;
  if (b >= 0xA1 && b <= 0xDF) return static_cast<char16_t>(0xFF61 + b - 0xA1);
  if (b >= 0xFD) return static_cast<char16_t>(0xF8F1 + b - 0xFD);
  return kCp932Unmapped;  // a lead byte with nothing after it
}

// The committed list of every mapped pair.
std::map<unsigned, char16_t> load_reference() { return testing::load_cp932_pairs(QUARLEN_CP932_PAIRS); }

TEST(Cp932, EverySingleByte) {
  EXPECT_EQ(to_wide(std::string(1, '\0')), u"");
  for (unsigned b = 1; b < 256; ++b) {
    std::string narrow(1, static_cast<char>(b));
    EXPECT_EQ(to_wide(narrow), std::u16string(1, expected_single(b))) << "byte " << std::hex << b;
  }
}

TEST(Cp932, EveryLeadTrailPairMatchesTheMapping) {
  const std::map<unsigned, char16_t> reference = load_reference();
  ASSERT_EQ(reference.size(), 9604u) << "reference list not found or incomplete";
  size_t mapped = 0;
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    if (!is_lead(lead)) continue;
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      // Exactly two bytes on the heap, no NUL after them: the sanitizers see
      // any read past the pair.
      std::vector<char> bytes = {static_cast<char>(lead), static_cast<char>(trail)};
      std::u16string got = to_wide(std::string_view(bytes.data(), bytes.size()));
      std::u16string want;
      if (trail == 0) {
        want = std::u16string(1, kCp932Unmapped);  // the text ends at the NUL
      } else {
        auto it = reference.find(lead << 8 | trail);
        want = std::u16string(1, it != reference.end() ? it->second : kCp932Unmapped);
        mapped += it != reference.end();
      }
      ASSERT_EQ(got, want) << std::hex << "pair " << lead << " " << trail;
    }
  }
  EXPECT_EQ(mapped, reference.size());
}

TEST(Cp932, KnownCharacters) {
  struct Case {
    const char* narrow;
    std::u16string wide;
  };
  const Case cases[] = {
      {"\x81\x94", u"＃"},
      {"\x5C\x7E", u"\\~"},  // not yen sign and overline
      {"[\x83\x41\x83\x93]", u"[アン]"},
      {"\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", u"こんにちは"},
      {"\x88\x9F\x98\x9F\xEA\xA4", u"亜弌熙"},  // first and last of the kanji levels
      {"\x87\x40\x87\x90\xED\x40\xFA\x40\xFC\x4B", u"①≒纊ⅰ黑"},  // NEC and IBM rows
      {"\xF0\x40\xF0\x7E\xF0\x80\xF9\xFC", u"\uE000\uE03E\uE03F\uE757"},  // user-defined area
      {"\xB1\xDD\xDE", u"ｱﾝﾞ"},
      {"\x30\x30\x30\x31 Msg", u"0001 Msg"},
      // Two pairs, then bytes that are no pair before the next one.
      {"\x83\x41\x83\x93\x04\x0b\x82\xb1", u"アン\x04\x0bこ"},
      {"\x83\x41\x83\x93\xB1\x41\x82\xb1\x82\xA0", u"アンｱAこあ"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_wide(c.narrow), c.wide) << c.narrow;
}

TEST(Cp932, InvalidInputNeverFails) {
  struct Case {
    std::string narrow;
    std::u16string wide;
  };
  const Case cases[] = {
      {"a\x82", u"a\u30FB"},               // lead byte at the end
      {std::string("\x82\0b", 3), u"\u30FB"},  // lead byte before the NUL
      {"\x82\x41" "B", u"\u30FBB"},        // an unmapped pair takes its trail along
      {"\x82\x7F", u"\u30FB"},             // 0x7F is never a trail byte
      {"\x81\xFF\x81", u"\u30FB\u30FB"},
      {"\xF0\x7F\xF9\x3F", u"\u30FB\u30FB"},  // holes in the user-defined area
      {"\x85\x40\xEB\x9F", u"\u30FB\u30FB"},  // lead bytes with no mapped pair
  };
  for (const Case& c : cases) EXPECT_EQ(to_wide(c.narrow), c.wide);
}

TEST(Cp932, StopsAtTheFirstNulAndAppends) {
  EXPECT_EQ(to_wide(std::string("ab\0\x82\xA0", 5)), u"ab");
  std::u16string wide = u"●";
  append_wide("\x82\xA0!", &wide);
  EXPECT_EQ(wide, u"●あ!");
}

// Long texts take the block-wise ASCII path and are decoded in chunks: a
// NUL, a high byte or a pair must be seen wherever it falls.
TEST(Cp932, LongTextsAtEveryBlockAndChunkPosition) {
  for (size_t at = 0; at < 40; ++at) {
    std::string ascii(40, 'a');
    ascii[at] = '\0';
    EXPECT_EQ(to_wide(ascii), std::u16string(at, u'a')) << "NUL at " << at;
    ascii[at] = '\xB1';
    std::u16string want(40, u'a');
    want[at] = u'ｱ';
    EXPECT_EQ(to_wide(ascii), want) << "0xB1 at " << at;
  }
  // Pairs across the boundaries of the decoder's 4096-byte chunks, starting
  // at even and odd offsets, then ending in a cut pair or at a NUL.
  for (size_t prefix = 0; prefix < 4; ++prefix) {
    std::string narrow(prefix, 'x');
    for (int i = 0; i < 5000; ++i) narrow += "\x82\xA0";
    std::u16string want = std::u16string(prefix, u'x') + std::u16string(5000, u'あ');
    EXPECT_EQ(to_wide(narrow), want) << "prefix " << prefix;
    EXPECT_EQ(to_wide(narrow + "\x82"), want + u"\u30FB") << "prefix " << prefix;
    EXPECT_EQ(to_wide(narrow + std::string("\0\x82\xA0", 3)), want) << "prefix " << prefix;

    std::vector<char16_t> out(narrow.size());
    size_t units = decode_cp932(reinterpret_cast<const unsigned char*>(narrow.data()),
                                narrow.size(), out.data());
    EXPECT_EQ(std::u16string(out.data(), units), want) << "prefix " << prefix;
  }
}

// The decoding byte by byte, as plainly as it can be written.
std::u16string decode_plainly(const std::string& narrow, const std::map<unsigned, char16_t>& pairs) {
  std::u16string wide;
  for (size_t i = 0; i < narrow.size() && narrow[i] != '\0'; ++i) {
    unsigned b = static_cast<unsigned char>(narrow[i]);
    if (!is_lead(b) || i + 1 == narrow.size()) {
      wide += expected_single(b);
      continue;
    }
    unsigned trail = static_cast<unsigned char>(narrow[++i]);
    if (trail == 0) return wide + kCp932Unmapped;
    auto it = pairs.find(b << 8 | trail);
    wide += it != pairs.end() ? it->second : kCp932Unmapped;
  }
  return wide;
}

// Runs of pairs are decoded sixteen bytes at a time: any byte that breaks
// a run, wherever it falls in a block, must end the block's fast path, and
// the edges of both lead byte ranges must be told apart exactly.
TEST(Cp932, RunsOfPairsBrokenAtEveryPosition) {
  const std::map<unsigned, char16_t> reference = load_reference();
  ASSERT_FALSE(reference.empty());
  const std::string run = std::string(20, '\x82') + std::string(20, '\xA0');
  std::string pairs;
  for (int i = 0; i < 24; ++i) pairs += i % 2 ? "\x9F\x40" : "\xE0\xFC";
  const unsigned char breakers[] = {0x00, 0x20, 0x7F, 0x80, 0x81, 0x9F, 0xA0,
                                    0xDF, 0xE0, 0xFC, 0xFD, 0xFF};
  for (size_t at = 0; at < pairs.size(); ++at) {
    for (unsigned char breaker : breakers) {
      std::string narrow = "a" + pairs;  // odd and even starts of the run
      for (size_t start : {size_t{0}, size_t{1}}) {
        std::string text = narrow.substr(start);
        text[at] = static_cast<char>(breaker);
        EXPECT_EQ(to_wide(text), decode_plainly(text, reference))
            << std::hex << "byte " << unsigned{breaker} << " at " << std::dec << at
            << " from " << start;
      }
    }
  }
  EXPECT_EQ(to_wide(run), decode_plainly(run, reference));
}

}  // namespace
}  // namespace quarlen
