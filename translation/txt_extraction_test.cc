/*
 * Checks what a scan of script bytes writes to its three streams: entry blocks to the translation,
 * a report line per record to the error console, and the choice lengths to the output console.
 * Tables pair script bytes with the expected content of each stream; expect_scan puts the head in
 * front, runs scan and compares. Every call of scan starts with fresh streams and a fresh
 * extraction, so entry numbers restart at 0001 in each case. Two further tests cover numbering
 * past four digits and a translation stream that refuses writes.
 */
#include "translation/txt_extraction.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace quarlen {
namespace {

using testing::block;
using testing::choice;
using testing::email;
using testing::from_utf16le;
using testing::name;
using testing::script_head;
using testing::word;

// Filled by position in scan's return statement, so the order of the fields matters.
struct ScanResult {
  int entries;
  std::u16string translation;
  std::string err;
  std::string out;
};

// Scans exactly `bytes`, copied to the heap with nothing after them.
ScanResult scan(const std::string& bytes) {
  // A std::string keeps a NUL behind its last byte, which would quietly end a text that has no
  // terminator of its own. The vector has no such byte, so a memory checker can catch a read past
  // the end.
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  std::ostringstream translation, err, out;
  // The ScanStreams overload wraps the two console streams in line sinks and passes on to the
  // ScanOutput overload, so both are exercised here.
  int entries = scan_records(data.data(), data.size(), ScanStreams{translation, err, out});
  return {entries, from_utf16le(translation.str()), err.str(), out.str()};
}

struct Case {
  const char* what;
  std::string script;  // the bytes after the four-byte head
  // Entry blocks alone: a scan that finds no record leaves this empty, without even a file header.
  std::u16string translation;
  std::string err;
  // The length stored in the record, not the size of the text: "Go" stored with length 9 gives
  // "Cho_len =9". A choice of length 0 makes no entry and so no line.
  std::string out;
};

// Scans the case's bytes behind the four-byte head and checks all it wrote.
void expect_scan(const Case& c) {
  ScanResult got = scan(script_head() + c.script);
  // These checks do not stop at a failure, so one run shows every stream that differs; the case's
  // description tells which row of the table it was.
  EXPECT_EQ(got.translation, c.translation) << c.what;
  EXPECT_EQ(got.err, c.err) << c.what;
  EXPECT_EQ(got.out, c.out) << c.what;
}

// Offsets in the console lines count the four-byte head.
const Case kCases[] = {
    {"one counter across kinds",
     word("Hello") + email("Mail") + choice("Go"),
     block(u"0001", u"", u"Hello") + block(u"0002 Msg", u"", u"Mail") + block(u"0003 Cho", u"", u"Go"),
     "tabShowWord at 4\ntabShowEmail at 14; info: Mail\ntabShowLoadGoto at 23; info: Go\n",
     "Cho_len =3\n"},
    {"a name goes to the next message, not to an e-mail",
     name("Ann") + email("Mail") + word("Hi"),
     block(u"0001 Msg", u"", u"Mail") + block(u"0002", u"[Ann]", u"Hi"),
     "tabShowWord at 4\ntabShowEmail at 14; info: Mail\ntabShowWord at 23\n",
     ""},
    {"the second of two names wins, and a name is used once",
     name("Ann") + name("Bob") + word("Hi") + word("Bye"),
     block(u"0001", u"[Bob]", u"Hi") + block(u"0002", u"", u"Bye"),
     "tabShowWord at 4\ntabShowWord at 14\ntabShowWord at 24\ntabShowWord at 31\n", ""},
    {"a choice keeps the name pending",
     name("Ann") + choice("Go") + word("Hi"),
     block(u"0001 Cho", u"", u"Go") + block(u"0002", u"[Ann]", u"Hi"),
     "tabShowWord at 4\ntabShowLoadGoto at 14; info: Go\ntabShowWord at 25\n", "Cho_len =3\n"},
    {"records of length 0 are reported but use no number",
     word("", 0) + name("", 0) + email("", 0) + choice("", 0) + word("A"),
     block(u"0001", u"", u"A"),
     "tabShowWord at 4\ntabShowWord at 9\ntabShowEmail at 16; info: \n"
     "tabShowLoadGoto at 21; info: \ntabShowWord at 30\n",
     ""},
    {"a non-zero length with an empty text still makes an entry",
     word("", 1) + email("", 1) + choice("", 1),
     block(u"0001", u"", u"") + block(u"0002 Msg", u"", u"") + block(u"0003 Cho", u"", u""),
     "tabShowWord at 4\ntabShowEmail at 9; info: \n"
     "tabShowLoadGoto at 14; info: \n",
     "Cho_len =1\n"},
    {"an empty name is the speaker []",
     name("") + word("Hi"),
     block(u"0001", u"[]", u"Hi"), "tabShowWord at 4\ntabShowWord at 11\n", ""},
    {"the name is bracketed before decoding: a lead byte at its end takes the ]",
     name("\x82") + word("Hi"),
     block(u"0001", u"[\u30FB", u"Hi"), "tabShowWord at 4\ntabShowWord at 12\n", ""},
    {"Japanese text, echoed on the console as its raw bytes",
     name("\x83\x41\x83\x93") + word("\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD") +
         email("\x82\xA0"),
     block(u"0001", u"[アン]", u"こんにちは") + block(u"0002 Msg", u"", u"あ"),
     "tabShowWord at 4\ntabShowWord at 15\ntabShowEmail at 30; info: \x82\xA0\n", ""},
    {"a message starting with 81 but no name marker",
     word("\x81\x95!"), block(u"0001", u"", u"＆!"), "tabShowWord at 4\n", ""},
    {"a name record ends 2 bytes further than a message of the same length",
     // A message of length 2 would resume at the signature right after the
     // marker; the name record resumes 2 bytes into it.
     std::string("\x00\x04\x00\x02\x81\x94", 6) + word("x") + word("Hi"),
     block(u"0001", u"[]", u"Hi"), "tabShowWord at 4\ntabShowWord at 16\n", ""},
    {"a message resumes at +4+L even inside its own text",
     word(std::string("ab\0\x04\x00\x03Hi", 8), 2),
     block(u"0001", u"", u"ab") + block(u"0002", u"", u"Hi"),
     "tabShowWord at 4\ntabShowWord at 10\n", ""},
    {"a choice text is cut to W bytes, and a shorter one taken whole",
     choice("Longer", 3) + std::string(4, 'x') + choice("Go", 9) + std::string(6, 'y') + word("A"),
     block(u"0001 Cho", u"", u"Lon") + block(u"0002 Cho", u"", u"Go") + block(u"0003", u"", u"A"),
     "tabShowLoadGoto at 4; info: Longer\ntabShowLoadGoto at 23; info: Go\ntabShowWord at 40\n",
     "Cho_len =3\nCho_len =9\n"},
    {"only 3F starts an e-mail message under the wildcard",
     std::string("\x41\x04\x00\x02", 4) + "z" + email("M"),
     block(u"0001 Msg", u"", u"M"), "tabShowEmail at 9; info: M\n", ""},
    {"a choice length is 16 bits, low byte first",
     choice("Go", 0x0102) + std::string(255, 'z') + word("A"),
     block(u"0001 Cho", u"", u"Go") + block(u"0002", u"", u"A"),
     "tabShowLoadGoto at 4; info: Go\ntabShowWord at 270\n", "Cho_len =258\n"},
};

TEST(Scanner, Records) {
  for (const Case& c : kCases) expect_scan(c);
}

// What the end of the buffer does to the records that reach it.
TEST(Scanner, EndOfBuffer) {
  // Explicit sizes keep the NUL bytes inside the literals, where a plain C string would end. The
  // literal before "abc" is split because a hex escape takes in every hex digit that follows, and
  // a, b and c are hex digits.
  const Case cases[] = {
      {"the first four bytes are never examined",
       "", u"", "", ""},
      {"a signature needs one byte after it",
       std::string("\x00\x04\x00", 3), u"", "", ""},
      {"a signature with one byte after it is reported",
       std::string("\x00\x04\x00\x00", 4), u"", "tabShowWord at 4\n", ""},
      {"a text with no NUL ends with the buffer",
       std::string("\x3F\x04\x00\x09" "abc", 7), block(u"0001 Msg", u"", u"abc"),
       "tabShowEmail at 4; info: abc\n", ""},
      {"a name marker cut by the end is no name",
       std::string("\x00\x04\x00\x05\x81", 5), block(u"0001", u"", u"\u30FB"),
       "tabShowWord at 4\n", ""},
      {"a choice whose length lost its high byte",
       std::string("\x1D\x08\x05", 3), block(u"0001 Cho", u"", u""),
       "tabShowLoadGoto at 4; info: \n", "Cho_len =5\n"},
      {"a choice signature with no length byte is no choice",
       std::string("\x1D\x08", 2), u"", "", ""},
      {"a choice cut inside its four uninterpreted bytes",
       std::string("\x1D\x08\x07\x00\x01", 5), block(u"0001 Cho", u"", u""),
       "tabShowLoadGoto at 4; info: \n", "Cho_len =7\n"},
  };
  for (const Case& c : cases) expect_scan(c);
  // A file of 4 bytes or fewer that holds a signature is not scanned.
  EXPECT_EQ(scan(std::string("\x00\x04\x00\x01", 4)).err, "");
  // Here even the head is absent: the size is 0 and data() of an empty vector may be null, so
  // nothing may be read through it.
  EXPECT_EQ(scan("").err, "");
}

TEST(Scanner, LabelsGrowToFiveDigits) {
  std::string script = script_head();
  // One scan must hold all 10000 records, since the entry counter starts again with each scan.
  for (int i = 0; i < 10000; ++i) script += word("t");
  ScanResult got = scan(script);
  EXPECT_EQ(got.entries, 10000);
  // The two blocks on either side of the change in width: labels are padded to four digits, and
  // 10000 must grow to five rather than be cut or wrap.
  const std::u16string tail = block(u"9999", u"", u"t") + block(u"10000", u"", u"t");
  // Has to end the test on failure: the sizes are unsigned, so the subtraction below would wrap
  // and substr would throw.
  ASSERT_GE(got.translation.size(), tail.size());
  EXPECT_EQ(got.translation.substr(got.translation.size() - tail.size()), tail);
}

// A stream that fails every write, like a full disk.
class FailingBuffer : public std::streambuf {
 protected:
  // Single characters arrive here, as the buffer has no room of its own, while blocks of bytes go
  // to xsputn. Both refuse, so the stream turns bad however the entry is written.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// The stream is still good when the scan begins; one that had already failed would make
// scan_records return 0 before reporting anything. The first entry's write then fails, and entry
// returns false to end the scan.
TEST(Scanner, StopsWhenTheTranslationCannotBeWritten) {
  FailingBuffer failing;
  std::ostream translation(&failing);
  std::ostringstream err, out;
  std::string bytes = script_head() + word("a") + word("b");
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  scan_records(data.data(), data.size(), ScanStreams{translation, err, out});
  // A record is reported before its entry is written, so the first line is there although its
  // block was lost. The second word, at offset 10, must not be reported.
  EXPECT_EQ(err.str(), "tabShowWord at 4\n");
}

}  // namespace
}  // namespace quarlen
