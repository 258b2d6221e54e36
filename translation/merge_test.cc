#include "translation/merge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::script_head;
using testing::word;

const RecordKind kKinds[] = {RecordKind::kShowWord, RecordKind::kShowEmail, RecordKind::kShowLoadGoto};

// References of different kinds never share a key, whatever their first
// unit: the kind is no byte a unit can cancel.
TEST(ReferenceKey, KindsNeverMeetOverTheirFirstUnit) {
  std::set<uint64_t> keys;
  size_t made = 0;
  for (RecordKind kind : kKinds) {
    for (char16_t first = 0; first < 0x300; ++first) {
      keys.insert(reference_key(kind, std::u16string{first, u'x'}));
      ++made;
    }
  }
  EXPECT_EQ(keys.size(), made);
}

// The record's keys, made in one walk over each text, are reference_key's.
TEST(ReferenceKey, TheRecordMakesTheSameKeys) {
  const std::string script = script_head() + word("r") + email("q") + choice("r");
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  const ReferenceRecord record = record_of_script(data, script.size(), collect_entries(data, script.size()));
  ASSERT_EQ(record.full.size(), 3u);
  const char16_t* texts[] = {u"r", u"q", u"r"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(record.full[k], reference_key(kKinds[k], texts[k])) << k;
    EXPECT_EQ(record.text_only[k], reference_key(kKinds[k], texts[k])) << k;
  }
}

// A choice "r" translated, and an e-mail "q" in its place now: the file
// no longer matches, and the translation goes to the notes.
TEST(ReferenceKey, AChoiceIsNoEmailOfANeighbouringText) {
  const std::string before = script_head() + choice("r");
  std::string file;
  write_translation_file(TranslationFormat::kJson, reinterpret_cast<const unsigned char*>(before.data()),
                         before.size(), "", &file);
  file.replace(file.find("\"message\":\"r\""), 13, "\"message\":\"A\"");
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, file, script_head() + email("q"), "", &m, &err)) << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.carried, 0u);
  EXPECT_EQ(m.notes, 1u);
}

// The record keeps each entry's label and text through its file, what
// the text format's escapes and the code page give included; a record
// whose texts are not those of its keys, or not one a line for each entry
// in turn, reads as none; one written without texts reads with none.
TEST(ReferenceRecord, KeepsEachEntrysLabelAndText) {
  const std::string script = script_head() + testing::name("Ann") + word("back\\slash \\n") +
                             email("two\r\nlines\n\ttab") + choice("\x82\xa0\x82\xa2") + word("");
  const ReferenceRecord kept = testing::kept_record(script);
  ReferenceRecord tied = kept;  // the same, tied to a file
  tied.tied = true;
  tied.file_size = 12;
  tied.file_hash = 0xabc;
  for (const ReferenceRecord* record : {&kept, const_cast<const ReferenceRecord*>(&tied)}) {
    const std::string written = write_record(*record);
    ReferenceRecord read;
    ASSERT_TRUE(read_record(written, &read)) << written;
    EXPECT_EQ(read.full, record->full);
    EXPECT_EQ(read.tied, record->tied);
    EXPECT_EQ(read.file_hash, record->file_hash);
    EXPECT_EQ(read.kinds, (std::vector<RecordKind>{RecordKind::kShowWord, RecordKind::kShowEmail,
                                                   RecordKind::kShowLoadGoto, RecordKind::kShowWord}));
    EXPECT_EQ(read.sources, (std::vector<std::u16string>{u"back\\slash \\n", u"two\r\nlines\n\ttab",
                                                         u"\u3042\u3044", u""}));
  }
  const std::string written = write_record(kept);
  EXPECT_NE(written.find("\nsources\n0001\tback\\\\slash \\\\n\n0002 Msg\ttwo\\r\\nlines\\n\ttab\n"
                         "0003 Cho\t\xe3\x81\x82\xe3\x81\x84\n0004\t\n"),
            std::string::npos)
      << written;
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = written;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"a text changed", with("\tback", "\tBack")},
      {"a label of another kind", with("0002 Msg\t", "0002 Cho\t")},
      {"a label of another number", with("0002 Msg\t", "0005 Msg\t")},
      {"an escape not written", with("\\r\\n", "\\t\\n")},
      {"a line lost", with("0004\t\n", "")},
      {"a line more", written + "0005\tx\n"},
      {"no tab", with("0004\t\n", "0004\n")},
      {"not UTF-8", with("\xe3\x81\x82", "\xe3\x81")},
  };
  for (const auto& d : damaged) {
    ReferenceRecord read;
    EXPECT_FALSE(read_record(d.bytes, &read)) << d.what;
    EXPECT_TRUE(read.full.empty() && read.sources.empty()) << d.what;
  }
  ReferenceRecord keys_alone = kept, read;
  keys_alone.kinds.clear();
  keys_alone.sources.clear();
  ASSERT_TRUE(read_record(write_record(keys_alone), &read));
  EXPECT_EQ(read.full, kept.full);
  EXPECT_TRUE(read.sources.empty());
}

// The record written a piece at a time, each text decoded where its line
// goes, is the record written whole, tied to its file; with more than a
// piece of lines, and the escapes and the code page of the test above.
TEST(ReferenceRecord, WrittenInPiecesAsItIsWrittenWhole) {
  std::string script = script_head() + testing::name("Ann") + word("back\\slash \\n") +
                       email("two\r\nlines\n\ttab") + choice("\x82\xa0\x82\xa2") + word("");
  for (int i = 0; i < 40000; ++i) script += word("line " + std::to_string(i));
  const auto* data = reinterpret_cast<const unsigned char*>(script.data());
  const std::vector<ScriptEntry> entries = collect_entries(data, script.size());
  ReferenceRecord whole = testing::kept_record(script);
  whole.tied = true;
  whole.file_size = 4096;
  whole.file_hash = 0x1234abcd;
  const std::string want = write_record(whole);
  ASSERT_GT(want.size(), 2 * kPieceBytes);
  std::string got;
  size_t pieces = 0;
  EXPECT_TRUE(write_script_record_in_pieces(data, script.size(), entries, 4096, 0x1234abcd,
                                            [&](const unsigned char* piece, size_t n) {
                                              got.append(reinterpret_cast<const char*>(piece), n);
                                              ++pieces;
                                              return true;
                                            }));
  EXPECT_EQ(got, want);
  EXPECT_GE(pieces, 3u);
  size_t calls = 0;
  EXPECT_FALSE(write_script_record_in_pieces(data, script.size(), entries, 4096, 0x1234abcd,
                                             [&](const unsigned char*, size_t) { return ++calls < 2; }));
}

}  // namespace
}  // namespace quarlen
