// No file of a run is ever lost: the grid and scratch files may name none of
// the run's other files; a backup that cannot be made stops the run before
// the original is touched; a scratch file that cannot be written ends the
// run with its message; a piped screen shows each iteration as it goes; the
// elapsed seconds are those between the two clock readings. Each case runs
// the pupils-in-schools example in a fresh folder, through the built kez or
// in this process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/clock.h"
#include "common/runend.h"
#include "estimate/data/scratch.h"
#include "estimate/run/estdrive.h"
#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;

// The example's folder: its control file and data set, made by kezprep.
struct Schools {
  testutil::TempDir t;
  explicit Schools(const std::string& name) : t("kez_fsafe_" + name) {
    const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
    for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
      fs::copy_file(src / f, t.dir / f);
    EXPECT_EQ(testutil::prepdataset(t, "schools"), 0);
  }
  std::string file(const std::string& f) const { return t.file(f); }
  // The control file with the lines after its title replaced as given.
  void control(const std::string& options, const std::string& b0start = "0") {
    std::string ctl = testutil::slurp(file("schools.kez"));
    const std::string title = "OPTION TITLE = 'Pupils in schools';\n";
    ctl.replace(ctl.find(title), title.size(), title + options);
    const std::string b0 = "b0    T 0";
    ctl.replace(ctl.find(b0), b0.size(), "b0    T " + b0start);
    put(file("schools.kez"), ctl);
  }
};

// A run of the built kez: its status and screen.
struct SafetyOutcome {
  int status;
  std::string screen;
};

#ifdef KEZ_EXE
// With a file-size limit SIGXFSZ starts ignored unless `xfszdefault`: the
// program itself ignores it either way.
SafetyOutcome kez(const Schools& s, const std::vector<std::string>& args, rlim_t fsize = 0,
                  bool xfszdefault = false) {
  put(s.file("keys"), "");
  const int st = testutil::waitchild(testutil::startchild(KEZ_EXE, s.t.dir, args, s.file("keys"),
                                                          s.file("screen"), fsize,
                                                          fsize != 0 && !xfszdefault));
  return {st, testutil::slurp(s.file("screen"))};
}
#endif

// A run of kez in this process, in the example's folder.
SafetyOutcome kezhere(const Schools& s, const std::vector<std::string>& args) {
  const fs::path here = fs::current_path();
  fs::current_path(s.t.dir);
  std::string screen;
  const int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    return estmain(args, kezworksize);
  });
  resetstdchannels();
  fs::current_path(here);
  return {st, screen};
}

bool endswith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

#ifdef KEZ_EXE

// The grid file and a named scratch file may be none of the run's files:
// the run stops before either is opened, and before the report is backed up
// or opened, and every file stays as it was.
TEST(FileSafety, GridAndScratchFilesNameNoneOfTheRunsFiles) {
  struct Row {
    const char* what;
    const char* options;
    const char* named;  // the name in the message
    bool link = false;  // grid.txt is a link to scr.tmp
  } rows[] = {
      {"grid file on the data set", "OPTION GRIDFILE = 'schools.dat';\n", "schools.dat"},
      {"grid file on the data set by another name", "OPTION GRIDFILE = './schools.dat';\n",
       "./schools.dat"},
      {"grid file on the scratch file",
       "OPTION GRIDFILE = 'scr.tmp';\nOPTION SCRATCHFILE = 'scr.tmp';\n", "scr.tmp"},
      {"grid file on the scratch file through a link",
       "OPTION GRIDFILE = 'grid.txt';\nOPTION SCRATCHFILE = 'scr.tmp';\n", "grid.txt", true},
      {"grid file on the control file", "OPTION GRIDFILE = 'schools.kez';\n", "schools.kez"},
      {"grid file on the output file", "OPTION GRIDFILE = 'schools.out';\n", "schools.out"},
      {"scratch file on the data set", "OPTION SCRATCHDSN = 'schools.dat';\n", "schools.dat"},
  };
  for (const Row& r : rows) {
    Schools s(std::string("own") + std::to_string(&r - rows));
    s.control(r.options, "GRID(-1,1,3)");
    put(s.file("scr.tmp"), "an old file of that name\n");
    put(s.file("schools.out"), "the report of the last run\n");
    if (r.link) fs::create_symlink("scr.tmp", s.file("grid.txt"));
    const std::string ctl = testutil::slurp(s.file("schools.kez"));
    const std::string data = testutil::slurp(s.file("schools.dat"));
    const SafetyOutcome k = kez(s, {"-r", "schools"});
    EXPECT_EQ(k.status, 1) << r.what;
    const std::string msg = std::string("ERROR: '") + r.named + "' is also an input of this run.\n";
    EXPECT_EQ(k.screen, msg) << r.what;
    EXPECT_EQ(testutil::slurp(s.file("schools.out")), "the report of the last run\n") << r.what;
    EXPECT_FALSE(fs::exists(s.file("schools.bak"))) << r.what;
    EXPECT_EQ(testutil::slurp(s.file("schools.dat")), data) << r.what;
    EXPECT_EQ(testutil::slurp(s.file("schools.kez")), ctl) << r.what;
    EXPECT_EQ(testutil::slurp(s.file("scr.tmp")), "an old file of that name\n") << r.what;
  }
  // A grid file of its own is written, and the run ends normally, also the
  // second time, when the report and the grid file each get their backup.
  Schools s("owngood");
  s.control("OPTION GRIDFILE = 'grid.txt';\n", "GRID(-1,1,3)");
  const SafetyOutcome k = kez(s, {"-r", "schools"});
  EXPECT_EQ(k.status, 0) << k.screen;
  EXPECT_NE(testutil::slurp(s.file("grid.txt")).find("ln-L"), std::string::npos);
  const std::string report = testutil::slurp(s.file("schools.out")),
                    grid = testutil::slurp(s.file("grid.txt"));
  const SafetyOutcome again = kez(s, {"-r", "schools"});
  EXPECT_EQ(again.status, 0) << again.screen;
  EXPECT_EQ(testutil::slurp(s.file("schools.bak")), report);
  EXPECT_EQ(testutil::slurp(s.file("grid.bak")), grid);
  EXPECT_EQ(testutil::slurp(s.file("grid.txt")), grid);
}

// A name among the starting values that only looks like a GRID entry (a
// quoted 'grid(', a label GRID(0)) is no grid search: the run ends normally,
// makes no grid file and leaves one of that name as it was, also one whose
// backup would be the report's.
TEST(FileSafety, NamesThatOnlyLookLikeAGridEntry) {
  struct Row {
    const char* entry;
    const char* gridfile;
    bool there;  // the grid file and the report are there before the run
  } const rows[] = {
      {"'grid('    T 0", "pts.txt", false},
      {"GRID(0)    T 0", "schools.txt", true},
  };
  for (const Row& r : rows) {
    Schools s(std::string("notgrid") + std::to_string(&r - rows));
    s.control(std::string("OPTION GRIDFILE = '") + r.gridfile + "';\n");
    std::string ctl = testutil::slurp(s.file("schools.kez"));
    const std::string b0 = "b0    T 0";
    ctl.replace(ctl.find(b0), b0.size(), r.entry);
    put(s.file("schools.kez"), ctl);
    if (r.there) {
      put(s.file(r.gridfile), "the user's own file\n");
      put(s.file("schools.out"), "the report of the last run\n");
    }
    const SafetyOutcome k = kezhere(s, {"-r", "schools"});
    EXPECT_EQ(k.status, 0) << r.entry << k.screen;
    EXPECT_EQ(k.screen.find("GRID SEARCH"), std::string::npos) << r.entry;
    EXPECT_EQ(fs::exists(s.file(r.gridfile)), r.there) << r.entry;
    if (r.there) {
      EXPECT_EQ(testutil::slurp(s.file(r.gridfile)), "the user's own file\n") << r.entry;
      EXPECT_EQ(testutil::slurp(s.file("schools.bak")), "the report of the last run\n") << r.entry;
    }
  }
}

// A named scratch file takes the place of nothing but an earlier scratch
// data set or an empty file; a file of any other kind is refused before
// anything is written to it, also when it is framed as the records of a
// data set are.
TEST(FileSafety, ScratchFileReplacesOnlyAScratchDataSet) {
  Schools s("scrkinds");
  s.control("OPTION SCRATCHFILE = 'cases.scr';\n");
  EXPECT_EQ(kezhere(s, {"-r", "schools"}).status, 0);
  const std::string cases = testutil::slurp(s.file("cases.scr"));
  ASSERT_GT(cases.size(), 104u);
  EXPECT_TRUE(scrreplaceable(s.file("cases.scr")));
  EXPECT_TRUE(scrreplaceable(s.file("none.scr")));
  struct Row {
    const char* what;
    std::string bytes;
    bool replaced;
  } rows[] = {
      {"an earlier scratch data set", cases, true},
      {"only the first case header of one", cases.substr(0, 112), true},
      {"an empty file", "", true},
      {"the data set", testutil::slurp(s.file("schools.dat")), false},
      {"raw data", testutil::slurp(s.file("pupils.txt")), false},
      {"a header with a negative count",
       [&] {
         std::string b = cases;
         b[4 + 4 * 4] = '\xff';  // word 5 (continuous outcomes) becomes negative
         b[4 + 4 * 4 + 3] = '\xff';
         return b;
       }(),
       false},
      {"a header of an unknown role",
       [&] {
         std::string b = cases;
         b[4 + 24 * 4] = 7;
         return b;
       }(),
       false},
  };
  for (const Row& r : rows) {
    put(s.file("cases.scr"), r.bytes);
    EXPECT_EQ(scrreplaceable(s.file("cases.scr")), r.replaced) << r.what;
    const SafetyOutcome k = kezhere(s, {"-r", "schools"});
    EXPECT_EQ(k.status, r.replaced ? 0 : 1) << r.what << k.screen;
    if (r.replaced) {
      EXPECT_EQ(testutil::slurp(s.file("cases.scr")), cases) << r.what;
    } else {
      EXPECT_EQ(testutil::slurp(s.file("cases.scr")), r.bytes) << r.what;
      EXPECT_TRUE(endswith(k.screen, "ERROR: 'cases.scr' exists and is not a scratch data set; it "
                                     "was not replaced.\n"))
          << r.what << k.screen;
    }
  }
}

// The backup of the output file cannot be made: the run stops with status 1
// before the output file is opened, and the old report and the control file
// stay as they were.
TEST(FileSafety, NoBackupNoReplacedOutput) {
  const std::string oldout = "the report of an earlier run\n";
  {
    Schools s("bakdir");
    put(s.file("schools.out"), oldout);
    fs::create_directories(s.file("schools.bak/inside"));
    const std::string ctl = testutil::slurp(s.file("schools.kez"));
    const SafetyOutcome k = kez(s, {"-r", "schools"});
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.screen, "ERROR: unable to make the backup 'schools.bak'.\n");
    EXPECT_EQ(testutil::slurp(s.file("schools.out")), oldout);
    EXPECT_EQ(testutil::slurp(s.file("schools.kez")), ctl);
    EXPECT_TRUE(fs::is_directory(s.file("schools.bak/inside")));
  }
  {
    // The limit on the size of files: the files the program writes may not
    // pass 64 KB, and the old report is larger. The line after the message
    // says so.
    Schools s("bakfull");
    std::string big;
    while (big.size() < 100000) big += oldout;
    put(s.file("schools.out"), big);
    const SafetyOutcome k = kez(s, {"-r", "schools"}, 65536);
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.screen,
              "ERROR: unable to make the backup 'schools.bak'.\n"
              "The file would pass the limit on the size of files.\n");
    EXPECT_EQ(testutil::slurp(s.file("schools.out")), big);
    EXPECT_FALSE(fs::exists(s.file("schools.bak")));
    for (const auto& e : fs::directory_iterator(s.t.dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// The same on a file system that takes 64 KB: the 478 KB of cases, held in
// the scratch file's buffer, meet the limit at the rewind after the data
// pass; the run stops there with status 1 and the scratch file's message.
// The program ignores SIGXFSZ itself, so the limit is a failed write
// whatever the signal's action when the program starts.
TEST(FileSafety, ScratchFileOnAFullDisk) {
  for (bool xfszdefault : {false, true}) {
  Schools s("scrfull");
  s.control("OPTION SCRATCHFILE = 'cases.scr';\n");
  const SafetyOutcome k = kez(s, {"-r", "schools"}, 65536, xfszdefault);
  EXPECT_EQ(k.status, 1);
  EXPECT_TRUE(endswith(k.screen,
                       "\nERROR encountered while writing the scratch data set.  Do you have\n"
                       "sufficient permission to write in this directory?  Is the disk full?\n"))
      << k.screen;
  EXPECT_EQ(k.screen.find("ITERATION"), std::string::npos);
  EXPECT_EQ(fs::file_size(s.file("cases.scr")), 65536u);
  }
}

// Piped into another program, the screen shows each iteration's line before
// the next iteration: whenever the output file (flushed after each
// iteration's log) shows an iteration, its screen line has already come
// through the pipe. The reading side notes when each line arrived.
TEST(FileSafety, APipedScreenShowsEachIterationAsItGoes) {
  Schools s("pipe");
  put(s.file("keys"), "");
  int fd = -1;
  const pid_t pid = testutil::startchild(KEZ_EXE, s.t.dir, {"-r", "schools"}, s.file("keys"),
                                         s.file("screen"), 0, false, &fd);
  ASSERT_GT(pid, 0);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  using Clock = std::chrono::steady_clock;
  std::string screen, out;
  std::vector<Clock::time_point> linetime;  // arrival of each screen line
  int midrun = 0;  // iterations seen in the file before the run had ended
  bool eof = false;
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n == 0) eof = true;
      if (n <= 0) return;
      const auto now = Clock::now();
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == '\n') linetime.push_back(now);
      screen.append(buf, static_cast<std::size_t>(n));
    }
  };
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  int seen = 0;  // iterations whose screen line was checked
  for (;;) {
    // Once the pipe has ended, the output file is complete: one last look.
    const bool last = eof;
    // The output file first, then whatever the pipe holds: a line written
    // before the file showed an iteration is in the pipe by then.
    const std::string now = testutil::slurp(s.file("schools.out"));
    const int iters = count(now, "ITERATION ");
    drain();
    for (int k = seen + 1; k <= iters; ++k) {
      const std::string line = "ITERATION " + std::to_string(k) + " ";
      const std::size_t at = screen.find(line);
      ASSERT_NE(at, std::string::npos) << "iteration " << k << " is in the output file but "
                                       << "not yet on the screen:\n" << screen;
      const auto lineno = static_cast<std::size_t>(std::count(screen.begin(), screen.begin() + at, '\n'));
      ASSERT_LT(lineno, linetime.size());
      EXPECT_LE(linetime[lineno], Clock::now());
      if (now.find("Elapsed clock time") == std::string::npos) ++midrun;
    }
    seen = std::max(seen, iters);
    if (last) break;
  }
  ::close(fd);
  EXPECT_EQ(testutil::waitchild(pid), 0) << screen;
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(count(screen, "ITERATION "), 7);
  // At least one iteration was seen while the run went on.
  EXPECT_GT(midrun, 0);
}

#endif  // KEZ_EXE

// The backup of the output file meets a full disk (made by the channel
// layer): the run stops with status 1 and the old report is untouched.
TEST(FileSafety, FullDiskAtTheBackup) {
  for (FaultAt at : {FaultAt::write, FaultAt::flush, FaultAt::close}) {
    Schools s("bakfault");
    put(s.file("schools.out"), "the report of an earlier run\n");
    injectwritefault("schools.bak.tmp", 7, at);
    const SafetyOutcome k = kezhere(s, {"-r", "schools"});
    clearwritefaults();
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.screen, "ERROR: unable to make the backup 'schools.bak'.\n");
    EXPECT_EQ(testutil::slurp(s.file("schools.out")), "the report of an earlier run\n");
    EXPECT_FALSE(fs::exists(s.file("schools.bak")));
    EXPECT_FALSE(fs::exists(s.file("schools.bak.tmp")));
  }
}

// The scratch data set meets a full disk after 64 KB, the failure showing
// only when the buffered cases are written at the rewind (or at the write
// itself): the run ends with the scratch file's message and status 1.
TEST(FileSafety, ScratchWriteFailureEndsTheRun) {
  const std::string msg =
      "\nERROR encountered while writing the scratch data set.  Do you have\n"
      "sufficient permission to write in this directory?  Is the disk full?\n";
  struct Row {
    const char* options;
    const char* file;  // the file the fault is armed for
    FaultAt at;
  } rows[] = {
      {"OPTION SCRATCHFILE = 'cases.scr';\n", "cases.scr", FaultAt::flush},
      {"OPTION SCRATCHFILE = 'cases.scr';\n", "cases.scr", FaultAt::write},
      {"", "", FaultAt::flush},
  };
  for (const Row& r : rows) {
    Schools s("scrfault");
    s.control(r.options);
    injectwritefault(r.file, 65536, r.at);
    const SafetyOutcome k = kezhere(s, {"-r", "schools"});
    clearwritefaults();
    EXPECT_EQ(k.status, 1) << r.file;
    EXPECT_TRUE(endswith(k.screen, msg)) << r.file << "\n" << k.screen;
    EXPECT_TRUE(endswith(testutil::slurp(s.file("schools.out")), msg)) << r.file;
    // It ends at the data pass, before any estimation.
    EXPECT_EQ(k.screen.find("ITERATION"), std::string::npos) << r.file;
  }
}

// The elapsed seconds are the whole seconds between the clock's readings at
// the start and at the end: a tenth of a second across a second's boundary
// is 0 seconds, and 1.9 seconds are 1.
TEST(FileSafety, ElapsedSecondsFromTheDifferenceOfTheReadings) {
  struct Row {
    double start, end;
    const char* secs;
  } rows[] = {{1000.95, 1001.05, "0"}, {1000.05, 1001.95, "1"}, {1000.0, 1003.0, "3"}};
  for (const Row& r : rows) {
    Schools s("elapsed");
    bool first = true;
    setclock([&] {
      const double t = first ? r.start : r.end;
      first = false;
      return t;
    });
    const SafetyOutcome k = kezhere(s, {"-r", "schools"});
    setclock({});
    EXPECT_EQ(k.status, 0) << k.screen;
    const std::string line = std::string(" \nElapsed clock time is ") + r.secs + " seconds.\n";
    EXPECT_TRUE(endswith(testutil::slurp(s.file("schools.out")), line)) << r.secs;
  }
}

}  // namespace
}  // namespace kez
