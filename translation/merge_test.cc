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

}  // namespace
}  // namespace quarlen
