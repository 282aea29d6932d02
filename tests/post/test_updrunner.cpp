// update leaves alone a control file the user running it may not write,
// also when that user may write the folder (and so could rename a new file
// onto it): the file is refused before anything is written, whoever owns it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/tempdir.h"

#ifdef UPDATE_EXE

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::TempDir;

namespace {

// Runs update on model in the test's folder as the test's own user;
// returns its status, the screen in screen.
int updateown(const TempDir& t, std::string& screen) {
  put(t.file("keys"), "");
  const std::string out = t.file("screen");
  const pid_t run =
      kez::testutil::startchild(UPDATE_EXE, t.dir, {"-f", "model"}, t.file("keys"), out);
  const int st = kez::testutil::waitchild(run);
  screen = slurp(out);
  fs::remove(out);
  fs::remove(t.file("keys"));
  return st;
}

const std::string refused = "ERROR: unable to update 'model.kez'.  Is the file read-only?";

}  // namespace

// A control file whose owner has taken the write permission away is
// refused, also when update runs as root.
TEST(UpdateReadOnly, OwnersWriteBitCleared) {
  TempDir t("kez_updro");
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  fs::copy_file(fixture / "model.kez", t.dir / "model.kez");
  fs::copy_file(fixture / "model.out", t.dir / "model.out");
  const std::string before = slurp(t.file("model.kez"));
  ::chmod(t.file("model.kez").c_str(), 0444);
  std::string screen;
  EXPECT_EQ(updateown(t, screen), 1);
  EXPECT_NE(screen.find(refused), std::string::npos) << screen;
  EXPECT_EQ(slurp(t.file("model.kez")), before);
  EXPECT_FALSE(fs::exists(t.file("model.bak")));
  ::chmod(t.file("model.kez").c_str(), 0644);
}

// A control file another user owns with the owner's write bit set (root's
// 0644 file in a folder everyone may write) is not the runner's to write:
// refused, left as it was and still the other user's. The runner is an
// unprivileged user that a test running as root becomes in a child.
TEST(UpdateReadOnly, RunnerMayNotWriteTheFile) {
  const kez::testutil::OtherUser user({UPDATE_EXE});
  if (!user.why().empty()) GTEST_SKIP() << user.why();
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  fs::copy_file(fixture / "model.kez", user.dir() / "model.kez");
  fs::copy_file(fixture / "model.out", user.dir() / "model.out");
  ::chmod(user.file("model.kez").c_str(), 0644);
  ::chmod(user.file("model.out").c_str(), 0644);
  const std::string before = slurp(user.file("model.kez"));
  // The keyboard and the screen are the test's, beside the folder.
  TempDir t("kez_updrunner");
  put(t.file("keys"), "");
  const pid_t run =
      user.start(UPDATE_EXE, user.dir(), {"-f", "model"}, t.file("keys"), t.file("screen"));
  EXPECT_EQ(kez::testutil::waitchild(run), 1);
  const std::string screen = slurp(t.file("screen"));
  EXPECT_NE(screen.find(refused), std::string::npos) << screen;
  EXPECT_EQ(slurp(user.file("model.kez")), before);
  struct stat sb {};
  ASSERT_EQ(::stat(user.file("model.kez").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_uid, 0u);
  for (const auto& e : fs::directory_iterator(user.dir()))
    EXPECT_TRUE(e.path().filename() == "model.kez" || e.path().filename() == "model.out")
        << e.path();
}

#endif  // UPDATE_EXE
