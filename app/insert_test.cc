/*
 * Runs run_insert whole, from argument list to exit status, on real files in a temporary folder,
 * and compares the status, the messages and the files left behind. Each test starts from a small
 * script holding "Hello" and a translation file for it; translate() swaps in a new text,
 * run_with() makes the call, and the test then looks at the result. "Hello" has 5 bytes, the
 * budget that the over-long texts exceed.
 */
#include "app/insert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace quarlen {
namespace {

namespace fs = std::filesystem;
using testing::block;
using testing::opening;
using testing::read_file;
using testing::script_head;
using testing::to_utf16le;
using testing::word;
using testing::write_file;

using RunResult = testing::ProgramResult;

// Puts the program's name in front, since the parser starts reading at index 1.
RunResult run_with(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"quarlen-insert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_captured(run_insert, argv);
}

class InsertRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test, so tests of this fixture running at the same time do not share a
    // folder; what an interrupted run left is removed first.
    dir_ = fs::temp_directory_path() /
           ("quarlen-insert-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    script_ = path("story.s");
    text_ = path("story.txt");
    write_file(script_, kScript);
    write_file(text_, to_utf16le(opening() + block(u"0001", u"", u"Hello")));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& leaf) const { return (dir_ / fs::u8path(leaf)).u8string(); }
  // The translation file with its one text changed to `text`.
  void translate(const std::u16string& text) {
    write_file(text_, to_utf16le(opening() + u"●0001●Hello\r\n○0001○" + text + u"\r\n\r\n"));
  }

  const std::string kScript = script_head() + word("Hello");
  fs::path dir_;
  std::string script_, text_;
};

TEST_F(InsertRunTest, WritesTheNewScript) {
  translate(u"Hi");
  const std::string out = path("new.s");
  write_file(out, "an older new.s");
  RunResult got = run_with({script_, text_, out});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "1 entry: 1 changed, 0 unchanged; 1 text translated, 0 speaker names changed; wrote '" + out + "'\n");
  // "Hi" takes 2 of the 5 bytes and zeros fill the other 3, so nothing after it moves. The count
  // passed to std::string keeps those zeros, where the bare literal would end at the first.
  EXPECT_EQ(read_file(out), script_head() + word(std::string("Hi\0\0\0", 5), 6));
  EXPECT_EQ(read_file(script_), kScript);
  // Nothing else is left in the folder: the temporary file was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(InsertRunTest, PartialWritesWhatGoesIn) {
  // The one entry is over its budget: it keeps the script's text, and the
  // script is written all the same, with status 1.
  translate(u"Good morning to you");
  const std::string out = path("new.s");
  RunResult got = run_with({"--partial", script_, text_, out});
  EXPECT_EQ(got.status, 1);
  // "Good morning to you" is 19 bytes in cp932, and 19 - 5 = 14 too many. The entry is left out,
  // so it counts as neither changed nor unchanged.
  EXPECT_EQ(got.err,
            "line 4, 0001: the new text in cp932 needs 19 bytes where 5 fit (14 too many)\n"
            "1 entry: 0 changed, 0 unchanged; 0 texts translated, 0 speaker names changed; "
            "1 problem: 1 entry left as the script has them; wrote '" + out + "' (--partial)\n");
  EXPECT_EQ(read_file(out), kScript);
}

TEST_F(InsertRunTest, CheckWritesNothing) {
  translate(u"Hi");
  RunResult got = run_with({"--check", "--encoding", "cp936", script_, text_});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "1 entry: 1 changed, 0 unchanged; 1 text translated, 0 speaker names changed; no problems (--check: nothing written)\n");
  // Still story.s and story.txt alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(InsertRunTest, ProblemsWriteNothing) {
  translate(u"Hello, world");
  const std::string out = path("new.s");
  write_file(out, "keep me");
  // The empty string stands for no flag: that pass names new.s, while the --check pass leaves it
  // out, as the parser demands. Both must print the same and leave new.s as it was.
  for (const char* flag : {"", "--check"}) {
    std::vector<std::string> args = {script_, text_};
    if (*flag) args.insert(args.begin(), flag); else args.push_back(out);
    RunResult got = run_with(args);
    EXPECT_EQ(got.status, 1);
    // 12 - 5 = 7 too many. Unlike under --partial, the entry is counted as changed even though it
    // did not fit.
    EXPECT_EQ(got.err,
              "line 4, 0001: the new text in cp932 needs 12 bytes where 5 fit (7 too many)\n"
              "1 entry: 1 changed, 0 unchanged; 1 text translated, 0 speaker names changed; 1 problem, nothing written\n");
    EXPECT_EQ(read_file(out), "keep me");
  }
}

TEST_F(InsertRunTest, WrongArguments) {
  // In turn: no files, NEW.s missing, a file too many for --check, an unknown code page,
  // --encoding without a value, an unknown option.
  const std::vector<std::vector<std::string>> calls = {
      {},
      {script_, text_},
      {"--check", script_, text_, path("new.s")},
      {"--encoding", "utf8", script_, text_, path("new.s")},
      {"--encoding"},
      {"--force", script_, text_, path("new.s")},
  };
  for (const auto& call : calls) {
    RunResult got = run_with(call);
    EXPECT_EQ(got.status, 2);
    EXPECT_NE(got.err.find("\n\nUsage: quarlen-insert "), std::string::npos) << got.err;
    EXPECT_EQ(got.err.rfind("quarlen-insert: ", 0), 0u) << got.err;
  }
  RunResult help = run_with({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quarlen-insert ", 0), 0u);
  EXPECT_EQ(help.err, "");
}

// Failures of the files themselves: one Error line, status 1, nothing written.
TEST_F(InsertRunTest, FileErrors) {
  translate(u"Hi");
  // The UTF-16 byte order mark and one byte more: 3 bytes cannot be whole 16-bit units.
  write_file(path("bad.txt"), "\xFF\xFE\x41");
  fs::create_directory(path("dir.s"));
  // Names under which NEW.s would be one of the inputs: the script as given, through "." and as a
  // hard link, and the translation file.
  std::vector<std::string> same = {script_, (dir_ / "." / "story.s").string(), text_};
  std::error_code ec;
  // Not every file system has hard links; without them that case is left out and the test goes on.
  fs::create_hard_link(script_, path("hard.s"), ec);
  if (!ec) same.push_back(path("hard.s"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{path("missing.s"), text_, path("new.s")},
       "Error: cannot read script file '" + path("missing.s") + "': No such file or directory\n"},
      {{script_, path("missing.txt"), path("new.s")},
       "Error: cannot read translation file '" + path("missing.txt") + "': No such file or directory\n"},
      {{script_, path("bad.txt"), path("new.s")},
       "Error: cannot read translation file '" + path("bad.txt") +
           "': it is UTF-16 with an odd number of bytes\n"},
  };
  for (const std::string& target : same) {
    const bool is_script = target != text_;
    cases.push_back({{script_, text_, target},
                     "Error: will not write '" + target + "': it is " +
                         (is_script ? "the script file '" + script_ : "the translation file '" + text_) +
                         "' itself\n"});
  }
  for (const Case& c : cases) {
    RunResult got = run_with(c.args);
    EXPECT_EQ(got.status, 1) << c.err;
    EXPECT_EQ(got.err, c.err);
  }
  EXPECT_EQ(read_file(script_), kScript);
  EXPECT_FALSE(fs::exists(path("new.s")));
}

// NEW.s in a folder that does not exist, or a folder where NEW.s should be:
// the rename fails, and what was there stays as it was.
TEST_F(InsertRunTest, FailedWriteLeavesNothingBehind) {
  translate(u"Hi");
  fs::create_directory(path("taken.s"));
  write_file(path("taken.s/inside"), "keep me");
  for (const std::string& out : {path("no/such/new.s"), path("taken.s")}) {
    RunResult got = run_with({script_, text_, out});
    EXPECT_EQ(got.status, 1);
    // The system's own reason follows this head, so it is not compared.
    const std::string head = "Error: cannot write '" + out + "': ";
    EXPECT_EQ(got.err.substr(0, head.size()), head) << got.err;
    EXPECT_NE(got.err.find("\n1 entry: 1 changed, 0 unchanged; 1 text translated, 0 speaker names changed; nothing written\n"), std::string::npos);
  }
  EXPECT_EQ(read_file(path("taken.s/inside")), "keep me");
  // story.s, story.txt and taken.s: the iterator does not go into folders, and a leftover
  // temporary file would make it 4.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// The box of a single script, as its own texts show it or as quarlen.toml
// beside the translation file sets it: a text past it is a warning that
// leaves the status, unless --strict; --wrap wraps it as it goes in,
// without touching the translation file.
TEST_F(InsertRunTest, TheBoxOfTheScriptWarnsAndWraps) {
  write_file(script_, script_head() + word("Hello there") + word("Goodbye, old friend of mine"));
  write_file(text_, to_utf16le(opening() + u"●0001●Hello there\r\n○0001○Hello\r\n\r\n" +
                               u"●0002●Goodbye, old friend of mine\r\n○0002○See you later, my friend\r\n\r\n"));
  const std::string file = read_file(text_);
  RunResult plain = run_with({"--check", script_, text_});
  EXPECT_EQ(plain.status, 0) << plain.err;  // no line breaks: no box
  // The script's texts have no line breaks, so the box comes from here alone. Of the translations
  // only the second is too wide: 24 cells against 12, while "Hello" has 5.
  write_file(path("quarlen.toml"), "[box.message]\nwidth = 12\nlines = 3\n");
  RunResult warned = run_with({"--check", script_, text_});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("line 7, 0002: warning: line 1 is 24 cells wide where the message box holds 12 (12 too "
                            "many)\n"),
            std::string::npos)
      << warned.err;
  EXPECT_NE(warned.err.find("1 box warning; no problems (--check: nothing written)"), std::string::npos)
      << warned.err;
  EXPECT_EQ(run_with({"--check", "--strict", script_, text_}).status, 1);

  const std::string out = path("new.s");
  // Passes --strict because the wrapped text fits its box and no longer warns.
  RunResult wrapped = run_with({"--wrap", "--strict", script_, text_, out});
  EXPECT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_NE(wrapped.err.find("1 text wrapped; wrote"), std::string::npos) << wrapped.err;
  // "See you later," would be 14 cells and "later, my friend" 16, so the breaks fall before later
  // and friend, giving lines of 7, 9 and 6. Line breaks take the place of spaces, so the text
  // stays at 24 bytes, within the 27 of the old one; the 25th here is its closing zero.
  EXPECT_NE(read_file(out).find(std::string("See you\nlater, my\nfriend\0", 25)), std::string::npos);
  EXPECT_EQ(read_file(text_), file);
  EXPECT_EQ(run_with({"--rewrap", script_, text_, out}).status, 2);
}

}  // namespace
}  // namespace quarlen
