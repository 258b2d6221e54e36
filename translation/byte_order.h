// The host's byte order, which decides whether UTF-16LE units must be
// swapped on their way between memory and a file.
#ifndef QUARLEN_TRANSLATION_BYTE_ORDER_H_
#define QUARLEN_TRANSLATION_BYTE_ORDER_H_

#include <cstdint>
#include <cstring>

namespace quarlen {

// True when the host keeps the low byte of a number first, as UTF-16LE does.
inline bool host_is_little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_BYTE_ORDER_H_
