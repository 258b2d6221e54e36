/*
 * Compares bytes in order, stopping at the first mismatch; only the signature's side holds
 * wildcards.
 */
#include "script/records.h"

namespace quarlen {

bool match_signature(const unsigned char* at, const unsigned char* signature, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (signature[i] != kWildcardByte && at[i] != signature[i]) return false;
  }
  return true;
}

}  // namespace quarlen
