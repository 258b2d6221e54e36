// The lines of a translation text file in memory: where each one starts
// and ends, found four units at a time. Lines end at LF; a CR right before
// the LF belongs to the line break.
#ifndef QUARLEN_TRANSLATION_TXT_LINES_H_
#define QUARLEN_TRANSLATION_TXT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "translation/file_encoding.h"

namespace quarlen {

constexpr char16_t kReferenceMarker = 0x25CF;  // ●
constexpr char16_t kEditMarker = 0x25CB;       // ○

// The first line feed of units [at, size), or `size`: four units at a time
// as one word, with the test for a zero unit in a word.
inline size_t find_line_feed(const char16_t* units, size_t at, size_t size) {
  constexpr uint64_t kOnes = 0x0001000100010001, kHighs = 0x8000800080008000;
  constexpr uint64_t kFeeds = kOnes * u'\n';
  for (; size - at >= 4; at += 4) {
    uint64_t word;
    std::memcpy(&word, units + at, sizeof word);
    word ^= kFeeds;  // a line feed becomes a zero unit
    if (((word - kOnes) & ~word & kHighs) != 0) break;
  }
  while (at < size && units[at] != u'\n') ++at;
  return at;
}

// One physical line: its content runs from `begin` to `end`, without the
// line break; the next line starts at `next`.
struct Line {
  size_t begin = 0;
  size_t end = 0;
  size_t next = 0;
  size_t number = 0;  // from 1
};

class Lines {
 public:
  explicit Lines(const TranslationText& text) : units_(text.units), size_(text.size) {}

  // The line that starts at `at`, numbered `number`; false at the end of the text.
  bool line_at(size_t at, size_t number, Line* line) const {
    if (at >= size_) return false;
    size_t lf = find_line_feed(units_, at, size_);
    line->begin = at;
    line->next = lf < size_ ? lf + 1 : size_;
    line->end = lf < size_ && lf > at && units_[lf - 1] == u'\r' ? lf - 1 : lf;
    line->number = number;
    return true;
  }

  bool next(const Line& line, Line* after) const {
    return line_at(line.next, line.number + 1, after);
  }

  const char16_t* units() const { return units_; }

  // Whether the line may stand between blocks: empty, spaces and tabs, or a comment.
  bool skippable(const Line& line) const {
    if (line.end - line.begin >= 2 && units_[line.begin] == u'/' && units_[line.begin + 1] == u'/') {
      return true;
    }
    for (size_t i = line.begin; i < line.end; ++i) {
      if (units_[i] != u' ' && units_[i] != u'\t') return false;
    }
    return true;
  }

  bool starts_with(const Line& line, std::u16string_view prefix) const {
    return line.end - line.begin >= prefix.size() &&
           std::char_traits<char16_t>::compare(units_ + line.begin, prefix.data(), prefix.size()) == 0;
  }

 private:
  const char16_t* units_;
  size_t size_;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_LINES_H_
