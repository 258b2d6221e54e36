// Writers that hand their file on a piece at a time, so that a file being
// written is never held whole: each composes into a string and, between
// entries, gives it to a function that writes it once it holds a piece's
// worth.
#ifndef QUARLEN_TRANSLATION_PIECE_OUTPUT_H_
#define QUARLEN_TRANSLATION_PIECE_OUTPUT_H_

#include <cstddef>
#include <functional>
#include <string>

namespace quarlen {

// Writes the next `size` bytes of a file; false when they cannot be written.
using PutBytes = std::function<bool(const unsigned char* data, size_t size)>;

// The bytes a writer gathers before it hands them on.
constexpr size_t kPieceBytes = size_t{1} << 20;

// Where a writer composes: all of the file in `out` when `put` is null,
// else up to a piece at a time that goes on to `put`.
class PieceOutput {
 public:
  PieceOutput(std::string* out, const PutBytes* put) : out_(out), put_(put) {}

  // What a writer composing about `bytes` in all should reserve.
  size_t room_for(size_t bytes) const { return put_ && bytes > 2 * kPieceBytes ? 2 * kPieceBytes : bytes; }

  // Between two entries: hands what is composed on once it is a piece.
  void between() {
    if (put_ && out_->size() >= kPieceBytes) hand_on();
  }

  // At the end: hands the rest on. False when a piece could not be
  // written; always true when the whole file stays in `out`.
  bool end() {
    if (put_) hand_on();
    return ok_;
  }

 private:
  void hand_on() {
    if (ok_ && !out_->empty()) ok_ = (*put_)(reinterpret_cast<const unsigned char*>(out_->data()), out_->size());
    out_->clear();
  }

  std::string* out_;
  const PutBytes* put_;
  bool ok_ = true;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PIECE_OUTPUT_H_
