// Where console lines go. The programs hand each line to their console
// writer, which makes one write call of it; the tests keep the lines in
// memory.
#ifndef QUARLEN_BASE_LINE_SINK_H_
#define QUARLEN_BASE_LINE_SINK_H_

#include <cstddef>
#include <ostream>
#include <string_view>

namespace quarlen {

// Takes whole console lines, each with its line break.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes the bytes of one or more whole lines at once, as they are.
  virtual void write_line(std::string_view bytes) = 0;
  // The same for text that may carry file names in UTF-8; a Windows console
  // window shows it in UTF-16.
  virtual void write_text(std::string_view utf8) { write_line(utf8); }
  // Told, as a long run goes on, how many of its files are done and
  // which is at hand (the status line's count); a sink that shows no
  // progress ignores it.
  virtual void progress(size_t files, size_t total_files, std::string_view current) {
    (void)files;
    (void)total_files;
    (void)current;
  }
};

// A LineSink onto a stream, flushed after every line.
class StreamLineSink : public LineSink {
 public:
  explicit StreamLineSink(std::ostream& out) : out_(out) {}
  void write_line(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
  }

 private:
  std::ostream& out_;
};

}  // namespace quarlen

#endif  // QUARLEN_BASE_LINE_SINK_H_
