// Fuzz target: the scan and the translation file writers over arbitrary
// bytes, all in memory. Beyond what the sanitizers catch, every input must
// satisfy these, or the target aborts:
//
//  - Scanning gives exactly what a plain, byte-by-byte reading of the three
//    record layouts gives: the same console lines on both streams, the same
//    entry count, and the same translation text file, which that reading
//    renders as the 82-byte opening followed by one whole block per entry,
//    labelled 0001, 0002, ... and ending in CR LF CR LF.
//  - No unit of the file is a surrogate: code page 932 lies in the BMP.
//  - to_wide, and decoding in pieces of any size, give what the tables give
//    when read one character at a time.
//  - Cutting the script anywhere changes nothing before the cut: every
//    console line and block of the shorter scan whose bytes all lie before
//    the cut is the same, at the same place, in the scan of the whole.
//  - A block far longer than the writer's buffer comes out whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/cp932_table.h"
#include "script/scanner.h"
#include "tests/fuzz/invariant.h"
#include "tests/test_util.h"
#include "translation/txt_extraction.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace {

struct Output {
  std::string translation;  // bytes, UTF-16LE
  std::string err;
  std::string out;
  int entries = 0;
  // Filled by the plain reading only. Where each standard error line and
  // each block ends (in bytes), and how far into the script the bytes that
  // made it reach: a record's own bytes through its text's NUL, and for a
  // block with a speaker, those of the name record too.
  std::vector<size_t> line_ends, line_reach;
  std::vector<size_t> block_ends, block_reach;
};

Output scan(const std::string& script) {
  std::ostringstream translation, err, out;
  write_file_opening(translation);
  Output result;
  result.entries = scan_records(reinterpret_cast<const unsigned char*>(script.data()),
                                script.size(), ScanStreams{translation, err, out});
  result.translation = translation.str();
  result.err = err.str();
  result.out = out.str();
  return result;
}

using testing::decode_plainly;
using testing::text_from;

// One past the NUL that ends the text at `at`, or past the end of the
// script when the text runs to it.
size_t reach_of_text(const std::string& s, size_t at) {
  size_t nul = at < s.size() ? s.find('\0', at) : std::string::npos;
  return nul == std::string::npos ? s.size() + 1 : nul + 1;
}

// The record layouts read the plainest way: every position in turn, each
// kind tested in order, nothing skipped.
Output read_plainly(const std::string& s) {
  Output r;
  r.translation = testing::to_utf16le(testing::opening());
  check(r.translation.size() == 82, "the opening is 82 bytes");
  int number = 1;
  std::u16string speaker;
  size_t speaker_reach = 0;
  bool pending = false;
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  auto line = [&](const std::string& text, size_t reach) {
    r.err += text + "\n";
    r.line_ends.push_back(r.err.size());
    r.line_reach.push_back(reach);
  };
  auto emit = [&](const char* suffix, const std::string& text, size_t reach, bool with_speaker) {
    char label[32];
    std::snprintf(label, sizeof label, "%04d%s", number++, suffix);
    std::u16string l = decode_plainly(label), t = decode_plainly(text);
    std::u16string p = with_speaker ? speaker : u"";
    r.translation += testing::to_utf16le(testing::block(l, p, t));
    r.block_ends.push_back(r.translation.size());
    r.block_reach.push_back(with_speaker ? std::max(reach, speaker_reach) : reach);
  };
  size_t at = 4;
  while (at < s.size()) {
    if (at + 4 <= s.size() && byte(at) == 0 && byte(at + 1) == 4 && byte(at + 2) == 0) {
      unsigned length = byte(at + 3);
      bool is_name = byte(at + 4) == 0x81 && byte(at + 5) == 0x94;
      size_t reach = std::max(at + 6, reach_of_text(s, at + (is_name ? 6 : 4)));
      line("tabShowWord at " + std::to_string(at), std::max(at + 6, reach));
      if (length == 0) {
        at += 4;
      } else if (is_name) {
        speaker = decode_plainly("[" + text_from(s, at + 6) + "]");
        speaker_reach = reach;
        pending = true;
        at += 6 + length;
      } else {
        emit("", text_from(s, at + 4), reach, pending);
        pending = false;
        at += 4 + length;
      }
    } else if (at + 4 <= s.size() && byte(at + 1) == 4 && byte(at + 2) == 0) {
      if (byte(at) != 0x3F) {
        at += 1;
        continue;
      }
      std::string text = text_from(s, at + 4);
      size_t reach = reach_of_text(s, at + 4);
      line("tabShowEmail at " + std::to_string(at) + "; info: " + text, reach);
      unsigned length = byte(at + 3);
      if (length == 0) {
        at += 4;
      } else {
        emit(" Msg", text, reach, false);
        at += 4 + length;
      }
    } else if (at + 3 <= s.size() && byte(at) == 0x1D && byte(at + 1) == 0x08) {
      std::string text = text_from(s, at + 8);
      size_t reach = std::max(at + 4, reach_of_text(s, at + 8));
      line("tabShowLoadGoto at " + std::to_string(at) + "; info: " + text, reach);
      unsigned length = byte(at + 2) | (at + 3 < s.size() ? byte(at + 3) : 0) << 8;
      if (length == 0) {
        at += 2;
      } else {
        r.out += "Cho_len =" + std::to_string(length) + "\n";
        emit(" Cho", text.substr(0, length), reach, false);
        at += 8 + length;
      }
    } else {
      at += 1;
    }
  }
  r.entries = number - 1;
  return r;
}

void check_against_plain_reading(const Output& got, const Output& want) {
  check(got.entries == want.entries, "entry count");
  check(got.err == want.err, "standard error lines");
  check(got.out == want.out, "standard output lines");
  check(got.translation == want.translation, "translation text file");
  size_t start = 82;
  for (size_t end : want.block_ends) {
    check(got.translation.compare(end - 8, 8, std::string("\r\0\n\0\r\0\n\0", 8)) == 0,
          "block ends with CR LF CR LF");
    check(got.translation[start] == '\xCF' && got.translation[start + 1] == '\x25',
          "block starts with the reference marker");
    start = end;
  }
  for (size_t i = 0; i + 1 < got.translation.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(got.translation[i]) |
                    static_cast<unsigned char>(got.translation[i + 1]) << 8;
    check(unit < 0xD800 || unit > 0xDFFF, "no surrogate units");
  }
}

// Decodes `s` in pieces of `piece` bytes, each into a buffer of exactly the
// room the decoder may use, so that a write past it is caught.
void check_pieces(const std::string& s, size_t piece) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size();
  size_t next = piece;
  std::u16string joined;
  while (left > 0) {
    size_t take = left < next ? left : next;
    std::vector<char16_t> room(take);
    size_t units = 0;
    size_t done = decode_cp932_piece(in, take, take == left, room.data(), &units);
    check(done <= take && units <= take, "a piece stays inside its bytes and room");
    joined.append(room.data(), units);
    if (done < take && in[done] == 0) break;
    if (done == 0) {
      // Only a lone lead byte that is not the last is held back.
      check(take == 1 && take < left, "a piece makes progress");
      next = 2;
      continue;
    }
    next = piece;
    in += done;
    left -= done;
  }
  const std::u16string want = decode_plainly(s);
  check(to_wide(s) == want, "to_wide decodes as the tables say");
  check(joined == want, "pieces join up");
}

// Cut anywhere: every console line and every block whose bytes all lie
// before the cut must be the same as in the scan of the whole script.
void check_cut(const std::string& s, const Output& whole, const Output& whole_plain,
               size_t cut_at) {
  const std::string part = s.substr(0, cut_at);
  const Output cut = scan(part);
  const Output plain = read_plainly(part);
  check_against_plain_reading(cut, plain);

  // The i-th line or block of each: from the end of the one before to its own.
  auto piece = [](const std::string& all, const std::vector<size_t>& ends, size_t i, size_t first) {
    size_t start = i == 0 ? first : ends[i - 1];
    return all.substr(start, ends[i] - start);
  };
  for (size_t i = 0; i < plain.line_ends.size(); ++i) {
    if (plain.line_reach[i] > part.size()) continue;
    check(i < whole_plain.line_ends.size() &&
              piece(cut.err, plain.line_ends, i, 0) == piece(whole.err, whole_plain.line_ends, i, 0),
          "console lines before the cut");
  }
  for (size_t i = 0; i < plain.block_ends.size(); ++i) {
    if (plain.block_reach[i] > part.size()) continue;
    check(i < whole_plain.block_ends.size() &&
              piece(cut.translation, plain.block_ends, i, 82) ==
                  piece(whole.translation, whole_plain.block_ends, i, 82),
          "blocks before the cut");
  }
}

// The input's NUL-free bytes repeated past the writer's buffer, as one text.
void check_long_block(const std::string& s) {
  std::string unit;
  for (char c : s) {
    if (c != '\0') unit.push_back(c);
  }
  if (unit.empty()) return;
  std::string text;
  // Even a text of pairs alone then yields more units than the buffer holds.
  while (text.size() < 2 * BlockBuffer::kUnits + 64) text += unit;
  const std::u16string speaker = u"[" + decode_plainly(unit) + u"]";
  std::ostringstream out;
  BlockBuffer buffer;
  write_entry(out, Entry{"0001", text, &speaker}, &buffer);
  write_entry(out, Entry{"0002", unit, nullptr}, &buffer);
  const std::u16string t = decode_plainly(text), u = decode_plainly(unit);
  const std::string want = testing::to_utf16le(testing::block(u"0001", speaker, t) +
                                                testing::block(u"0002", u"", u));
  check(out.str() == want, "a long block comes out whole");
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  const std::string script(reinterpret_cast<const char*>(data), size);
  const Output whole = scan(script);
  const Output whole_plain = read_plainly(script);
  check_against_plain_reading(whole, whole_plain);
  if (size == 0) return 0;
  check_pieces(script, 1 + data[0] % 23);
  check_cut(script, whole, whole_plain, (static_cast<size_t>(data[size - 1]) << 8 | data[0]) % (size + 1));
  // Costly with the full-sized buffer of the ordinary build, so there for a
  // few inputs only; the fuzzing build's buffer is small.
  if (BlockBuffer::kUnits < 1024 || data[0] % 64 == 7) check_long_block(script);
  return 0;
}
