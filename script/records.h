// Layout of the three records the scanner recognises in a script file. The
// file is not parsed: these signatures are searched for anywhere from byte
// offset 4 on. Texts are code page 932, NUL-terminated; numbers little-endian.
//
//   tabShowWord      00 04 00 | L | text...   message, or a speaker name when
//                                             the text starts with 81 94 ("＃")
//   tabShowEmail     ?? 04 00 | L | text...   e-mail message (first byte 0x3F)
//   tabShowLoadGoto  1D 08 | W (16 bits) | 4 bytes | text...   choice, at most
//                                                              W bytes of text
//
// A length of 0 means the record carries no text. Otherwise the length tells
// where the scan resumes: a message or e-mail ends at +4+L, a name record at
// +6+L, a choice at +8+W; the text itself always ends at its NUL.
#ifndef QUARLEN_SCRIPT_RECORDS_H_
#define QUARLEN_SCRIPT_RECORDS_H_

#include <cstddef>

namespace quarlen {

// Signature bytes; 0x3F ("?") in a signature matches any byte.
constexpr unsigned char kWildcardByte = 0x3F;
constexpr unsigned char kShowWordSignature[] = {0x00, 0x04, 0x00};
constexpr unsigned char kShowEmailSignature[] = {kWildcardByte, 0x04, 0x00};
constexpr unsigned char kShowLoadGotoSignature[] = {0x1D, 0x08};

// The two bytes that open a speaker name: U+FF03 "＃" in code page 932.
constexpr unsigned char kNameMarker[] = {0x81, 0x94};

// The first bytes of a script file, which are never examined.
constexpr size_t kScanStart = 4;

// True when each of the `n` bytes at `at` equals the signature byte at the
// same place or that signature byte is the wildcard. The caller ensures that
// `n` bytes are readable at `at`.
bool match_signature(const unsigned char* at, const unsigned char* signature, size_t n);

}  // namespace quarlen

#endif  // QUARLEN_SCRIPT_RECORDS_H_
