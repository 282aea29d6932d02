// What kez decides about its files, it decides from the files it holds: a
// report another run finished before this one held the name is asked about
// and backed up; a report replaced at the question by a link to the run's
// own macro expansion file stops the run; a backup that is another name of
// the report or the grid file is refused; a name that cannot be held stops
// the run with the report's open-failure message and the cause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez::kezplan {
namespace {

namespace fs = std::filesystem;
using testutil::folderstate;
using testutil::foldernames;
using testutil::put;
using testutil::slurp;

// A control text that passes the command line; its run then stops at its
// STARTING VALUES (status 1) with this report.
const std::string ctltext = "OPTION SCREEN INFO LEVEL = 0;\nDSN = data;\nSTARTING VALUES;\n";
const std::string ctlreport =
    "\nERROR encountered while reading the starting values.  Did you forget\n"
    "to close with a semicolon?\n";

struct Ran {
  int status = 0;
  std::string screen;
};

// What the seam does at each step (0: the step goes on).
std::function<int(FsStep, const std::string&)> seamdoes;
int seam(FsStep step, const std::string& path) { return seamdoes ? seamdoes(step, path) : 0; }

// kez in this process, in the folder, with the keyboard input and the seam.
Ran kezhere(const testutil::TempDir& t, const std::vector<std::string>& args,
            const std::string& keys, std::function<int(FsStep, const std::string&)> does = {}) {
  Ran r;
  const fs::path here = fs::current_path();
  fs::current_path(t.dir);
  setclock([] { return 1.7e9; });
  seamdoes = std::move(does);
  setfsstephook(seam);
  r.status = runprogram([&] {
    attachoutput(chscreen, &r.screen);
    attachinput(chkeyboard, keys);
    return estmain(args, kezworksize);
  });
  setfsstephook(nullptr);
  seamdoes = nullptr;
  setclock({});
  resetstdchannels();
  fs::current_path(here);
  return r;
}

void folder(const testutil::TempDir& d, const std::string& ctl = ctltext) {
  ASSERT_EQ(testutil::families(d, "data"), 0);
  put(d.file("model.kez"), ctl);
}

}  // namespace

// Another run makes and finishes model.out between this run's start and its
// hold: this run finds a finished report, the user's as far as it can
// tell, and asks before it replaces it (under -r it backs it up); it never
// takes it for a new file of its own.
TEST(KezPlanEntries, AReportFinishedBeforeTheHoldIsAskedAboutAndBackedUp) {
  const std::string other = "the other run's report\n";
  // At the step where this run's new file would take the name.
  auto finishfirst = [&](const testutil::TempDir& d) {
    return [&d, &other, done = false](FsStep step, const std::string& path) mutable {
      if (step == FsStep::link && path.ends_with("model.out") && !done) {
        done = true;
        put(d.file("model.out"), other);
      }
      return 0;
    };
  };
  {
    testutil::TempDir d;
    folder(d);
    const Ran r = kezhere(d, {"-r", "model"}, "", finishfirst(d));
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_EQ(slurp(d.file("model.bak")), other);
    EXPECT_EQ(slurp(d.file("model.out")), ctlreport);
  }
  {
    testutil::TempDir d;
    folder(d);
    const Ran r = kezhere(d, {"model"}, "n\n", finishfirst(d));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen,
              "WARNING: 'model.out' already exists;\n"
              "         do you wish to overwrite it? (Y/N) ");
    EXPECT_EQ(slurp(d.file("model.out")), other);
    EXPECT_FALSE(fs::exists(d.file("model.bak")));
  }
}

// The same when the report's backup name is the run's data set: the report
// found at the hold is judged then, and its backup refused as an input of
// the run, before the data set is touched.
TEST(KezPlanEntries, AReportFinishedBeforeTheHoldHasItsBackupJudged) {
  testutil::TempDir d;
  folder(d, "OPTION SCREEN INFO LEVEL = 0;\nDSN = 'model.bak';\nSTARTING VALUES;\n");
  fs::copy_file(d.file("data.dat"), d.file("model.bak"));
  const std::string data = slurp(d.file("model.bak"));
  const Ran r = kezhere(d, {"-r", "model"}, "", [&, done = false](FsStep step,
                                                               const std::string& path) mutable {
    if (step == FsStep::link && path.ends_with("model.out") && !done) {
      done = true;
      put(d.file("model.out"), "the other run's report\n");
    }
    return 0;
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen, "ERROR: 'model.bak' is also an input of this run.\n");
  EXPECT_EQ(slurp(d.file("model.bak")), data);
  EXPECT_EQ(slurp(d.file("model.out")), "the other run's report\n");
}

#ifdef KEZ_EXE
// At the question, model.out is replaced by a link to the run's own macro
// expansion file: the name no longer names the report held under it, so
// the run stops without writing, and the expansion stays whole.
TEST(KezPlanEntries, AReportReplacedAtTheQuestionByALinkToTheRunsOwnFile) {
  testutil::TempDir d;
  folder(d);
  put(d.file("model.out"), "the old report\n");
  const std::string keys = d.file("keys"), screen = d.file("screen");
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  const pid_t pid =
      testutil::startchild(KEZ_EXE, d.dir, {"-m", "model.mac", "model"}, keys, screen);
  ASSERT_GT(pid, 0);
  const int kb = ::open(keys.c_str(), O_WRONLY);
  ASSERT_GE(kb, 0);
  bool asked = false;
  for (int i = 0; i < 4000 && !asked; ++i) {
    asked = slurp(screen).ends_with("(Y/N) ");
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(asked) << slurp(screen);
  const std::string expansion = slurp(d.file("model.mac"));
  fs::remove(d.file("model.out"));
  fs::create_symlink("model.mac", d.file("model.out"));
  EXPECT_EQ(::write(kb, "y\n", 2), 2);
  ::close(kb);
  EXPECT_EQ(testutil::waitchild(pid), 1);
  EXPECT_EQ(slurp(screen),
            "WARNING: 'model.out' already exists;\n"
            "         do you wish to overwrite it? (Y/N) "
            "ERROR: 'model.out' was changed while the run waited; nothing was written.\n");
  EXPECT_FALSE(expansion.empty());
  EXPECT_EQ(slurp(d.file("model.mac")), expansion);
  EXPECT_TRUE(fs::is_symlink(d.file("model.out")));
  EXPECT_FALSE(fs::exists(d.file("model.bak")));
}
#endif

// A backup name that is another name of the report or of the grid file (a
// hard link, a symbolic link either way) is refused before anything is
// written: the file would otherwise be its own backup, emptied with it.
TEST(KezPlanEntries, ABackupThatIsAnotherNameOfItsFileIsRefused) {
  const std::string grid = "OPTION GRIDFILE = 'g.txt';\n" + ctltext + "a T GRID(0,1,2)\n";
  enum How { hardlink, baklink, filelink };  // the backup a hard link or a symbolic link to
                                             // the file, or the file a symbolic link to it
  struct Row {
    std::string file, bak;
    How how;
  } const rows[] = {
      {"model.out", "model.bak", hardlink}, {"model.out", "model.bak", baklink},
      {"model.out", "model.bak", filelink}, {"g.txt", "g.bak", hardlink},
      {"g.txt", "g.bak", baklink},          {"g.txt", "g.bak", filelink},
  };
  for (const Row& r : rows) {
    const std::string what = r.file + " " + std::to_string(r.how);
    testutil::TempDir d;
    folder(d, r.file == "g.txt" ? grid : ctltext);
    put(d.file(r.how == filelink ? r.bak : r.file), "the old file\n");
    if (r.how == hardlink) fs::create_hard_link(d.file(r.file), d.file(r.bak));
    if (r.how == baklink) fs::create_symlink(r.file, d.file(r.bak));
    if (r.how == filelink) fs::create_symlink(r.bak, d.file(r.file));
    const auto before = folderstate(d.dir, true);
    for (const char* keys : {"y\n", ""}) {
      const Ran ran = kezhere(d, keys[0] == 0 ? std::vector<std::string>{"-r", "model"}
                                               : std::vector<std::string>{"model"},
                              keys);
      EXPECT_EQ(ran.status, 1) << what;
      EXPECT_EQ(ran.screen, "ERROR: '" + r.bak + "' is another name of '" + r.file +
                                "'; the old file would be lost without a backup.\n")
          << what;
      const auto after = folderstate(d.dir, true);
      EXPECT_EQ(after, before) << what << ": " << foldernames(after);
    }
  }
}

// A report named by a link to a name of 251 characters: on a file system
// that makes no unnamed files, the placeholder's temporary name would pass
// the limit on a name's length. The run stops with the report's
// open-failure message and the cause, and writes nothing.
TEST(KezPlanEntries, AReportThatCannotBeHeldIsNotWritten) {
  testutil::TempDir d;
  folder(d);
  const std::string target(251, 'r');
  fs::create_symlink(target, d.file("model.out"));
  const auto before = folderstate(d.dir, false);
  const Ran r = kezhere(d, {"-r", "model"}, "", [&](FsStep step, const std::string& path) {
    return step == FsStep::create && path.ends_with(target) ? EOPNOTSUPP : 0;
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("ERROR opening \"model.out\"; you probably do not have write"),
            std::string::npos)
      << r.screen;
  const std::string cause =
      "The name '" + target + ".hold' would pass the file system's limit on the length of a "
      "name.\n";
  EXPECT_TRUE(r.screen.ends_with(cause)) << r.screen;
  const auto after = folderstate(d.dir, false);
  EXPECT_EQ(after, before) << foldernames(after);
}

}  // namespace kez::kezplan
