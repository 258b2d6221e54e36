// The zip of a workbook, read with minizip where it lies in memory: the
// reader unpacks its parts from it, the writer checks what it wrote with
// it. Only translation/xlsx_*.cc include it.
#ifndef QUARLEN_TRANSLATION_XLSX_ZIP_H_
#define QUARLEN_TRANSLATION_XLSX_ZIP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

namespace quarlen {

// What XlsxZip::check_every_part() hands the bytes of each part to, as
// they are unpacked: the part's name and its next bytes.
using XlsxPartSink = std::function<void(const std::string& name, std::string_view bytes)>;

// The zip of the bytes it is made with, which must outlive it.
class XlsxZip {
 public:
  explicit XlsxZip(std::string_view bytes);
  ~XlsxZip();
  XlsxZip(const XlsxZip&) = delete;
  XlsxZip& operator=(const XlsxZip&) = delete;

  // Whether the bytes are a zip: its central directory found and read.
  bool ok() const { return zip_ != nullptr; }

  // Whether the zip has the part `name`.
  bool has(const std::string& name);

  // The bytes of the part `name`: false, with `err`, when it has none, it
  // cannot be unpacked, or it claims more bytes than a part may hold (1
  // GiB) or than its packed bytes could give.
  bool read(const std::string& name, std::string* out, std::string* err);

  // Unpacks the part `name` in pieces, each handed to `sink` as it comes,
  // under the checks of read(): false, with `err`, where read() would be.
  // Every piece is unpacked and the CRC checked whatever `sink` makes of
  // them, so that a damaged part is told as such.
  bool read_in_pieces(const std::string& name, const std::function<void(std::string_view)>& sink,
                      std::string* err);

  // Reads every part that the central directory lists to its end, each
  // checked against its CRC, its bytes handed to `sink` as they come, and
  // gives their names in `names`, in the directory's order: false, with
  // `err`, at the first that does not read, or when the directory lists
  // fewer than its end says it holds.
  bool check_every_part(const XlsxPartSink& sink, std::vector<std::string>* names, std::string* err);

  // The sum of the sizes that the central directory says its parts unpack
  // to, nothing unpacked: the most that read() can give of all of them,
  // since it unpacks no part past its size. The parts listed past an entry
  // that cannot be read are out of read()'s reach and not counted.
  uint64_t unpacked_size();

 private:
  // Finds and opens the part `name` under read()'s checks, its size in
  // `size`: false, with `err`, when it cannot.
  bool open_part(const std::string& name, uint64_t* size, std::string* err);

  std::string_view bytes_;
  size_t at_ = 0;
  unzFile zip_ = nullptr;
};

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLSX_ZIP_H_
