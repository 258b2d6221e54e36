#include "bench/bench_data.h"

#include <cstdint>
#include <random>
#include <utility>

#include "tests/test_util.h"

namespace quarlen {
namespace bench {
namespace {

// Fixed seeds keep every run on the same bytes.
constexpr uint32_t kTextSeed = 932;
constexpr uint32_t kScriptSeed = 2022;

void pair(std::string* out, unsigned lead, unsigned trail) {
  out->push_back(static_cast<char>(lead));
  out->push_back(static_cast<char>(trail));
}

// A trail byte of the full range 0x40..0xFC without 0x7F.
unsigned any_trail(std::mt19937& rng) {
  unsigned t = 0x40 + rng() % 188;
  return t >= 0x7F ? t + 1 : t;
}

// One character of dialogue, drawn with the weights of ordinary prose, or
// now and then a short ASCII word or number, as such lines carry them.
void dialogue_character(std::mt19937& rng, std::string* out) {
  static const unsigned char kPunctuation[][2] = {
      {0x81, 0x41}, {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76},  // 、。「」
      {0x81, 0x49}, {0x81, 0x48}, {0x81, 0x63}, {0x81, 0x5B},  // ！？…ー
  };
  static const char* const kAscii[] = {"OK", "CD", "100", "2", "TV", " ", "...", "!?", "PC", "DVD"};
  unsigned roll = rng() % 100;
  if (roll < 54) {
    pair(out, 0x82, 0x9F + rng() % 83);              // hiragana
  } else if (roll < 81) {
    pair(out, 0x89 + rng() % 15, any_trail(rng));    // kanji of the first level
  } else if (roll < 89) {
    unsigned t = 0x40 + rng() % 86;                   // katakana
    pair(out, 0x83, t >= 0x7F ? t + 1 : t);
  } else if (roll < 97) {
    const unsigned char* p = kPunctuation[rng() % 8];
    pair(out, p[0], p[1]);
  } else {
    *out += kAscii[rng() % 10];
  }
}

void append_japanese(std::mt19937& rng, size_t bytes, std::string* out) {
  size_t end = out->size() + bytes;
  while (out->size() + 3 < end) dialogue_character(rng, out);
  while (out->size() < end) out->push_back('!');
}

// Bytes of the commands the extractor does not know: never a signature.
void other_commands(std::mt19937& rng, std::string* out) {
  size_t n = 4 + rng() % 28;
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<char>(0x40 + rng() % 0x30));
}

// About `bytes` of Japanese text for one record.
std::string dialogue(std::mt19937& rng, size_t bytes) {
  std::string text;
  append_japanese(rng, bytes, &text);
  return text;
}

}  // namespace

std::string japanese_text(size_t bytes) {
  std::mt19937 rng(kTextSeed);
  std::string out;
  out.reserve(bytes);
  append_japanese(rng, bytes, &out);
  return out;
}

std::string ascii_text(size_t bytes) {
  static const char kWords[] = "The quick brown fox jumps over the lazy dog, again and again. ";
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.push_back(kWords[out.size() % (sizeof kWords - 1)]);
  return out;
}

std::string halfwidth_text(size_t bytes) {
  std::mt19937 rng(kTextSeed);
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.push_back(static_cast<char>(0xA1 + rng() % 63));
  return out;
}

std::vector<std::string> dialogue_records(size_t bytes, uint32_t seed) {
  using namespace testing;
  std::mt19937 rng(seed);
  std::vector<std::string> records;
  size_t total = script_head().size();
  while (total < bytes) {
    std::string out;
    other_commands(rng, &out);
    unsigned roll = rng() % 100;
    if (roll < 30) {  // a speaker's name, then the line
      out += name(dialogue(rng, 2 + rng() % 8));
      other_commands(rng, &out);
      out += word(dialogue(rng, 20 + rng() % 120));
    } else if (roll < 85) {
      out += word(dialogue(rng, 20 + rng() % 200));
    } else if (roll < 93) {
      out += email(dialogue(rng, 40 + rng() % 200));
    } else {
      out += choice(dialogue(rng, 8 + rng() % 40));
    }
    total += out.size();
    records.push_back(std::move(out));
  }
  return records;
}

std::string join_records(const std::vector<std::string>& records) {
  std::string out = testing::script_head();
  size_t size = out.size();
  for (const std::string& record : records) size += record.size();
  out.reserve(size);
  for (const std::string& record : records) out += record;
  return out;
}

std::string dialogue_script(size_t bytes, uint32_t seed) {
  return join_records(dialogue_records(bytes, seed));
}

std::string dialogue_script(size_t bytes) { return dialogue_script(bytes, kScriptSeed); }

std::vector<std::string> dialogue_records(size_t bytes) { return dialogue_records(bytes, kScriptSeed); }

std::string message_script(size_t text_bytes) {
  std::mt19937 rng(kTextSeed);
  return testing::script_head() + testing::word(dialogue(rng, text_bytes), 0xFF);
}

}  // namespace bench
}  // namespace quarlen
