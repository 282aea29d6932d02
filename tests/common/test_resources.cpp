// A run that meets the limits of the machine stops as at any fatal error:
// the macro expansion file is replaced whole or not at all, whatever step a
// signal or a failed write hits; a limit on the processor time is a signal
// like the others; memory that runs out while a temporary file is made or
// recorded leaves no such file behind. Runs that may end the process run in
// forked children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/filesafe.h"
#include "common/fsstep.h"
#include "common/preproc.h"
#include "common/runend.h"
#include "tests/allocseam.h"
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

// Runs body in a child whose standard output goes to a file beside the
// folder; returns the exit status (or 128 + the signal that ended it) and
// the screen in out.
int inchild(const TempDir& t, const std::function<int()>& body, std::string& out) {
  const std::string o = t.dir.string() + ".screen";
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd = ::open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(120);
    ::_exit(body());
  }
  int ws = 0;
  if (::waitpid(pid, &ws, 0) != pid) return -1;
  out = slurp(o);
  fs::remove(o);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// ---- the macro expansion file ------------------------------------------------------

// The step a child acts at: the nth step whose name holds "run.mac", where
// it raises a signal or fails with an error.
int stepcount = 0;
int stepat = 0;
int stepsignal = 0;
int steperror = 0;

int actatmacstep(FsStep, const std::string& path) {
  if (path.find("run.mac") == std::string::npos) return 0;
  if (++stepcount != stepat) return 0;
  if (stepsignal != 0) ::raise(stepsignal);
  return steperror;
}

const std::string oldexpansion = "an older expansion that the user keeps\n";

// The control text and the expansion it gives.
const std::string macctl = "%macro v;a b c%mend;\nfirst = %v;\n/* a comment */ second;\n";
const std::string newexpansion = "first = a b c;\nsecond;\n";

// Cleans run.kez into run.mac with the step hook set; the child's status.
int cleanwithhook(const TempDir& t, std::string& out) {
  return inchild(
      t,
      [&] {
        return runprogram([&] {
          stepcount = 0;
          setfsstephook(actatmacstep);
          ctlclean(t.file("run.kez"), t.file("run.mac"), chctl);
          setfsstephook(nullptr);
          return 0;
        });
      },
      out);
}

// A signal, or a failed write, at any step of writing the macro expansion
// file leaves the user's old file whole or the new one whole, never an
// empty or a cut file, and no temporary file.
TEST(MacroFile, EveryStepLeavesTheOldFileOrTheNew) {
  TempDir t("kez_resmac");
  put(t.file("run.kez"), macctl);
  // The steps of a whole run, counted.
  put(t.file("run.mac"), oldexpansion);
  stepat = 0;
  stepsignal = steperror = 0;
  std::string out;
  ASSERT_EQ(cleanwithhook(t, out), 0) << out;
  ASSERT_EQ(slurp(t.file("run.mac")), newexpansion);
  // The child's count is not ours: count again here, in a run of our own.
  stepcount = 0;
  put(t.file("run.mac"), oldexpansion);
  std::string screen;
  setfsstephook(actatmacstep);
  runprogram([&] {
    attachoutput(chscreen, &screen);
    ctlclean(t.file("run.kez"), t.file("run.mac"), chctl);
    return 0;
  });
  setfsstephook(nullptr);
  resetstdchannels();
  closeall();
  releaseruns();
  const int steps = stepcount;
  ASSERT_GE(steps, 3);
  struct Act {
    int signal, error;
  } acts[] = {{SIGTERM, 0}, {SIGINT, 0}, {0, ENOSPC}, {0, EIO}};
  for (const Act& a : acts) {
    for (int k = 1; k <= steps; ++k) {
      put(t.file("run.mac"), oldexpansion);
      stepat = k;
      stepsignal = a.signal;
      steperror = a.error;
      const int st = cleanwithhook(t, out);
      const std::string what = "step " + std::to_string(k) + " signal " +
                               std::to_string(a.signal) + " error " + std::to_string(a.error);
      const auto now = folderstate(t.dir, false);
      EXPECT_EQ(now.size(), 2u) << what << ": " << foldernames(now);
      const std::string mac = slurp(t.file("run.mac"));
      EXPECT_TRUE(mac == oldexpansion || mac == newexpansion) << what << ": '" << mac << "'";
      if (a.signal != 0) {
        EXPECT_EQ(st, 1) << what;
        EXPECT_NE(out.find("ERROR: stopped by a signal"), std::string::npos) << what << out;
      }
      if (st != 0) EXPECT_NE(out.find("ERROR"), std::string::npos) << what << out;
    }
  }
}

// A cleaning that ends with one of the pre-processor's own errors leaves the
// text written up to the error under the name (the user reads it to find
// the fault); one whose write failed leaves the old file as it was.
TEST(MacroFile, OwnErrorKeepsWhatWasWritten) {
  TempDir t("kez_resmac");
  struct Row {
    const char* what;
    std::string ctl;
    bool fullfisk;  // the expansion file's writes fail
    std::string says, mac;
  } rows[] = {
      {"a comment not closed", "first;\nsecond;\n/* open", false,
       "ERROR: comment in '" + t.file("run.kez") + "' was not closed.", "first;\nsecond;\n"},
      {"a string not closed", "first;\nx = 'abc;\n", false,
       "string spans multiple lines around line 2", "first;\n"},
      {"an unresolved macro", "first;\nx = %nothing ;\n", false,
       "ERROR: macro reference '%nothing' could not be resolved.", "first;\n"},
      {"a full disk", "first;\nsecond;\n", true,
       "ERROR encountered while attempting to write a scratch file.", oldexpansion},
  };
  for (const Row& r : rows) {
    put(t.file("run.kez"), r.ctl);
    put(t.file("run.mac"), oldexpansion);
    if (r.fullfisk) injectwritefault("run.mac.tmp", 3, FaultAt::write);
    std::string screen;
    const int st = runprogram([&] {
      attachoutput(chscreen, &screen);
      ctlclean(t.file("run.kez"), t.file("run.mac"), chctl);
      return 0;
    });
    clearwritefaults();
    resetstdchannels();
    closeall();
    EXPECT_EQ(st, 1) << r.what;
    EXPECT_NE(screen.find(r.says), std::string::npos) << r.what << ": " << screen;
    EXPECT_EQ(slurp(t.file("run.mac")), r.mac) << r.what;
    const auto now = folderstate(t.dir, false);
    EXPECT_EQ(now.size(), 2u) << r.what << ": " << foldernames(now);
  }
  releaseruns();
}

// ---- a limit on the processor time ---------------------------------------------------

// SIGXCPU, sent when a run passes its soft limit on processor time, stops
// the run as the other signals do: the unfinished file goes, the old one
// stays, the screen says why and the status is 1. Raised at a step, and
// sent by the system itself to a child that spins past a one-second limit.
TEST(Signals, ProcessorTimeLimitStopsTheRun) {
  TempDir t("kez_rescpu");
  const std::string dat = t.file("run.dat");
  const std::string said = "ERROR: stopped by a signal; '" + dat + "' was not replaced.\n";
  for (bool bylimit : {false, true}) {
    put(dat, "old");
    std::string out;
    const int st = inchild(
        t,
        [&] {
          guardsignals();
          PendingFile p;
          if (!p.create(35, dat)) return 122;
          writeline(35, "new");
          flushch(35);
          if (!bylimit) {
            ::raise(SIGXCPU);
            return 123;
          }
          struct rlimit rl = {1, RLIM_INFINITY};
          if (::setrlimit(RLIMIT_CPU, &rl) != 0) return 124;
          for (volatile unsigned long i = 0;; i = i + 1) {
          }
        },
        out);
    EXPECT_EQ(st, 1) << bylimit;
    EXPECT_EQ(out, said) << bylimit;
    EXPECT_EQ(slurp(dat), "old") << bylimit;
    EXPECT_EQ(folderstate(t.dir, false).size(), 1u) << bylimit;
  }
}

// ---- memory that runs out --------------------------------------------------------------

// Memory that runs out at any allocation while a temporary file is made,
// recorded, written or renamed ends the run with the memory message and
// status 1, and leaves the old file whole and no temporary file: one made
// and failed before it was recorded included. The failure comes once (the
// memory comes back, as when the unwinding frees it) or stays.
TEST(MemoryOut, TemporaryFileIsNeverLeft) {
  TempDir t("kez_resmem");
  const std::string dat = t.file("run.dat");
  auto body = [&] {
    PendingFile p;
    if (!p.create(35, dat)) return 3;
    checkwrites(35, dat);
    writeline(35, "new");
    return p.keep(dat) ? 0 : 4;
  };
  // The allocations of one run, counted.
  put(dat, "old");
  testutil::countalloc();
  ASSERT_EQ(runprogram(body), 0);
  testutil::disarmalloc();
  const long total = testutil::allocseam().count;
  ASSERT_GT(total, 0);
  for (bool persist : {false, true}) {
    for (long n = 1; n <= total + 1; ++n) {
      put(dat, "old");
      std::string out;
      const int st = inchild(
          t,
          [&] {
            testutil::armalloc(n, persist);
            const int s = runprogram(body);
            testutil::disarmalloc();
            return testutil::allocseam().failed > 0 ? s : 100 + s;
          },
          out);
      const std::string what = "allocation " + std::to_string(n) + (persist ? " and after" : "");
      const auto now = folderstate(t.dir, false);
      EXPECT_EQ(now.size(), 1u) << what << ": " << foldernames(now);
      if (st >= 100 || st == 0) {
        // The run made fewer allocations than counted, or the request that
        // failed asked for no exception (a buffer the stream does without):
        // it ended normally.
        EXPECT_TRUE(st == 100 || st == 0) << what;
        EXPECT_EQ(slurp(dat), "new\n") << what;
        continue;
      }
      EXPECT_EQ(st, 1) << what << ": " << out;
      EXPECT_EQ(out, "\nERROR:  the memory of this machine is exhausted; the run cannot go on.\n")
          << what;
      const std::string now1 = slurp(dat);
      EXPECT_TRUE(now1 == "old" || now1 == "new\n") << what;
    }
  }
}

}  // namespace
}  // namespace kez
