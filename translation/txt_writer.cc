#include "translation/txt_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/line_sink.h"
#include "codepage/cp932.h"
#include "translation/byte_order.h"
#include "translation/txt_extraction.h"

namespace quarlen {

// "The upper line of each pair is the reference, change the lower one; two
// slashes mark a comment, like this line."
const char16_t kTranslationHeader[] =
    u"// 文件上面一行作为参照，下面一行进行修改，两个斜杠代表注释，就像本句\r\n\r\n";

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kReferenceMarker = 0x25CF;  // ●
constexpr char16_t kEditMarker = 0x25CB;       // ○

// Writes `n` units as UTF-16LE in one piece. On a little-endian host the
// units already are those bytes; elsewhere they are swapped in place first.
// They go to the stream's buffer directly, as ostream::write would put them
// but without its sentry, which costs as much as a block's copy: nothing
// goes to a stream that has failed, and a short write marks it bad.
void write_units(std::ostream& out, char16_t* units, size_t n) {
  if (!out.good()) return;
  if (!host_is_little_endian()) {
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(units[i] << 8 | units[i] >> 8);
  }
  const std::streamsize bytes = static_cast<std::streamsize>(2 * n);
  if (out.rdbuf()->sputn(reinterpret_cast<const char*>(units), bytes) != bytes) {
    out.setstate(std::ios::badbit);
  }
}

// Composes units in a BlockBuffer and writes them to the stream whenever
// it is full, and once more at the end.
class Composer {
 public:
  Composer(std::ostream& out, BlockBuffer* buffer) : out_(out) {
    if (!buffer->units) buffer->units.reset(new char16_t[BlockBuffer::kUnits]);
    units_ = buffer->units.get();
  }

  void put(char16_t unit) {
    if (used_ == BlockBuffer::kUnits) flush();
    units_[used_++] = unit;
  }

  void put(std::u16string_view units) {
    while (!units.empty()) {
      if (used_ == BlockBuffer::kUnits) flush();
      size_t n = std::min(units.size(), BlockBuffer::kUnits - used_);
      std::memcpy(units_ + used_, units.data(), n * sizeof(char16_t));
      used_ += n;
      units.remove_prefix(n);
    }
  }

  // Decodes `narrow` into the buffer, piece by piece as room allows; each
  // byte yields at most one unit.
  void put_decoded(std::string_view narrow) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());
    size_t left = narrow.size();
    while (left > 0) {
      if (used_ == BlockBuffer::kUnits) flush();
      size_t take = std::min(left, BlockBuffer::kUnits - used_);
      size_t units = 0;
      size_t done = decode_cp932_piece(in, take, /*last=*/take == left, units_ + used_, &units);
      used_ += units;
      if (done < take && in[done] == 0) return;  // the text ends at a NUL
      if (done == 0) flush();  // one byte of room, and a pair to decode
      in += done;
      left -= done;
    }
  }

  // Appends again what the buffer holds since the block began, with
  // `marker` at the start and at `second_marker`, when all of it is still
  // there and fits once more; false when not.
  bool repeat(char16_t marker, size_t second_marker) {
    if (flushed_ || 2 * used_ > BlockBuffer::kUnits) return false;
    std::memcpy(units_ + used_, units_, used_ * sizeof(char16_t));
    units_[used_] = marker;
    units_[used_ + second_marker] = marker;
    used_ *= 2;
    return true;
  }

  size_t used() const { return used_; }

  void flush() {
    write_units(out_, units_, used_);
    used_ = 0;
    flushed_ = true;
  }

 private:
  std::ostream& out_;
  char16_t* units_;
  size_t used_ = 0;
  bool flushed_ = false;  // whether part of the block has gone out
};

// One line of a block: marker, label, marker, speaker, text, CR LF.
// Returns where the second marker went in the buffer.
size_t put_line(Composer& block, char16_t marker, const Entry& entry) {
  block.put(marker);
  block.put_decoded(entry.label);
  size_t second_marker = block.used();
  block.put(marker);
  if (entry.speaker) block.put(*entry.speaker);
  block.put_decoded(entry.text);
  block.put(u"\r\n");
  return second_marker;
}

}  // namespace

void write_file_opening(std::ostream& out) {
  char16_t opening[1 + sizeof kTranslationHeader / sizeof kTranslationHeader[0]];
  opening[0] = kByteOrderMark;
  std::memcpy(opening + 1, kTranslationHeader, sizeof kTranslationHeader);
  // The header's terminating zero unit is not part of the file.
  write_units(out, opening, sizeof opening / sizeof opening[0] - 1);
}

void write_entry(std::ostream& out, const Entry& entry, BlockBuffer* buffer) {
  Composer block(out, buffer);
  size_t second_marker = put_line(block, kReferenceMarker, entry);
  // The edit line is the reference line with the other marker: copied while
  // it is at hand, decoded anew when a long block has already sent it out.
  if (!block.repeat(kEditMarker, second_marker)) put_line(block, kEditMarker, entry);
  block.put(u"\r\n");
  block.flush();
}

void write_entry(std::ostream& out, const Entry& entry) {
  BlockBuffer buffer;
  write_entry(out, entry, &buffer);
}

namespace {

// A stream buffer of kTextPieceBytes that hands each full buffer, and the
// rest at the end, to a function that writes it.
class PieceBuffer : public std::streambuf {
 public:
  explicit PieceBuffer(const std::function<bool(const unsigned char*, size_t)>& put)
      : put_(put), bytes_(new char[kTextPieceBytes]) {
    setp(bytes_.get(), bytes_.get() + kTextPieceBytes);
  }

  // Hands on what the buffer holds; false once a piece could not be written.
  bool drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    if (n > 0 && ok_) ok_ = put_(reinterpret_cast<const unsigned char*>(pbase()), n);
    setp(bytes_.get(), bytes_.get() + kTextPieceBytes);
    return ok_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      if (pptr() == epptr() && !drain()) return done;
      const std::streamsize room = epptr() - pptr();
      const std::streamsize take = n - done < room ? n - done : room;
      std::memcpy(pptr(), s + done, static_cast<size_t>(take));
      pbump(static_cast<int>(take));
      done += take;
    }
    return done;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  const std::function<bool(const unsigned char*, size_t)>& put_;
  std::unique_ptr<char[]> bytes_;
  bool ok_ = true;
};

// A console that nobody reads.
class SilentLines : public LineSink {
 public:
  void write_line(std::string_view) override {}
};

}  // namespace

bool write_text_file_in_pieces(const unsigned char* data, size_t size,
                               const std::function<bool(const unsigned char*, size_t)>& put, size_t* entries) {
  PieceBuffer buffer(put);
  std::ostream stream(&buffer);
  write_file_opening(stream);
  SilentLines console;
  *entries = static_cast<size_t>(scan_records(data, size, ScanOutput{stream, console, console}));
  return buffer.drain() && stream.good();
}

}  // namespace quarlen
