// The built kezprep among other runs and a hostile start: files another run
// holds, a macro expansion file that is a link to the data set, a closed
// keyboard, data sets and summaries their owner made read-only, a screen
// whose reader has quit, a keyboard that gives no answer and a signal at the
// question. Each case runs the pupils-in-schools example in a fresh folder
// whose data set and summary an earlier run made; whatever stops the run,
// every file in the folder stays as it was and nothing is left behind.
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
#include "tests/tempdir.h"

#ifdef KEZPREP_EXE

namespace {

namespace fs = std::filesystem;
using kez::testutil::put;
using kez::testutil::slurp;

// The example's folder with the data set and summary of a first run.
struct HeldPrep {
  kez::testutil::TempDir t;
  explicit HeldPrep(const std::string& name) : t("kez_pheld_" + name) {
    const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
    for (const char* f : {"pupils.txt", "schools.kzp"}) fs::copy_file(src / f, t.dir / f);
    put(file("keys"), "");
    EXPECT_EQ(run({"-r", "schools"}).status, 0);
    EXPECT_TRUE(fs::exists(t.dir / "schools.dat"));
  }
  std::string file(const std::string& f) const { return t.file(f); }
  struct Outcome {
    int status;
    std::string screen, errors;
  };
  Outcome run(const std::vector<std::string>& args, const kez::testutil::ChildStd& io = {}) const {
    kez::testutil::ChildStd cio = io;
    cio.errors = t.dir / "errors";
    const int st = kez::testutil::waitchild(kez::testutil::startchildstd(
        KEZPREP_EXE, t.dir, args, file("keys"), file("screen"), cio));
    Outcome o{st, slurp(file("screen")), slurp(file("errors"))};
    fs::remove(t.dir / "screen");
    fs::remove(t.dir / "errors");
    return o;
  }
  std::map<std::string, std::string> snapshot() const { return kez::testutil::folderstate(t.dir, true); }
};

bool prepheldhas(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A file another run holds stops the run before it writes anything; so does
// a macro expansion file that is a link to the data set not yet made.
TEST(PrepHeld, FilesOfAnotherRunAndLinksToTheRunsOwn) {
  struct Row {
    const char* what;
    std::function<void(HeldPrep&)> setup;
    const char* held;  // the file the test holds locked ("" none)
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {"macro file held", [](HeldPrep& p) { put(p.file("same.mac"), "their expansion\n"); },
       "same.mac", {"-r", "-m", "same.mac", "schools"},
       "ERROR: 'same.mac' is being written by another run."},
      {"new macro file held", [](HeldPrep&) {}, "", {"-r", "-m", "same.mac", "schools"}, ""},
      {"data set held", [](HeldPrep&) {}, "schools.dat", {"-r", "schools"},
       "ERROR: 'schools.dat' is being written by another run."},
      {"macro file a link to the data set to be made",
       [](HeldPrep& p) {
         fs::remove(p.t.dir / "schools.dat");
         fs::create_symlink("schools.dat", p.t.dir / "expand.txt");
       },
       "", {"-r", "-m", "expand.txt", "schools"},
       "ERROR: 'expand.txt' is also an input of this run."},
  };
  for (const Row& r : rows) {
    HeldPrep p(std::string("r") + std::to_string(&r - rows));
    r.setup(p);
    int fd = -1;
    if (*r.held) {
      fd = ::open(p.file(r.held).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << r.what;
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << r.what;
    }
    const auto before = p.snapshot();
    const auto o = p.run(r.args);
    if (fd >= 0) ::close(fd);
    if (*r.message == '\0') {
      // The lock taken on a file that did not exist is the run's own.
      EXPECT_EQ(o.status, 0) << r.what << o.screen;
      continue;
    }
    EXPECT_EQ(o.status, 1) << r.what;
    EXPECT_TRUE(prepheldhas(o.screen, r.message)) << r.what << "\n" << o.screen;
    EXPECT_TRUE(p.snapshot() == before) << r.what << ": " << kez::testutil::foldernames(p.snapshot());
  }
}

// With the keyboard closed, the lock on a data set named notes.txt does not
// become the keyboard: the question meets the end of input and the notes
// stay.
TEST(PrepHeld, ClosedKeyboardIsTheEndOfInput) {
  HeldPrep p("closed");
  std::string ctl = slurp(p.file("schools.kzp"));
  const std::string out = "OUTPUT DATA FILE = schools.dat;";
  ctl.replace(ctl.find(out), out.size(), "OUTPUT DATA FILE = notes.txt;");
  put(p.file("notes.kzp"), ctl);
  put(p.file("notes.txt"), "Yes, these are my notes.\n");
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0}, {0, 2}}) {
    const auto before = p.snapshot();
    kez::testutil::ChildStd io;
    io.closed = closed;
    const auto o = p.run({"notes"}, io);
    EXPECT_EQ(o.status, 1) << closed.size();
    EXPECT_TRUE(prepheldhas(o.screen, "WARNING: 'notes.txt' already exists;\n"
                                      "         do you wish to overwrite it? (Y/N) \n"
                                      "ERROR: no answer (end of input); nothing was replaced.\n"))
        << o.screen;
    EXPECT_TRUE(p.snapshot() == before) << kez::testutil::foldernames(p.snapshot());
  }
}

// A data set or summary file its owner made read-only is not replaced, with
// or without -r, also when the run could write it (as root).
TEST(PrepHeld, ReadOnlyDataSetAndSummaryStay) {
  struct Row {
    const char* file;
    std::vector<std::string> args;
    const char* keys;
  } rows[] = {
      {"schools.dat", {"-r", "schools"}, ""},
      {"schools.dat", {"schools"}, "y\n"},
      {"schools.sum", {"-r", "schools"}, ""},
      {"schools.sum", {"-o", "schools", "schools"}, "y\n"},
  };
  for (const Row& r : rows) {
    HeldPrep p(std::string("ro") + std::to_string(&r - rows));
    fs::permissions(p.t.dir / r.file, fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
    put(p.file("keys"), r.keys);
    const auto before = p.snapshot();
    const auto o = p.run(r.args);
    EXPECT_EQ(o.status, 1) << r.file;
    EXPECT_TRUE(prepheldhas(o.screen, std::string("ERROR: '") + r.file +
                                          "' is read-only; it was not replaced.\n"))
        << o.screen;
    EXPECT_FALSE(prepheldhas(o.screen, "(Y/N)")) << o.screen;
    EXPECT_TRUE(p.snapshot() == before) << r.file << ": " << kez::testutil::foldernames(p.snapshot());
  }
}

// A screen whose reader has quit stops the run like a signal: status 1, the
// old data set and summary as they were, no temporary file, at every retry,
// and the reason on the error stream.
TEST(PrepHeld, BrokenPipeKeepsTheOldFiles) {
  HeldPrep p("pipe");
  const auto before = p.snapshot();
  const std::string oldsum = slurp(p.file("schools.sum"));
  kez::testutil::ChildStd io;
  io.deadpipe = true;
  for (int retry = 0; retry < 2; ++retry) {
    const auto o = p.run({"-r", "schools"}, io);
    EXPECT_EQ(o.status, 1) << retry;
    EXPECT_EQ(o.errors.rfind("ERROR: stopped by a signal", 0), 0u) << o.errors;
    // The old summary's backup is the run's own.
    auto after = p.snapshot();
    if (after.count("schools.bak") != 0) {
      EXPECT_EQ(slurp(p.file("schools.bak")), oldsum);
      after.erase("schools.bak");
    }
    EXPECT_TRUE(after == before) << retry << ": " << kez::testutil::foldernames(after);
  }
}

// A question that gets no answer says why the run stops: a keyboard that
// cannot be read (a folder), ten answers that are neither yes nor no, a
// signal while the question waits.
TEST(PrepHeld, NoAnswerSaysWhy) {
  const std::string question = "do you wish to overwrite it? (Y/N) ";
  {
    HeldPrep p("folder");
    const auto before = p.snapshot();
    const int st = kez::testutil::waitchild(kez::testutil::startchildstd(
        KEZPREP_EXE, p.t.dir, {"schools"}, p.t.dir, p.file("screen"), {}));
    const std::string screen = slurp(p.file("screen"));
    fs::remove(p.t.dir / "screen");
    EXPECT_EQ(st, 1);
    EXPECT_TRUE(prepheldhas(screen, question + "\nERROR: no answer; nothing was replaced.\n"))
        << screen;
    EXPECT_TRUE(p.snapshot() == before) << kez::testutil::foldernames(p.snapshot());
  }
  {
    HeldPrep p("maybe");
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "maybe\n";
    put(p.file("keys"), keys);
    const auto before = p.snapshot();
    const auto o = p.run({"schools"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(prepheldhas(o.screen, question + "\nERROR: no answer; nothing was replaced.\n"))
        << o.screen;
    EXPECT_TRUE(p.snapshot() == before) << kez::testutil::foldernames(p.snapshot());
  }
  {
    // The keyboard is a FIFO the test keeps open and never writes: the run
    // waits at its question until the signal comes.
    HeldPrep p("sigterm");
    const std::string fifo = (p.t.dir / ".." / ("kez_pheld_fifo_" + std::to_string(::getpid())))
                                 .string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keep = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keep, 0);
    const auto before = p.snapshot();
    const pid_t pid = kez::testutil::startchildstd(KEZPREP_EXE, p.t.dir, {"schools"}, fifo,
                                                   p.file("screen"), {});
    ASSERT_GT(pid, 0);
    std::string screen;
    for (int i = 0; i < 3000 && !prepheldhas(screen, question); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      screen = slurp(p.file("screen"));
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(kez::testutil::waitchild(pid), 1);
    ::close(keep);
    fs::remove(fifo);
    screen = slurp(p.file("screen"));
    fs::remove(p.t.dir / "screen");
    EXPECT_TRUE(prepheldhas(screen, question + "\nERROR: stopped by a signal.\n")) << screen;
    EXPECT_TRUE(p.snapshot() == before) << kez::testutil::foldernames(p.snapshot());
  }
}

}  // namespace

#endif  // KEZPREP_EXE
