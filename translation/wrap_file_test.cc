#include "translation/wrap_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/file_memory.h"
#include "tests/test_util.h"

namespace quarlen {
namespace {

FileMemory memory_of(const std::string& file) {
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  if (!file.empty()) std::memcpy(memory.get(), file.data(), file.size());
  return memory;
}

// Every format that holds a line break in a translation is wrapped in
// place: the file written again reads as the old one with the long text
// wrapped, the entry marked for review and the text that fits as they
// were; the text format holds none, and says so through its row.
TEST(WrapFile, EveryFormatThatHoldsABreak) {
  const std::string script = testing::script_head() + testing::word(std::string(60, 'x')) +
                             testing::word(std::string(60, 'y')) + testing::word(std::string(60, 'z'));
  std::vector<Translation> translations(3);
  translations[0].has_text = true;
  translations[0].text = u"The rain woke me up early this morning.";
  translations[1].has_text = true;
  translations[1].text = u"Left for review, though it is long";
  translations[1].review = true;
  translations[2].has_text = true;
  translations[2].text = u"Fits.";
  Boxes boxes;
  boxes.box[static_cast<size_t>(BoxKind::kMessage)] = {20, 3};
  boxes.line_break[static_cast<size_t>(BoxKind::kMessage)] = LineBreak::kCrLf;
  const auto* data = reinterpret_cast<const unsigned char*>(script.data());
  EXPECT_FALSE(format_holds_line_breaks(TranslationFormat::kText));
  for (TranslationFormat format : kTranslationFormats) {
    if (!format_holds_line_breaks(format)) continue;
    const char* name = format_row(format).name;
    std::string file;
    std::vector<Problem> problems;
    ASSERT_TRUE(compose_translation_file(format, data, script.size(), "a.s", translations, &file, &problems))
        << name;
    WrapFileResult result;
    std::string err;
    ASSERT_TRUE(wrap_translation_file(format, memory_of(file), file.size(), data, script.size(), "a.s",
                                      Codepage::kCp932, boxes, false, &result, &err))
        << name << ": " << err;
    EXPECT_EQ(result.wrapped, 1u) << name;
    EXPECT_TRUE(result.left.empty()) << name;
    ASSERT_FALSE(result.file.empty()) << name;
    // Inserted, the new file gives the wrapped text and leaves the one under review.
    std::string inserted;
    Insertion insertion;
    ASSERT_TRUE(testing::insert_file(format, script, result.file, &inserted, &insertion, &err)) << name << err;
    EXPECT_TRUE(insertion.problems.empty()) << name;
    EXPECT_NE(inserted.find("The rain woke me up\r\nearly this morning."), std::string::npos) << name;
    EXPECT_NE(inserted.find("Fits."), std::string::npos) << name;
    EXPECT_EQ(inserted.find("Left for review"), std::string::npos) << name;
    // A second wrap changes nothing.
    WrapFileResult again;
    ASSERT_TRUE(wrap_translation_file(format, memory_of(result.file), result.file.size(), data, script.size(),
                                      "a.s", Codepage::kCp932, boxes, false, &again, &err))
        << name << ": " << err;
    EXPECT_EQ(again.wrapped, 0u) << name;
    EXPECT_TRUE(again.file.empty()) << name;
  }
}

}  // namespace
}  // namespace quarlen
