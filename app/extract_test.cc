/*
 * Runs the extractor in-process on small scripts and compares its exit status, both output streams
 * and the resulting file. Each test builds its script from the record helpers in a folder of its
 * own, calls run_with with "prog" as the program path, and reads the file back. The failure tests
 * also look at what must not change: an older translation, or the script itself. Messages are
 * compared whole where their text is fixed, and by head or tail where the system or the amount of
 * output decides the rest.
 */
#include "app/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/test_util.h"

namespace quarlen {
namespace {

namespace fs = std::filesystem;
using testing::block;
using testing::choice;
using testing::from_utf16le;
using testing::name;
using testing::opening;
using testing::read_file;
using testing::script_head;
using testing::word;
using testing::write_file;

using RunResult = testing::ProgramResult;

RunResult run_with(const std::vector<std::string>& args) {
  return testing::run_captured(run_extract, args);
}

// Gives each test a fresh folder named after it, so different tests can run at the same time in
// separate processes. Two simultaneous runs of the same test would share a folder and disturb each
// other.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quarlen-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that crashed never reached TearDown; its files go here, before they can affect this
    // one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The path of `leaf` (UTF-8) in the test's directory, in UTF-8.
  std::string path(const std::string& leaf) const { return (dir_ / fs::u8path(leaf)).u8string(); }

  fs::path dir_;
};

const char kUsage[] = "\n    <Quarlen s-script extractor>\n    Usage: prog <*.s> <*.txt>\n";

TEST_F(RunTest, UsageForAnyOtherArgumentCount) {
  const std::string script = path("a.s");
  write_file(script, script_head() + word("Hi"));
  // Argument counts of 1, 2 and 4, on both sides of the 3 that the program accepts.
  const std::vector<std::vector<std::string>> calls = {
      {"prog"}, {"prog", script}, {"prog", script, path("a.txt"), path("b.txt")}};
  for (const auto& call : calls) {
    RunResult got = run_with(call);
    EXPECT_EQ(got.status, -1);
    EXPECT_EQ(got.err, kUsage);
    EXPECT_EQ(got.out, "");
  }
  EXPECT_FALSE(fs::exists(path("a.txt")));
  // Called directly, without run_captured, to pass a null argv. The usage text then has nothing
  // between "Usage: " and the next space, hence the two spaces.
  std::ostringstream out, err;
  StreamLineSink out_lines(out), err_lines(err);
  EXPECT_EQ(run_extract(0, nullptr, out_lines, err_lines), -1);  // no program path at all
  EXPECT_EQ(err.str(), "\n    <Quarlen s-script extractor>\n    Usage:  <*.s> <*.txt>\n");
}

TEST_F(RunTest, ExtractsAScript) {
  const std::string script = path("story.s"), text = path("story.txt");
  // Three records give two blocks: the name has none of its own but becomes the [Ann] line of the
  // word that follows it. The choice takes the next number, marked Cho, and is the record that
  // writes to the standard output.
  write_file(script, script_head() + name("Ann") + word("Hello") + choice("Go"));
  RunResult got = run_with({"prog", script, text});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "In file: " + script +
                         "\ntabShowWord at 4\ntabShowWord at 14\ntabShowLoadGoto at 24; info: Go\n\n");
  EXPECT_EQ(got.out, "Cho_len =3\n");
  EXPECT_EQ(from_utf16le(read_file(text)),
            opening() + block(u"0001", u"[Ann]", u"Hello") + block(u"0002 Cho", u"", u"Go"));
}

TEST_F(RunTest, ShortScriptsGiveTheOpeningAlone) {
  // An empty script and one of exactly four bytes. The length is passed because the literal holds
  // zero bytes, at the first of which a plain C string would end.
  for (const std::string& bytes : {std::string(), std::string("\x00\x04\x00\x01", 4)}) {
    const std::string script = path("short.s"), text = path("short.txt");
    write_file(script, bytes);
    write_file(text, "old translation");
    RunResult got = run_with({"prog", script, text});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "In file: " + script + "\n\n");
    EXPECT_EQ(read_file(text).size(), 82u);
    EXPECT_EQ(from_utf16le(read_file(text)), opening());
  }
}

// Failures that are found before the translation text file is opened: it
// stays exactly as it was.
TEST_F(RunTest, UnreadableScriptLeavesTheTranslationAlone) {
  const std::string text = path("keep.txt");
  // A directory can be named like a script, so the name alone must not be enough to accept it.
  fs::create_directory(path("dir.s"));
  struct Case {
    std::string script;
    std::string message;
  };
  std::vector<Case> cases = {
      {path("missing.s"), "cannot read script file '" + path("missing.s") +
                              "': No such file or directory"},
      {path("dir.s"), "cannot read script file '" + path("dir.s") +
                          "': it is a directory, not a regular file"},
  };
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. The
  // run must refuse it by its status, or this test would hang.
  ASSERT_EQ(mkfifo(path("fifo.s").c_str(), 0600), 0);
  cases.push_back({path("fifo.s"), "cannot read script file '" + path("fifo.s") +
                                       "': it is a FIFO, not a regular file"});
#endif
  for (const Case& c : cases) {
    // Written anew for each case, so that damage done in one cannot be mistaken for damage done in
    // the next.
    write_file(text, "keep me");
    RunResult got = run_with({"prog", c.script, text});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "In file: " + c.script + "\nError: " + c.message + "\n");
    EXPECT_EQ(read_file(text), "keep me");
  }
}

TEST_F(RunTest, ScriptOf4GiBOrMoreIsRefused) {
  const std::string script = path("huge.s"), text = path("huge.txt");
  write_file(script, "");
  std::error_code ec;
  // 1 << 32 is 4294967296 bytes, the smallest length that is refused. A file system that cannot
  // hold such a file skips the test.
  fs::resize_file(script, uint64_t{1} << 32, ec);  // sparse: takes no space
  if (ec) GTEST_SKIP() << "cannot make a 4 GiB file here: " << ec.message();
  RunResult got = run_with({"prog", script, text});
  fs::remove(script);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "In file: " + script + "\nError: cannot read script file '" + script +
                         "': it is 4294967296 bytes long; script files must be shorter than 4 GiB\n");
  EXPECT_FALSE(fs::exists(text));
}

// Files of the Linux kernel that look regular but are not: /proc files
// cannot seek to their end, sysfs files claim 4096 bytes and hold fewer.
TEST_F(RunTest, ScriptWhoseLengthIsWrong) {
#ifdef _WIN32
  GTEST_SKIP() << "needs Linux files whose length is not what they hold";
#endif
  struct Case {
    const char* script;
    std::string message;
  };
  const Case cases[] = {
      {"/proc/version", "its length cannot be determined"},
      {"/sys/devices/system/cpu/online", "read only "},
  };
  for (const Case& c : cases) {
    // Containers and other systems may lack these files; such a case is passed over, not failed.
    if (!fs::is_regular_file(c.script)) continue;
    const std::string text = path("keep.txt");
    write_file(text, "keep me");
    RunResult got = run_with({"prog", c.script, text});
    EXPECT_EQ(got.status, 1);
    const std::string head = std::string("In file: ") + c.script + "\nError: cannot read script file '" +
                             c.script + "': " + c.message;
    // Only the head is compared: what follows "read only " depends on the machine.
    EXPECT_EQ(got.err.substr(0, head.size()), head);
    EXPECT_EQ(read_file(text), "keep me");
  }
}

// Names in any script open and are written, whatever the system's ANSI code
// page can spell: on Windows the run takes them as UTF-8.
TEST_F(RunTest, FileNamesInAnyScript) {
  const std::string bytes = script_head() + word("Hi");
  const char* const names[][2] = {{"台本.s", "翻訳.txt"}, {"剧本.s", "翻译.txt"}, {"Übersetzung é.s", "ü ñ.txt"}};
  for (const auto& pair : names) {
    const std::string script = path(pair[0]), text = path(pair[1]);
    write_file(script, bytes);
    RunResult got = run_with({"prog", script, text});
    EXPECT_EQ(got.status, 0) << got.err;
    // The diagnostics must repeat the script's path byte for byte as the UTF-8 that was passed in.
    EXPECT_EQ(got.err, "In file: " + script + "\ntabShowWord at 4\n\n");
    EXPECT_EQ(from_utf16le(read_file(text)), opening() + block(u"0001", u"", u"Hi"));
  }
}

TEST_F(RunTest, NeverWritesOverTheScript) {
  const std::string bytes = script_head() + word("Hi");
  const std::string script = path("story.s");
  write_file(script, bytes);
  fs::create_directory(path("sub"));
  // The same file by its own spelling and by a detour through "sub/..", for which "sub" has to
  // exist. The links added below have different names, so comparing path strings would miss them.
  std::vector<std::string> others = {script, (dir_ / "sub" / ".." / "story.s").string()};
  std::error_code ec;
  fs::create_hard_link(script, path("hard.txt"), ec);
  if (!ec) others.push_back(path("hard.txt"));
  fs::create_symlink(script, path("link.txt"), ec);
  if (!ec) others.push_back(path("link.txt"));
#ifdef _WIN32
  EXPECT_GE(others.size(), 3u) << "a hard link could not be made here";  // symbolic ones need a privilege
#else
  EXPECT_EQ(others.size(), 4u) << "links could not be made here";
#endif
  for (const std::string& text : others) {
    RunResult got = run_with({"prog", script, text});
    EXPECT_EQ(got.status, 1) << text;
    EXPECT_EQ(got.err, "In file: " + script + "\nError: will not write translation text file '" +
                           text + "': it is the script file '" + script + "' itself\n");
    // The message alone would not prove that the script was spared, so its bytes are compared
    // after every attempt.
    EXPECT_EQ(read_file(script), bytes);
  }
}

TEST_F(RunTest, TranslationThatCannotBeCreated) {
  const std::string script = path("story.s");
  write_file(script, script_head() + word("Hi"));
  // A file in a folder that does not exist, and a path that is itself a folder. The system's
  // reasons for the two differ, so only the head of the message is checked.
  for (const std::string& text : {path("no/such/dir.txt"), dir_.string()}) {
    RunResult got = run_with({"prog", script, text});
    EXPECT_EQ(got.status, 1);
    const std::string head = "In file: " + script + "\nError: cannot create translation text file '" + text + "': ";
    EXPECT_EQ(got.err.substr(0, head.size()), head);
    // The scan reports each word it meets on this stream, so the missing report shows that it
    // never started.
    EXPECT_EQ(got.err.find("tabShowWord"), std::string::npos) << "the scan must not run";
  }
}

TEST_F(RunTest, FullDiskIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string script = path("story.s");
  // One script whose output fits in the write buffer, one that does not.
  std::string large = script_head();
  // 20000 words of 60 letters, at two bytes a letter in UTF-16, make at least 2400000 bytes, more
  // than the 1048576 of the write buffer. Writing therefore fails during the scan, while the short
  // script fails only when the file is closed.
  for (int i = 0; i < 20000; ++i) large += word(std::string(60, 'a'));
  for (const std::string& bytes : {script_head() + word("Hi"), large}) {
    write_file(script, bytes);
    RunResult got = run_with({"prog", script, "/dev/full"});
    EXPECT_EQ(got.status, 1);
    const std::string tail =
        "Error: cannot write translation text file '/dev/full': No space left on device\n";
    // Checked with ASSERT because the subtraction below would wrap around for a shorter text.
    ASSERT_GE(got.err.size(), tail.size());
    EXPECT_EQ(got.err.substr(got.err.size() - tail.size()), tail);
  }
}

}  // namespace
}  // namespace quarlen
