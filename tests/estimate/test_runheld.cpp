// The built kez among other runs and a hostile start: a macro expansion or
// grid file another run holds, a macro expansion file that is a link to the
// report not yet made, a closed keyboard, a screen whose reader has quit, a
// keyboard that gives no answer and a signal at the question. Each case runs
// the pupils-in-schools example in a fresh folder with a report and a backup
// of the user's own; whatever stops the run, the user's files stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::slurp;

// The example's folder: control file, data set, a report that begins with
// "Yes" and the user's own backup.
struct HeldRun {
  testutil::TempDir t;
  explicit HeldRun(const std::string& name) : t("kez_rheld_" + name) {
    const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
    for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
      fs::copy_file(src / f, t.dir / f);
    EXPECT_EQ(testutil::prepdataset(t, "schools"), 0);
    put(file("schools.out"), "Yes, the report of last week.\n");
    put(file("schools.bak"), "the user's own backup\n");
    put(file("keys"), "");
  }
  std::string file(const std::string& f) const { return t.file(f); }
  // The control file with OPTION statements after its title.
  void options(const std::string& text) {
    std::string ctl = slurp(file("schools.kez"));
    const std::string title = "OPTION TITLE = 'Pupils in schools';\n";
    ctl.replace(ctl.find(title), title.size(), title + text);
    put(file("schools.kez"), ctl);
  }
  // b0 searched on a grid of three points.
  void gridsearch() {
    std::string ctl = slurp(file("schools.kez"));
    const std::string b0 = "b0    T 0";
    ctl.replace(ctl.find(b0), b0.size(), "b0    T GRID(-1,1,3)");
    put(file("schools.kez"), ctl);
  }
  struct Outcome {
    int status;
    std::string screen, errors;
  };
  Outcome run(const std::vector<std::string>& args, const testutil::ChildStd& io = {},
              const std::string& keys = "") const {
    testutil::ChildStd cio = io;
    cio.errors = t.dir / "errors";
    const int st = testutil::waitchild(testutil::startchildstd(
        KEZ_EXE, t.dir, args, keys.empty() ? file("keys") : keys, file("screen"), cio));
    Outcome o{st, slurp(file("screen")), slurp(file("errors"))};
    fs::remove(t.dir / "screen");
    fs::remove(t.dir / "errors");
    return o;
  }
  std::map<std::string, std::string> snapshot() const { return testutil::folderstate(t.dir, false); }
};

bool runheldhas(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A macro expansion or grid file that another run holds stops the run
// before it writes anything: that run's file and the user's backups stay.
// A macro expansion file that is a link to the report not yet made is the
// run's own output.
TEST(RunHeld, FilesOfAnotherRunAndLinksToTheRunsOwn) {
  struct Row {
    const char* what;
    std::function<void(HeldRun&)> setup;
    const char* held;
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {"macro file held",
       [](HeldRun& h) { put(h.file("same.mac"), "the other run's expansion\n"); }, "same.mac",
       {"-r", "-o", "a.out", "-m", "same.mac", "schools"},
       "ERROR: 'same.mac' is being written by another run."},
      {"grid file held",
       [](HeldRun& h) {
         h.options("OPTION GRIDFILE = 'grid.txt';\n");
         h.gridsearch();
         put(h.file("grid.txt"), "the other run's grid, half written\n");
         put(h.file("grid.bak"), "the user's own grid\n");
       },
       "grid.txt", {"-r", "-o", "b.out", "schools"},
       "ERROR: 'grid.txt' is being written by another run."},
      {"macro file a link to the report to be made",
       [](HeldRun& h) {
         fs::remove(h.t.dir / "schools.out");
         fs::create_symlink("schools.out", h.t.dir / "expand.txt");
       },
       "", {"-r", "-m", "expand.txt", "schools"},
       "ERROR: 'expand.txt' is also an input of this run."},
  };
  for (const Row& r : rows) {
    HeldRun h(std::string("r") + std::to_string(&r - rows));
    r.setup(h);
    int fd = -1;
    if (*r.held) {
      fd = ::open(h.file(r.held).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << r.what;
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << r.what;
    }
    auto before = h.snapshot();
    const auto o = h.run(r.args);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(o.status, 1) << r.what;
    EXPECT_TRUE(runheldhas(o.screen, r.message)) << r.what << "\n" << o.screen;
    auto after = h.snapshot();
    // The report this run was to write may stand empty, held for the run.
    for (const char* own : {"a.out", "b.out"})
      if (after.count(own) != 0 && after[own].empty()) after.erase(own);
    EXPECT_TRUE(after == before) << r.what << ": " << testutil::foldernames(after);
  }
}

// The grid file is held from the start of the run: a new one is made for
// the run and the user's old backup of it stays.
TEST(RunHeld, NewGridFileLeavesTheOldBackup) {
  HeldRun h("newgrid");
  h.options("OPTION GRIDFILE = 'grid.txt';\n");
  h.gridsearch();
  put(h.file("grid.bak"), "the user's own grid\n");
  const auto o = h.run({"-r", "schools"});
  EXPECT_EQ(o.status, 0) << o.screen;
  EXPECT_EQ(slurp(h.file("grid.bak")), "the user's own grid\n");
  EXPECT_NE(slurp(h.file("grid.txt")).find("ln-L"), std::string::npos);
}

// With the keyboard closed the question meets the end of input: the report
// that begins with "Yes" is not its answer.
TEST(RunHeld, ClosedKeyboardIsTheEndOfInput) {
  HeldRun h("closed");
  const auto before = h.snapshot();
  testutil::ChildStd io;
  io.closed = {0};
  const auto o = h.run({"schools"}, io);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(runheldhas(o.screen, "(Y/N) \nERROR: no answer (end of input); nothing was "
                                   "replaced.\n"))
      << o.screen;
  EXPECT_TRUE(h.snapshot() == before) << testutil::foldernames(h.snapshot());
}

// A screen whose reader has quit ends the run with status 1 and the reason
// on the error stream; the old report is in its backup.
TEST(RunHeld, BrokenPipeSaysWhy) {
  HeldRun h("pipe");
  const std::string old = slurp(h.file("schools.out"));
  testutil::ChildStd io;
  io.deadpipe = true;
  const auto o = h.run({"-r", "schools"}, io);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.errors, "ERROR: stopped by a signal.\n");
  // The old report is in its backup, or still in place when the run
  // stopped before it was backed up.
  EXPECT_TRUE(slurp(h.file("schools.bak")) == old || slurp(h.file("schools.out")) == old);
}

// A question that gets no answer says why the run stops.
TEST(RunHeld, NoAnswerSaysWhy) {
  const std::string question = "do you wish to overwrite it? (Y/N) ";
  {
    HeldRun h("folder");
    const auto before = h.snapshot();
    const auto o = h.run({"schools"}, {}, h.t.dir.string());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(runheldhas(o.screen, question + "\nERROR: no answer; nothing was replaced.\n"))
        << o.screen;
    EXPECT_TRUE(h.snapshot() == before) << testutil::foldernames(h.snapshot());
  }
  {
    HeldRun h("maybe");
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "maybe\n";
    put(h.file("keys"), keys);
    const auto before = h.snapshot();
    const auto o = h.run({"schools"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(runheldhas(o.screen, question + "\nERROR: no answer; nothing was replaced.\n"))
        << o.screen;
    EXPECT_TRUE(h.snapshot() == before) << testutil::foldernames(h.snapshot());
  }
  {
    HeldRun h("sigterm");
    const std::string fifo =
        (h.t.dir / ".." / ("kez_rheld_fifo_" + std::to_string(::getpid()))).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keep = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keep, 0);
    const auto before = h.snapshot();
    const pid_t pid =
        testutil::startchildstd(KEZ_EXE, h.t.dir, {"schools"}, fifo, h.file("screen"), {});
    ASSERT_GT(pid, 0);
    std::string screen;
    for (int i = 0; i < 3000 && !runheldhas(screen, question); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      screen = slurp(h.file("screen"));
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(testutil::waitchild(pid), 1);
    ::close(keep);
    fs::remove(fifo);
    screen = slurp(h.file("screen"));
    fs::remove(h.t.dir / "screen");
    EXPECT_TRUE(runheldhas(screen, question + "\nERROR: stopped by a signal.\n")) << screen;
    EXPECT_TRUE(h.snapshot() == before) << testutil::foldernames(h.snapshot());
  }
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
