/*
 * Stages real files in a fresh folder, hands them to commit_all and then checks bytes, message and
 * the complete list of names. That list matters as much as the contents, since a leftover
 * temporary file or ".old" link would show up in it as an extra entry. One test lets every staged
 * file go in, the other makes one rename fail and expects the rest to be undone.
 */
#include "app/staged_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace quarlen {
namespace {

using testing::read_file;
using testing::write_file;

class StagedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's count in the name keeps files of another test or run out of names().
    dir_ = resolved_path(::testing::TempDir()) + "/quarlen-staged-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> created;
    std::string err;
    ASSERT_TRUE(make_folders(dir_, &created, &err)) << err;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(file_path(dir_), ignored);
  }

  StagedFile stage(const std::string& name, const std::string& bytes) {
    StagedFile staged;
    std::string err;
    EXPECT_TRUE(stage_file(dir_ + "/" + name, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size(), &staged, &err))
        << err;
    return staged;
  }

  // The names in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(file_path(dir_))) {
      names.push_back(item.path().filename().u8string());
    }
    // A directory iterator gives no fixed order, so only the sorted list can be compared with a
    // literal one.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(StagedFilesTest, AllArePutInPlace) {
  write_file(dir_ + "/a.s", "old a");
  // The empty entry in the middle must be passed over without stopping b.s behind it.
  std::vector<StagedFile> staged = {stage("a.s", "new a"), StagedFile(), stage("b.s", "new b")};
  std::string err;
  ASSERT_TRUE(commit_all(&staged, 2, &err)) << err;
  EXPECT_EQ(read_file(dir_ + "/a.s"), "new a");
  EXPECT_EQ(read_file(dir_ + "/b.s"), "new b");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s", "b.s"}));
}

TEST_F(StagedFilesTest, OneThatCannotBePutTakesAllTheOthersBack) {
  write_file(dir_ + "/a.s", "old a");
  std::vector<StagedFile> staged = {stage("a.s", "new a"), stage("b.s", "new b"),
                                    stage("c.s", "new c"), stage("d.s", "new d")};
  // The third one's file has gone: its rename fails.
  std::filesystem::remove(file_path(staged[2].temporary));
  std::string err;
  EXPECT_FALSE(commit_all(&staged, 3, &err));
  EXPECT_EQ(err.rfind("cannot put '" + dir_ + "/c.s' in place: ", 0), 0u) << err;
  EXPECT_EQ(read_file(dir_ + "/a.s"), "old a");
  // The failed entry was emptied where its rename failed, the others while they were taken back.
  for (const StagedFile& file : staged) EXPECT_TRUE(file.temporary.empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s"}));
}

}  // namespace
}  // namespace quarlen
