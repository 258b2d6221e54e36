// The kept texts that the inserter encodes again under cp936 against the
// system's own converters: each text's cp932 bytes decoded by
// MultiByteToWideChar(932) and encoded by WideCharToMultiByte(936,
// WC_NO_BEST_FIT_CHARS) must give the bytes of the new script. Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::hex;
using testing::name;
using testing::script_head;
using testing::word;

// The system's cp936 bytes for cp932 `text`, through UTF-16.
std::string system_reencoding(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                              &wide[0], static_cast<int>(wide.size()));
  if (n <= 0) return "";
  std::string out(2 * static_cast<size_t>(n), '\0');
  BOOL used_default = FALSE;
  int m = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), n, &out[0],
                              static_cast<int>(out.size()), nullptr, &used_default);
  if (used_default || m <= 0) return "";
  return out.substr(0, static_cast<size_t>(m));
}

TEST(InsertionAgainstWindows, KeptTextsInCp936) {
  // Kana, kanji, full-width signs and punctuation of code page 932.
  const std::vector<std::string> texts = {
      "\x82\xA8\x82\xCD\x82\xE6\x82\xA4\x81\x41\x90\xE6\x94\x79\x81\x42",  // おはよう、先輩。
      "\x8D\xA1\x93\xFA\x82\xE0\x91\x81\x82\xA2\x82\xC5\x82\xB7\x82\xCB\x81\x60",
      "\x83\x4A\x83\x5E\x83\x4A\x83\x69\x81\x40\x81\x96\x81\x93\x81\x9A\x81\x9B",
      "\x88\xA4\x81\x75\x8E\x86\x81\x76\x81\x5B\x81\x5C"};
  std::string script = script_head() + name("\x94\xFC\x8D\xE7") + word(texts[0]);
  for (size_t i = 1; i < texts.size(); ++i) script += word(texts[i]);
  std::string file;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  write_translation_file(TranslationFormat::kText, data, script.size(), "kept.s", &file);
  std::string got = script;
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  std::copy(file.begin(), file.end(), reinterpret_cast<char*>(memory.get()));
  Insertion insertion;
  std::string err;
  ASSERT_TRUE(insert_translation_file(TranslationFormat::kText, std::move(memory), file.size(),
                                      reinterpret_cast<unsigned char*>(&got[0]), got.size(),
                                      Codepage::kCp936, &insertion, &err))
      << err;
  EXPECT_TRUE(insertion.problems.empty());
  EXPECT_TRUE(insertion.warnings.empty());
  const std::vector<ScriptEntry> entries =
      collect_entries(reinterpret_cast<const unsigned char*>(got.data()), got.size());
  ASSERT_EQ(entries.size(), texts.size());
  const unsigned char* out = reinterpret_cast<const unsigned char*>(got.data());
  EXPECT_EQ(hex(std::string(entry_name(out, entries[0]))), hex(system_reencoding("\x94\xFC\x8D\xE7")));
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string want = system_reencoding(texts[i]);
    EXPECT_FALSE(want.empty()) << i;
    EXPECT_EQ(hex(std::string(entry_text(out, entries[i]))), hex(want)) << i;
  }
}

}  // namespace
}  // namespace quarlen
