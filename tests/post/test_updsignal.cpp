// A signal while update replaces its files says what happened: a control
// file or backup renamed into place is not named as not replaced, and
// however many control files the run holds, a signal at its question or
// during a copy leaves no backup made only to hold a name and no
// temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/channels.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "post/update.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using kez::testutil::folderstate;
using kez::testutil::foldernames;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::TempDir;

namespace {

const fs::path updfixtures = fs::path(KEZ_FIXTURES) / "post";

// The step at which the hook raises SIGTERM, and a part of its name.
kez::FsStep updsigstep = kez::FsStep::rename;
std::string updsigat;

int updraiseat(kez::FsStep step, const std::string& path) {
  if (step == updsigstep && path.find(updsigat) != std::string::npos) ::raise(SIGTERM);
  return 0;
}

// Forty control files n0 ... n39 of a run that did not converge, each with
// its report.
std::vector<std::string> fortyfiles(const TempDir& t) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    const std::string n = "n" + std::to_string(i);
    fs::copy_file(updfixtures / "fail.kez", t.dir / (n + ".kez"));
    fs::copy_file(updfixtures / "fail.out", t.dir / (n + ".out"));
    names.push_back(n);
  }
  return names;
}

// Runs update in a child in the folder with the hook set; the child's
// screen is returned in screen.
int updatechild(const TempDir& t, const std::vector<std::string>& args, std::string& screen) {
  const std::string file = (t.dir.parent_path() / (t.dir.filename().string() + ".screen")).string();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(t.dir.c_str()) != 0) ::_exit(120);
    kez::resetstdchannels();
    kez::setfsstephook(updraiseat);
    ::_exit(10 + kez::runprogram([&] { return kez::updmain(args); }));
  }
  const int st = kez::testutil::waitchild(pid);
  screen = slurp(file);
  fs::remove(file);
  return st;
}

}  // namespace

// A signal at the rename that puts the backup or the new control file in
// place comes after it: the file named was replaced, and the message names
// only a file that was not (the control file, whose backup came first).
TEST(UpdateSignal, RenamedFileIsNotNamedAsNotReplaced) {
  const std::string kez = slurp((updfixtures / "model.kez").string());
  struct Row {
    const char* at;
    bool updated;  // model.kez holds the new values
    const char* says;
  } rows[] = {{"model.bak", false, "ERROR: stopped by a signal; 'model.kez' was not replaced.\n"},
              {"model.kez", true, "ERROR: stopped by a signal.\n"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at);
    TempDir t("kez_updsig");
    fs::copy_file(updfixtures / "model.kez", t.dir / "model.kez");
    fs::copy_file(updfixtures / "model.out", t.dir / "model.out");
    updsigstep = kez::FsStep::rename;
    updsigat = r.at;
    std::string screen;
    EXPECT_EQ(updatechild(t, {"model"}, screen), 1);
    EXPECT_EQ(screen, r.says);
    const auto now = folderstate(t.dir, false);
    EXPECT_EQ(now.size(), 3u) << foldernames(now);
    EXPECT_EQ(slurp(t.file("model.bak")), kez);
    EXPECT_EQ(slurp(t.file("model.kez")) != kez, r.updated);
  }
}

// Forty control files hold eighty names. A signal during the copy of the
// first backup, or at the question about the first file, leaves every
// control file as it was and neither a backup nor a temporary file.
TEST(UpdateSignal, FortyControlFilesLeaveNothingBehind) {
  TempDir t("kez_updsig");
  std::vector<std::string> args = fortyfiles(t);
  const auto before = folderstate(t.dir, true);
  args.insert(args.begin(), "-f");
  updsigstep = kez::FsStep::write;
  updsigat = "n0.bak.tmp";
  std::string screen;
  EXPECT_EQ(updatechild(t, args, screen), 1);
  EXPECT_EQ(screen,
            "WARNING: 'n0' did not converge; update is forced.\n"
            "ERROR: stopped by a signal; 'n0.kez' was not replaced.\n"
            "ERROR: stopped by a signal; 'n0.bak' was not replaced.\n");
  const auto now = folderstate(t.dir, true);
  EXPECT_EQ(now, before) << foldernames(now);
}

#if defined(UPDATE_EXE)

TEST(UpdateSignal, FortyControlFilesSignalAtTheQuestion) {
  TempDir t("kez_updsig");
  const std::vector<std::string> args = fortyfiles(t);
  const auto before = folderstate(t.dir, true);
  // The keyboard is a FIFO kept open, so that the question waits.
  const fs::path keys = t.dir.parent_path() / (t.dir.filename().string() + ".keys");
  const fs::path screen = t.dir.parent_path() / (t.dir.filename().string() + ".screen");
  fs::remove(keys);
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  const pid_t pid = kez::testutil::startchild(UPDATE_EXE, t.dir, args, keys, screen);
  ASSERT_GT(pid, 0);
  const int kb = ::open(keys.c_str(), O_WRONLY);
  bool asked = false;
  for (int i = 0; i < 6000 && !asked; ++i) {
    asked = slurp(screen.string()).ends_with("(Y/N) ");
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(kez::testutil::waitchild(pid), 1);
  ::close(kb);
  EXPECT_EQ(slurp(screen.string()),
            "WARNING: 'n0' did not converge; update anyway? (Y/N) \n"
            "ERROR: stopped by a signal.\n");
  const auto now = folderstate(t.dir, true);
  EXPECT_EQ(now, before) << foldernames(now);
  fs::remove(keys);
  fs::remove(screen);
}

#endif
