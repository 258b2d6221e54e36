#include "app/status_line.h"

#include <cstdio>

namespace quarlen {
namespace {

// Characters of UTF-8 text: bytes that do not continue a sequence.
size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The last `keep` characters of UTF-8 text, behind "…" when cut.
std::string tail(const std::string& text, size_t keep) {
  if (characters(text) <= keep) return text;
  size_t at = text.size(), kept = 0;
  while (at > 0 && kept < keep - 1) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++kept;
  }
  return "…" + text.substr(at);
}

}  // namespace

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
    const double left = seconds * static_cast<double>(total_bytes_ - bytes_) / static_cast<double>(bytes_);
    char eta[48];
    std::snprintf(eta, sizeof eta, ", %.0f s left", left);
    line += eta;
  }
  if (!current_.empty()) line += ": " + tail(current_, 24);
  drawn_ = characters(line);
  console_.write_text("\r" + line);
}

void StatusLine::clear() {
  if (drawn_ == 0) return;
  console_.write_text("\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

}  // namespace quarlen
