#include "translation/read_cost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if QUARLEN_XLSX
#include <zip.h>
#include <zlib.h>

#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr FileWork kWorks[] = {FileWork::kInsert, FileWork::kFillRead, FileWork::kMerge, FileWork::kFill};

TEST(ReadCost, TextFormatsCostAFactorOfTheirSizeAtLeastTwice) {
  // Every reader holds the file and what it decodes it to; the works that
  // write the file again hold more than a reading alone. Nothing of the
  // file is looked at, and no size wraps the figure around.
  for (const TranslationFormat format : kTranslationFormats) {
    if (format == TranslationFormat::kXlsx) continue;
    const char* name = format_name(format);
    for (const FileWork work : kWorks) {
      EXPECT_GE(read_cost(format, nullptr, kMiB, work), 2 * kMiB) << name;
      EXPECT_EQ(read_cost(format, nullptr, 0, work), 0u) << name;
      if (sizeof(size_t) == sizeof(uint64_t)) {
        EXPECT_EQ(read_cost(format, nullptr, SIZE_MAX, work), UINT64_MAX) << name;
      }
    }
    const uint64_t insert = read_cost(format, nullptr, kMiB, FileWork::kInsert);
    const uint64_t fill_read = read_cost(format, nullptr, kMiB, FileWork::kFillRead);
    EXPECT_GE(fill_read, insert) << name;
    EXPECT_GT(read_cost(format, nullptr, kMiB, FileWork::kMerge), insert) << name;
    EXPECT_GT(read_cost(format, nullptr, kMiB, FileWork::kFill), fill_read) << name;
  }
}

#if QUARLEN_XLSX
// One part of a zip: its name and its bytes, each piece repeated so many
// times, deflated as they come. With `declared`, the part is written as
// its pieces deflated once, and its entry says it unpacks to `declared`
// bytes instead.
struct Part {
  std::string name;
  std::vector<std::pair<std::string, size_t>> pieces;
  uint64_t declared = 0;
};

// `bytes` as raw deflate, as a zip holds it.
std::string deflated(const std::string& bytes) {
  z_stream s = {};
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, static_cast<uLong>(bytes.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// A zip being made in memory: minizip's file functions over a string.
class ZipInMemory {
 public:
  ZipInMemory() {
    io_.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    io_.zread_file = [](voidpf, voidpf stream, void* buf, uLong size) -> uLong {
      ZipInMemory* z = static_cast<ZipInMemory*>(stream);
      const size_t n = std::min<size_t>(size, z->bytes_.size() - std::min(z->at_, z->bytes_.size()));
      std::memcpy(buf, z->bytes_.data() + z->at_, n);
      z->at_ += n;
      return static_cast<uLong>(n);
    };
    io_.zwrite_file = [](voidpf, voidpf stream, const void* buf, uLong size) -> uLong {
      ZipInMemory* z = static_cast<ZipInMemory*>(stream);
      if (z->bytes_.size() < z->at_ + size) z->bytes_.resize(z->at_ + size);
      std::memcpy(&z->bytes_[z->at_], buf, size);
      z->at_ += size;
      return size;
    };
    io_.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return static_cast<ZipInMemory*>(stream)->at_; };
    io_.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
      ZipInMemory* z = static_cast<ZipInMemory*>(stream);
      const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                            : origin == ZLIB_FILEFUNC_SEEK_CUR ? z->at_
                                                               : z->bytes_.size();
      z->at_ = static_cast<size_t>(base + offset);
      return 0;
    };
    io_.zclose_file = [](voidpf, voidpf) -> int { return 0; };
    io_.zerror_file = [](voidpf, voidpf) -> int { return 0; };
    io_.opaque = this;
  }
  ZipInMemory(const ZipInMemory&) = delete;
  ZipInMemory& operator=(const ZipInMemory&) = delete;

  zipFile open() { return zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io_); }
  const std::string& bytes() const { return bytes_; }

 private:
  zlib_filefunc64_def io_ = {};
  std::string bytes_;
  size_t at_ = 0;
};

// The zip of `parts`, in their order, made with minizip.
std::string zip_of(const std::vector<Part>& parts) {
  ZipInMemory memory;
  zipFile zip = memory.open();
  EXPECT_NE(zip, nullptr);
  for (const Part& part : parts) {
    zip_fileinfo info = {};
    std::string whole;
    if (part.declared) {
      for (const auto& piece : part.pieces) whole += piece.first;
    }
    const int raw = part.declared ? 1 : 0;
    EXPECT_EQ(zipOpenNewFileInZip2_64(zip, part.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_BEST_COMPRESSION, raw, 1),
              ZIP_OK);
    if (raw) {
      const std::string packed = deflated(whole);
      zipWriteInFileInZip(zip, packed.data(), static_cast<unsigned>(packed.size()));
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size()));
      EXPECT_EQ(zipCloseFileInZipRaw64(zip, part.declared, crc), ZIP_OK);
      continue;
    }
    for (const auto& [piece, times] : part.pieces) {
      for (size_t i = 0; i < times; ++i) zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(piece.size()));
    }
    EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
  return memory.bytes();
}

// The parts of a workbook of one sheet, the sheet `sheet_name`.
std::vector<Part> workbook_parts(const std::string& sheet_name) {
  return {
      {"[Content_Types].xml",
       {{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>",
         1}}},
      {"xl/workbook.xml",
       {{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
         1}}},
      {"xl/_rels/workbook.xml.rels",
       {{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
             sheet_name + "\"/></Relationships>",
         1}}},
  };
}

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(ReadCost, AWorkbookCostsWhatItsPartsUnpackTo) {
  // A sheet of 200 MiB of spaces packs to a few hundred KiB: the estimate
  // goes by what the directory says the parts unpack to, never by the
  // file's size. The relations may name any part as the sheet, so every
  // part counts, whatever its name.
  for (const std::string sheet : {"worksheets/sheet1.xml", "media/picture.bin"}) {
    std::vector<Part> parts = workbook_parts(sheet);
    const std::string open =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const std::string close = "</sheetData></worksheet>";
    parts.push_back(Part{"xl/" + sheet, {{open, 1}, {std::string(kMiB, ' '), 200}, {close, 1}}});
    uint64_t unpacked = 0;
    for (const Part& part : parts) {
      for (const auto& [piece, times] : part.pieces) unpacked += piece.size() * times;
    }
    const std::string file = zip_of(parts);
    EXPECT_LT(file.size(), kMiB) << sheet;
    uint64_t said = 0;
    ASSERT_TRUE(xlsx_inflated_size(bytes_of(file), file.size(), &said)) << sheet;
    EXPECT_EQ(said, unpacked) << sheet;
    for (const FileWork work : kWorks) {
      EXPECT_GE(read_cost(TranslationFormat::kXlsx, bytes_of(file), file.size(), work), unpacked + file.size())
          << sheet;
    }
  }
}

TEST(ReadCost, AWorkbookCountsEveryPartWhateverItSays) {
  // Parts whose entries say they unpack to more than they hold, more than
  // a part may hold and in all more than 32 bits count: the figure is their
  // whole sum, never cut to 32 bits nor wrapped around. A zip64 entry is
  // seen by the reader as its 64-bit size or, by a minizip that takes no
  // zip64 sizes (1.1 where unsigned long has 64 bits), as 4 GiB - 1, which
  // no part may hold: either way no less than that.
  constexpr uint64_t kMostPlain = 0xFFFFFFFE;  // the most an entry says without zip64
  const auto part = [](const char* name, uint64_t declared) { return Part{name, {{"x", 1}}, declared}; };
  const struct {
    std::vector<Part> parts;
    uint64_t at_least;
  } cases[] = {
      {{part("xl/worksheets/sheet1.xml", uint64_t{3} << 30)}, uint64_t{3} << 30},
      {{part("xl/a.xml", kMostPlain), part("xl/b.xml", kMostPlain), part("xl/c.xml", kMostPlain),
        part("xl/d.xml", kMostPlain), part("xl/e.xml", kMostPlain)},
       5 * kMostPlain},
      {{part("xl/a.xml", uint64_t{1} << 63), part("xl/b.xml", uint64_t{1} << 63)}, 2 * (kMostPlain + 1)},
  };
  for (const auto& c : cases) {
    const std::string file = zip_of(c.parts);
    uint64_t said = 0;
    ASSERT_TRUE(xlsx_inflated_size(bytes_of(file), file.size(), &said));
    EXPECT_GE(said, c.at_least);
    for (const FileWork work : kWorks) {
      EXPECT_GE(read_cost(TranslationFormat::kXlsx, bytes_of(file), file.size(), work), c.at_least);
    }
  }
}

TEST(ReadCost, AWorkbookThatIsNoZipCostsItsSize) {
  // The reader refuses it before anything is unpacked.
  const std::string junk(4096, 'P');
  uint64_t said = 1;
  EXPECT_FALSE(xlsx_inflated_size(bytes_of(junk), junk.size(), &said));
  for (const FileWork work : kWorks) {
    EXPECT_EQ(read_cost(TranslationFormat::kXlsx, bytes_of(junk), junk.size(), work), junk.size());
  }
}
#endif

}  // namespace
}  // namespace quarlen
