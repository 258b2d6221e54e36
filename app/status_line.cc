/*
 * Keeps a progress line on a terminal by writing over it in place, for which text is measured in
 * columns and not in bytes. advance() collects the numbers, redraw() decides by the clock whether
 * to show them, and draw() notes in drawn_ how wide the line came out so that clear() can blank
 * just that much. While drawn_ is zero no line stands and clear() writes nothing. No lock guards
 * this state, so calls must not overlap.
 */
#include "app/status_line.h"

#include <cstdio>
#include <vector>

namespace quarlen {
namespace {

// The code point of the UTF-8 sequence at `at` and its length in bytes.
char32_t code_point_at(const std::string& text, size_t at, size_t* length) {
  // The first byte gives the length, and the mask keeps its payload bits. For 章 (E7 AB A0) the
  // length is 3 and the mask 0x0F, so `code` goes 0x7, 0x1EB, 0x7AE0. A sequence cut off by the
  // end of the text still reports its full length, which takes the callers' loops past the end and
  // stops them.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  *length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t code = *length == 1 ? c : c & (0x7F >> *length);
  for (size_t k = 1; k < *length && at + k < text.size(); ++k) {
    code = code << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  return code;
}

size_t columns_of(char32_t code) {
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The end of UTF-8 text that fits `keep` columns, behind "…" when cut.
std::string tail(const std::string& text, size_t keep) {
  if (terminal_columns(text) <= keep) return text;
  std::vector<size_t> starts;  // where each character begins
  for (size_t at = 0, length; at < text.size(); at += length) {
    starts.push_back(at);
    code_point_at(text, at, &length);
  }
  size_t used = 1, from = text.size();  // "…" takes one column
  // Goes back from the end by whole characters, so none is split. With `keep` 24, 13 wide
  // characters (26 columns) are cut to 11: 1 + 22 = 23, and a twelfth would make 25.
  for (size_t k = starts.size(); k-- > 0;) {
    size_t length;
    const size_t columns = columns_of(code_point_at(text, starts[k], &length));
    if (used + columns > keep) break;
    used += columns;
    from = starts[k];
  }
  return "…" + text.substr(from);
}

}  // namespace

size_t terminal_columns(const std::string& text) {
  size_t n = 0;
  for (size_t at = 0, length; at < text.size(); at += length) {
    n += columns_of(code_point_at(text, at, &length));
  }
  return n;
}

StatusLine::StatusLine(LineSink& console, bool shown, size_t total_files, uint64_t total_bytes)
    : console_(console),
      shown_(shown),
      total_files_(total_files),
      total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void StatusLine::advance(uint64_t bytes, const std::string& current) {
  ++files_;
  bytes_ += bytes;
  current_ = current;
  console_.progress(files_, total_files_, current_);
}

void StatusLine::redraw() {
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(100)) return;
  // A run that ends within a second shows no line at all.
  if (now - start_ < std::chrono::seconds(1)) return;
  last_ = now;
  clear();
  draw();
}

void StatusLine::print(const std::string& lines) {
  // Nothing is drawn here: the line comes back with the next redraw() that passes its time checks.
  clear();
  console_.write_text(lines);
}

void StatusLine::erase() {
  clear();
  shown_ = false;
}

void StatusLine::draw() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char head[160];
  std::snprintf(head, sizeof head, "%zu/%zu files, %.1f/%.1f MiB", files_, total_files_,
                static_cast<double>(bytes_) / (1 << 20), static_cast<double>(total_bytes_) / (1 << 20));
  std::string line = head;
  if (bytes_ > 0 && seconds > 0) {
    // Takes the average speed so far for the rest: 20 of 60 MiB done in 10 s gives 10 * 40 / 20 =
    // 20 s.
    const double left = seconds * static_cast<double>(total_bytes_ - bytes_) / static_cast<double>(bytes_);
    char eta[48];
    std::snprintf(eta, sizeof eta, ", %.0f s left", left);
    line += eta;
  }
  if (!current_.empty()) line += ": " + tail(current_, 24);
  drawn_ = terminal_columns(line);
  console_.write_text("\r" + line);
}

void StatusLine::clear() {
  if (drawn_ == 0) return;
  console_.write_text("\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

}  // namespace quarlen
