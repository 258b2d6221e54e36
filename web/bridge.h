// What the library hands the page: every call that gives a result returns
// a reply, one block of memory that the caller reads with the decoder in
// web/worker.js (quarlenDecode) and frees (qw_free). A reply is one value
// that says its own type, so that the page reads its results by name, and
// a result that changes shape changes in one place, the call that writes
// it.
//
// The block is the size of the value (4 bytes, little-endian, as every
// number in it) and the value. A value is one tag byte and what follows:
//   kNull                      nothing: null
//   kUint, kInt                4 bytes: a number
//   kFalse, kTrue              nothing: a boolean
//   kUtf8                      size, bytes: a string
//   kUtf16                     count, units (2 bytes each): a string
//   kBytes                     size, bytes: a Uint8Array
//   kUint16s, kUint32s, kInt32s  count, items: a Uint16Array, a
//                              Uint32Array, an Int32Array
//   kList                      count, values: an array
//   kRecord                    count, then per field its name (1 byte of
//                              size, ASCII) and its value: an object
// Units and items begin at a multiple of their size from the block's
// start (which malloc aligns), past zero bytes after their count. The
// decoder reads the tags by their numbers below; wasm_test.js reads a
// reply of every tag (qw_reply_sample).
#ifndef QUARLEN_WEB_BRIDGE_H_
#define QUARLEN_WEB_BRIDGE_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quarlen {

// The tags of the values of a reply.
enum ReplyTag : uint8_t {
  kNull = 0,
  kUint = 1,
  kInt = 2,
  kFalse = 3,
  kTrue = 4,
  kUtf8 = 5,
  kUtf16 = 6,
  kBytes = 7,
  kUint16s = 8,
  kUint32s = 9,
  kInt32s = 10,
  kList = 11,
  kRecord = 12,
};

// Writes one reply. A record or a list is opened with its count of
// fields or items, which then follow; a field is its name and then its
// value (field(), then any of the writers).
class Reply {
 public:
  Reply() { grow(4); size_ = 4; }
  ~Reply() { std::free(data_); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void null() { tag(kNull); }
  void uint(uint32_t v) { tag(kUint); put(v); }
  void integer(int32_t v) { tag(kInt); put(static_cast<uint32_t>(v)); }
  void boolean(bool v) { tag(v ? kTrue : kFalse); }
  void utf8(std::string_view s) { array(kUtf8, s.data(), s.size(), 1); }
  void utf16(std::u16string_view s) { array(kUtf16, s.data(), s.size(), 2); }
  void bytes(const void* p, size_t n) { array(kBytes, p, n, 1); }
  void uint16s(const char16_t* p, size_t n) { array(kUint16s, p, n, 2); }
  void uint32s(const uint32_t* p, size_t n) { array(kUint32s, p, n, 4); }
  void int32s(const int32_t* p, size_t n) { array(kInt32s, p, n, 4); }
  void list(size_t n) { tag(kList); put(static_cast<uint32_t>(n)); }
  void record(size_t n) { tag(kRecord); put(static_cast<uint32_t>(n)); }
  // Makes room for `bytes` more, for a reply whose size is known ahead:
  // a large one is then written without being moved as it grows.
  void reserve(size_t bytes) { grow(size_ + bytes); }
  // The name of the field whose value comes next: at most 255 ASCII bytes.
  void field(std::string_view name) {
    const uint8_t n = static_cast<uint8_t>(name.size());
    append(&n, 1, 1);
    append(name.data(), name.size(), 1);
  }

  // The block for the page, in memory of malloc's that the page frees
  // (qw_free); null when memory ran out. The reply is spent.
  uint8_t* release() {
    if (data_ == nullptr) return nullptr;
    const uint32_t size = static_cast<uint32_t>(size_ - 4);
    std::memcpy(data_, &size, 4);
    uint8_t* out = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return out;
  }

 private:
  void tag(ReplyTag t) {
    const uint8_t b = t;
    append(&b, 1, 1);
  }
  void put(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    append(b, 4, 1);
  }
  // The module is little-endian, as the block: items go in as they are.
  // Items of more than a byte begin at a multiple of their size within
  // the block, past as many zero bytes as that takes.
  void array(ReplyTag t, const void* p, size_t n, size_t item) {
    tag(t);
    put(static_cast<uint32_t>(n));
    static const uint8_t zeros[4] = {};
    append(zeros, (item - size_ % item) % item, 1);
    append(p, n, item);
  }
  void append(const void* p, size_t n, size_t item) {
    if (n == 0 || !grow(size_ + n * item)) return;
    std::memcpy(data_ + size_, p, n * item);
    size_ += n * item;
  }
  // Room for `need` bytes; false (the reply lost) when there is none.
  bool grow(size_t need) {
    if (need <= capacity_) return true;
    if (data_ == nullptr && capacity_ > 0) return false;
    const size_t capacity = std::max(need, 2 * capacity_ + 64);
    auto* more = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (more == nullptr) {
      std::free(data_);
      data_ = nullptr;
      return false;
    }
    data_ = more;
    capacity_ = capacity;
    return true;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quarlen

#endif  // QUARLEN_WEB_BRIDGE_H_
