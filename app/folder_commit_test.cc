/*
 * Drives FolderCommit against real files in a fresh temporary folder and checks what is on disk
 * afterwards, byte for byte. Failures and crashes are produced by swapping the process-wide file
 * operations for a double that refuses chosen steps, while the remaining steps pass through to the
 * system. A stopped run is imitated by a commit whose first rename fails and whose removals do
 * nothing; a second FolderCommit then opens the same folder and has to recover it. The last tests
 * cover the joint flush of many files and the pattern for staged names.
 */
#include "app/folder_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/test_util.h"

namespace quarlen {
namespace {

using testing::read_file;
using testing::write_file;

// The system's steps, each of which a test may take over.
struct DelegatingOps : FileOps {
  // Taken when the double is built, which has to be before UsingOps installs it: fetched later,
  // file_ops() would give the double itself and each call would recurse.
  FileOps* real = &file_ops();
  bool create_file(const std::string& r, const std::string& p, const unsigned char* d, size_t n,
                   std::string* e) override {
    return real->create_file(r, p, d, n, e);
  }
  bool flush_file(const std::string& r, const std::string& p, std::string* e) override {
    return real->flush_file(r, p, e);
  }
  // The first path is the root and the other two are relative to it, which is why a test can match
  // a place by its bare name, such as "c.s".
  bool rename_file(const std::string& r, const std::string& f, const std::string& t, std::string* e) override {
    return real->rename_file(r, f, t, e);
  }
  bool link_file(const std::string& r, const std::string& p, const std::string& l, std::string* e) override {
    return real->link_file(r, p, l, e);
  }
  bool remove_file(const std::string& r, const std::string& p, std::string* e) override {
    return real->remove_file(r, p, e);
  }
  bool make_folder(const std::string& r, const std::string& p, std::string* e) override {
    return real->make_folder(r, p, e);
  }
  bool flush_folder(const std::string& r, const std::string& p, std::string* e) override {
    return real->flush_folder(r, p, e);
  }
};

// Puts a double in place of the system's steps for a scope.
struct UsingOps {
  // The double is not owned and must outlive this scope, so declare it first. The destructor
  // resets to nullptr rather than to an earlier double, so these scopes do not nest.
  explicit UsingOps(FileOps* ops) { set_file_ops(ops); }
  ~UsingOps() { set_file_ops(nullptr); }
};

// Gives each test an empty folder of its own and helpers to stage into it and to list what it
// holds.
class FolderCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is resolved first because the tests compare whole messages that contain it. The
    // clock's tick count keeps the folders of different tests apart.
    dir_ = resolved_path(::testing::TempDir()) + "/quarlen-commit-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> created;
    std::string err;
    ASSERT_TRUE(make_folders(dir_, &created, &err)) << err;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(file_path(dir_), ignored);
  }

  // Stages `bytes` as `name` below the folder. It uses EXPECT, so a failure is recorded and the
  // calling test goes on.
  bool stage(FolderCommit* commit, const std::string& name, const std::string& bytes) {
    std::string err;
    const bool ok = commit->stage(dir_ + "/" + name, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), &err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }

  // Every file below the folder, with its place.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(file_path(dir_))) {
      // On Windows a run's hold on the folder is a file in it while it lasts.
      if (item.is_regular_file() && item.path().filename() != ".quarlen-lock") {
        // Folders are not listed, and the generic form has "/" on each system, so an expected name
        // like "deep/er/b.s" matches everywhere.
        names.push_back(item.path().lexically_relative(file_path(dir_)).generic_u8string());
      }
    }
    // A directory iterator promises no order, so the list is sorted before it is compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(FolderCommitTest, AllArePutInPlaceWithTheirFolders) {
  write_file(dir_ + "/a.s", "old a");
  FolderCommit commit(dir_);
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  EXPECT_EQ(lines, "");
  stage(&commit, "a.s", "new a");
  stage(&commit, "deep/er/b.s", "new b");
  // Nothing is in place before the commit.
  EXPECT_EQ(read_file(dir_ + "/a.s"), "old a");
  ASSERT_TRUE(commit.commit(2, &err)) << err;
  EXPECT_EQ(read_file(dir_ + "/a.s"), "new a");
  EXPECT_EQ(read_file(dir_ + "/deep/er/b.s"), "new b");
  // The exact list also shows that no staged file, older copy or journal is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s", "deep/er/b.s"}));
}

TEST_F(FolderCommitTest, OneThatCannotBePutTakesAllTheOthersBack) {
  write_file(dir_ + "/a.s", "old a");
  FolderCommit commit(dir_);
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  for (const char* name : {"a.s", "b.s", "c.s", "d.s"}) stage(&commit, name, std::string("new ") + name);
  // The system refuses the third one's rename (another program holds c.s).
  struct Refuse : DelegatingOps {
    bool rename_file(const std::string& r, const std::string& f, const std::string& t, std::string* e) override {
      // Only a rename whose target is c.s fails. Renames to other places still work, those needed
      // to take the commit back among them.
      if (t == "c.s") {
        *e = "refused";
        return false;
      }
      return real->rename_file(r, f, t, e);
    }
  } refuse;
  // Declared after both the commit and the double, so it is destroyed first: the commit's
  // destructor then runs with the system's own steps.
  UsingOps using_ops(&refuse);
  EXPECT_FALSE(commit.commit(3, &err));
  // Only the start of the message is compared, since the rest is the reason for the refusal.
  EXPECT_EQ(err.rfind("cannot put '" + dir_ + "/c.s' in place: ", 0), 0u) << err;
  EXPECT_EQ(read_file(dir_ + "/a.s"), "old a");
  EXPECT_EQ(commit.staged(), 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s"}));
}

TEST_F(FolderCommitTest, AFolderOrALinkInAPlaceIsRefusedBeforeAnyRename) {
  write_file(dir_ + "/a.s", "old a");
  std::filesystem::create_directory(file_path(dir_ + "/b.s"));
  FolderCommit commit(dir_);
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  stage(&commit, "a.s", "new a");
  stage(&commit, "b.s", "new b");
  EXPECT_FALSE(commit.commit(1, &err));
  EXPECT_EQ(err, "cannot put '" + dir_ + "/b.s' in place: it is a folder");
  EXPECT_EQ(read_file(dir_ + "/a.s"), "old a");
  // The folder b.s is still there, but names() lists regular files only.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s"}));
}

#ifndef _WIN32
TEST_F(FolderCommitTest, NothingIsWrittenThroughALinkBelowTheRoot) {
  // A sibling of the test's folder, not a part of it, so TearDown does not reach it and the test
  // removes it itself at the end.
  const std::string elsewhere = dir_ + "-elsewhere";
  std::filesystem::create_directory(file_path(elsewhere));
  std::filesystem::create_directory(file_path(dir_ + "/out"));
  std::filesystem::create_directory_symlink(file_path(elsewhere), file_path(dir_ + "/out/scenario"));
  write_file(elsewhere + "/x.s", "theirs");
  std::filesystem::create_symlink(file_path(elsewhere + "/x.s"), file_path(dir_ + "/out/y.s"));
  FolderCommit commit(dir_ + "/out");
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  const std::string bytes = "mine";
  const auto data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The link is a folder on the way to the file, so staging already refuses: a staged file beside
  // the place would itself land in the linked folder.
  EXPECT_FALSE(commit.stage(dir_ + "/out/scenario/x.s", data, bytes.size(), &err));
  EXPECT_EQ(err, "'" + dir_ + "/out/scenario' is a link, and nothing is written through a link inside a "
                 "folder that quarlen writes: put a folder there");
  // A link as the file itself: staged beside it, refused at the commit.
  ASSERT_TRUE(commit.stage(dir_ + "/out/y.s", data, bytes.size(), &err)) << err;
  EXPECT_FALSE(commit.commit(1, &err));
  EXPECT_EQ(err, "cannot put '" + dir_ + "/out/y.s' in place: it is a link");
  // The link y.s points to this same file, so one read covers both ways of reaching it.
  EXPECT_EQ(read_file(elsewhere + "/x.s"), "theirs");
  std::filesystem::remove_all(file_path(elsewhere));
}
#endif

// Both objects live in one process, so the hold has to work between two commits and not just
// between two processes. The second open() waits a moment before it refuses, and the test takes
// that long.
TEST_F(FolderCommitTest, ASecondRunOnTheFolderIsRefusedWhileTheFirstHoldsIt) {
  FolderCommit first(dir_), second(dir_);
  std::string lines, err;
  ASSERT_TRUE(first.open(&lines, &err)) << err;
  EXPECT_FALSE(second.open(&lines, &err));
  EXPECT_EQ(err, "another run of quarlen is writing to '" + dir_ + "': run this again when it has finished");
}

// What a run stopped at each point of its commit leaves, and what the next
// run makes of it.
TEST_F(FolderCommitTest, AStoppedRunIsCompletedOrRolledBackByTheNext) {
  const std::string journal = dir_ + "/" + kJournalName;
  struct Case {
    const char* what;
    bool journal_whole;   // the journal was written to its end
    bool staged_whole;    // the staged file holds what the journal says
    const char* line;     // what the next run says
    const char* a;        // a.s after it
  };
  // The "%" in a line stands for the test's folder, which is known only at run time.
  const Case cases[] = {
      {"all staged, journal whole", true, true,
       "completed the run that was stopped in '%': 1 file put in place\n", "new a"},
      {"journal cut short", false, true,
       "rolled back the run that was stopped in '%' before it put its files in place: they are as they were\n",
       "old a"},
      {"a staged file torn", true, false,
       "rolled back the run that was stopped in '%' before it put its files in place: they are as they were\n",
       "old a"},
  };
  // The rounds share one folder. Each ends with a.s alone in it, which the next one relies on when
  // it looks for the staged file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ + "/a.s", "old a");
    // The journal a commit writes, made by one that is stopped: its text
    // is taken as it stands before the renames.
    {
      // The inner scope ends this commit, and with it the hold on the folder, before the next run
      // opens it.
      FolderCommit commit(dir_);
      std::string lines, err;
      ASSERT_TRUE(commit.open(&lines, &err)) << err;
      stage(&commit, "a.s", "new a");
      // Stopped at its first rename: nothing more is done or removed.
      struct Stop : DelegatingOps {
        bool rename_file(const std::string&, const std::string&, const std::string&, std::string* e) override {
          *e = "stopped";
          return false;
        }
        // Claims success without removing anything, so the clean-up after the failed rename leaves
        // the journal and the staged file on disk, as a killed process would.
        bool remove_file(const std::string&, const std::string&, std::string*) override { return true; }
      } stop;
      UsingOps using_ops(&stop);
      EXPECT_FALSE(commit.commit(1, &err));
      // Called while the double is still in place, so that anything still staged is forgotten but
      // stays on disk. Left to the destructor, which runs after the double is gone, the removal
      // would be real.
      commit.discard();
    }
    ASSERT_TRUE(std::filesystem::exists(file_path(journal)));
    std::string staged;
    for (const std::string& name : names()) {
      // Picks the staged file and not the second name of the older one, which ends in ".old".
      if (name.rfind("a.s.quarlen-", 0) == 0 && name.find(".old") == std::string::npos) staged = name;
    }
    ASSERT_FALSE(staged.empty());
    if (!c.journal_whole) {
      const std::string text = read_file(journal);
      write_file(journal, text.substr(0, text.size() - 5));
    }
    // Four bytes where the journal recorded the five of "new a", so the file matches neither in
    // size nor in hash.
    if (!c.staged_whole) write_file(dir_ + "/" + staged, "new ");
    FolderCommit next(dir_);
    std::string lines, err;
    ASSERT_TRUE(next.open(&lines, &err)) << err;
    std::string want = c.line;
    want.replace(want.find('%'), 1, dir_);
    // What the stopped run left beside (the older file's second name) is swept.
    EXPECT_EQ(lines.substr(0, want.size()), want);
    EXPECT_EQ(read_file(dir_ + "/a.s"), c.a);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.s"}));
  }
}

// Three names fit the pattern, one of them in a subfolder and one starting with a dot. The fourth
// has "x" where the process number belongs, so it must be left alone and not counted.
TEST_F(FolderCommitTest, WhatKilledRunsLeftIsSweptAndCounted) {
  write_file(dir_ + "/a.s", "a");
  std::filesystem::create_directory(file_path(dir_ + "/deep"));
  write_file(dir_ + "/a.s.quarlen-123-4", "staged");
  write_file(dir_ + "/deep/b.txt.quarlen-9-10.old", "kept older");
  write_file(dir_ + "/deep/.workbook.quarlen-9-11", "scratch");
  write_file(dir_ + "/c.quarlen-x-1", "not ours");
  FolderCommit commit(dir_);
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  EXPECT_EQ(lines, "removed 3 files that a stopped run left in '" + dir_ + "'\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s", "c.quarlen-x-1"}));
}

#ifndef _WIN32
// Many files take the system's one flush of them all where it has one:
// after a sync, little else is left to write, as that flush asks.
TEST_F(FolderCommitTest, ManyLastWithOneFlushOnlyWhereEachIsThere) {
  FolderCommit commit(dir_);
  std::string lines, err;
  ASSERT_TRUE(commit.open(&lines, &err)) << err;
  std::vector<std::string> files, folders = {""};
  for (int f = 0; f < 8; ++f) folders.push_back("part" + std::to_string(f));
  for (int i = 0; i < 160; ++i) {
    // Index 0 of `folders` is the root, hence the 1 added. File 11 goes to 11 % 8 = 3, that is
    // part3/11.s, and each folder gets 20 files.
    files.push_back(folders[1 + i % 8] + "/" + std::to_string(i) + ".s");
    stage(&commit, files.back(), "new " + std::to_string(i));
  }
  ::sync();
  ASSERT_TRUE(commit.commit(4, &err)) << err;
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names(), sorted);
  EXPECT_EQ(read_file(dir_ + "/part3/11.s"), "new 11");

  // Those in place: flushed at once, none failing, where the system can.
  FileOps& ops = file_ops();
  // One slot for each file, followed by one for each folder.
  std::vector<std::string> errors(files.size() + folders.size());
  ::sync();
  // False is a valid answer where the system has no such flush, so the errors are checked only
  // after a true.
  if (ops.flush_together(dir_, files, folders, &errors)) {
    EXPECT_EQ(errors, std::vector<std::string>(files.size() + folders.size()));
  }
  // One missing or a link is left to its own flush, which tells why.
  std::filesystem::create_directory_symlink(file_path(dir_ + "/part0"), file_path(dir_ + "/linked"));
  std::filesystem::create_symlink(file_path(dir_ + "/part0/0.s"), file_path(dir_ + "/part0/linked.s"));
  // Each case adds one bad entry to lists that are otherwise good; a field left empty adds
  // nothing.
  struct Case {
    const char* what;
    std::string file, folder;
  };
  for (const Case& c : {Case{"a file that is not there", "part1/gone.s", ""},
                        Case{"a folder that is not there", "", "gone"},
                        Case{"a file that is a link", "part0/linked.s", ""},
                        Case{"a folder that is a link", "", "linked"}}) {
    std::vector<std::string> some_files = files, some_folders = folders;
    if (!c.file.empty()) some_files.push_back(c.file);
    if (!c.folder.empty()) some_folders.push_back(c.folder);
    errors.assign(some_files.size() + some_folders.size(), "");
    EXPECT_FALSE(ops.flush_together(dir_, some_files, some_folders, &errors)) << c.what;
  }
}
#endif

TEST(StagedNameTest, TellsStagedFilesFromOthers) {
  for (const char* name : {"a.txt.quarlen-1-2", "a.txt.quarlen-123-0.old", ".workbook.quarlen-5-6"}) {
    EXPECT_TRUE(is_staged_name(name)) << name;
  }
  // These lack a number, have an empty one, or carry something other than ".old" after the second.
  // ".ch01.json.quarlen" is the form record_file_for in app/game.cc gives a record, which must not
  // pass for a staged file.
  for (const char* name : {"a.txt", "a.quarlen-1", "a.quarlen--2", "a.quarlen-1-", "a.quarlen-1-2x",
                           ".ch01.json.quarlen", "a.quarlen-1-2.bak"}) {
    EXPECT_FALSE(is_staged_name(name)) << name;
  }
}

}  // namespace
}  // namespace quarlen
