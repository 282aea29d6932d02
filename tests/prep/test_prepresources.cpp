// kezprep at the limits of the machine: memory that runs out at any point
// around the steps that make, write and rename its files, and a run with few
// file descriptors, end with a message that names the cause and status 1,
// never an abort; no temporary file or placeholder is left and the user's
// old data set, summary and macro expansion file stay whole (the old
// summary in its backup when the summary of the stopped run took its name).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/runend.h"
#include "prep/prepmain.h"
#include "tests/allocseam.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

KEZ_DEFINE_ALLOCSEAM

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::folderstate;
using testutil::foldernames;
using testutil::put;
using testutil::slurp;
using testutil::TempDir;

const std::string memoryline =
    "ERROR:  the memory of this machine is exhausted; the run cannot go on.";

// The example's control file and raw data, with the user's old data set,
// summary and macro expansion file, and the new ones a whole run makes.
struct PrepFolder {
  TempDir t;
  std::map<std::string, std::string> fresh;  // what a whole run leaves
  PrepFolder() : t("kez_prepres") {
    const fs::path src = fs::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "schools";
    for (const char* f : {"pupils.txt", "schools.kzp"}) fs::copy_file(src / f, t.dir / f);
  }
  void olds() {
    put(t.file("schools.dat"), "the user's old data set\n");
    put(t.file("schools.sum"), "the user's old summary\n");
    put(t.file("x.mac"), "the user's old expansion\n");
    fs::remove(t.file("schools.bak"));
  }
  // The folder holds only the run's files, each old, or new and whole.
  void check(int status, const std::string& screen, const std::string& what) const {
    const auto now = folderstate(t.dir, false);
    const std::set<std::string> allowed{"pupils.txt", "schools.kzp", "schools.dat",
                                        "schools.sum", "schools.bak", "x.mac"};
    for (const auto& [name, body] : now)
      EXPECT_TRUE(allowed.count(name)) << what << ": a stray '" << name << "'";
    const std::string dat = slurp(t.file("schools.dat"));
    // (A new data set carries the date it was made: it is told by its size.)
    EXPECT_TRUE(dat == "the user's old data set\n" ||
                (status == 0 && dat.size() == fresh.at("schools.dat").size()))
        << what << ", status " << status << ": " << screen;
    const std::string mac = slurp(t.file("x.mac"));
    EXPECT_TRUE(mac == "the user's old expansion\n" || mac == fresh.at("x.mac")) << what;
    // The old summary stays, or is in its backup.
    if (slurp(t.file("schools.sum")) != "the user's old summary\n")
      EXPECT_EQ(slurp(t.file("schools.bak")), "the user's old summary\n") << what;
    if (status != 0) EXPECT_EQ(status, 1) << what << ": " << screen;
  }
};

const std::vector<std::string> prepargs = {"-r", "-m", "x.mac", "schools"};

// Memory that runs out at the allocations that follow each step of the
// run's files (the macro expansion file, the temporary data set and
// summary, the summary's backup copy, the renames): the memory message and
// status 1, never an abort or a destructor that throws, nothing left.
TEST(PrepResources, MemoryOutAroundEveryFileStep) {
  PrepFolder f;
  f.olds();
  // A whole run: the new files, and the number of steps.
  auto body = [] { return prepmain(prepargs); };
  const testutil::ArmedRun whole = testutil::runarmed(f.t.dir, 0, 1, false, body);
  ASSERT_EQ(whole.status, 0) << whole.screen;
  for (const char* n : {"schools.dat", "x.mac"}) f.fresh[n] = slurp(f.t.file(n));
  const int total = whole.steps;
  ASSERT_GE(total, 6);
  int stopped = 0;
  // The first allocation after the step, alone or with every one after it
  // (the memory gone for good), and one further on.
  const std::pair<long, bool> points[] = {{1, false}, {1, true}, {17, true}};
  for (const auto& [n, p] : points) {
    for (int k = 1; k <= total; ++k) {
      f.olds();
      const auto [st, screen, steps] = testutil::runarmed(f.t.dir, k, n, p, body);
      const std::string what = "step " + std::to_string(k) + ", allocation " +
                               std::to_string(n) + (p ? " and after" : "");
      f.check(st, screen, what);
      if (st == 1) {
        ++stopped;
        EXPECT_NE(screen.find(memoryline), std::string::npos) << what << ": " << screen;
      }
    }
  }
  EXPECT_GT(stopped, total);
}

// Few file descriptors: a run that cannot open what it needs says so after
// the file's own message, exit 1, and leaves nothing behind.
TEST(PrepResources, FewFileDescriptors) {
  if (testutil::sanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to check the program";
  PrepFolder f;
  put(f.t.file("keys"), "");
  for (rlim_t n = 5; n <= 12; ++n) {
    f.olds();
    f.fresh["schools.dat"] = "";
    f.fresh["x.mac"] = "";
    const std::string o = f.t.dir.string() + ".screen";
    const int st = testutil::waitchild(testutil::startlimited(
        KEZPREP_EXE, f.t.dir, prepargs, f.t.file("keys"), o, RLIMIT_NOFILE, n));
    const std::string screen = slurp(o);
    fs::remove(o);
    fs::remove(f.t.file("schools.bak"));
    const std::string what = "ulimit -n " + std::to_string(n);
    if (st == 0) continue;
    EXPECT_EQ(st, 1) << what << ": " << screen;
    EXPECT_NE(screen.find("The run has too many open files."), std::string::npos)
        << what << ": " << screen;
    const auto now = folderstate(f.t.dir, false);
    for (const auto& [name, body] : now)
      EXPECT_TRUE(name == "pupils.txt" || name == "schools.kzp" || name == "schools.dat" ||
                  name == "schools.sum" || name == "x.mac" || name == "keys")
          << what << ": a stray '" << name << "'";
    EXPECT_EQ(slurp(f.t.file("schools.dat")), "the user's old data set\n") << what;
  }
}

// The built kezprep under real limits on its address space (as `ulimit -v`),
// in steps through the range where it starts to fail: it ends normally, or
// with the memory message and status 1, never an abort, with no file left
// behind and the old files whole.
TEST(PrepResources, AddressSpaceLimits) {
  if (testutil::sanitized)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
  PrepFolder f;
  put(f.t.file("keys"), "");
  int stops = 0, whole = 0;
  for (rlim_t kb = 8000; kb <= 30000; kb += 500) {
    f.olds();
    f.fresh["schools.dat"] = slurp(f.t.file("schools.dat"));
    f.fresh["x.mac"] = "";
    const std::string o = f.t.dir.string() + ".screen";
    const int st = testutil::waitchild(testutil::startlimited(
        KEZPREP_EXE, f.t.dir, prepargs, f.t.file("keys"), o, RLIMIT_AS, kb * 1024));
    const std::string screen = slurp(o);
    fs::remove(o);
    const std::string what = "ulimit -v " + std::to_string(kb) + ": " + screen;
    // A program the loader could not even start says nothing of its own.
    if (st == 127) continue;
    const auto now = folderstate(f.t.dir, false);
    for (const auto& [name, body] : now)
      EXPECT_TRUE(name == "pupils.txt" || name == "schools.kzp" || name == "schools.dat" ||
                  name == "schools.sum" || name == "schools.bak" || name == "x.mac" ||
                  name == "keys")
          << what << ": a stray '" << name << "'";
    if (slurp(f.t.file("schools.sum")) != "the user's old summary\n")
      EXPECT_EQ(slurp(f.t.file("schools.bak")), "the user's old summary\n") << what;
    if (st == 0) {
      ++whole;
      continue;
    }
    ++stops;
    EXPECT_EQ(st, 1) << what;
    EXPECT_NE(screen.find("memory of this machine is exhausted"), std::string::npos) << what;
    EXPECT_EQ(slurp(f.t.file("schools.dat")), "the user's old data set\n") << what;
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace
}  // namespace kez
