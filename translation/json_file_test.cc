#include "translation/json_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/test_util.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::name;
using testing::script_head;
using testing::word;
using Json = nlohmann::ordered_json;

const std::string kScript = script_head() + name("Ann") + word("Hello there.") + email("Mail") +
                            word("Bye\r\nnow \"x\"\t\x01") + choice("Yes") + name("Bob") +
                            word("\x82\xa0\x82\xa2");

std::string written(const std::string& script = kScript) {
  std::string json;
  write_json_file(reinterpret_cast<const unsigned char*>(script.data()), script.size(), &json);
  return json;
}

struct Result {
  Insertion insertion;
  std::string script;
  std::string problems;
};

Result insert(const std::string& script, const std::string& json) {
  Result r;
  std::string err;
  EXPECT_TRUE(
      testing::insert_file(TranslationFormat::kJson, script, json, &r.script, &r.insertion, &err));
  for (const Problem& p : r.insertion.problems) r.problems += format_problem(p) + "\n";
  return r;
}

// The written file as a tool holds it, changed by `change`, dumped with `indent`.
std::string edited(const std::function<void(Json&)>& change, int indent = 2, bool ascii = false) {
  Json all = Json::parse(written());
  change(all);
  return all.dump(indent, ' ', ascii);
}

TEST(JsonFile, WritesOneObjectALineWithEachBudget) {
  EXPECT_EQ(written(script_head() + name("Ann") + word("Hi") + choice("Yes")),
            "[\n"
            "  "
            "{\"label\":\"0001\",\"name\":\"Ann\",\"message\":\"Hi\",\"max_bytes\":2,\"name_max_"
            "bytes\":4,"
            "\"source\":\"Hi\"},\n"
            "  {\"label\":\"0002 Cho\",\"message\":\"Yes\",\"max_bytes\":3,\"source\":\"Yes\"}\n"
            "]\n");
  EXPECT_EQ(written(script_head()), "[]\n");
  // Line breaks and control characters as JSON escapes them.
  EXPECT_NE(written().find("\"message\":\"Bye\\r\\nnow \\\"x\\\"\\t\\u0001\""), std::string::npos);
}

TEST(JsonFile, UntouchedFileGivesTheScriptBackAsToolsSaveIt) {
  for (const std::string& file :
       {written(), edited([](Json&) {}, 2, false), edited([](Json&) {}, -1, true),
        edited(
            [](Json& all) {
              // Tools keep "name" and "message" and may drop the rest, or write
              // null for no name.
              for (Json& o : all) {
                o.erase("label");
                o.erase("max_bytes");
                if (!o.contains("name")) o["name"] = nullptr;
              }
            },
            4)}) {
    Result r = insert(kScript, file);
    EXPECT_EQ(r.problems, "") << file;
    EXPECT_EQ(r.insertion.changed, 0u);
    EXPECT_EQ(r.insertion.unchanged, 5u);
    EXPECT_EQ(r.script, kScript);
  }
}

// Texts and speaker names with what JSON escapes, each written, read back
// unchanged (as written and as a tool dumps it, ASCII-escaped), and given a
// translation of the same characters.
TEST(JsonFile, OddTextsAndNamesReadBackAndTakeOddTranslations) {
  for (const testing::OddText& c : testing::kOddTexts) {
    const std::string script = testing::odd_script(c.text);
    const std::string json = written(script);
    const Json all = Json::parse(json);
    EXPECT_EQ(all[0]["name"], c.utf8) << c.text;
    EXPECT_EQ(all[0]["message"], c.utf8) << c.text;
    EXPECT_EQ(all[0]["source"], c.utf8) << c.text;
    for (const std::string& file : {json, all.dump(-1, ' ', true)}) {
      Result r = insert(script, file);
      EXPECT_EQ(r.problems, "") << c.text;
      EXPECT_EQ(r.script, script) << c.text;
    }
    Json edited = all;
    edited[0]["name"] = c.translation;
    edited[0]["message"] = c.translation;
    Result r = insert(script, edited.dump(2));
    EXPECT_EQ(r.problems, "") << c.text;
    EXPECT_EQ(testing::hex(r.script), testing::hex(testing::odd_script(c.translation)))
        << c.text;
  }
}

TEST(JsonFile, TranslationsGoIntoTheirRooms) {
  const std::string file = edited(
      [](Json& all) {
        all[0]["name"] = "Al";
        all[0]["message"] = "Hi!";
        all[2]["message"] = "So\r\nlong\uff71";  // halfwidth katakana: B1 in cp932
        all[4]["name"] = "Bob";                  // the same: unchanged
      },
      1, true);
  Result r = insert(kScript, file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 2u);
  std::string want = kScript;
  want.replace(want.find("Ann"), 4, std::string("Al\0\0", 4));
  want.replace(want.find("Hello there."), 13, std::string("Hi!\0\0\0\0\0\0\0\0\0\0", 13));
  want.replace(want.find("Bye"), 15, std::string("So\r\nlong\xB1\0\0\0\0\0\0", 15));
  EXPECT_EQ(testing::hex(r.script), testing::hex(want));
}

// An object marked fuzzy, as a merge keeps a changed line's translation
// for review, puts in neither its text nor its name, whose room it is not
// measured against: the line may be another speaker's now.
TEST(JsonFile, AnObjectMarkedFuzzyPutsInNeitherItsTextNorItsName) {
  struct Case {
    const char* what;
    Json fuzzy;
    const char* name;
    size_t changed;
  };
  const Case cases[] = {
      {"fuzzy, a name that fits", true, "Al", 0},
      {"fuzzy, a name too long for the room", true, "Annie", 0},
      {"fuzzy taken off", false, "Al", 1},
  };
  for (const Case& c : cases) {
    const std::string file = edited([&](Json& all) {
      all[0]["name"] = c.name;
      all[0]["message"] = "Hi!";
      all[0]["fuzzy"] = c.fuzzy;
    });
    const Result r = insert(kScript, file);
    EXPECT_EQ(r.problems, "") << c.what;
    EXPECT_EQ(r.insertion.changed, c.changed) << c.what;
    EXPECT_EQ(r.insertion.fuzzy, 1 - c.changed) << c.what;
    EXPECT_EQ(r.script == kScript, c.changed == 0) << c.what;
  }
}

// Each case: what is done to the file's text or to the objects, and the
// problems; "@N" stands for the line of object N in the changed file.
struct ProblemCase {
  const char* what;
  std::function<std::string()> file;
  std::string problems;
};

const ProblemCase kProblems[] = {
    {"too long", [] { return edited([](Json& a) { a[3]["message"] = "Yes, yes"; }); },
     "line @3, 0004 Cho: the new text in cp932 needs 8 bytes where 4 fit (4 too many)\n"},
    {"no code", [] { return edited([](Json& a) { a[0]["message"] = "Caf\u00e9"; }); },
     "line @0, 0001: U+00E9 'é' at column 4 has no code in cp932\n"},
    {"a name too long", [] { return edited([](Json& a) { a[0]["name"] = "Annie"; }); },
     "line @0, 0001: the new name in cp932 needs 5 bytes where 4 fit (1 too many)\n"},
    {"another label", [] { return edited([](Json& a) { a[1]["label"] = "0003 Msg"; }); },
     "line @1, 0002 Msg: this object's label \"0003 Msg\" is not its entry's: one object per "
     "entry, in "
     "the script's order\n"},
    {"a label that is no string", [] { return edited([](Json& a) { a[1]["label"] = 2; }); },
     "line @1, 0002 Msg: \"label\" must be a string\n"},
    {"no message", [] { return edited([](Json& a) { a[2].erase("message"); }); },
     "line @2, 0003: the object has no \"message\"\n"},
    {"a message that is no string",
     [] { return edited([](Json& a) { a[2]["message"] = Json::array(); }); },
     "line @2, 0003: \"message\" must be a string\n"},
    {"a name where there is no speaker",
     [] { return edited([](Json& a) { a[1]["name"] = "Ann"; }); },
     "line @1, 0002 Msg: this entry has no speaker: its object can have no \"name\"\n"},
    {"an object missing", [] { return edited([](Json& a) { a.erase(a.begin() + 1); }); },
     "line @1, 0002 Msg: this object's label \"0003\" is not its entry's: one object per entry, in "
     "the "
     "script's order\n"
     "line @2, 0003: this object's label \"0004 Cho\" is not its entry's: one object per entry, in "
     "the "
     "script's order\n"
     "line @3, 0004 Cho: this object's label \"0005\" is not its entry's: one object per entry, in "
     "the "
     "script's order\n"
     "the array has 4 objects where the script has 5 entries: one object per entry, in order\n"},
    {"an object too many", [] { return edited([](Json& a) { a.push_back(a[4]); }); },
     "the array has 6 objects where the script has 5 entries: one object per entry, in order\n"},
    {"an element that is no object", [] { return edited([](Json& a) { a[4] = "x"; }); },
     "line @x, 0005: this element of the array is not an object\n"},
    {"no array", [] { return std::string("{\"label\": \"0001\"}"); },
     "line 1: the file must hold one array, with one object per entry\n"},
    {"not JSON", [] { return std::string("[\n  {\"label\": \"0001\",}\n]"); },
     "line 2: the file is not valid JSON: syntax error while parsing object key - unexpected '}'; "
     "expected string literal\n"},
};

// The line (from 1) of the `n`th "{" that opens an object of the array.
size_t object_line(const std::string& file, size_t n) {
  size_t at = 0;
  for (size_t seen = 0;; ++at) {
    at = file.find('{', at);
    if (seen++ == n) break;
  }
  return 1 + static_cast<size_t>(std::count(file.begin(), file.begin() + at, '\n'));
}

// `file` with its first `from` replaced by `to`.
std::string replaced(std::string file, const std::string& from, const std::string& to) {
  return file.replace(file.find(from), from.size(), to);
}

// Files that RapidJSON, which reads most files, and nlohmann-json, which
// reads where RapidJSON stops or could read otherwise, must read alike.
const ProblemCase kEitherReader[] = {
    {"a lone low surrogate", [] { return replaced(written(), "Hello there.", "\\udc00"); },
     "line 2: the file is not valid JSON: syntax error while parsing value - invalid string: "
     "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'\n"},
    {"a surrogate pair", [] { return replaced(written(), "Hello there.", "\\ud83d\\ude00"); },
     "line 2, 0001: U+1F600 '\U0001F600' at column 1 has no code in cp932\n"},
    {"an escape of a character of the script",
     [] { return replaced(written(), "\xE3\x81\x82", "\\u3042"); }, ""},
    // nlohmann-json takes a NUL byte for the end of the file.
    {"a NUL byte after the array",
     [] { return written() + std::string(1, '\0') + "x"; }, ""},
    {"a stray byte in a source",
     [] { return replaced(written(), "\"source\":\"Hello", "\"source\":\"\xFF"); },
     "line 2: the file is not valid JSON: syntax error while parsing value - invalid string: "
     "ill-formed UTF-8 byte; last read: '\"\xFF'\n"},
    {"a character cut off by the end of the file",
     [] { return written().substr(0, written().find("Hello")) + "\xF0"; },
     "line 2: the file is not valid JSON: syntax error while parsing value - invalid string: "
     "ill-formed UTF-8 byte; last read: '\"\xF0'\n"},
    {"a message nested deep",
     [] {
       return replaced(written(), "\"Hello there.\"",
                       std::string(100, '[') + std::string(100, ']'));
     },
     "line 2, 0001: \"message\" must be a string\n"},
    {"a number too large for a double",
     [] { return replaced(written(), "\"max_bytes\":", "\"max_bytes\":1e999"); },
     "line 2: the file is not valid JSON: [json.exception.out_of_range.406] number overflow "
     "parsing '1e99912'\n"},
    {"a number just past the largest double",
     [] {
       return replaced(written(), "\"max_bytes\":",
                       "\"big\":1.7976931348623159e308,\"max_bytes\":");
     },
     "line 2: the file is not valid JSON: [json.exception.out_of_range.406] number overflow "
     "parsing '1.7976931348623159e308'\n"},
};

TEST(JsonFile, EitherReaderReadsAlike) {
  for (const ProblemCase& c : kEitherReader) {
    EXPECT_EQ(insert(kScript, c.file()).problems, c.problems) << c.what;
  }
}

TEST(JsonFile, ProblemsAreListedWithTheLinesOfTheirObjects) {
  for (const ProblemCase& c : kProblems) {
    const std::string file = c.file();
    std::string want = c.problems;
    for (size_t at; (at = want.find('@')) != std::string::npos;) {
      const size_t line =
          want[at + 1] == 'x'
              ? 1 + std::count(file.begin(), file.begin() + file.find("\"x\""), '\n')
              : object_line(file, want[at + 1] - '0');
      want.replace(at, 2, std::to_string(line));
    }
    EXPECT_EQ(insert(kScript, file).problems, want) << c.what;
  }
}

// The record quarlen extract keeps beside the file of `script`.
ReferenceRecord record_of(const std::string& script) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  return record_of_script(data, script.size(), collect_entries(data, script.size()));
}

TEST(JsonMerge, AFileWhoseSourcesSayAnotherScriptIsMerged) {
  // The message changed in place: the old object reads against the new
  // script with no problem, but its source is the old text, which must not
  // stay as the new entry's translation.
  const std::string old_script = script_head() + word("Old text.") + email("Mail");
  const std::string script = script_head() + word("New text.") + email("Mail");
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, written(old_script), script, "", &m, &err))
      << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.file, written(script));
  EXPECT_EQ(m.fresh, 1u);
}

TEST(JsonMerge, WithTheRecordAnotherSpeakerOfTheSameTextIsAnotherEntry) {
  // "name" is the translator's, so the file alone cannot tell that Bob now
  // says what Ann said; the record can, and Ann's new name stays hers.
  const std::string old_script = script_head() + name("Ann") + word("Same.") + word("Two.");
  const std::string script = script_head() + name("Bob") + word("Same.") + word("Two.");
  Json objects = Json::parse(written(old_script));
  objects[0]["name"] = "Al";
  objects[1]["message"] = "Deux";
  const ReferenceRecord record = record_of(old_script);
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, objects.dump(), script, "", &m, &err, &record))
      << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.fresh, 1u);
  EXPECT_EQ(m.carried, 1u);
  const Json merged = Json::parse(m.file);
  EXPECT_EQ(merged[0]["name"], "Bob");
  EXPECT_EQ(merged[1]["message"], "Deux");
}

TEST(JsonMerge, AChangedLinesTranslationWithANameIsKeptForReviewOnlyWithASpeaker) {
  // The new name has no place on a line without a speaker: the old object
  // goes to the notes whole rather than lose it.
  struct Case {
    const char* what;
    std::string new_line;
    size_t review, notes;
  };
  const Case cases[] = {
      {"a speaker still", name("Bob") + word("Hello there!"), 1, 0},
      {"no speaker any more", word("Hello there!"), 0, 1},
  };
  const std::string old_script = script_head() + name("Ann") + word("Hello there.");
  Json objects = Json::parse(written(old_script));
  objects[0]["name"] = "Al";
  objects[0]["message"] = "Hi.";
  for (const Case& c : cases) {
    const std::string script = script_head() + c.new_line;
    Merge m;
    std::string err;
    ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, objects.dump(), script, "", &m, &err)) << err;
    EXPECT_EQ(m.review, c.review) << c.what;
    EXPECT_EQ(m.notes, c.notes) << c.what;
    const Json merged = Json::parse(m.file);
    EXPECT_EQ(merged[0].value("name", "") == "Al", c.review == 1) << c.what;
    EXPECT_EQ(!m.unplaced.empty() && Json::parse(m.unplaced) == Json::array({objects[0]}), c.notes == 1) << c.what;
  }
}

TEST(JsonMerge, TheRecordSpeaksForADroppedSourceOfAnotherScript) {
  // The same, with the stale object's source dropped by a tool: the record
  // of the old script tells the file is not the new one's.
  const std::string old_script = script_head() + word("Old text.") + email("Mail");
  const std::string script = script_head() + word("New text.") + email("Mail");
  Json objects = Json::parse(written(old_script));
  objects[0].erase("source");
  const ReferenceRecord record = record_of(old_script);
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, objects.dump(), script, "", &m, &err, &record))
      << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.file, written(script));
  EXPECT_EQ(m.fresh, 1u);
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

TEST(JsonMerge, TranslationsFollowTheirSourcesAndTheRestIsUnplaced) {
  Merge m;
  std::string err;
  const std::string script = script_head() + word("New.") + name("Ann") + word("Hello there.") +
                             email("Mail") + name("Bob") + word("\x82\xa0\x82\xa2");
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, written(script), script, "", &m, &err))
      << err;
  EXPECT_TRUE(m.untouched);

  const std::string old = edited([](Json& a) {
    a[0]["name"] = "Al";
    a[0]["message"] = "Hi";
    a[3]["message"] = "Aye";  // the choice, gone from the new script
    a[1].erase("source");     // dropped by a tool: the record of the old script stands for it
  });
  // Without the record the object with no source is never paired on a guess.
  EXPECT_FALSE(testing::merge_file(TranslationFormat::kJson, old, script, "", &m, &err));
  EXPECT_NE(err.find("no record of what quarlen extract wrote"), std::string::npos) << err;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
  const ReferenceRecord record = record_of_script(data, kScript.size(), collect_entries(data, kScript.size()));
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, old, script, "", &m, &err, &record))
      << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.carried, 1u);
  EXPECT_EQ(m.fresh, 1u);
  EXPECT_EQ(m.notes, 1u);
  EXPECT_NE(m.file.find("{\"label\":\"0002\",\"name\":\"Al\",\"message\":\"Hi\",\"max_bytes\":12,"
                        "\"name_max_bytes\":4,\"source\":\"Hello there.\"}"),
            std::string::npos);
  EXPECT_EQ(Json::parse(m.unplaced), Json::parse("[{\"label\":\"0004 Cho\",\"message\":\"Aye\","
                                                 "\"max_bytes\":4,\"source\":\"Yes\"}]"));
  Result r = insert(script, m.file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 1u);
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

TEST(JsonMerge, KeysAToolDroppedComeBackAndEveryValueStays) {
  struct Case {
    const char* what;
    std::vector<const char*> dropped;
    int indent;
  };
  const Case cases[] = {
      {"sources", {"source"}, -1},
      {"sources, pretty", {"source"}, 2},
      {"budgets and labels", {"max_bytes", "name_max_bytes", "label"}, 4},
      {"all four", {"source", "max_bytes", "name_max_bytes", "label"}, -1},
  };
  for (const Case& c : cases) {
    const std::string old = edited(
        [&](Json& a) {
          a[0]["name"] = "Al";
          a[0]["message"] = "Hi";
          a[1]["note"] = "keep me";
          for (Json& o : a) {
            for (const char* key : c.dropped) o.erase(key);
          }
        },
        c.indent);
    // The record quarlen extract keeps beside the file tells that the
    // objects without a source are still the script's.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
    const ReferenceRecord record =
        record_of_script(data, kScript.size(), collect_entries(data, kScript.size()));
    Merge m;
    std::string err;
    ASSERT_TRUE(
        testing::merge_file(TranslationFormat::kJson, old, kScript, "", &m, &err, &record))
        << err;
    ASSERT_FALSE(m.untouched) << c.what;
    // Only keys are added: the old file, byte for byte, is what is left
    // once the added members are taken out again.
    // Members compare whatever their order.
    const nlohmann::json back = nlohmann::json::parse(m.file);
    const std::string want = edited([](Json& a) {
      a[0]["name"] = "Al";
      a[0]["message"] = "Hi";
      a[1]["note"] = "keep me";
    });
    EXPECT_EQ(back, nlohmann::json::parse(want)) << c.what;
    std::string stripped = m.file;
    for (const char* key : c.dropped) {
      const std::string member = std::string(",\"") + key + "\":";
      for (size_t at; (at = stripped.find(member)) != std::string::npos;) {
        size_t end = at + member.size();
        if (stripped[end] == '"') {
          for (++end; stripped[end] != '"'; ++end) end += stripped[end] == '\\';
          ++end;
        } else {
          while (std::isdigit(static_cast<unsigned char>(stripped[end]))) ++end;
        }
        stripped.erase(at, end - at);
      }
    }
    EXPECT_EQ(stripped, old) << c.what;
    EXPECT_EQ(insert(kScript, m.file).problems, "") << c.what;
  }
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

TEST(JsonMerge, AMessageAToolDroppedComesBackUntranslated) {
  // The second object lost its "message": the entry had no translation
  // to lose, and takes the script's text again, after its last member.
  const std::string old = edited([](Json& a) {
    a[0]["message"] = "Hi";
    a[1].erase("message");
  }, -1);
  Merge m;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, old, kScript, "", &m, &err)) << err;
  ASSERT_FALSE(m.untouched);
  EXPECT_EQ(m.restored, 1u);
  const nlohmann::json back = nlohmann::json::parse(m.file);
  EXPECT_EQ(back[0]["message"], "Hi");
  EXPECT_EQ(back[1]["message"], back[1]["source"]);
  EXPECT_EQ(insert(kScript, m.file).problems, "");
}

TEST(JsonMerge, AFileWithoutItsSourcesIsNeverTakenForTheScriptsOnAGuess) {
  // Another version of the script with as many entries: a file whose
  // objects lost their sources reads without a problem by its labels.
  const std::string v2 = script_head() + name("Ann") + word("Hello again.") + email("Mail") +
                         word("Bye\r\nnow \"x\"\t\x01") + choice("No") + name("Bob") +
                         word("\x82\xa0\x82\xa2");
  const std::string old = edited([](Json& a) {
    a[0]["message"] = "Hi";
    for (Json& o : a) o.erase("source");
  });
  Merge m;
  std::string err;
  EXPECT_FALSE(testing::merge_file(TranslationFormat::kJson, old, v2, "", &m, &err));
  EXPECT_NE(err.find("no record"), std::string::npos) << err;
  // With the record of the script it was written for, it merges: the
  // changed entries' translations go to the notes, the rest stays.
  const unsigned char* data = reinterpret_cast<const unsigned char*>(kScript.data());
  const ReferenceRecord record =
      record_of_script(data, kScript.size(), collect_entries(data, kScript.size()));
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, old, v2, "", &m, &err, &record)) << err;
  EXPECT_FALSE(m.untouched);
  EXPECT_EQ(m.carried, 0u);
  EXPECT_EQ(m.notes, 1u);
  EXPECT_NE(m.unplaced.find("\"Hi\""), std::string::npos);
}

}  // namespace
}  // namespace quarlen

namespace quarlen {
namespace {

// A machine-translation step hands the file back as names and messages
// alone. After an update that changes a line by a character and another
// by a word, removes one and adds one, the record gives the merge what the
// step dropped: the file merges as the one with every key, each changed
// line kept on its entry for review with its earlier text, the removed
// line's translation in the notes with its label and source.
TEST(JsonMerge, NamesAndMessagesAloneMergeByTheRecordAsEveryKeyDoes) {
  const std::string v1 = script_head() + name("Ann") + word("Good morning to you") +
                         word("Did you bring an umbrella today") + word("See you at the station") +
                         email("The train leaves at noon") + word("Goodbye");
  const std::string v2 = script_head() + name("Ann") + word("Good morning to you!") +
                         word("Did you bring your umbrella today") + email("The train leaves at noon") +
                         word("A line of its own") + word("Goodbye");
  Json objects = Json::parse(written(v1));
  const char* translations[] = {"Bonjour", "Un parapluie ?", "A la gare", "Le train", "Salut"};
  for (size_t i = 0; i < objects.size(); ++i) objects[i]["message"] = translations[i];
  objects[0]["name"] = "Anne";
  const std::string every_key = objects.dump();
  const ReferenceRecord record = testing::kept_record(v1);
  Merge with_keys, by_record;
  std::string err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, every_key, v2, "", &with_keys, &err)) << err;
  ASSERT_TRUE(testing::merge_file(TranslationFormat::kJson, testing::names_and_messages(every_key), v2, "",
                                  &by_record, &err, &record))
      << err;
  EXPECT_EQ(by_record.file, with_keys.file);
  for (const Merge* m : {&with_keys, &by_record}) {
    EXPECT_EQ(m->carried, 2u);
    EXPECT_EQ(m->review, 2u);
    EXPECT_EQ(m->notes, 1u);
    EXPECT_EQ(m->fresh, 1u);
  }
  const Json merged = Json::parse(by_record.file);
  EXPECT_EQ(merged[0], Json::parse("{\"label\":\"0001\",\"name\":\"Anne\",\"message\":\"Bonjour\",\"max_bytes\":21,"
                                   "\"name_max_bytes\":4,\"source\":\"Good morning to you!\",\"fuzzy\":true,"
                                   "\"previous_source\":\"Good morning to you\"}"));
  EXPECT_EQ(merged[1].value("fuzzy", false), true);
  EXPECT_EQ(merged[1].value("previous_source", ""), "Did you bring an umbrella today");
  EXPECT_EQ(merged[1].value("message", ""), "Un parapluie ?");
  EXPECT_EQ(merged[2].value("label", ""), "0003 Msg");
  EXPECT_EQ(merged[2].value("message", ""), "Le train");
  EXPECT_FALSE(merged[2].contains("fuzzy"));
  EXPECT_EQ(merged[3].value("message", ""), "A line of its own");
  // The notes: the object as it was, and as the step left it with its
  // label and source given back.
  EXPECT_EQ(Json::parse(with_keys.unplaced),
            Json::parse("[{\"label\":\"0003\",\"message\":\"A la gare\",\"max_bytes\":22,"
                        "\"source\":\"See you at the station\"}]"));
  EXPECT_EQ(Json::parse(by_record.unplaced),
            Json::parse("[{\"label\":\"0003\",\"message\":\"A la gare\",\"source\":\"See you at the station\"}]"));
  const Result r = insert(v2, by_record.file);
  EXPECT_EQ(r.problems, "");
  EXPECT_EQ(r.insertion.changed, 2u);
  EXPECT_EQ(r.insertion.fuzzy, 2u);
}

}  // namespace
}  // namespace quarlen
