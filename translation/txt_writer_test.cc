#include "translation/txt_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "translation/json_file.h"
#include "translation/po_file.h"
#include "translation/translation_format.h"
#include "translation/xliff_file.h"

namespace quarlen {
namespace {

using testing::from_utf16le;
using testing::hex;

TEST(TranslationFile, OpeningIsTheMarkAndTheHeader) {
  std::ostringstream out;
  write_file_opening(out);
  EXPECT_EQ(hex(out.str()),
            "fffe2f002f0020008765f64e0a4e6297004e4c885c4f3a4ec25367710cff0b4e6297004e4c88db8f"
            "4c88ee4f39650cff244e2a4e9c656067e34e6888e86cca910cff315ccf502c67e5530d000a000d000a00");
  EXPECT_EQ(out.str().size(), 82u);
}

TEST(TranslationFile, EntryBlocks) {
  const std::u16string ann = u"[Ann]";
  struct Case {
    Entry entry;
    std::u16string want;
  };
  const Case cases[] = {
      {{"0001", "Hello", &ann}, u"●0001●[Ann]Hello\r\n○0001○[Ann]Hello\r\n\r\n"},
      {{"0001", "Hello", nullptr}, u"●0001●Hello\r\n○0001○Hello\r\n\r\n"},
      {{"0001", "", nullptr}, u"●0001●\r\n○0001○\r\n\r\n"},
      {{"10000", "x", nullptr}, u"●10000●x\r\n○10000○x\r\n\r\n"},
      {{"0002 Msg", "\x82\xA0", nullptr}, u"●0002 Msg●あ\r\n○0002 Msg○あ\r\n\r\n"},
      // Label and text are decoded apart: a lead byte at the end of the
      // text decodes alone.
      {{"0003 Cho", "\x82", nullptr}, u"●0003 Cho●\u30FB\r\n○0003 Cho○\u30FB\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    write_entry(out, c.entry);
    EXPECT_EQ(from_utf16le(out.str()), c.want);
    EXPECT_EQ(out.str().size(), 2 * c.want.size());
  }
}

TEST(TranslationFile, ExampleBlockSizes) {
  const std::u16string ann = u"[Ann]";
  std::ostringstream with, without;
  write_entry(with, {"0001", "Hello", &ann});
  write_entry(without, {"0001", "Hello", nullptr});
  EXPECT_EQ(with.str().size(), 76u);
  EXPECT_EQ(without.str().size(), 56u);
  EXPECT_EQ(hex(with.str().substr(0, 4)), "cf253000");  // ● then '0', low byte first
  EXPECT_EQ(hex(with.str().substr(68)), "0d000a000d000a00");
}

// A block larger than the composing buffer goes out in pieces; the pieces
// must join up exactly, also where a pair straddles two of them, and the
// buffer must serve the next entry unchanged.
TEST(TranslationFile, BlocksLongerThanTheBuffer) {
  const std::u16string speaker = u"[" + std::u16string(70000, u'名') + u"]";
  BlockBuffer buffer;
  for (size_t prefix : {0, 1}) {
    std::string text(prefix, 'x');
    for (int i = 0; i < 70000; ++i) text += "\x82\xA0";
    std::ostringstream out;
    write_entry(out, {"0001", text, &speaker}, &buffer);
    write_entry(out, {"0002", "Hi", nullptr}, &buffer);
    const std::u16string want_text = std::u16string(prefix, u'x') + std::u16string(70000, u'あ');
    EXPECT_EQ(from_utf16le(out.str()),
              testing::block(u"0001", speaker, want_text) + testing::block(u"0002", u"", u"Hi"))
        << "prefix " << prefix;
  }
}

// The file written a piece at a time is the file written whole, in every
// format that writes so: the text format's pieces are the buffer's size
// but the last, the others' a piece's worth of whole entries. A piece that
// cannot be written stops the writer and says so.
TEST(TranslationFile, WrittenInPiecesAsItIsWrittenWhole) {
  std::string script = testing::script_head() + testing::name("Ann");
  // About 3 MiB of text blocks, a long one across the first piece's end.
  for (int i = 0; i < 30000; ++i) script += testing::word(i == 9000 ? std::string(3000, 'x') : "Hello " + std::to_string(i));
  const auto* data = reinterpret_cast<const unsigned char*>(script.data());
  using Writer = bool (*)(const unsigned char*, size_t, const PutBytes&, size_t*);
  const struct {
    TranslationFormat format;
    Writer write;
    size_t piece_most;  // the most bytes of a piece
  } cases[] = {
      {TranslationFormat::kText, write_text_file_in_pieces, kTextPieceBytes},
      {TranslationFormat::kPo,
       [](const unsigned char* d, size_t n, const PutBytes& put, size_t* entries) {
         return write_po_file_in_pieces(d, n, "a.s", put, entries);
       },
       kPieceBytes + 16384},
      {TranslationFormat::kJson, write_json_file_in_pieces, kPieceBytes + 16384},
      {TranslationFormat::kXliff,
       [](const unsigned char* d, size_t n, const PutBytes& put, size_t* entries) {
         return write_xliff_file_in_pieces(d, n, "a.s", put, entries);
       },
       kPieceBytes + 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_name(c.format));
    std::string whole;
    const size_t want_entries = write_translation_file(c.format, data, script.size(), "a.s", &whole);
    ASSERT_EQ(want_entries, 30000u);
    ASSERT_GT(whole.size(), 2 * kPieceBytes);

    std::string joined;
    std::vector<size_t> sizes;
    size_t entries = 0;
    EXPECT_TRUE(c.write(
        data, script.size(),
        [&](const unsigned char* piece, size_t n) {
          joined.append(reinterpret_cast<const char*>(piece), n);
          sizes.push_back(n);
          return true;
        },
        &entries));
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(entries, want_entries);
    ASSERT_GE(sizes.size(), 3u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_GE(sizes[i], kPieceBytes) << i;
      EXPECT_LE(sizes[i], c.piece_most) << i;
    }

    size_t calls = 0;
    EXPECT_FALSE(c.write(data, script.size(), [&](const unsigned char*, size_t) { return ++calls < 2; }, &entries));
    EXPECT_EQ(calls, 2u);
  }
}

}  // namespace
}  // namespace quarlen
