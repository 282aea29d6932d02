// kez at the limits of the machine: with few file descriptors a run that
// cannot open a file says so after the file's own message (never that its
// own scratch file is not a scratch data set), and a backup that cannot be
// made stops the run before the report is replaced; memory that runs out
// once the report is written ends the report with the memory message too.
// Whatever stops the run, no temporary file is left and the old report
// stays, or is in its backup.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/editions.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "estimate/run/estdrive.h"
#include "tests/allocseam.h"
#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

KEZ_DEFINE_ALLOCSEAM

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::folderstate;
using testutil::foldernames;
using testutil::put;
using testutil::slurp;

const std::string oldreport = "the user's old report\n";
const std::string oldgrid = "the user's old grid\n";

// The example with its data set, an old report, a named scratch file and,
// with a grid search, an old grid file.
struct EstFolder {
  testutil::TempDir t;
  explicit EstFolder(bool grid) : t("kez_estres") {
    const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
    for (const char* f : {"pupils.txt", "schools.kzp", "schools.kez"})
      fs::copy_file(src / f, t.dir / f);
    EXPECT_EQ(testutil::prepdataset(t, "schools"), 0);
    std::string ctl = slurp(t.file("schools.kez"));
    const std::string title = "OPTION TITLE = 'Pupils in schools';\n";
    ctl.replace(ctl.find(title), title.size(),
                title + "OPTION SCRATCHFILE = 'g.scr';\n" +
                    (grid ? "OPTION GRIDFILE = 'gp.txt';\n" : ""));
    if (grid) {
      const std::string b0 = "b0    T 0";
      ctl.replace(ctl.find(b0), b0.size(), "b0    T GRID(-1,1,3)");
    }
    put(t.file("schools.kez"), ctl);
    put(t.file("keys"), "");
  }
  void olds() {
    put(t.file("schools.out"), oldreport);
    fs::remove(t.file("schools.bak"));
    fs::remove(t.file("g.scr"));
    fs::remove(t.file("gp.bak"));
    put(t.file("gp.txt"), oldgrid);
  }
  // Only the run's files are there; the old report stays or is in its
  // backup, as the old grid file.
  void check(const std::string& what) const {
    const std::set<std::string> allowed{"pupils.txt", "schools.kzp", "schools.kez", "schools.dat",
                                        "schools.sum", "schools.out", "schools.bak", "g.scr",
                                        "gp.txt", "gp.bak", "keys", "x.mac"};
    for (const auto& [name, body] : folderstate(t.dir, false))
      EXPECT_TRUE(allowed.count(name)) << what << ": a stray '" << name << "'";
    if (slurp(t.file("schools.out")) != oldreport)
      EXPECT_EQ(slurp(t.file("schools.bak")), oldreport) << what;
    if (slurp(t.file("gp.txt")) != oldgrid)
      EXPECT_EQ(slurp(t.file("gp.bak")), oldgrid) << what;
  }
};

// Runs the built kez on the example with a limit of n descriptors.
int kezwithfiles(const EstFolder& f, rlim_t n, std::string& screen) {
  const std::string o = f.t.dir.string() + ".screen";
  const int st = testutil::waitchild(testutil::startlimited(
      KEZ_EXE, f.t.dir, {"-r", "schools"}, f.t.file("keys"), o, RLIMIT_NOFILE, n));
  screen = slurp(o);
  fs::remove(o);
  return st;
}

// With 5 to 14 descriptors, with and without a grid search: every stop
// names the cause, the run's own scratch file is never taken for another
// file, and a backup that cannot be made comes before the report is
// replaced.
TEST(EstResources, FewFileDescriptors) {
  if (testutil::sanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to check the program";
  for (bool grid : {false, true}) {
    EstFolder f(grid);
    int stops = 0;
    for (rlim_t n = 5; n <= 14; ++n) {
      f.olds();
      std::string screen;
      const int st = kezwithfiles(f, n, screen);
      const std::string what =
          std::string(grid ? "grid, " : "") + "ulimit -n " + std::to_string(n) + ": " + screen;
      f.check(what);
      if (st == 0) continue;
      ++stops;
      EXPECT_EQ(st, 1) << what;
      EXPECT_EQ(screen.find("is not a scratch data set"), std::string::npos) << what;
      EXPECT_NE(screen.find("The run has too many open files."), std::string::npos) << what;
      if (screen.find("ERROR: unable to make the backup") != std::string::npos)
        EXPECT_EQ(slurp(f.t.file("schools.out")), oldreport) << what;
    }
    EXPECT_GT(stops, 0) << grid;
  }
}

// The report's first flush after its head arms the seam: every allocation
// from then on fails, as when the observations no longer fit.
bool armed = false;

int reportflush(FsStep step, const std::string& path) {
  if (!armed && step == FsStep::flush && path.ends_with("schools.out")) {
    armed = true;
    testutil::armalloc(1, true);
  }
  return 0;
}

// Memory that runs out after the report's head is written ends the report,
// not only the screen, with the memory message; status 1.
TEST(EstResources, MemoryMessageReachesTheReport) {
  EstFolder f(false);
  f.olds();
  const std::string o = f.t.dir.string() + ".screen";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(f.t.dir.c_str()) != 0) ::_exit(120);
    setfsstephook(reportflush);
    const int st = runprogram([] { return estmain({"-r", "schools"}, kezworksize); });
    testutil::disarmalloc();
    ::_exit(testutil::allocseam().failed > 0 ? st : 100 + st);
  }
  const int st = testutil::waitchild(pid);
  const std::string screen = slurp(o);
  fs::remove(o);
  const std::string line =
      "\nERROR:  the memory of this machine is exhausted; the run cannot go on.\n";
  EXPECT_EQ(st, 1) << screen;
  EXPECT_TRUE(screen.ends_with(line)) << screen;
  const std::string report = slurp(f.t.file("schools.out"));
  EXPECT_TRUE(report.ends_with(line)) << report;
  EXPECT_EQ(slurp(f.t.file("schools.bak")), oldreport);
  f.check("memory");
}

// Memory that runs out at the allocations that follow each step of the
// run's files (the placeholders, the macro expansion file, the report's
// backup copy and its rename, the report, grid and scratch files): the
// memory message and status 1, nothing left, the old report whole or in
// its backup.
TEST(EstResources, MemoryOutAroundEveryFileStep) {
  EstFolder f(true);
  f.olds();
  // A whole run, its steps counted (the first 24 are tried: the report's
  // flushes follow).
  auto body = [] { return estmain({"-r", "-m", "x.mac", "schools"}, kezworksize); };
  const testutil::ArmedRun whole = testutil::runarmed(f.t.dir, 0, 1, false, body);
  ASSERT_EQ(whole.status, 0) << whole.screen;
  const std::string expansion = slurp(f.t.file("x.mac"));
  const int total = std::min(whole.steps, 24);
  ASSERT_GE(total, 8);
  const std::string line = "ERROR:  the memory of this machine is exhausted; the run cannot go on.";
  int stopped = 0;
  const std::pair<long, bool> points[] = {{1, false}, {1, true}, {17, true}};
  for (const auto& [n, p] : points) {
    for (int k = 1; k <= total; ++k) {
      f.olds();
      put(f.t.file("x.mac"), "the user's old expansion\n");
      const auto [st, screen, steps] = testutil::runarmed(f.t.dir, k, n, p, body);
      const std::string what = "step " + std::to_string(k) + ", allocation " +
                               std::to_string(n) + (p ? " and after" : "") + ": " + screen;
      f.check(what);
      const std::string mac = slurp(f.t.file("x.mac"));
      EXPECT_TRUE(mac == "the user's old expansion\n" || mac == expansion) << what;
      if (st == 0) continue;
      ++stopped;
      EXPECT_EQ(st, 1) << what;
      EXPECT_NE(screen.find(line), std::string::npos) << what;
    }
  }
  EXPECT_GT(stopped, total);
}

}  // namespace
}  // namespace kez

#endif  // KEZ_EXE
