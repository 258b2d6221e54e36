#include "script/scanner.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// QUARLEN_NO_SIMD builds the portable path, so that it is tested too.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUARLEN_NO_SIMD)
#include <emmintrin.h>
#define QUARLEN_SCAN_SSE2 1
#endif

#include "script/records.h"
#include "codepage/cp932.h"

namespace quarlen {
namespace {

// Positions are 64-bit so that an extent of up to 8 + 65535 bytes past a
// position near the end of a 4 GiB file can never wrap around.
using Offset = uint64_t;

struct Scan {
  const unsigned char* data;
  Offset size;
  ScanConsumer* consumer;
  int next_number = 1;           // number of the next entry
  bool speaker_pending = false;  // whether the next message carries `speaker`
  bool stopped = false;          // the consumer asked to end the scan
  Speaker speaker{};             // the last name record's name
  std::string name{};            // "[name]" before decoding, kept for its memory
};

// The byte at `at`, or -1 beyond the end, which matches no byte.
int byte_at(const Scan& scan, Offset at) {
  return at < scan.size ? scan.data[at] : -1;
}

// The text at `at`: the bytes up to the first NUL or the end of the buffer.
std::string_view text_at(const Scan& scan, Offset at) {
  if (at >= scan.size) return {};
  const char* begin = reinterpret_cast<const char*>(scan.data + at);
  size_t available = static_cast<size_t>(scan.size - at);
  const void* nul = std::memchr(begin, 0, available);
  return {begin, nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : available};
}

// The bytes from `begin` to `end`, both cut at the end of the buffer.
Room room_of(const Scan& scan, Offset begin, Offset end) {
  return Room{begin < scan.size ? begin : scan.size, end < scan.size ? end : scan.size};
}

void report(Scan& scan, RecordKind kind, Offset at, std::string_view info) {
  scan.consumer->record(RecordReport{kind, at, info});
}

// Hands the next entry to the consumer.
void emit(Scan& scan, RecordKind kind, Offset at, unsigned length, std::string_view text,
          Room room, const Speaker* speaker) {
  ScannedEntry entry{kind, scan.next_number++, at, length, text, room, speaker};
  if (!scan.consumer->entry(entry)) scan.stopped = true;
}

Offset show_word(Scan& scan, Offset at) {
  report(scan, RecordKind::kShowWord, at, {});
  unsigned length = scan.data[at + 3];
  if (byte_at(scan, at + 4) == kNameMarker[0] && byte_at(scan, at + 5) == kNameMarker[1]) {
    if (length == 0) return at + 4;
    // Bracketed before decoding: a lead byte that ends the name takes "]".
    scan.speaker.name = text_at(scan, at + 6);
    scan.speaker.room = room_of(scan, at + 6, at + 6 + length);
    scan.name = "[";
    scan.name += scan.speaker.name;
    scan.name += "]";
    scan.speaker.wide.clear();
    append_wide(scan.name, &scan.speaker.wide);
    scan.speaker_pending = true;
    return at + 6 + length;
  }
  if (length == 0) return at + 4;
  const Speaker* speaker = scan.speaker_pending ? &scan.speaker : nullptr;
  scan.speaker_pending = false;
  emit(scan, RecordKind::kShowWord, at, length, text_at(scan, at + 4),
       room_of(scan, at + 4, at + 4 + length), speaker);
  return at + 4 + length;
}

Offset show_email(Scan& scan, Offset at) {
  std::string_view text = text_at(scan, at + 4);
  report(scan, RecordKind::kShowEmail, at, text);
  unsigned length = scan.data[at + 3];
  if (length == 0) return at + 4;
  emit(scan, RecordKind::kShowEmail, at, length, text, room_of(scan, at + 4, at + 4 + length),
       nullptr);
  return at + 4 + length;
}

Offset show_load_goto(Scan& scan, Offset at) {
  std::string_view text = text_at(scan, at + 8);
  report(scan, RecordKind::kShowLoadGoto, at, text);
  // The high byte of the length lies past the end when the file stops after
  // its low byte; it counts as 0 then.
  unsigned high = at + 3 < scan.size ? scan.data[at + 3] : 0;
  unsigned length = scan.data[at + 2] | high << 8;
  if (length == 0) return at + 2;
  emit(scan, RecordKind::kShowLoadGoto, at, length, text.substr(0, length),
       room_of(scan, at + 8, at + 8 + length), nullptr);
  return at + 8 + length;
}

// The first position from `at` on where a record can start: every
// signature has 0x04 as its second byte or 0x1D as its first, and even the
// shortest check needs three bytes inside the buffer. Long texts and other
// commands' data are stepped over sixteen bytes at a time where SSE2 serves.
Offset next_candidate(const Scan& scan, Offset at) {
  static_assert(kShowWordSignature[1] == 0x04 && kShowEmailSignature[1] == 0x04 &&
                    kShowLoadGotoSignature[0] == 0x1D,
                "the candidate test follows the signatures");
  const unsigned char* data = scan.data;
#ifdef QUARLEN_SCAN_SSE2
  const __m128i second = _mm_set1_epi8(0x04);
  const __m128i first = _mm_set1_epi8(0x1D);
  while (at + 17 <= scan.size) {  // the bytes at .. at + 16 are inside
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(next, second), _mm_cmpeq_epi8(here, first));
    if (_mm_movemask_epi8(hits) != 0) break;  // found below, byte by byte
    at += 16;
  }
#endif
  while (at + 3 <= scan.size && data[at + 1] != 0x04 && data[at] != 0x1D) ++at;
  return at + 3 <= scan.size ? at : scan.size;
}

// Examines the byte at `at` and returns where the scan goes on.
Offset step(Scan& scan, Offset at) {
  const unsigned char* here = scan.data + at;
  if (at + 4 <= scan.size) {
    if (match_signature(here, kShowWordSignature, 3)) return show_word(scan, at);
    if (match_signature(here, kShowEmailSignature, 3)) {
      // The wildcard matched; only 0x3F itself opens an e-mail message.
      if (here[0] != kWildcardByte) return at + 1;
      return show_email(scan, at);
    }
  }
  if (at + 3 <= scan.size && match_signature(here, kShowLoadGotoSignature, 2)) {
    return show_load_goto(scan, at);
  }
  return at + 1;
}

}  // namespace

int scan_records(const unsigned char* data, size_t size, ScanConsumer* consumer) {
  Scan scan{data, size, consumer};
  for (Offset at = next_candidate(scan, kScanStart); at < scan.size && !scan.stopped;) {
    at = next_candidate(scan, step(scan, at));
  }
  return scan.next_number - 1;
}

size_t format_label(RecordKind kind, int number, char* out) {
  size_t n = format_decimal(number > 0 ? static_cast<uint64_t>(number) : 0, 4, out);
  if (kind == RecordKind::kShowWord) return n;
  std::memcpy(out + n, kind == RecordKind::kShowEmail ? " Msg" : " Cho", 4);
  return n + 4;
}

bool label_kind(std::string_view label, RecordKind* kind) {
  size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view rest = label.substr(digits);
  if (rest.empty()) {
    *kind = RecordKind::kShowWord;
  } else if (rest == " Msg") {
    *kind = RecordKind::kShowEmail;
  } else if (rest == " Cho") {
    *kind = RecordKind::kShowLoadGoto;
  } else {
    return false;
  }
  return true;
}

size_t format_decimal(uint64_t value, size_t min_digits, char* out) {
  // "00" to "99": two digits per division.
  static constexpr char kTwoDigits[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[kDecimalRoom];
  char* const end = digits + kDecimalRoom;
  char* first = end;
  while (value >= 100) {  // from the last digits back
    first -= 2;
    std::memcpy(first, kTwoDigits + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    first -= 2;
    std::memcpy(first, kTwoDigits + 2 * value, 2);
  } else {
    *--first = static_cast<char>('0' + value);
  }
  if (min_digits > kDecimalRoom) min_digits = kDecimalRoom;
  while (static_cast<size_t>(end - first) < min_digits) *--first = '0';
  size_t n = static_cast<size_t>(end - first);
  std::memcpy(out, first, n);
  return n;
}

}  // namespace quarlen
