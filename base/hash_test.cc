#include "base/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarlen {
namespace {

// Bytes given a piece at a time hash as all of them at once, however they
// are cut: within a block of 32, across blocks, one byte at a time.
TEST(PieceHash, TheHashOfTheWholeForAnyCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 + i / 7);
  for (const size_t size : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(100), size_t(1000)}) {
    const std::string whole = bytes.substr(0, size);
    for (const size_t cut : {size_t(1), size_t(5), size_t(31), size_t(32), size_t(64), size_t(999)}) {
      PieceHash hash;
      for (size_t at = 0; at < whole.size(); at += cut) {
        const std::string piece = whole.substr(at, cut);
        hash.add(piece.data(), piece.size());
      }
      EXPECT_EQ(hash.value(), hash_bytes(whole.data(), whole.size())) << size << " bytes in pieces of " << cut;
    }
  }
  PieceHash empty;
  empty.add(bytes.data(), 0);
  EXPECT_EQ(empty.value(), hash_bytes(bytes.data(), 0));
  // A hash that changes with each byte, and the same on every system:
  // journals and records written elsewhere keep it.
  EXPECT_NE(hash_bytes("ab", 2), hash_bytes("ba", 2));
  EXPECT_EQ(hex16(hash_bytes(bytes.data(), 100)), "a00f3ddf1770b087");
}

}  // namespace
}  // namespace quarlen
