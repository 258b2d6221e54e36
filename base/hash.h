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

// `value` as sixteen lower-case hex digits.
std::string hex16(uint64_t value);

// The value of sixteen lower-case hex digits; false for anything else.
bool parse_hex16(const std::string& text, uint64_t* value);

}  // namespace quarlen

#endif  // QUARLEN_BASE_HASH_H_
