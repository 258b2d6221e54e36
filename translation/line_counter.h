// The line of a place in a translation file, counted on from the place
// asked about before: a reader that asks in the file's order counts each
// line once. Only the translation files' readers include it.
#ifndef QUARLEN_TRANSLATION_LINE_COUNTER_H_
#define QUARLEN_TRANSLATION_LINE_COUNTER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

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

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_LINE_COUNTER_H_
