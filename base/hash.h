// A fast 64-bit hash of bytes, to tell a whole file from a torn or another
// one: not for secrets.
#ifndef QUARLEN_BASE_HASH_H_
#define QUARLEN_BASE_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarlen {

// The hash of the `size` bytes at `data`: the same on every system.
uint64_t hash_bytes(const void* data, size_t size);

// The hash of bytes given a piece at a time, for a file written as it is
// made: hash_bytes of all of them at once.
class PieceHash {
 public:
  PieceHash();
  // Takes the next `size` bytes.
  void add(const void* data, size_t size);
  // The hash of every byte taken so far.
  uint64_t value() const;

 private:
  uint64_t lane_[4];
  unsigned char carry_[32];  // the bytes past the last whole block
  size_t carried_ = 0;
  uint64_t size_ = 0;
};

// `value` as sixteen lower-case hex digits.
std::string hex16(uint64_t value);

// The value of sixteen lower-case hex digits; false for anything else.
bool parse_hex16(const std::string& text, uint64_t* value);

}  // namespace quarlen

#endif  // QUARLEN_BASE_HASH_H_
