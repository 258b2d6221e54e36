/*
 * Tests replace_file on real files in a folder made for the test, checking both the new contents
 * and what else the folder holds afterwards.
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
    // The clock's tick count in the name keeps one test's folder apart from those of earlier runs.
    dir_ = resolved_path(::testing::TempDir()) + "/quarlen-staged-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> created;
    std::string err;
    ASSERT_TRUE(make_folders(dir_, &created, &err)) << err;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload taking an error_code reports a failed removal there instead of throwing out of
    // TearDown.
    std::filesystem::remove_all(file_path(dir_), ignored);
  }

  // The names in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(file_path(dir_))) {
      names.push_back(item.path().filename().u8string());
    }
    // directory_iterator promises no order, so sorting makes the list comparable with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(StagedFilesTest, ReplacesWholeAndLeavesNothingBeside) {
  write_file(dir_ + "/a.s", "old a");
  std::string err;
  const std::string bytes = "new a";
  ASSERT_TRUE(replace_file(dir_ + "/a.s", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &err))
      << err;
  EXPECT_EQ(read_file(dir_ + "/a.s"), "new a");
  // Staging uses the same folder, so a leftover temporary would appear as a second name.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.s"}));
}

}  // namespace
}  // namespace quarlen
