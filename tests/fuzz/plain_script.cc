/*
 * Turns script bytes into lists of records and entries by walking them with one offset, and
 * derives labels, speaker text and a map of editable bytes from those entries. A speaker name
 * found on the way is held until a message with text takes it. Two further helpers serve edit
 * inputs: one divides raw bytes into script and control, the other uses the control bytes to
 * overwrite part of a file.
 */
#include "tests/fuzz/plain_script.h"

#include <algorithm>
#include <cstdio>

#include "tests/test_util.h"

namespace quarlen {

using testing::decode_plainly;
using testing::text_from;

// Every position in turn, each record kind tested in order, nothing skipped;
// rooms run from a text's first byte to where the scan goes on, cut at the end.
PlainScan read_plainly(const std::string& s) {
  PlainScan r;
  // Past the end this gives -1, which equals no byte value, so the marker tests below need no
  // bounds check.
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  auto cut = [&](size_t i) { return std::min(i, s.size()); };
  bool pending = false;
  std::string name;
  size_t name_begin = 0, name_end = 0;
  auto add = [&](char kind, size_t at, std::string text, size_t begin, size_t end, bool speaker) {
    PlainEntry e;
    e.kind = kind;
    e.at = at;
    e.text = std::move(text);
    e.room_begin = cut(begin);
    e.room_end = cut(end);
    if (speaker) {
      e.has_speaker = true;
      e.name = name;
      e.name_begin = name_begin;
      e.name_end = name_end;
    }
    r.entries.push_back(std::move(e));
  };
  size_t at = 4;
  while (at < s.size()) {
    if (at + 4 <= s.size() && byte(at) == 0 && byte(at + 1) == 4 && byte(at + 2) == 0) {
      r.records.push_back({'W', at});
      size_t length = byte(at + 3);
      // An empty record is listed but makes no entry, and a pending name stays pending.
      if (length == 0) {
        at += 4;
      } else if (byte(at + 4) == 0x81 && byte(at + 5) == 0x94) {
        name = text_from(s, at + 6);
        name_begin = cut(at + 6);
        name_end = cut(at + 6 + length);
        pending = true;
        // The length does not count the two marker bytes, hence 6 rather than 4.
        at += 6 + length;
      } else {
        add('w', at, text_from(s, at + 4), at + 4, at + 4 + length, pending);
        pending = false;
        at += 4 + length;
      }
    } else if (at + 4 <= s.size() && byte(at) == 0x3F && byte(at + 1) == 4 && byte(at + 2) == 0) {
      r.records.push_back({'E', at});
      size_t length = byte(at + 3);
      if (length == 0) {
        at += 4;
      } else {
        add('e', at, text_from(s, at + 4), at + 4, at + 4 + length, false);
        at += 4 + length;
      }
    } else if (at + 3 <= s.size() && byte(at) == 0x1D && byte(at + 1) == 0x08) {
      r.records.push_back({'C', at});
      // Little-endian: 05 01 gives 261. A high byte beyond the end counts as 0.
      size_t length = byte(at + 2) | (at + 3 < s.size() ? byte(at + 3) : 0) << 8;
      if (length == 0) {
        // Steps over the opcode only, so the zero length bytes are themselves tried as a record's
        // start.
        at += 2;
      } else {
        add('c', at, text_from(s, at + 8).substr(0, length), at + 8, at + 8 + length, false);
        at += 8 + length;
      }
    } else {
      at += 1;
    }
  }
  return r;
}

std::u16string label_of(const PlainEntry& e, size_t index) {
  char label[32];
  std::snprintf(label, sizeof label, "%04zu%s", index + 1,
                e.kind == 'e'   ? " Msg"
                : e.kind == 'c' ? " Cho"
                                : "");
  return std::u16string(label, label + std::char_traits<char>::length(label));
}

std::vector<bool> room_bytes(const PlainScan& plain, size_t size) {
  std::vector<bool> inside(size, false);
  for (const PlainEntry& e : plain.entries) {
    // Rooms were cut to the scanned script's length, so `size` must not be smaller than that.
    std::fill(inside.begin() + e.room_begin, inside.begin() + e.room_end, true);
    if (e.has_speaker) std::fill(inside.begin() + e.name_begin, inside.begin() + e.name_end, true);
  }
  return inside;
}

bool split_input(const uint8_t* data, size_t size, EditInput* input) {
  if (size < 2) return false;
  // With size 6 and N = 5, the script gets 4 bytes and control is empty.
  const size_t n = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  input->script.assign(reinterpret_cast<const char*>(data) + 2, n);
  input->control.assign(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);
  return true;
}

std::string spliced(std::string file, const std::string& control) {
  if (control.size() < 2) return file;
  // The + 1 allows a place at the very end and avoids a modulo by zero for an empty file.
  const size_t at = (static_cast<uint8_t>(control[0]) | static_cast<uint8_t>(control[1]) << 8) %
                    (file.size() + 1);
  // Ten bytes with three spliced at 8 lose two and grow to eleven.
  file.replace(at, std::min(control.size() - 2, file.size() - at), control, 2, std::string::npos);
  return file;
}

std::u16string speaker_of(const PlainEntry& e) {
  // Decoding the brackets with the name matters when it ends in a lone lead byte, which can pair
  // with the "]".
  return e.has_speaker ? decode_plainly("[" + e.name + "]") : u"";
}

}  // namespace quarlen
