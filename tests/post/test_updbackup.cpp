// update makes the backup of the control file before it replaces it: when
// the backup cannot be made, it stops with status 1 and the control file
// stays as it was. A signal while the new control file waits to take the old
// one's place names the control file as the user gave it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fsstep.h"
#include "common/filehelp.h"
#include "common/runend.h"
#include "post/update.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;
using kez::testutil::startchild;
using kez::testutil::TempDir;
using kez::testutil::waitchild;

namespace {

// The new control file's temporary name, and a channel whose writes have
// failed: every time the run settles its outputs before a finished file
// takes its place, the failure calls trip, which raises SIGTERM once the new
// control file is complete on the disk (the seam saw it flushed; it has no
// name there yet where the file system makes files without one), and waits
// for the next settling before.
std::string pendingname;
bool pendingflushed = false;
constexpr int tripch = 90;

int seeflush(kez::FsStep step, const std::string& path) {
  if (step == kez::FsStep::flush &&
      fs::absolute(path).lexically_normal() == fs::path(pendingname).lexically_normal())
    pendingflushed = true;
  return 0;
}

void trip() {
  if (pendingflushed) ::raise(SIGTERM);
  kez::setfailaction(tripch, trip);
}

TEST(UpdateBackup, SignalNamesTheControlFileAsGiven) {
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  // The run starts in folder `from` (below the test's folder); the control
  // file is run/model.kez, or the link link/model.kez to it.
  struct Row {
    const char* from;
    std::vector<std::string> args;
    std::string shown;  // the name the message gives
    const char* bak;    // where the backup goes
  } rows[] = {
      {"run", {"model"}, "model.kez", "run/model.bak"},
      {"", {"run/model.kez"}, "run/model.kez", "run/model.bak"},
      {"", {"-f", "link/model"}, "link/model.kez", "link/model.bak"},
      {"link", {"./model.kez"}, "./model.kez", "link/model.bak"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shown);
    TempDir t("kez_updsig");
    const fs::path run = t.dir / "run", link = t.dir / "link";
    fs::create_directories(run);
    fs::create_directories(link);
    for (const fs::path& d : {run, link}) fs::copy_file(fixture / "model.out", d / "model.out");
    fs::copy_file(fixture / "model.kez", run / "model.kez");
    fs::create_symlink("../run/model.kez", link / "model.kez");
    const std::string old = slurp((run / "model.kez").string());
    const std::string screen = t.file("screen");
    pendingname = (run / "model.kez.tmp").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = ::open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir((t.dir / r.from).c_str()) != 0) ::_exit(2);
      kez::resetstdchannels();
      kez::injectwritefault("trip", 0, kez::FaultAt::flush);
      if (!kez::openfile(tripch, (t.dir / "trip").string(), kez::Access::write)) ::_exit(3);
      kez::writetext(tripch, "x", false);
      kez::setfailaction(tripch, trip);
      kez::setfsstephook(seeflush);
      const int status = kez::runprogram([&] { return kez::updmain(r.args); });
      ::_exit(10 + status);  // not reached: the signal ends the run
    }
    int ws = 0;
    ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 1);
    // The new control file is complete and its backup being copied: neither
    // took its place.
    EXPECT_EQ(slurp(screen), "ERROR: stopped by a signal; '" + r.shown +
                                 "' was not replaced.\nERROR: stopped by a signal; '" +
                                 kez::bakname(r.shown) + "' was not replaced.\n");
    EXPECT_EQ(slurp((run / "model.kez").string()), old);
    EXPECT_TRUE(fs::is_symlink(link / "model.kez"));
    EXPECT_FALSE(fs::exists(t.file(r.bak)));
    for (const fs::path& d : {run, link})
      for (const auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

}  // namespace

#if defined(UPDATE_EXE) && defined(KEZ_EXE) && defined(KEZPREP_EXE)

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
