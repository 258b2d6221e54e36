// The one line that a long run redraws on a terminal: files done of their
// total, MiB, the file at hand and the time left. On a pipe or a file it
// shows nothing.
#ifndef QUARLEN_APP_STATUS_LINE_H_
#define QUARLEN_APP_STATUS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "base/line_sink.h"

namespace quarlen {

// The columns that UTF-8 text takes on a terminal: two for each wide
// character of the East Asian scripts, one for any other.
size_t terminal_columns(const std::string& text);

class StatusLine {
 public:
  // Draws on `console` only when `shown`; `total_files` and `total_bytes`
  // are the whole run's.
  StatusLine(LineSink& console, bool shown, size_t total_files, uint64_t total_bytes);

  // Notes one more file done, of `bytes` bytes; `current` is the file at
  // hand. The console is told at once (LineSink::progress), drawn or not.
  void advance(uint64_t bytes, const std::string& current);

  // Redraws the line, at most ten times a second.
  void redraw();

  // Writes whole lines above the status line, which is drawn again below them.
  void print(const std::string& lines);

  // Erases the line for good.
  void erase();

 private:
  void draw();
  void clear();

  LineSink& console_;
  bool shown_;
  size_t total_files_;
  uint64_t total_bytes_;
  size_t files_ = 0;
  uint64_t bytes_ = 0;
  std::string current_;
  size_t drawn_ = 0;  // characters on the line now
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace quarlen

#endif  // QUARLEN_APP_STATUS_LINE_H_
