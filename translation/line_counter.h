// The line of a place in a translation file, counted on from the place
// asked about before: a reader that asks in the file's order counts each
// line once. Only the translation files' readers include it.
#ifndef QUARLEN_TRANSLATION_LINE_COUNTER_H_
#define QUARLEN_TRANSLATION_LINE_COUNTER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/bits.h"

namespace quarlen {

// Counts the lines of one file up to an offset.
class LineCounter {
 public:
  explicit LineCounter(std::string_view file) : file_(file) {}

  // The line, from 1, of the byte at `offset` (the last line past the end).
  size_t line_at(size_t offset) {
    if (offset > file_.size()) offset = file_.size();
    if (offset < counted_to_) counted_to_ = 0, line_ = 1;
    // Found by memchr, a line at a time: a few steps a line, not one a byte.
    const char* at = file_.data() + counted_to_;
    const char* const end = file_.data() + offset;
    while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))))) {
      ++line_;
      ++at;
    }
    counted_to_ = offset;
    return line_;
  }

 private:
  std::string_view file_;
  size_t counted_to_ = 0, line_ = 1;
};

// The same for a file whose bytes change before it is asked about, as an
// XML parser's that parses in the file's own buffer: each LF is marked
// first, a bit a byte (an eighth of the file's size).
class MarkedLineCounter {
 public:
  explicit MarkedLineCounter(std::string_view file) : size_(file.size()), marks_(file.size() / 64 + 1, 0) {
    const char* const begin = file.data();
    const char* const end = begin + file.size();
    for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))));
         ++at) {
      const size_t i = static_cast<size_t>(at - begin);
      marks_[i / 64] |= uint64_t{1} << (i % 64);
    }
  }

  // The line, from 1, of the byte at `offset` (the last line past the end).
  size_t line_at(size_t offset) {
    if (offset > size_) offset = size_;
    if (offset < counted_to_) counted_to_ = 0, line_ = 1;
    line_ += marked(counted_to_, offset);
    counted_to_ = offset;
    return line_;
  }

 private:
  // The marks of the bytes from `from` up to `to`.
  size_t marked(size_t from, size_t to) const {
    if (from == to) return 0;
    size_t word = from / 64;
    const size_t last = to / 64;
    const uint64_t from_on = ~uint64_t{0} << (from % 64);
    const uint64_t before_to = (uint64_t{1} << (to % 64)) - 1;
    if (word == last) return static_cast<size_t>(popcount(marks_[word] & from_on & before_to));
    size_t n = static_cast<size_t>(popcount(marks_[word] & from_on));
    for (++word; word < last; ++word) n += static_cast<size_t>(popcount(marks_[word]));
    return n + static_cast<size_t>(popcount(marks_[last] & before_to));
  }

  size_t size_;
  std::vector<uint64_t> marks_;
  size_t counted_to_ = 0, line_ = 1;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_LINE_COUNTER_H_
