// The test folder of the test support: one folder straight under the system's
// temporary folder, removed with everything in it, also for a parameterised
// test whose name holds a '/'.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tempdir.h"

namespace {

namespace fs = std::filesystem;

class TempDirOf : public ::testing::TestWithParam<int> {};

TEST_P(TempDirOf, ParameterisedTestLeavesNothingBehind) {
  fs::path made;
  {
    kez::testutil::TempDir t;
    made = t.dir;
    EXPECT_EQ(made.parent_path(), fs::temp_directory_path()) << made;
    kez::testutil::put(t.file("sub/x.txt"), "x\n");
  }
  EXPECT_FALSE(fs::exists(made)) << made;
}

INSTANTIATE_TEST_SUITE_P(Run, TempDirOf, ::testing::Values(1, 2));

}  // namespace
