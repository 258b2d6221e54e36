#include "script/scanner.h"

#include <cstdint>
#include <cstdio>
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
#include "translation/translation_file.h"

namespace quarlen {
namespace {

// Positions are 64-bit so that an extent of up to 8 + 65535 bytes past a
// position near the end of a 4 GiB file can never wrap around.
using Offset = uint64_t;

struct Scan {
  const unsigned char* data;
  Offset size;
  const ScanStreams& streams;
  int next_number = 1;           // number of the next entry block
  std::u16string speaker{};      // "[name]" of the last name record, decoded
  bool speaker_pending = false;  // whether the next message carries `speaker`
  // Scratch space kept for the whole scan, so that records cost no allocation.
  std::string name{};            // "[name]" before decoding
  std::string line{};            // the console line being composed
  BlockBuffer block{};           // the entry block being composed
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

// Writes `scan.line` and a line break in one piece and flushes it, so that
// the report lines and the choice lengths keep their order on a shared pipe.
void write_line(Scan& scan, std::ostream& console) {
  scan.line.push_back('\n');
  console.write(scan.line.data(), static_cast<std::streamsize>(scan.line.size()));
  console.flush();
}

void report(Scan& scan, const char* kind, Offset at, const std::string_view* info) {
  scan.line = kind;
  scan.line += " at ";
  scan.line += std::to_string(at);
  if (info) {
    scan.line += "; info: ";
    scan.line.append(info->data(), info->size());
  }
  write_line(scan, scan.streams.console_err);
}

// Writes the next entry block with the label "%04d" plus `suffix`.
void emit(Scan& scan, const char* suffix, std::string_view text, const std::u16string* speaker) {
  char label[32];
  int n = std::snprintf(label, sizeof label, "%04d%s", scan.next_number, suffix);
  ++scan.next_number;
  write_entry(scan.streams.translation, Entry{std::string_view(label, n), text, speaker},
              &scan.block);
}

Offset show_word(Scan& scan, Offset at) {
  report(scan, "tabShowWord", at, nullptr);
  unsigned length = scan.data[at + 3];
  if (byte_at(scan, at + 4) == kNameMarker[0] && byte_at(scan, at + 5) == kNameMarker[1]) {
    if (length == 0) return at + 4;
    // Bracketed before decoding: a lead byte that ends the name takes "]".
    scan.name = "[";
    scan.name += text_at(scan, at + 6);
    scan.name += "]";
    scan.speaker.clear();
    append_wide(scan.name, &scan.speaker);
    scan.speaker_pending = true;
    return at + 6 + length;
  }
  if (length == 0) return at + 4;
  const std::u16string* speaker = scan.speaker_pending ? &scan.speaker : nullptr;
  scan.speaker_pending = false;
  emit(scan, "", text_at(scan, at + 4), speaker);
  return at + 4 + length;
}

Offset show_email(Scan& scan, Offset at) {
  std::string_view text = text_at(scan, at + 4);
  report(scan, "tabShowEmail", at, &text);
  unsigned length = scan.data[at + 3];
  if (length == 0) return at + 4;
  emit(scan, " Msg", text, nullptr);
  return at + 4 + length;
}

Offset show_load_goto(Scan& scan, Offset at) {
  std::string_view text = text_at(scan, at + 8);
  report(scan, "tabShowLoadGoto", at, &text);
  // The high byte of the length lies past the end when the file stops after
  // its low byte; it counts as 0 then.
  unsigned high = at + 3 < scan.size ? scan.data[at + 3] : 0;
  unsigned length = scan.data[at + 2] | high << 8;
  if (length == 0) return at + 2;
  text = text.substr(0, length);
  scan.line = "Cho_len =";
  scan.line += std::to_string(length);
  write_line(scan, scan.streams.console_out);
  emit(scan, " Cho", text, nullptr);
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

int scan_records(const unsigned char* data, size_t size, const ScanStreams& streams) {
  Scan scan{data, size, streams};
  // A failed write to the translation text file ends the scan: the run is
  // lost then, and the caller reports it with the system's reason intact.
  for (Offset at = next_candidate(scan, kScanStart); at < scan.size && streams.translation;) {
    at = next_candidate(scan, step(scan, at));
  }
  return scan.next_number - 1;
}

}  // namespace quarlen
