// update makes the backup of the control file before it replaces it: when
// the backup cannot be made, it stops with status 1 and the control file
// stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#if defined(UPDATE_EXE) && defined(KEZ_EXE) && defined(KEZPREP_EXE)

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::TempDir;
using kez::testutil::waitchild;

namespace {

int runexe(const char* exe, const TempDir& t, const std::vector<std::string>& args) {
  put(t.file("keys"), "");
  return waitchild(startchild(exe, t.dir, args, t.dir / "keys", t.dir / "screen"));
}

TEST(UpdateBackup, NoBackupNoUpdate) {
  TempDir t("kez_updbak");
  const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
  for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
    fs::copy_file(src / f, t.dir / f);
  ASSERT_EQ(runexe(KEZPREP_EXE, t, {"-r", "schools"}), 0) << slurp(t.file("screen"));
  ASSERT_EQ(runexe(KEZ_EXE, t, {"-r", "schools"}), 0) << slurp(t.file("screen"));
  const std::string ctl = slurp(t.file("schools.kez"));
  fs::create_directories(t.file("schools.bak/inside"));
  EXPECT_EQ(runexe(UPDATE_EXE, t, {"schools"}), 1);
  EXPECT_EQ(slurp(t.file("screen")), "ERROR: unable to make the backup 'schools.bak'.\n");
  EXPECT_EQ(slurp(t.file("schools.kez")), ctl);
  EXPECT_TRUE(fs::is_directory(t.file("schools.bak/inside")));
  // With the way clear, the backup holds the old control file.
  fs::remove_all(t.file("schools.bak"));
  EXPECT_EQ(runexe(UPDATE_EXE, t, {"schools"}), 0) << slurp(t.file("screen"));
  EXPECT_EQ(slurp(t.file("schools.bak")), ctl);
  EXPECT_NE(slurp(t.file("schools.kez")), ctl);
}

}  // namespace

#endif
