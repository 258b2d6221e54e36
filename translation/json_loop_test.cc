#include "translation/json_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::name;
using testing::script_head;
using testing::word;

// 先輩、駅前で (with 美咲 speaking, in a room of 24 bytes), 雨, 駅前.
const std::string kScript = script_head() + word("\x90\xE6\x94\x79\x81\x41\x89\x77\x91\x4F\x82\xC5") +
                            name("\x94\xFC\x8D\xE7") + word("\x89\x4A" + std::string(21, '\0'), 24) +
                            word("\x89\x77\x91\x4F");

std::vector<GlossaryTerm> glossary() {
  std::vector<GlossaryTerm> terms(2);
  terms[0].term = u"駅前";
  terms[0].translation = u"station";
  terms[0].note = u"the square before it";
  terms[1].term = u"先輩";
  terms[1].translation = u"senpai";
  return terms;
}

std::string looped(Codepage cp) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
  std::string file;
  write_translation_file(TranslationFormat::kJson, data, kScript.size(), "a.s", &file);
  JsonLoop loop;
  loop.glossary = glossary();
  loop.cp = cp;
  EXPECT_TRUE(add_json_loop_keys(data, kScript.size(), loop, &file));
  return file;
}

// Each object gets its budget in characters, the texts beside it and the
// glossary's terms its text holds, after its own keys.
TEST(JsonLoop, KeysOfEachEntry) {
  const nlohmann::json all = nlohmann::json::parse(looped(Codepage::kCp932));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["max_chars"], 13);
  EXPECT_FALSE(all[0].contains("before"));
  EXPECT_EQ(all[0]["after"], "雨");
  ASSERT_EQ(all[0]["glossary"].size(), 2u);
  EXPECT_EQ(all[0]["glossary"][0]["term"], "駅前");
  EXPECT_EQ(all[0]["glossary"][0]["translation"], "station");
  EXPECT_EQ(all[0]["glossary"][0]["note"], "the square before it");
  EXPECT_EQ(all[1]["max_chars"], 24);
  EXPECT_EQ(all[1]["before"], "先輩、駅前で");
  EXPECT_FALSE(all[1].contains("glossary"));
  EXPECT_FALSE(all[2].contains("after"));
  EXPECT_EQ(all[2]["label"], "0003");
  // In cp936 a character of the translation takes two bytes.
  EXPECT_EQ(nlohmann::json::parse(looped(Codepage::kCp936))[1]["max_chars"], 12);
}

// The file the step hands back, its messages translated: with the loop's
// keys kept, dropped, or as names and messages alone, it puts the same
// translations in.
TEST(JsonLoop, AStepThatDropsTheKeysLosesNothing) {
  nlohmann::ordered_json all = nlohmann::ordered_json::parse(looped(Codepage::kCp932));
  all[0]["message"] = "Senpai!";
  all[1]["message"] = "Rain";
  const std::string kept = all.dump();
  for (auto& o : all) {
    for (const char* key : kJsonLoopKeys) o.erase(key);
  }
  const std::string dropped = all.dump();
  const testing::Inserted with = testing::inserted(TranslationFormat::kJson, kScript, kept);
  ASSERT_TRUE(with.read);
  EXPECT_EQ(with.problems, "");
  EXPECT_EQ(with.insertion.texts, 2u);
  for (const std::string& file : {dropped, testing::names_and_messages(kept)}) {
    const testing::Inserted without = testing::inserted(TranslationFormat::kJson, kScript, file);
    EXPECT_EQ(without.problems, "");
    EXPECT_EQ(without.script, with.script);
  }
  // Read alone, the keys are no members of the translator's.
  TranslationModel model;
  std::string err;
  ASSERT_TRUE(format_row(TranslationFormat::kJson).read_model(kept, TranslationText(), KeySet(nullptr), &model, &err))
      << err;
  for (const ModelEntry& e : model.entries) EXPECT_EQ(e.translation.extra, "") << e.label;
}

// A file handed back with an object dropped, two swapped or one doubled
// is refused, its first problem naming the first label out of step.
TEST(JsonLoop, ObjectsOutOfStepAreRefused) {
  const nlohmann::ordered_json all = nlohmann::ordered_json::parse(looped(Codepage::kCp932));
  nlohmann::ordered_json dropped = all, swapped = all, doubled = all;
  dropped.erase(1);
  std::swap(swapped[1], swapped[2]);
  doubled.insert(doubled.begin() + 1, all[0]);
  const struct {
    const char* what;
    nlohmann::ordered_json file;
  } cases[] = {{"dropped", dropped}, {"swapped", swapped}, {"doubled", doubled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::Inserted back = testing::inserted(TranslationFormat::kJson, kScript, c.file.dump());
    ASSERT_FALSE(back.insertion.problems.empty());
    EXPECT_EQ(back.insertion.problems[0].label, "0002");
  }
}

}  // namespace
}  // namespace quarlen
