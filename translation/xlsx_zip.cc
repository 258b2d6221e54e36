/*
 * Serves minizip a zip that lies in memory: a table of callbacks stands in for a file, with the
 * object itself as the stream and one read position in it. Reading by name goes through
 * open_part(), which weighs the size a part declares before unpacking it, then a loop that hands
 * on pieces and closes the part. The walk over the directory opens each part itself and compares
 * sizes afterwards. All of them share one minizip handle with one current part, so a sink must not
 * call back into the same object.
 */
#include "translation/xlsx_zip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarlen {
namespace {

// The most bytes a part of the workbook may unpack to, and to how many
// times its packed bytes (deflate packs 1032 to 1 at best): a file that
// says more is refused before anything is unpacked.
constexpr uint64_t kMostPartBytes = uint64_t{1} << 30;
constexpr uint64_t kMostPackedRatio = 1100;

// The longest name of a part that check_every_part() gives whole.
constexpr size_t kNameRoom = 4096;

}  // namespace

XlsxZip::XlsxZip(std::string_view bytes) : bytes_(bytes) {
  zlib_filefunc64_def io = {};
  // The object passed as opaque comes back as the stream, which the callbacks below cast to reach
  // bytes_ and at_.
  io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  io.zread_file = [](voidpf, voidpf stream, void* buf, uLong size) -> uLong {
    XlsxZip* z = static_cast<XlsxZip*>(stream);
    // Cannot wrap below zero, since the seek callback keeps at_ within the bytes; at the end it
    // gives 0 bytes.
    const size_t n = std::min<size_t>(size, z->bytes_.size() - z->at_);
    std::memcpy(buf, z->bytes_.data() + z->at_, n);
    z->at_ += n;
    return static_cast<uLong>(n);
  };
  io.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
  io.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return static_cast<XlsxZip*>(stream)->at_; };
  io.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
    XlsxZip* z = static_cast<XlsxZip*>(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                          : origin == ZLIB_FILEFUNC_SEEK_CUR ? z->at_
                                                             : z->bytes_.size();
    // The offset is held against the room left after the base, so base + offset neither overflows
    // nor passes the end. Of 100 bytes with at_ at 90, a relative seek of 10 lands on 100 and one
    // of 11 fails.
    if (offset > z->bytes_.size() - std::min<uint64_t>(base, z->bytes_.size())) return -1;
    z->at_ = static_cast<size_t>(base + offset);
    return 0;
  };
  io.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  io.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  io.opaque = this;
  zip_ = unzOpen2_64("", &io);
}

XlsxZip::~XlsxZip() {
  if (zip_) unzClose(zip_);
}

bool XlsxZip::has(const std::string& name) { return unzLocateFile(zip_, name.c_str(), 1) == UNZ_OK; }

// On true the part is left open, and the caller must close it.
bool XlsxZip::open_part(const std::string& name, uint64_t* size, std::string* err) {
  if (unzLocateFile(zip_, name.c_str(), 1) != UNZ_OK) {
    *err = "the workbook has no part " + name;
    return false;
  }
  unz_file_info64 info;
  // Opening comes last in the chain, so a refused part leaves nothing to close. A part of 10
  // packed bytes may claim up to 10 * 1100 + 4096 = 15096 bytes.
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size > kMostPartBytes ||
      info.uncompressed_size > info.compressed_size * kMostPackedRatio + 4096 ||
      unzOpenCurrentFile(zip_) != UNZ_OK) {
    *err = "the part " + name + " of the workbook cannot be unpacked";
    return false;
  }
  *size = info.uncompressed_size;
  return true;
}

// On failure `out` may still hold the pieces unpacked before the damage was found.
bool XlsxZip::read(const std::string& name, std::string* out, std::string* err) {
  out->clear();
  return read_in_pieces(name, [out](std::string_view piece) { out->append(piece); }, err);
}

bool XlsxZip::read_in_pieces(const std::string& name, const std::function<void(std::string_view)>& sink,
                             std::string* err) {
  uint64_t size = 0;
  if (!open_part(name, &size, err)) return false;
  uint64_t got = 0;
  std::vector<char> chunk(65536);
  while (true) {
    const int n = unzReadCurrentFile(zip_, chunk.data(), static_cast<unsigned>(chunk.size()));
    // Tested before the sink sees the piece, so it never gets more than the declared size. A part
    // of 70000 bytes comes as 65536, then 4464, then 0, which ends it whole.
    if (n <= 0 || got + static_cast<uint64_t>(n) > size) {
      // Worked out before the close, which runs first in the condition below so that a damaged
      // part is closed too.
      const bool whole = n == 0 && got == size;
      // The check of its CRC comes with the close.
      if (unzCloseCurrentFile(zip_) == UNZ_OK && whole) return true;
      *err = "the part " + name + " of the workbook is damaged";
      return false;
    }
    sink(std::string_view(chunk.data(), static_cast<size_t>(n)));
    got += static_cast<uint64_t>(n);
  }
}

bool XlsxZip::check_every_part(const XlsxPartSink& sink, std::vector<std::string>* names, std::string* err) {
  names->clear();
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK) {
    *err = "the central directory of the workbook cannot be read";
    return false;
  }
  int at = unzGoToFirstFile(zip_);
  std::vector<char> chunk(65536);
  while (at == UNZ_OK) {
    char name[kNameRoom];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      *err = "the entry " + std::to_string(names->size() + 1) + " of the workbook's central directory cannot be read";
      return false;
    }
    // The directory's length can exceed the buffer: a name of 5000 bytes is kept as its first
    // 4095. It is listed before its part is unpacked, so after a damaged part the last name is
    // that part's.
    names->emplace_back(name, std::min<size_t>(info.size_filename, sizeof name - 1));
    const std::string& part = names->back();
    if (unzOpenCurrentFile(zip_) != UNZ_OK) {
      *err = "the part " + part + " of the workbook cannot be unpacked";
      return false;
    }
    uint64_t got = 0;
    int n;
    while ((n = unzReadCurrentFile(zip_, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
      got += static_cast<uint64_t>(n);
      sink(part, std::string_view(chunk.data(), static_cast<size_t>(n)));
    }
    // The check of its CRC comes with the close, once it is read to its end.
    const int closed = unzCloseCurrentFile(zip_);
    if (n < 0 || closed != UNZ_OK || got != info.uncompressed_size) {
      *err = "the part " + part + " of the workbook is damaged" +
             (closed == UNZ_CRCERROR ? std::string(" (its CRC does not match)") : std::string());
      return false;
    }
    at = unzGoToNextFile(zip_);
  }
  // Any other code means that the step to the next entry failed, not that the list ended.
  if (at != UNZ_END_OF_LIST_OF_FILE) {
    *err = "the central directory of the workbook is damaged after its entry " + std::to_string(names->size());
    return false;
  }
  if (names->size() != global.number_entry) {
    *err = "the central directory of the workbook lists " + std::to_string(names->size()) +
           " parts where its end says " + std::to_string(global.number_entry);
    return false;
  }
  return true;
}

uint64_t XlsxZip::unpacked_size() {
  uint64_t sum = 0;
  for (int at = unzGoToFirstFile(zip_); at == UNZ_OK; at = unzGoToNextFile(zip_)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // Stops at UINT64_MAX instead of wrapping round to a small sum, as declared sizes can be any
    // 64-bit number.
    sum = info.uncompressed_size > UINT64_MAX - sum ? UINT64_MAX : sum + info.uncompressed_size;
  }
  return sum;
}

}  // namespace quarlen
