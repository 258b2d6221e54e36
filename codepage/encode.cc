// Each code page is a two-level table over the Basic Multilingual Plane:
// the high byte of the code point picks a block, the low byte a value in
// it. High bytes without any code share one zero block, so the tables stay
// small, and a character costs two loads and no search.
#include "codepage/encode.h"

#include <cstdint>

#include "codepage/encode_tables.h"

namespace quarlen {
namespace {

// The two levels of one code page's table.
struct EncodeTable {
  const unsigned char* stage;
  const uint16_t (*blocks)[256];
};

// Indexed by Codepage.
const EncodeTable kTables[] = {
    {kCp932EncodeStage, kCp932EncodeBlocks},
    {kCp936EncodeStage, kCp936EncodeBlocks},
};

// Indexed by Codepage.
const char* const kNames[] = {"cp932", "cp936"};

// Indexed by Codepage.
const char* const kLabels[] = {"Japanese (Shift_JIS)", "Simplified Chinese (GBK)"};

}  // namespace

bool parse_codepage(std::string_view name, Codepage* cp) {
  if (name == kNames[0]) {
    *cp = Codepage::kCp932;
  } else if (name == kNames[1]) {
    *cp = Codepage::kCp936;
  } else {
    return false;
  }
  return true;
}

const char* codepage_name(Codepage cp) { return kNames[static_cast<int>(cp)]; }

const char* codepage_label(Codepage cp) { return kLabels[static_cast<int>(cp)]; }

int encode_char(Codepage cp, char32_t c, unsigned char out[2]) {
  // Surrogates need no check of their own: their blocks are the zero block.
  if (c > 0xFFFF) return 0;
  const EncodeTable& table = kTables[static_cast<int>(cp)];
  unsigned value = table.blocks[table.stage[c >> 8]][c & 0xFF];
  bool two = value >= 2 * kEncodeSingle;
  out[0] = static_cast<unsigned char>(two ? value >> 8 : value);
  out[1] = static_cast<unsigned char>(two ? value : 0);
  return (value != 0) + two;
}

}  // namespace quarlen
