// Reports cut short and reports at the edges of what the writer writes: a
// report cut at any byte of its "Log Likelihood:" line or of its table of
// estimates is either refused by all three readers or read exactly as the
// whole report; the "------" the estimation program writes for a standard
// error it could not give; "Log Likelihood:" fields grown for very large
// values; and resgrid and chicmp whose table cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "post/chicmp.h"
#include "post/outread.h"
#include "post/resgrid.h"
#include "tests/childrun.h"
#include "tests/tempdir.h"

namespace {

using namespace kez;
namespace fs = std::filesystem;

std::string cutfixture(const std::string& name) {
  return kez::testutil::slurp((fs::path(KEZ_FIXTURES) / "post" / name).string());
}

[[noreturn]] void cutrefused() { endrun(7); }

// Runs body as a program with the screen captured; the exit status.
int cutcapture(std::string& screen, const std::function<void()>& body) {
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachinput(chkeyboard, "");
    body();
    return 0;
  });
  resetstdchannels();
  return st;
}

// What each reader takes from one file, and whether it refused the file.
struct CutRead {
  int gridst = 0, updst = 0, chist = 0;
  ResFile grid;
  EstFile upd;
  LnlFile chi;
};

// The three readers on the text of a report, attached to their channels.
CutRead cutreadtext(const std::string& text) {
  CutRead c;
  std::string screen;
  c.gridst = cutcapture(screen, [&] {
    attachinput(4, text);
    OutReader r(4, cutrefused);
    rdresults(r, c.grid, {});
  });
  c.updst = cutcapture(screen, [&] {
    attachinput(12, text);
    OutReader r(12, cutrefused);
    rdestim(r, c.upd, nullptr, nullptr, nullptr);
  });
  c.chist = cutcapture(screen, [&] {
    attachinput(4, text);
    OutReader r(4, cutrefused);
    rdlnl(r, c.chi, 31);
  });
  closeall();
  return c;
}

bool cutsamerows(const std::vector<ResRow>& a, const std::vector<ResRow>& b, bool withse) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].free != b[i].free || a[i].est != b[i].est) return false;
    if (!withse) continue;
    if (a[i].sedash != b[i].sedash) return false;
    if (!a[i].sedash && a[i].se != b[i].se) return false;
  }
  return true;
}

// Cut at every byte from the start of the "Log Likelihood:" line to the end
// of the line after the table: each reader refuses the cut file or reads
// what it reads from the whole one. A report of the estimation program (with
// a standard error it could not give) and a two-round report.
TEST(CutReport, EveryCutIsRefusedOrReadWhole) {
  struct Src {
    const char* file;
  };
  const Src srcs[] = {{"se0.out"}, {"two.out"}};
  for (const Src& s : srcs) {
    const std::string text = cutfixture(s.file);
    const CutRead whole = cutreadtext(text);
    ASSERT_EQ(whole.gridst, 0) << s.file;
    ASSERT_EQ(whole.updst, 0) << s.file;
    ASSERT_EQ(whole.chist, 0) << s.file;
    // From the line's first byte to the end of the empty line after the
    // table (the first empty line after the first row).
    const std::size_t from = text.find("\nLog Likelihood:") + 1;
    const std::size_t firstrow = text.find("\n  1 ", from) + 1;
    const std::size_t to = text.find("\n\n", firstrow) + 2;
    ASSERT_LT(from, to);
    int refused = 0;
    for (std::size_t len = from; len <= to; ++len) {
      const CutRead c = cutreadtext(text.substr(0, len));
      if (c.gridst == 0) {
        EXPECT_EQ(c.grid.lnl, whole.grid.lnl) << s.file << " cut at " << len;
        EXPECT_EQ(c.grid.title, whole.grid.title) << s.file << " cut at " << len;
        EXPECT_TRUE(cutsamerows(c.grid.rows, whole.grid.rows, true))
            << s.file << " cut at " << len << ": " << c.grid.rows.size() << " rows";
      } else {
        EXPECT_EQ(c.gridst, 7);
      }
      if (c.updst == 0)
        EXPECT_TRUE(cutsamerows(c.upd.rows, whole.upd.rows, false)) << s.file << " cut at " << len;
      else
        EXPECT_EQ(c.updst, 7);
      if (c.chist == 0) {
        EXPECT_EQ(c.chi.lnl, whole.chi.lnl) << s.file << " cut at " << len;
        EXPECT_EQ(c.chi.counts, whole.chi.counts) << s.file << " cut at " << len;
        EXPECT_EQ(c.chi.state.rounds, whole.chi.state.rounds) << s.file << " cut at " << len;
      } else {
        EXPECT_EQ(c.chist, 7);
      }
      refused += c.gridst != 0 && c.updst != 0 && c.chist != 0;
      // Only the last cut holds the whole table and the line after it.
      if (len == to) {
        EXPECT_EQ(c.gridst, 0) << s.file;
        EXPECT_EQ(c.chist, 0) << s.file;
        EXPECT_EQ(c.updst, 0) << s.file;
      }
    }
    EXPECT_EQ(refused, static_cast<int>(to - from)) << s.file;
  }
}

// The cut files of the programs: each gets its message for a file without
// results and exit status 1, never a shorter table or another number.
TEST(CutReport, ProgramsStopOnACutReport) {
  kez::testutil::TempDir t("kez_cut");
  const std::string text = cutfixture("se0.out");
  // Inside the log-likelihood, and in the blanks before the second row.
  const std::string lnlcut = text.substr(0, text.find("Log Likelihood:  -294") + 21);
  const std::string rowcut = text.substr(0, text.find("\n  2  bx") + 3);
  struct Run {
    const char* what;
    const std::string* text;
    bool grid;
  };
  const Run runs[] = {{"lnl", &lnlcut, true}, {"lnl", &lnlcut, false},
                      {"row", &rowcut, true}, {"row", &rowcut, false}};
  kez::testutil::put(t.file("whole.out"), text);
  for (const Run& r : runs) {
    const std::string cut = t.file(std::string("cut") + r.what + ".out");
    kez::testutil::put(cut, *r.text);
    std::string screen;
    const int st = cutcapture(screen, [&] {
      if (r.grid)
        gridmain({cut});
      else
        chimain({t.file("whole.out"), cut});
    });
    EXPECT_EQ(st, 1) << r.what << (r.grid ? " resgrid" : " chicmp");
    EXPECT_EQ(screen, "ERROR or END-OF-FILE encountered while reading '" + cut + "'.\n")
        << r.what << (r.grid ? " resgrid" : " chicmp");
    closeall();
  }
}

// The row the estimation program writes for a parameter whose standard
// error it could not give: every reader takes the row, resgrid without a
// standard error and marked as such; a word other than "------" there is a
// read error.
TEST(CutReport, StandardErrorNotGiven) {
  const std::string text = cutfixture("se0.out");
  const CutRead c = cutreadtext(text);
  ASSERT_EQ(c.gridst, 0);
  ASSERT_EQ(c.grid.rows.size(), 3u);
  EXPECT_EQ(c.grid.rows[0].se, .06106427315);
  EXPECT_FALSE(c.grid.rows[0].sedash);
  EXPECT_EQ(c.grid.rows[2].name, "bz      ");
  EXPECT_TRUE(c.grid.rows[2].free);
  EXPECT_EQ(c.grid.rows[2].est, 0.0);
  EXPECT_TRUE(c.grid.rows[2].sedash);
  EXPECT_TRUE(std::isnan(c.grid.rows[2].se));
  EXPECT_EQ(c.grid.lnl, -294.366);
  EXPECT_EQ(c.grid.obsused, 200);
  EXPECT_EQ(c.updst, 0);
  EXPECT_EQ(c.upd.rows.size(), 3u);
  EXPECT_EQ(c.chist, 0);
  EXPECT_EQ(c.chi.lnl, -294.366);
  EXPECT_EQ(c.chi.npar, 3);
  for (const char* other : {"-----", "-------", "?", "n/a"}) {
    std::string bad = text;
    const std::string row = "0.0            ------";
    bad.replace(bad.find(row), row.size(), "0.0            " + std::string(other));
    EXPECT_EQ(cutreadtext(bad).gridst, 7) << other;
  }
}

// A "Log Likelihood:" field grown for a very large finite value: the
// estimation program writes all its digits in fixed form. Every reader takes
// the value, up to the largest doubles (a line of over 300 columns).
TEST(CutReport, GrownLogLikelihoodField) {
  const std::string text = cutfixture("se0.out");
  const std::string key = "Log Likelihood:  -294.3660";
  struct Big {
    std::string digits;  // the integer part without its sign
    const char* decimals;
    double value;
  };
  const Big bigs[] = {
      {"54" + std::string(192, '0'), "1234", -5.4e193},
      {"54" + std::string(192, '0'), "12345678", -5.4e193},
      {"17" + std::string(307, '0'), "1234", -1.7e308},
      {"1234567", "12345678", -1234567.12345678},
  };
  for (const Big& b : bigs) {
    std::string big = text;
    big.replace(big.find(key), key.size(),
                "Log Likelihood:  -" + b.digits + "." + std::string(b.decimals));
    const CutRead c = cutreadtext(big);
    EXPECT_EQ(c.gridst, 0) << b.digits.size();
    EXPECT_EQ(c.grid.lnl, b.value) << b.digits.size();
    EXPECT_EQ(c.chist, 0) << b.digits.size();
    EXPECT_EQ(c.chi.lnl, b.value) << b.digits.size();
    EXPECT_EQ(c.updst, 0) << b.digits.size();
  }
  // A log-likelihood that is not a number: no table or test is made of it,
  // but update still takes the estimates of the whole table.
  std::string nan = text;
  nan.replace(nan.find(key), key.size(), "Log Likelihood:  NaN");
  const CutRead c = cutreadtext(nan);
  EXPECT_EQ(c.gridst, 7);
  EXPECT_EQ(c.chist, 7);
  EXPECT_EQ(c.updst, 0);
  EXPECT_EQ(c.upd.rows.size(), 3u);
}

// ---- the table written to a standard output that fails -------------------

// Runs a built program in dir with its standard output into `out` (a file,
// created, /dev/full, or with "|" a pipe whose reader has quit) and its
// standard error into `err` through a pipe
// (which no file-size limit touches), the file size limited to fsize bytes
// when not RLIM_INFINITY, SIGXFSZ ignored. The exit status, or 128 + the
// signal that ended it.
int cutrunchild(const std::string& program, const fs::path& dir,
                const std::vector<std::string>& args, const std::string& out, std::string& err,
                rlim_t fsize) {
  int fds[2], quit[2];
  if (::pipe(fds) != 0) return -1;
  if (::pipe(quit) != 0) return -1;
  ::close(quit[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_DFL);
    int o = out == "|" ? quit[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (o < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (fsize != RLIM_INFINITY) {
      struct rlimit rl = {fsize, fsize};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
    }
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    kez::testutil::execprogram(program, args);
  }
  ::close(fds[1]);
  ::close(quit[1]);
  err.clear();
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int ws = 0;
  if (pid < 0 || ::waitpid(pid, &ws, 0) != pid) return -1;
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

#if defined(RESGRID_EXE) && defined(CHICMP_EXE)

// A table that cannot be written whole (a full device, a file-size limit at
// its first byte or inside it) ends resgrid and chicmp with the message on
// standard error and exit status 1; a table written whole exits 0 with
// nothing on standard error.
TEST(TableOutput, FailedWritesEndTheRun) {
  kez::testutil::TempDir t("kez_cut");
  const fs::path fixture = fs::path(KEZ_FIXTURES) / "post";
  for (const char* f : {"m1.out", "m2.out", "m3.out", "two.out", "few.out"})
    fs::copy_file(fixture / f, t.dir / f);
  const std::vector<std::string> gridargs = {"-t", "m1", "m2", "m3", "two", "few"};
  const std::vector<std::string> chiargs = {"m1", "two"};
  // The whole tables first: their sizes place the limits.
  const std::string table = t.file("table");
  std::string err;
  ASSERT_EQ(cutrunchild(RESGRID_EXE, t.dir, gridargs, table, err, RLIM_INFINITY), 0);
  const std::string gridtable = kez::testutil::slurp(table);
  ASSERT_GT(gridtable.size(), 1040u);
  EXPECT_EQ(err, "");
  ASSERT_EQ(cutrunchild(CHICMP_EXE, t.dir, chiargs, table, err, RLIM_INFINITY), 0);
  EXPECT_EQ(err, "");
  const std::string chitable = kez::testutil::slurp(table);
  ASSERT_GT(chitable.size(), 100u);
  struct Out {
    const char* what;
    bool grid;
    const char* to;  // "" for the table file
    rlim_t fsize;
  };
  const Out outs[] = {
      {"resgrid > /dev/full", true, "/dev/full", RLIM_INFINITY},
      {"chicmp > /dev/full", false, "/dev/full", RLIM_INFINITY},
      {"resgrid | (reader gone)", true, "|", RLIM_INFINITY},
      {"chicmp | (reader gone)", false, "|", RLIM_INFINITY},
      {"resgrid, limit 0", true, "", 0},
      {"resgrid, limit 1024", true, "", 1024},
      {"chicmp, limit 0", false, "", 0},
      {"chicmp, limit 100", false, "", 100},
  };
  for (const Out& o : outs) {
    const bool tofile = *o.to == '\0';
    const std::string out = tofile ? t.file("table") : std::string(o.to);
    const int st = cutrunchild(o.grid ? RESGRID_EXE : CHICMP_EXE, t.dir,
                               o.grid ? gridargs : chiargs, out, err, o.fsize);
    EXPECT_EQ(st, 1) << o.what;
    EXPECT_EQ(err, "ERROR: the table could not be written.\n")
        << o.what;
    if (tofile) {
      // What was written is the start of the table, no more than the limit.
      const std::string part = kez::testutil::slurp(t.file("table"));
      EXPECT_LE(part.size(), o.fsize) << o.what;
      EXPECT_EQ(part, (o.grid ? gridtable : chitable).substr(0, part.size())) << o.what;
    }
  }
}

#endif

}  // namespace
