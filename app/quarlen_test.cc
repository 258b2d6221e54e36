#include "app/quarlen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/script_file.h"
#include "app/staged_files.h"
#include "app/system.h"
#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::name;
using testing::script_head;
using testing::word;

// Puts the program's name in front, since run_quarlen skips argv[0].
testing::ProgramResult quarlen(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"quarlen"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_captured(run_quarlen, argv);
}

// Files are made and read through the library's own calls, which take
// paths past 260 characters on Windows too.
void put(const std::string& path, const std::string& bytes) {
  // The path needs a slash, as the part before the last one is the folder to make. A failed ASSERT
  // leaves only this helper, and the test itself goes on.
  std::vector<std::string> created;
  std::string err;
  size_t slash = path.rfind('/');
  ASSERT_TRUE(make_folders(path.substr(0, slash), &created, &err)) << err;
  ASSERT_TRUE(replace_file(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &err))
      << err;
}

// A failure comes back as text in angle brackets, so a missing file shows up as a mismatch that
// names the reason.
std::string get(const std::string& path) {
  FileBytes bytes;
  FileStatus status;
  std::string err;
  if (!load_file(path, "file", UINT64_MAX, &bytes, &status, &err)) return "<" + err + ">";
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size);
}

// The expected bytes come from the library, not from a fixed text: a comparison with them shows
// that the program passes them on unchanged, not that the format itself is right.
std::string extracted(const std::string& script) {
  std::string file;
  write_translation_file(TranslationFormat::kText, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), "", &file);
  return file;
}

class QuarlenRunTest : public ::testing::Test {
 protected:
  // A folder of its own for each run, so that nothing of an earlier run
  // is found; removed again as far as the system lets it.
  void SetUp() override {
    // Only the name is made here; put creates the folder with the first file.
    root_ = resolved_path(::testing::TempDir()) + "/quarlen-run-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(file_path(root_), ignored);
  }

  std::string root_;
};

TEST_F(QuarlenRunTest, FoldersPastTheOldPathLimitWithJapaneseNames) {
  // Six folders of 50 characters each: the paths run past 300 characters.
  std::string deep;
  // A name is 第, a digit, 章, an underscore and 46 times x, 50 characters in all. With the slashes,
  // six make 306 characters, or 330 bytes in UTF-8, which is what size() counts below.
  for (int i = 0; i < 6; ++i) deep += "/第" + std::to_string(i) + "章_" + std::string(46, 'x');
  const std::string script = script_head() + name("美咲") + word("\x82\xcd\x82\xa2");
  const std::string game = root_ + "/ゲーム", texts = root_ + "/訳", fresh = root_ + "/新";
  put(game + deep + "/台本.s", script);
  // The capital S checks that the extension is matched in either case.
  put(game + "/a.S", script_head() + word("Hi"));
  ASSERT_GT((game + deep + "/台本.s").size(), 300u);

  testing::ProgramResult run = quarlen({"extract", "--jobs", "2", game, texts});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(get(texts + deep + "/台本.txt"), extracted(script));
  EXPECT_EQ(get(texts + "/a.txt"), extracted(script_head() + word("Hi")));
  // Reports follow the order of the scripts, not the order in which the two jobs finish. The
  // speaker's name and the text after it count as one entry.
  EXPECT_EQ(run.err, "wrote '" + texts + "/a.txt': 1 entry\nwrote '" + texts + deep +
                         "/台本.txt': 1 entry\n2 scripts: 2 written, 0 merged, 0 unchanged\n");

  run = quarlen({"insert", game, texts, fresh});
  EXPECT_EQ(run.status, 0) << run.err;
  // Nothing has been translated, so inserting must give back the script byte for byte.
  EXPECT_EQ(get(fresh + deep + "/台本.s"), script);
}

TEST_F(QuarlenRunTest, TheSameOutputForAnyNumberOfJobs) {
  // Spreads 40 scripts over seven folders by remainder: number 10 goes to folder 3, the file
  // compared below.
  for (int i = 0; i < 40; ++i) {
    put(root_ + "/game/" + std::to_string(i % 7) + "/" + std::to_string(i) + ".s",
        script_head() + word("Text " + std::to_string(i)));
  }
  put(root_ + "/game/broken.s", "");  // an empty script has no entries, which is no problem
  testing::ProgramResult one = quarlen({"extract", "--jobs", "1", root_ + "/game", root_ + "/one"});
  testing::ProgramResult many = quarlen({"extract", "--jobs", "8", root_ + "/game", root_ + "/many"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(many.status, one.status);
  std::string want = one.err, got = many.err;
  // The two runs write to different folders, so their messages differ in the path. Each "/many",
  // five characters, is turned into "/one" before the comparison; the loop ends because the
  // replacement does not contain what is searched for.
  for (size_t at; (at = got.find(root_ + "/many")) != std::string::npos;) {
    got.replace(at, root_.size() + 5, root_ + "/one");
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(get(root_ + "/many/3/10.txt"), get(root_ + "/one/3/10.txt"));
  // Both checks read the same translations, so their output must match without any replacing.
  one = quarlen({"check", "--jobs", "1", root_ + "/game", root_ + "/one"});
  many = quarlen({"check", "--jobs", "8", root_ + "/game", root_ + "/one"});
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);
}

// A JSON file that a tool handed back as names and messages alone is
// paired by the record written with it; a file older than its record (put
// back from before it) is never paired by it.
TEST_F(QuarlenRunTest, AJsonRecordPairsOnlyTheFileItWasWrittenWith) {
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  const std::string v1 = script_head() + word("Hello") + word("Bye") + word("Later");
  put(game + "/ch.s", v1);
  ASSERT_EQ(quarlen({"extract", "--format", "json", game, tr}).status, 0);
  const std::string record = get(tr + "/.ch.json.quarlen");
  EXPECT_EQ(record.rfind("quarlen references 3\nfile ", 0), 0u) << record;
  // The machine translation step keeps "message" alone.
  const std::string translated =
      "[{\"message\":\"Salut\"},\n{\"message\":\"Adieu\"},\n{\"message\":\"Plus tard\"}]\n";
  put(tr + "/ch.json", translated);
  // The game's update: a line before the others.
  put(game + "/ch.s", script_head() + word("New") + word("Hello") + word("Bye") + word("Later"));
  testing::ProgramResult merged = quarlen({"extract", game, tr});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string file = get(tr + "/ch.json");
  EXPECT_NE(file.find("{\"label\":\"0002\",\"message\":\"Salut\",\"max_bytes\":6,\"source\":\"Hello\"}"),
            std::string::npos)
      << file;

  // The old file put back with its old time, beside the newer record.
  put(tr + "/ch.json", translated);
  const auto record_time = std::filesystem::last_write_time(file_path(tr + "/.ch.json.quarlen"));
  std::filesystem::last_write_time(file_path(tr + "/ch.json"), record_time - std::chrono::seconds(60));
  put(game + "/ch.s", script_head() + word("Newer") + word("Hello") + word("Bye") + word("Later"));
  testing::ProgramResult refused = quarlen({"extract", game, tr});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: cannot pair '" + tr + "/ch.json' by its record '" + tr +
                             "/.ch.json.quarlen': the record was written with another version of the file"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(get(tr + "/ch.json"), translated);
}

// A JSON file handed back without its references, and without the record
// that a copy of *.json left behind: the message names the record and its
// folder, and bringing it back, as it says, lets the file be carried over.
TEST_F(QuarlenRunTest, AJsonFileWithoutItsRecordSaysWhichRecordToBringBack) {
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  put(game + "/sub/ch.s", script_head() + word("Hello") + word("Bye"));
  ASSERT_EQ(quarlen({"extract", "--format", "json", game, tr}).status, 0);
  const std::string record = get(tr + "/sub/.ch.json.quarlen");
  const auto record_time = std::filesystem::last_write_time(file_path(tr + "/sub/.ch.json.quarlen"));
  const std::string translated = "[{\"message\":\"Salut\"},{\"message\":\"Adieu\"}]\n";
  put(tr + "/sub/ch.json", translated);
  put(game + "/sub/ch.s", script_head() + word("New") + word("Hello") + word("Bye"));
  const std::string file = "'" + tr + "/sub/ch.json'";
  const std::string want_tail =
      " 'TR/sub'. Copying *.json leaves the record behind, as a name that starts with a dot is hidden: copy "
      "'.ch.json.quarlen' with its date (a file manager's copy keeps it; cp needs -p) from the folder the file "
      "came from into 'TR/sub' and run quarlen extract again. "
      "Otherwise put back the file as quarlen extract wrote it, with its \"source\" keys, or carry its "
      "translations over by hand; FILE is left as it is\n";
  const struct {
    const char* what;
    const char* record;  // null: none beside the file
    const char* where;
  } kCases[] = {{"gone", nullptr, ", is not in"}, {"damaged", "not a record\n", ", cannot be read in"}};
  for (const auto& c : kCases) {
    std::filesystem::remove(file_path(tr + "/sub/.ch.json.quarlen"));
    if (c.record) put(tr + "/sub/.ch.json.quarlen", c.record);
    testing::ProgramResult refused = quarlen({"extract", game, tr});
    EXPECT_EQ(refused.status, 1) << c.what;
    std::string want = "Error: cannot carry " + file + " over to the script: its objects have no \"source\" (a "
                       "tool dropped them), and the record that quarlen extract wrote beside it, "
                       "'.ch.json.quarlen'" + c.where + want_tail;
    for (size_t at; (at = want.find("TR")) != std::string::npos;) want.replace(at, 2, tr);
    want.replace(want.find("FILE"), 4, file);
    EXPECT_NE(refused.err.find(want), std::string::npos) << c.what << "\n" << refused.err;
    EXPECT_EQ(get(tr + "/sub/ch.json"), translated) << c.what;
  }
  // The record brought back with its date, as the message says: the file
  // is carried over.
  put(tr + "/sub/.ch.json.quarlen", record);
  std::filesystem::last_write_time(file_path(tr + "/sub/.ch.json.quarlen"), record_time);
  testing::ProgramResult merged = quarlen({"extract", game, tr});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_NE(get(tr + "/sub/ch.json").find("{\"label\":\"0002\",\"message\":\"Salut\""), std::string::npos)
      << get(tr + "/sub/ch.json");
}

TEST_F(QuarlenRunTest, PartialInsertWritesWhatGoesIn) {
  // a's one entry is over its budget, b's goes in, c's file cannot be read.
  const std::string script = script_head() + word("Hello");
  // Builds a UTF-16 translation file with one entry: the ● line holds the script's text, the ○
  // line its translation.
  const auto translated = [](const std::u16string& text) {
    return testing::to_utf16le(testing::opening() + u"●0001●Hello\r\n○0001○" + text + u"\r\n");
  };
  for (const char* leaf : {"a", "b", "c"}) put(root_ + "/game/" + leaf + ".s", script);
  put(root_ + "/tr/a.txt", translated(u"Good morning to you"));
  put(root_ + "/tr/b.txt", translated(u"Hi"));
  put(root_ + "/tr/c.txt", "\xFF\xFEx");  // UTF-16 of an odd number of bytes
  testing::ProgramResult whole = quarlen({"insert", root_ + "/game", root_ + "/tr", root_ + "/new"});
  // Without --partial, one bad file stops everything: even b, which has no problem, is not
  // written, and the folder NEW is not made.
  EXPECT_EQ(whole.status, 1);
  EXPECT_FALSE(std::filesystem::exists(file_path(root_ + "/new"))) << whole.err;

  testing::ProgramResult partial =
      quarlen({"insert", "--partial", root_ + "/game", root_ + "/tr", root_ + "/new"});
  EXPECT_EQ(partial.status, 1);
  // The entry that is too long keeps the script's text, so the new a.s equals the old one.
  EXPECT_EQ(get(root_ + "/new/a.s"), script);
  // "Hi" is filled up with zero bytes to the five bytes of "Hello". The length is given explicitly
  // because a C string would end at the first zero.
  EXPECT_EQ(get(root_ + "/new/b.s"), script_head() + word(std::string("Hi\0\0\0", 5), 6));
  EXPECT_FALSE(std::filesystem::exists(file_path(root_ + "/new/c.s")));
  // "Good morning to you" is 19 bytes against the 5 of "Hello", hence 14 too many.
  EXPECT_NE(partial.err.find("a.txt: line 4, 0001: the new text in cp932 needs 19 bytes where 5 "
                             "fit (14 too many)\n"),
            std::string::npos)
      << partial.err;
  // The two problems are a's entry and c's unreadable file. Only the first is an entry left alone,
  // and the two scripts written are a and b.
  EXPECT_NE(partial.err.find("2 problems: 1 entry left as the script has them; wrote 2 new "
                             "scripts to '" + root_ + "/new' (--partial)\n"),
            std::string::npos)
      << partial.err;
}

// Objects of a JSON file in another order than the script's are refused,
// with the way out: extract puts them back in order, every translation
// kept, and then the file checks.
TEST_F(QuarlenRunTest, ExtractPutsJsonObjectsBackInTheScriptsOrder) {
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  put(game + "/ch.s", script_head() + word("Hello") + name("Misaki") + word("Goodbye") + word("Later"));
  ASSERT_EQ(quarlen({"extract", "--format", "json", game, tr}).status, 0);
  // A tool sorted them by their messages.
  put(tr + "/ch.json",
      "[{\"label\":\"0002\",\"name\":\"Saki\",\"message\":\"Adieu\",\"source\":\"Goodbye\"},\n"
      "{\"label\":\"0003\",\"message\":\"Later\",\"source\":\"Later\"},\n"
      "{\"label\":\"0001\",\"message\":\"Salut\",\"source\":\"Hello\"}]\n");
  testing::ProgramResult refused = quarlen({"check", game, tr});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(tr + "/ch.json: line 1, 0001: this object's label \"0002\" is not its entry's: "
                             "one object per entry, in the script's order; run quarlen extract on the game "
                             "again, which puts the objects back in the script's order and keeps every "
                             "translation\n"),
            std::string::npos)
      << refused.err;

  testing::ProgramResult merged = quarlen({"extract", game, tr});
  EXPECT_EQ(merged.status, 0) << merged.err;
  testing::ProgramResult check = quarlen({"check", game, tr});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("\nch.s          3           2        1          1       0      0  0\n"),
            std::string::npos)
      << check.out;
  const std::string file = get(tr + "/ch.json");
  const size_t salut = file.find("\"message\":\"Salut\""), adieu = file.find("\"message\":\"Adieu\"");
  EXPECT_LT(salut, adieu) << file;
  EXPECT_NE(file.find("\"name\":\"Saki\""), std::string::npos) << file;
  EXPECT_NE(adieu, std::string::npos) << file;

  // A label that is no entry's is no object out of place: no such advice.
  put(tr + "/ch.json",
      "[{\"label\":\"0001x\",\"message\":\"Salut\"},{\"label\":\"0002\",\"message\":\"Goodbye\"},"
      "{\"label\":\"0003\",\"message\":\"Later\"}]\n");
  refused = quarlen({"check", game, tr});
  EXPECT_NE(refused.err.find(": this object's label \"0001x\" is not its entry's: one object per entry, in "
                             "the script's order\n"),
            std::string::npos)
      << refused.err;
}

// A script counts as translated only when its file translates something
// (a text or a speaker's name); one whose file is as extract wrote it is
// not started, as is one without a file.
TEST_F(QuarlenRunTest, ScriptsCountAsTranslatedOnlyWhenTheirFileTranslates) {
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  const std::string hello = script_head() + word("Hello");
  const std::string named = script_head() + name("Misaki") + word("Hi");
  put(game + "/text.s", hello);
  put(tr + "/text.txt", testing::to_utf16le(testing::opening() + u"●0001●Hello\r\n○0001○Salut\r\n"));
  put(game + "/name.s", named);
  put(tr + "/name.json", "[{\"label\":\"0001\",\"name\":\"Saki\",\"message\":\"Hi\"}]\n");
  put(game + "/fresh.s", hello);
  put(tr + "/fresh.txt", extracted(hello));
  put(game + "/none.s", hello);

  testing::ProgramResult insert = quarlen({"insert", game, tr, root_ + "/new"});
  EXPECT_EQ(insert.status, 0) << insert.err;
  EXPECT_EQ(insert.err, "not translated, not written: '" + game + "/none.s'\n"
                        "4 scripts, 2 translated, 2 not started: 2 of 4 entries changed; 1 text translated, "
                        "1 speaker name changed; wrote 3 new scripts to '" + root_ + "/new'\n");
  // Every script translated: nothing not started to name.
  put(tr + "/fresh.txt", testing::to_utf16le(testing::opening() + u"●0001●Hello\r\n○0001○Salut\r\n"));
  put(tr + "/none.txt", testing::to_utf16le(testing::opening() + u"●0001●Hello\r\n○0001○Salut\r\n"));
  insert = quarlen({"insert", game, tr, root_ + "/new2"});
  EXPECT_EQ(insert.err, "4 scripts, 4 translated: 4 of 4 entries changed; 3 texts translated, "
                        "1 speaker name changed; wrote 4 new scripts to '" + root_ + "/new2'\n");
}

// Every path under `root` with its bytes ("" for a folder): what a refused
// run must leave as it found it.
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(file_path(root), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().generic_u8string();
    tree[path] = it->is_directory(ec) ? std::string() : get(path);
  }
  return tree;
}

// Arguments that name no game, the wrong kind of thing, or places that
// overlap: status 2 for every command they reach, before anything is
// written.
TEST_F(QuarlenRunTest, WrongPathsAreWrongArgumentsAndWriteNothing) {
  const std::string game = root_ + "/game", tr = root_ + "/tr", empty = root_ + "/empty";
  const std::string file = root_ + "/story.txt";  // a script, named as a translation file
  const std::string script = script_head() + word("Hello");
  put(game + "/a.s", script);
  put(game + "/sub/b.s", script);
  put(file, script);
  std::filesystem::create_directories(file_path(empty));
  ASSERT_EQ(quarlen({"extract", game, tr}).status, 0);
  const std::string swapped = "are GAME and TRANSLATIONS the wrong way round?";

  struct Case {
    const char* what;
    std::vector<std::string> commands;  // of extract, check, fill, insert
    std::vector<std::string> paths;     // GAME, TRANSLATIONS, and NEW for insert
    std::string message;                // how standard error starts
    std::string also = "";              // and what else it holds
  };
  const std::vector<std::string> all = {"extract", "check", "fill", "insert"};
  const std::string fresh = root_ + "/new";
  const std::vector<Case> cases = {
      {"GAME missing (mistyped)", all, {root_ + "/gmae", tr, fresh},
       "Error: there is no script file or folder '" + root_ + "/gmae'\n"},
      {"GAME a folder without scripts", all, {empty, tr, fresh},
       "Error: there are no script files (*.s) under '" + empty + "'\n"},
      {"GAME and TRANSLATIONS swapped, folders", all, {tr, game, fresh},
       "Error: there are no script files (*.s) under '" + tr + "', but translation files: " + swapped + "\n"},
      {"GAME and TRANSLATIONS swapped, files", all, {tr + "/a.txt", game + "/a.s", fresh + ".s"},
       "Error: '" + game + "/a.s' must end in ", swapped},
      {"a file for TRANSLATIONS of a folder", all, {game, file, fresh},
       "Error: '" + game + "' is a folder, so '" + file + "' names a folder too, but it is a file\n"},
      {"a folder for TRANSLATIONS of a script file", all, {game + "/a.s", tr, fresh + ".s"},
       "Error: '" + game + "/a.s' is a script file, so '" + tr +
           "' names its translation file, but it is a folder\n"},
      {"TRANSLATIONS missing", {"check", "fill", "insert"}, {game, root_ + "/no_such", fresh},
       "Error: there is no translation folder '" + root_ + "/no_such'; quarlen extract writes one\n"},
      {"TRANSLATIONS the script file itself", {"extract"}, {file, file},
       "Error: will not write '" + file + "': it is the script file itself\n"},
      {"NEW the same as GAME", {"insert"}, {game, tr, game},
       "Error: will not write the new scripts to '" + game + "': it is, holds or lies inside '" + game + "'\n"},
      {"NEW the same as TRANSLATIONS", {"insert"}, {game, tr, tr},
       "Error: will not write the new scripts to '" + tr + "': it is, holds or lies inside '" + tr + "'\n"},
      {"NEW inside GAME", {"insert"}, {game, tr, game + "/sub/new"},
       "Error: will not write the new scripts to '" + game + "/sub/new': it is, holds or lies inside '" +
           game + "'\n"},
      {"NEW inside TRANSLATIONS", {"insert"}, {game, tr, tr + "/new"},
       "Error: will not write the new scripts to '" + tr + "/new': it is, holds or lies inside '" + tr + "'\n"},
      {"NEW holding both", {"insert"}, {game, tr, root_},
       "Error: will not write the new scripts to '" + root_ + "': it is, holds or lies inside '" + game + "'\n"},
      {"a file for NEW of a folder", {"insert"}, {game, tr, file},
       "Error: '" + game + "' is a folder, so '" + file + "' names a folder too, but it is a file\n"},
      {"a folder for NEW of a script file", {"insert"}, {game + "/a.s", tr + "/a.txt", empty},
       "Error: '" + game + "/a.s' is a script file, so '" + empty + "' names its new script, but it is a folder\n"},
#ifndef _WIN32
      {"GAME neither a file nor a folder", all, {"/dev/null", tr, fresh}, "Error: '/dev/null' is a "},
#endif
  };
  const std::map<std::string, std::string> before = tree_of(root_);
  for (const Case& c : cases) {
    for (const std::string& command : c.commands) {
      std::vector<std::string> args = {command, c.paths[0], c.paths[1]};
      if (command == "insert") args.push_back(c.paths[2]);
      const testing::ProgramResult run = quarlen(args);
      const std::string what = std::string(c.what) + ", " + command;
      EXPECT_EQ(run.status, 2) << what << ": " << run.err;
      EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << what << ": " << run.err;
      EXPECT_NE(run.err.find(c.also), std::string::npos) << what << ": " << run.err;
      EXPECT_EQ(run.out, "") << what;
      EXPECT_TRUE(tree_of(root_) == before) << what << ": something was written";
    }
  }
}

// A folder that exists but cannot be read is a failure of the system, not
// a wrong argument: status 1.
TEST_F(QuarlenRunTest, AGameFolderThatCannotBeReadIsNoWrongArgument) {
  const std::string game = root_ + "/game", locked = game + "/locked";
  put(locked + "/a.s", script_head() + word("Hello"));
  ASSERT_EQ(quarlen({"extract", game, root_ + "/tr"}).status, 0);
  std::error_code ec;
  std::filesystem::permissions(file_path(locked), std::filesystem::perms::none, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::filesystem::directory_iterator probe(file_path(locked), ec);
  if (!ec) {
    std::filesystem::permissions(file_path(locked), std::filesystem::perms::owner_all, ec);
    GTEST_SKIP() << "this user reads a folder without the right to";
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"extract", game, root_ + "/tr"},
                                             {"check", game, root_ + "/tr"},
                                             {"insert", game, root_ + "/tr", root_ + "/new"}}) {
    const testing::ProgramResult run = quarlen(args);
    EXPECT_EQ(run.status, 1) << args[0] << ": " << run.err;
    EXPECT_EQ(run.err.rfind("Error: cannot read the folder '" + locked + "': ", 0), 0u) << args[0] << ": " << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(file_path(root_ + "/new")));
  std::filesystem::permissions(file_path(locked), std::filesystem::perms::owner_all, ec);
}

TEST_F(QuarlenRunTest, WrongArguments) {
  // In turn: no command, a missing TRANSLATIONS, a job count below the range, an encoding and a
  // format that are not listed, and an unknown command.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"extract", "a"}, {"check", "--jobs", "0", "a", "b"},
                                             {"insert", "--encoding", "cp1252", "a", "b", "c"},
                                             {"extract", "--format", "doc", "a", "b"}, {"merge", "a", "b"}}) {
    testing::ProgramResult run = quarlen(args);
    EXPECT_EQ(run.status, 2) << run.err;
    // A result of 0 from rfind with position 0 means that the text starts with the prefix.
    EXPECT_EQ(run.err.rfind("quarlen: ", 0), 0u) << run.err;
  }
  testing::ProgramResult help = quarlen({"insert", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: quarlen insert [OPTIONS] GAME TRANSLATIONS NEW"), std::string::npos)
      << help.out;
}

// The page finds a command by the name the command line gives it, and a
// run set up as the page sets it (the options it takes in place of a
// command line) says and writes what the command line's does.
TEST_F(QuarlenRunTest, ACommandRunByItsNameAsThePageRunsIt) {
  for (const char* name : {"Extract", "extrac", "extract ", "", "merge"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  const std::string script = script_head() + word("Hello", 40) + word("Bye", 40);
  std::vector<std::string> names;
  for (const Command& command : commands()) {
    names.push_back(command.name);
    EXPECT_EQ(find_command(command.name), &command);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"extract", "check", "insert", "fill", "merge-file", "glossary", "box", "wrap"}));
  const std::string help = quarlen({"--help"}).out;
  for (const Command& command : commands()) {
    EXPECT_NE(help.find(std::string(command.name) + "  "), std::string::npos) << help;
    EXPECT_NE(help.find(command.summary), std::string::npos) << help;
  }

  // The same steps over two copies of a game: one by the command line, one
  // by the table. The second script lacks what the first translates.
  const std::string line_root = root_ + "/line", page_root = root_ + "/page";
  for (const std::string& root : {line_root, page_root}) {
    put(root + "/game/a.s", script);
    put(root + "/game/b.s", script + word("Again", 40));
  }
  std::string translated;
  std::vector<Problem> problems;
  std::vector<Translation> translations(
      collect_entries(reinterpret_cast<const unsigned char*>(script.data()), script.size()).size());
  translations[0].has_text = true;
  translations[0].text = u"Bonjour";
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kText,
                                       reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                                       "a.s", translations, &translated, &problems));
  for (const char* step : {"extract", "translate", "check", "fill", "insert"}) {
    if (std::string(step) == "translate") {
      put(line_root + "/tr/a.txt", translated);
      put(page_root + "/tr/a.txt", translated);
      continue;
    }
    std::vector<std::string> args = {step, "--jobs", "1", line_root + "/game", line_root + "/tr"};
    if (std::string(step) == "insert") args.push_back(line_root + "/new");
    const testing::ProgramResult by_line = quarlen(args);

    std::unique_ptr<CommandRun> run = find_command(step)->make();
    run->shared().game = page_root + "/game";
    run->shared().translations = page_root + "/tr";
    PageChoices choices;
    choices.new_root = page_root + "/new";
    run->take(std::move(choices));
    std::ostringstream out, err;
    StreamLineSink out_sink(out), err_sink(err);
    const int status = run->run(out_sink, err_sink);

    const auto as_line = [&](std::string text) {
      for (size_t at = text.find(page_root); at != std::string::npos; at = text.find(page_root, at)) {
        text.replace(at, page_root.size(), line_root);
      }
      return text;
    };
    EXPECT_EQ(status, by_line.status) << step << "\n" << by_line.err;
    EXPECT_EQ(as_line(out.str()), by_line.out) << step;
    EXPECT_EQ(as_line(err.str()), by_line.err) << step;
  }
  for (const char* file : {"/tr/a.txt", "/tr/b.txt", "/new/a.s", "/new/b.s"}) {
    EXPECT_EQ(get(page_root + file), get(line_root + file)) << file;
  }
  EXPECT_NE(get(line_root + "/new/b.s"), script + word("Again", 40));  // fill gave it a's translation
}

// A translation file is found whatever the case of its extension, as a
// script is; two files of one script are one problem naming both; a file
// named after a script that is none of its files is listed.
TEST_F(QuarlenRunTest, TranslationFilesAsWindowsAndPeopleNameThem) {
  const std::string game = root_ + "/game", tr = root_ + "/tr", fresh = root_ + "/new";
  const std::string script = script_head() + word("Hello");
  const std::string translated =
      testing::to_utf16le(testing::opening() + u"●0001●Hello\r\n○0001○Salut\r\n");
  for (const char* leaf : {"a", "b", "c"}) put(game + "/scenario/" + leaf + ".s", script);
  put(tr + "/scenario/a.TXT", translated);
  std::string po;
  write_translation_file(TranslationFormat::kPo, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), "scenario/b.s", &po);
  put(tr + "/scenario/b.Po", po);
  testing::ProgramResult inserted = quarlen({"insert", game, tr, fresh});
  EXPECT_EQ(inserted.status, 0) << inserted.err;
  EXPECT_NE(get(fresh + "/scenario/a.s").find("Salut"), std::string::npos) << inserted.err;
  EXPECT_EQ(get(fresh + "/scenario/b.s"), script);
  EXPECT_NE(inserted.err.find("not translated, not written: '" + game + "/scenario/c.s'"), std::string::npos);
  // Extract merges the files where they are and adds none beside them.
  testing::ProgramResult extracted = quarlen({"extract", game, tr});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(get(tr + "/scenario/a.TXT"), translated);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(file_path(tr + "/scenario"))) {
    names.push_back(item.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.TXT", "b.Po", "c.txt"}));

  struct Case {
    const char* what;
    std::string file;  // put beside the others
    std::string line;  // what check says of it
  };
  const std::vector<Case> cases = {
      {"the same kind in two cases", tr + "/scenario/a.txt",
       "Error: '" + tr + "/scenario/a.TXT' and '" + tr + "/scenario/a.txt' are both translation files of '" +
           game + "/scenario/a.s': keep one"},
      {"two kinds", tr + "/scenario/a.json",
       "Error: '" + tr + "/scenario/a.TXT' and '" + tr + "/scenario/a.json' are both translation files of '" +
           game + "/scenario/a.s': keep one"},
      {"a copy of another name", tr + "/scenario/a (1).txt",
       "Error: '" + tr + "/scenario/a (1).txt' is a translation file of no script in '" + game + "'"},
      {"another program's file", tr + "/scenario/a.csv",
       "Error: '" + tr + "/scenario/a.csv' is not read as the translation of '" + game +
           "/scenario/a.s': quarlen reads files ending in .txt"},
      {"a backup", tr + "/scenario/c.txt.bak",
       "Error: '" + tr + "/scenario/c.txt.bak' is not read as the translation of '" + game +
           "/scenario/c.s': quarlen reads files ending in .txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // Windows keeps one file of a name in any case.
    if (std::string(c.what) == "the same kind in two cases") continue;
#endif
    put(c.file, translated);
    testing::ProgramResult checked = quarlen({"check", game, tr});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find(c.line), std::string::npos) << checked.err;
    std::filesystem::remove(file_path(c.file));
  }
  // What is not named after a script is no translation's business.
  put(tr + "/notes.md", "glossary");
  put(tr + "/scenario/a_old.csv", "a,b");
  testing::ProgramResult checked = quarlen({"check", game, tr});
  EXPECT_EQ(checked.status, 0) << checked.err;
}

// XLIFF's other extension is read and written as XLIFF, and a message
// about an unknown extension names every kind.
TEST_F(QuarlenRunTest, XliffByEitherOfItsExtensions) {
  const std::string script = script_head() + word("Hello");
  put(root_ + "/story.s", script);
  testing::ProgramResult written =
      quarlen({"extract", "--format", "xliff", root_ + "/story.s", root_ + "/story.xliff"});
  ASSERT_EQ(written.status, 0) << written.err;
  std::string xliff;
  write_translation_file(TranslationFormat::kXliff, reinterpret_cast<const unsigned char*>(script.data()),
                         script.size(), "story.s", &xliff);
  EXPECT_EQ(get(root_ + "/story.xliff"), xliff);
  EXPECT_EQ(quarlen({"check", root_ + "/story.s", root_ + "/story.xliff"}).status, 0);
  put(root_ + "/game/a.s", script);
  put(root_ + "/tr/a.XLIFF", xliff);
  testing::ProgramResult checked = quarlen({"check", root_ + "/game", root_ + "/tr"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.out.find("a.s"), std::string::npos) << checked.out;

  testing::ProgramResult unknown = quarlen({"extract", root_ + "/story.s", root_ + "/story.csv"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("must end in .txt, .po, .json, .xlf, .xliff"), std::string::npos) << unknown.err;
#if QUARLEN_XLSX
  EXPECT_NE(unknown.err.find(".xliff or .xlsx: the kind of translation file"), std::string::npos) << unknown.err;
#endif
}

// Without --format, a new script's file takes the kind that most files
// of its folder have, else most of TRANSLATIONS', else the text format.
TEST_F(QuarlenRunTest, ANewScriptTakesTheKindOfTheFilesAroundIt) {
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  const std::string script = script_head() + word("Hello");
  const auto add = [&](std::initializer_list<const char*> leaves) {
    for (const char* leaf : leaves) put(game + "/" + leaf + ".s", script);
  };
  const auto made = [&](const std::string& file) { return std::filesystem::exists(file_path(tr + "/" + file)); };
  add({"one/a"});
  ASSERT_EQ(quarlen({"extract", game, tr}).status, 0);
  EXPECT_TRUE(made("one/a.txt"));  // none around: text
  add({"one/b", "one/c", "two/d"});
  ASSERT_EQ(quarlen({"extract", "--format", "json", game, tr}).status, 0);
  put(tr + "/three/f.po", "");  // no script's: counts for no kind
  add({"one/g", "three/e", "four/h"});
  testing::ProgramResult merged = quarlen({"extract", game, tr});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_TRUE(made("one/g.json")) << merged.err;    // two JSON files there, one text
  EXPECT_TRUE(made("three/e.json")) << merged.err;  // none there: the most of all
  EXPECT_TRUE(made("four/h.json")) << merged.err;
  add({"one/i"});
  ASSERT_EQ(quarlen({"extract", "--format", "po", game, tr}).status, 0);
  EXPECT_TRUE(made("one/i.po"));
}

// A team's glossary over a whole game: quarlen glossary proposes its
// terms and keeps those it holds; fill takes a speaker's name from it
// where no file translates it; check holds the texts against it, the
// warnings changing the status only with --strict; a forbidden
// translation is named.
TEST_F(QuarlenRunTest, TheGlossaryOfATeam) {
  // 美咲: 駅前, 駅前で, in rooms of 24 bytes.
  const std::string script = script_head() + name("\x94\xFC\x8D\xE7") +
                             word("\x89\x77\x91\x4F" + std::string(19, '\0'), 24) +
                             word("\x89\x77\x91\x4F\x82\xC5" + std::string(17, '\0'), 24);
  put(root_ + "/game/a.s", script);
  const std::string game = root_ + "/game", tr = root_ + "/tr";
  ASSERT_EQ(quarlen({"extract", game, tr}).status, 0);
  put(tr + "/glossary.tsv", "term\ttranslation\tnote\tspeaker\n\xE9\xA7\x85\xE5\x89\x8D\tstation\t\t\n");
  testing::ProgramResult proposed = quarlen({"glossary", game, tr});
  EXPECT_EQ(proposed.status, 0) << proposed.err;
  EXPECT_EQ(proposed.err, "wrote '" + tr + "/glossary.tsv': 1 term proposed (1 speaker name, 0 runs of kanji or "
                          "katakana), 1 kept\n");
  EXPECT_EQ(get(tr + "/glossary.tsv"),
            "term\ttranslation\tnote\tspeaker\n\xE9\xA7\x85\xE5\x89\x8D\tstation\t\t\n"
            "\xE7\xBE\x8E\xE5\x92\xB2\t\tspeaker name, 1 line\t\n");
  // The team completes it: the name, and a translation ruled out.
  put(tr + "/glossary.tsv",
      "\xE7\xBE\x8E\xE5\x92\xB2\tSaki\t\t\n\xE9\xA7\x85\xE5\x89\x8D\tstation\t\t\n"
      "\xE9\xA7\x85\xE5\x89\x8D\tplaza\tforbidden\t\n");
  testing::ProgramResult filled = quarlen({"fill", game, tr});
  EXPECT_EQ(filled.status, 0) << filled.err;
  EXPECT_NE(filled.err.find("1 filled in 1 file"), std::string::npos) << filled.err;
  // 0001 lacks the term's translation, 0002 uses the forbidden one.
  std::vector<Translation> translations(2);
  translations[0].has_text = translations[1].has_text = true;
  translations[0].text = u"At the square";
  translations[1].text = u"At the plaza station";
  translations[0].has_name = true;
  translations[0].name = u"Saki";
  std::string file;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kText, reinterpret_cast<const unsigned char*>(script.data()),
                                       script.size(), "a.s", translations, &file, &problems));
  put(tr + "/a.txt", file);
  testing::ProgramResult checked = quarlen({"check", game, tr});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_NE(checked.err.find("0001: warning (glossary): '\xE9\xA7\x85\xE5\x89\x8D' is 'station' in the glossary"),
            std::string::npos)
      << checked.err;
  EXPECT_NE(checked.err.find("0002: warning (glossary): the translation uses 'plaza'"), std::string::npos)
      << checked.err;
  EXPECT_NE(checked.out.find("checks: glossary 2\n"), std::string::npos) << checked.out;
  EXPECT_NE(checked.err.find("1 script: no problems; 2 check warnings"), std::string::npos) << checked.err;
  EXPECT_EQ(quarlen({"check", "--strict", game, tr}).status, 1);
  // A glossary that does not read stops check and fill.
  put(tr + "/glossary.tsv", "\xFF\xFE\x41");
  EXPECT_EQ(quarlen({"check", game, tr}).status, 1);
  EXPECT_EQ(quarlen({"fill", game, tr}).status, 1);
}

// merge-file as a command: the result in OURS, the statuses git reads,
// and OURS left as it was when refused.
TEST_F(QuarlenRunTest, MergeFileWritesOursAndTellsTheConflict) {
  const std::string script = script_head() + word("Hello") + word("Bye") + word("Again");
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  const auto file_with = [&](const std::u16string& first, const std::u16string& second) {
    std::vector<Translation> translations(3);
    translations[0].has_text = !first.empty();
    translations[0].text = first;
    translations[1].has_text = !second.empty();
    translations[1].text = second;
    std::string file;
    std::vector<Problem> problems;
    EXPECT_TRUE(compose_translation_file(TranslationFormat::kPo, data, script.size(), "a.s", translations, &file,
                                         &problems));
    return file;
  };
  const std::string base = root_ + "/base", ours = root_ + "/ours", theirs = root_ + "/theirs";
  put(base, file_with(u"", u""));
  put(ours, file_with(u"Salut", u""));
  put(theirs, file_with(u"", u"Au revoir"));
  testing::ProgramResult merged = quarlen({"merge-file", base, ours, theirs, "--name", "tr/a.po"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "tr/a.po: merged, 1 entry from ours, 1 from theirs, no conflict\n");
  EXPECT_EQ(get(ours), file_with(u"Salut", u"Au revoir"));
  put(theirs, file_with(u"Bonjour", u"Au revoir"));
  merged = quarlen({"merge-file", base, ours, theirs});
  EXPECT_EQ(merged.status, 1) << merged.err;
  EXPECT_NE(merged.err.find("1 conflict: 0001"), std::string::npos) << merged.err;
  EXPECT_NE(get(ours).find("#~ msgstr \"Bonjour\""), std::string::npos) << get(ours);
  const std::string before = get(ours);
  put(theirs, "not a PO file at all \"");
  merged = quarlen({"merge-file", base, ours, theirs, "--format", "po"});
  EXPECT_EQ(merged.status, 2) << merged.err;
  EXPECT_EQ(get(ours), before);
}

// `n` hiragana あ in code page 932, two cells each.
std::string kana_cells(size_t n) {
  std::string s;
  for (size_t i = 0; i < n / 2; ++i) s += "\x82\xa0";
  return s;
}

// A game whose messages are broken at 20 cells and 2 lines: quarlen box
// gives that box back; check warns of a translation past it, and only
// --strict makes the warning fail the run; quarlen.toml stands over it.
TEST_F(QuarlenRunTest, TheBoxLearnedFromTheGameIsCheckedAndSetByHand) {
  std::string script = script_head();
  for (int i = 0; i < 12; ++i) script += word(kana_cells(20) + "\r\n" + kana_cells(4 + 2 * (i % 5)));
  script += word(kana_cells(6));
  put(root_ + "/game/a.s", script);
  testing::ProgramResult box = quarlen({"box", root_ + "/game"});
  EXPECT_EQ(box.status, 0) << box.err;
  EXPECT_NE(box.out.find("message     13      12     20      2  CR LF        0  game\n"), std::string::npos)
      << box.out;

  std::vector<Translation> translations(13);
  translations[0].has_text = true;
  translations[0].text = u"A line of twenty-five.\r\nab";
  translations[1].has_text = true;
  translations[1].text = u"Fits the box.";
  std::string file;
  std::vector<Problem> problems;
  ASSERT_TRUE(compose_translation_file(TranslationFormat::kPo, reinterpret_cast<const unsigned char*>(script.data()),
                                       script.size(), "a.s", translations, &file, &problems));
  put(root_ + "/tr/a.po", file);
  testing::ProgramResult check = quarlen({"check", root_ + "/game", root_ + "/tr"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.err.find("0001: warning: line 1 is 22 cells wide where the message box holds 20 (2 too many)"),
            std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("1 script: no problems; 1 box warning\n"), std::string::npos) << check.err;
  EXPECT_EQ(quarlen({"check", "--strict", root_ + "/game", root_ + "/tr"}).status, 1);

  // Set by hand, a wider box holds it.
  put(root_ + "/tr/quarlen.toml", "[box.message]\nwidth = 40\n");
  check = quarlen({"check", "--strict", root_ + "/game", root_ + "/tr"});
  EXPECT_EQ(check.status, 0) << check.err;
  box = quarlen({"box", root_ + "/game", root_ + "/tr"});
  EXPECT_NE(box.out.find("message     13      12     40      2  CR LF        0  both\n"), std::string::npos)
      << box.out;
  // A malformed one is a problem naming it.
  put(root_ + "/tr/quarlen.toml", "[box.message]\nwidth = 0\n");
  check = quarlen({"check", root_ + "/game", root_ + "/tr"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("quarlen.toml' line 2: box.message.width must be a whole number"), std::string::npos)
      << check.err;
}

// A game whose texts hold no line break wraps them itself: no box, and
// nothing checked.
TEST_F(QuarlenRunTest, AGameWithoutLineBreaksWrapsItsTextsItself) {
  const std::string script = script_head() + word(kana_cells(40)) + word(kana_cells(10));
  put(root_ + "/game/a.s", script);
  const testing::ProgramResult box = quarlen({"box", root_ + "/game"});
  EXPECT_EQ(box.status, 0) << box.err;
  EXPECT_NE(box.out.find("message      2       0      -      -  none         -  -\n"), std::string::npos)
      << box.out;
  EXPECT_NE(box.err.find("the game's texts hold no line breaks: it wraps them itself; nothing is checked or "
                         "wrapped unless quarlen.toml sets a box"),
            std::string::npos)
      << box.err;
  const testing::ProgramResult single = quarlen({"box", root_ + "/game/a.s"});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out, box.out);
}

// quarlen wrap over a game whose messages are broken at 20 cells: each
// translated text past its box wrapped in its file, the same for any
// number of jobs, a second run changing nothing; an entry marked for
// review and a text that cannot fit left; a text-format file left with
// what to do instead; insert --wrap wrapping as it builds, its
// translation files left.
TEST_F(QuarlenRunTest, WrapBreaksTextsToTheirBoxInTheFilesOrAsTheGameIsBuilt) {
  std::string script = script_head();
  for (int i = 0; i < 6; ++i) script += word(kana_cells(20) + "\r\n" + kana_cells(20) + "\r\n" + kana_cells(6));
  const auto translated = [&](TranslationFormat format) {
    std::vector<Translation> translations(6);
    const char16_t* texts[] = {u"The rain woke me up early this morning.", u"Fits.",
                               u"Unbelievablylongwordsneverendingly", u"Left for review, though it is long",
                               u"A\nkept break, and then a line far too long"};
    for (size_t i = 0; i < 5; ++i) {
      translations[i].has_text = true;
      translations[i].text = texts[i];
    }
    translations[3].review = true;
    // The text format keeps a translation on one line.
    if (format == TranslationFormat::kText) translations[4].text = u"A line far too long, to be wrapped as it goes in";
    std::string file;
    std::vector<Problem> problems;
    EXPECT_TRUE(compose_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()),
                                         script.size(), "a.s", translations, &file, &problems));
    return file;
  };
  for (const char* folder : {"/game", "/game_b"}) put(root_ + folder + "/a.s", script);
  put(root_ + "/game_b/b.s", script);
  put(root_ + "/one/a.po", translated(TranslationFormat::kPo));
  put(root_ + "/many/a.po", translated(TranslationFormat::kPo));
  const std::string before = get(root_ + "/one/a.po");

  testing::ProgramResult one = quarlen({"wrap", "--jobs", "1", root_ + "/game", root_ + "/one"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("0003: cannot wrap to the message box: a word is wider than the box"), std::string::npos)
      << one.err;
  EXPECT_NE(one.err.find("1 script: 2 texts wrapped in 1 file, 1 that cannot fit left\n"), std::string::npos)
      << one.err;
  const std::string after = get(root_ + "/one/a.po");
  EXPECT_NE(after, before);
  // The game breaks its lines with CR LF (the PO file shows the CR as ␍);
  // the translator's own LF stays.
  EXPECT_NE(after.find("\"The rain woke me up\u240d\\n\"\n\"early this morning.\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"A\\n\"\n\"kept break, and then\u240d\\n\"\n\"a line far too long\""), std::string::npos)
      << after;
  EXPECT_NE(after.find("msgstr \"Left for review, though it is long\""), std::string::npos) << after;
  testing::ProgramResult many = quarlen({"wrap", "--jobs", "8", root_ + "/game", root_ + "/many"});
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(get(root_ + "/many/a.po"), after);
  testing::ProgramResult again = quarlen({"wrap", root_ + "/game", root_ + "/one"});
  EXPECT_NE(again.err.find("1 script: 0 texts wrapped in 0 files, 1 that cannot fit left\n"), std::string::npos)
      << again.err;
  EXPECT_EQ(get(root_ + "/one/a.po"), after);
  testing::ProgramResult check = quarlen({"check", root_ + "/game", root_ + "/one"});
  EXPECT_NE(check.err.find("1 script: no problems; 1 box warning\n"), std::string::npos) << check.err;

  // The text format holds no break in a translation: its files are left.
  put(root_ + "/txt/a.txt", translated(TranslationFormat::kText));
  put(root_ + "/txt/b.txt", get(root_ + "/txt/a.txt"));
  const std::string text_file = get(root_ + "/txt/a.txt");
  testing::ProgramResult text = quarlen({"wrap", root_ + "/game_b", root_ + "/txt"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.err.find("2 translation files keep each translation on one line (the text format): left as they "
                          "are; wrap them as the game is built with quarlen insert --wrap, or move to a format that holds line "
                          "breaks"),
            std::string::npos)
      << text.err;
  EXPECT_EQ(get(root_ + "/txt/a.txt"), text_file);

  // As the game is built: the new script holds the wrapped text, the file is left.
  testing::ProgramResult built = quarlen({"insert", "--wrap", root_ + "/game_b", root_ + "/txt", root_ + "/new"});
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("6 texts wrapped; 2 box warnings; wrote 2 new scripts"), std::string::npos) << built.err;
  EXPECT_EQ(get(root_ + "/txt/a.txt"), text_file);
  const std::string built_script = get(root_ + "/new/a.s");
  EXPECT_NE(built_script.find("The rain woke me up\r\nearly this morning."), std::string::npos);
  // Without --wrap the texts past their box are warnings, which --strict
  // makes stop the build.
  testing::ProgramResult strict = quarlen({"insert", "--strict", root_ + "/game_b", root_ + "/txt", root_ + "/strict"});
  EXPECT_EQ(strict.status, 1) << strict.err;
  EXPECT_NE(strict.err.find("warnings (--strict), nothing written\n"), std::string::npos) << strict.err;
  EXPECT_FALSE(std::filesystem::exists(file_path(root_ + "/strict")));
  testing::ProgramResult plain = quarlen({"insert", root_ + "/game_b", root_ + "/txt", root_ + "/plain"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(get(root_ + "/plain/a.s").find("The rain woke me up early this morning."), std::string::npos);
}

}  // namespace
}  // namespace quarlen
