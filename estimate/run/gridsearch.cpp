// The grid search over starting values and the gradient check.
#include "estimate/run/gridsearch.h"

#include <bit>
#include <cmath>
#include <string>

#include "common/channels.h"
#include "common/clock.h"
#include "common/fatal.h"
#include "common/filehelp.h"
#include "common/filesafe.h"
#include "common/fixfmt.h"
#include "common/layout.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/run/optimize.h"

namespace kez {

namespace {

const std::string rule70(70, '=');


}  // namespace

void gridopenerror(InfoLevels lv, const std::string& name) {
  msgroute(lv, [&](int ch) {
    writeline(ch, " ");
    int col = 1;
    wraptext(ch, col, 72, false, true,
             "ERROR opening \"" + name +
                 "\"; you probably do not have write permission or another program is "
                 "currently writing to this file.  Specify another name in the \"option "
                 "gridfile\".");
  });
  endrun(1);
}

namespace {

// The value of entry j at counter k.
double gridvalue(const GridTabs& g, std::int64_t j, std::int32_t k) {
  const double lo = g.gridreal(j), hi = g.gridreal(g.ngrid + j);
  const std::int32_t num = g.gridint(g.ngrid + j);
  return lo + (k - 1) * (hi - lo) / (num - 1);
}

// The grid channel: the GRIDFILE (9, or 10 for a dictionary file), else the
// output file at FILE INFO LEVEL 3 or more (8), else none (0). The file and
// its backup were judged and held with the run's other files, and the backup
// made before the report was opened; the file opened is the file held under
// the name, or nothing is written.
int opengrid(const OptCtx& c, const std::string& name) {
  if (name.empty()) return c.fl() >= 3 ? chout : 0;
  const int gch = name.ends_with(".dct") || name.ends_with(".DCT") ? 10 : 9;
  if (!openheld(gch, name, Access::write)) gridopenerror(c.lv(), name);
  checkwrites(gch, name);
  return gch;
}

// The banner, and the note in the output file on where the table goes.
void gridbanner(const OptCtx& c, int gch, const std::string& name) {
  msgroute(c.lv(), [](int ch) {
    writeline(ch, "");
    writeline(ch, rule70);
    writeline(ch, "=" + std::string(28, ' ') + "GRID SEARCH" + std::string(29, ' ') + "=");
    writeline(ch, rule70);
  });
  if (gch == 0) return;
  writeline(chout, " ");
  if (gch == chout) {
    writeline(chout, "NOTE: use \"option gridfile\" to direct the output of the grid search to");
    writeline(chout, "a different file.");
  } else {
    int col = 1;
    wraptext(chout, col, 72, false, true,
             "NOTE: see '" + name + "' for detailed grid search output" +
                 (gch == 10 ? " in Stata's dictionary format." : "."));
  }
}

// After the first point: the note on the time the grid will take when that
// point took more than 2 seconds (t), then the heads of the table on the
// screen and the grid channel.
void gridheads(const OptCtx& c, const GridTabs& g, int gch, std::int64_t t) {
  const std::int64_t ng = g.ngrid;
  if (t > 2) {
    // Counted in 64 bits; a grid beyond that range is held at its top.
    SpaceCount npts = 1;
    for (std::int64_t j = 1; j <= ng; ++j) npts = npts * g.gridint(ng + j);
    const SpaceCount secs = npts * t;
    auto note = [&](int ch) {
      msg2int(ch, 72, true, "NOTE: the grid search involves evaluating the function ",
              npts.value(), " times.  The estimated required time is roughly ", secs.value(),
              " seconds.");
    };
    if (c.fl() > 1) note(chout);
    if (c.sl() > 1) note(chscreen);
  }
  std::string head;
  for (std::int64_t j = 1; j <= ng; ++j) {
    std::string nm = c.name8(g.gridint(j));
    while (!nm.empty() && nm.back() == ' ') nm.pop_back();
    head += std::string(nm.size() < 12 ? 12 - nm.size() : 0, ' ') + nm;
  }
  head += std::string(8, ' ') + "ln-L";
  const std::string rule = "  " + std::string(static_cast<std::size_t>(12 * ng + 10), '-');
  if (c.sl() > 2) {
    writeline(chscreen, " ");
    writeline(chscreen, head);
    writeline(chscreen, rule);
  }
  if (gch == chout || gch == 9) {
    if (gch == chout) writeline(chout, " ");
    writeline(gch, head);
    writeline(gch, rule);
  } else if (gch == 10) {
    writeline(gch, "dictionary {");
    for (std::int64_t j = 1; j <= ng; ++j) writeline(gch, "   " + c.name8(g.gridint(j)));
    writeline(gch, "   lnl       \"Log-Likelihood\"");
    writeline(gch, "}");
  }
}

// The best point: its sentence, and every grid parameter set to its value
// at the best counters.
void gridbest(OptCtx& c, const GridTabs& g, Table<const std::int32_t> best, double bestlnl) {
  auto optline = [&](int ch) {
    writeline(ch, " ");
    msg1real(ch, 72, true, "Optimal grid point (ln-L = ", 12, bestlnl, "):");
    writeline(ch, " ");
  };
  if (c.sl() > 1) optline(chscreen);
  if (c.fl() > 2) optline(chout);
  for (std::int64_t j = 1; j <= g.ngrid; ++j) {
    const double v = gridvalue(g, j, best(j));
    c.parval(g.gridint(j)) = v;
    const std::string lead = "  " + c.name8(g.gridint(j));
    if (c.sl() > 1) msg1real(chscreen, 72, true, lead, 10, v, " ");
    if (c.fl() > 1) msg1real(chout, 72, true, lead, 10, v, " ");
  }
}

}  // namespace

void refusegridfile(const std::string& name, const std::vector<std::string>& runfiles,
                    const std::string& reportbak) {
  if (name.empty()) return;
  // Only a regular file, or a new one where a file can be made, is opened:
  // a folder, a FIFO, a link to a folder and a dangling link into a
  // missing folder are refused before anything is backed up or opened.
  refuselongname(name);
  if (!writablename(name) || badnamechar(name) != std::string::npos)
    gridopenerror(InfoLevels{1, 1}, name);
  for (const std::string& f : runfiles)
    if (!f.empty() && samepath(name, f)) alsoinput(name);
  // (A backup shared with the report's is judged with the run's backups.)
  const std::string bak = bakname(name);
  if (backsup(name))
    for (const std::string& f : runfiles)
      if (!f.empty() && samepath(bak, f) && !(f == reportbak && samepath(bak, reportbak)))
        alsoinput(bak);
  // A grid file its owner keeps from being written is not replaced, whoever
  // runs the program. (Whether its backup can be made is judged with the
  // run's other backups.)
  refusereadonly(name);
}

void gridsearch(OptCtx& c, const GridTabs& g, Table<std::int32_t> counters) {
  const std::int64_t ng = g.ngrid;
  if (counters.size() < 2 * ng) bugstop(c.lv());
  auto param = [&](std::int64_t j) { return g.gridint(j); };
  auto num = [&](std::int64_t j) { return g.gridint(ng + j); };
  auto cur = [&](std::int64_t j) -> std::int32_t& { return counters(j); };
  auto best = [&](std::int64_t j) -> std::int32_t& { return counters(ng + j); };

  // 1. The grid file.
  const std::string name = trimname(c.set.gridfile);
  const int gch = opengrid(c, name);
  // 2.-3. The banner, and where the table goes.
  gridbanner(c, gch, name);
  flushch(chout);

  // 4. The odometer over the grid points.
  double bestlnl = -dblmax();
  for (std::int64_t j = 1; j <= ng; ++j) cur(j) = 1;
  const double t0 = wallseconds();
  bool anyok = false;
  bool firstpt = true;
  const bool scr = c.sl() > 2;
  for (;;) {
    for (std::int64_t j = 1; j <= ng; ++j) c.parval(param(j)) = gridvalue(g, j, cur(j));
    if (c.a.chol.size() > 0) covpdcheck(c);
    double lnl = 0.0;
    // The log-likelihood alone, without messages and without the
    // correlation repair.
    c.evaluate(EvalRequest::loglik().norepair(), c.parval, c.a.chol, lnl);
    if (firstpt) {
      firstpt = false;
      gridheads(c, g, gch, static_cast<std::int64_t>(std::floor(wallseconds() - t0)));
    }
    // A log-likelihood that is not finite (an overflow at this point) is a
    // failed evaluation like NaN.
    if (!std::isfinite(lnl)) lnl = dnan();
    // 5. A point whose evaluation moved a grid parameter failed.
    std::string vals;
    for (std::int64_t j = 1; j <= ng; ++j) {
      const double v = gridvalue(g, j, cur(j));
      if (std::bit_cast<std::uint64_t>(c.parval(param(j))) != std::bit_cast<std::uint64_t>(v)) {
        lnl = dnan();
        c.parval(param(j)) = v;
      }
      vals += realtext(v, 2, 10, 0);
    }
    if (scr) writetext(chscreen, vals, false);
    if (gch != 0) writetext(gch, vals, false);
    if (!isnand(lnl)) {
      std::string t = realtext(lnl, 2, 10, 0);
      // The first point that succeeds is the best so far whatever its value;
      // the best counters hold only points that succeeded.
      if (!anyok || lnl > bestlnl) {
        anyok = true;
        bestlnl = lnl;
        for (std::int64_t j = 1; j <= ng; ++j) best(j) = cur(j);
        t += " *";
      }
      if (scr) writeline(chscreen, t);
    } else if (scr) {
      writeline(chscreen, std::string(9, ' ') + "NaN");
    }
    if (gch != 0) writeline(gch, realtext(lnl, 2, 10, 0));
    // Every point written stays written when a signal ends the run.
    if (gch != 0 && gch != chout) flushch(gch);
    flushch(chout);
    // The next point: the first counter changes fastest.
    std::int64_t j = 1;
    while (j <= ng) {
      if (cur(j) < num(j)) {
        ++cur(j);
        break;
      }
      cur(j) = 1;
      ++j;
    }
    if (j > ng) break;
  }

  // 6. Every point failed.
  if (!anyok) {
    msgroute(c.lv(), [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: All function evaluations in the grid search failed.");
      writeline(ch, "Please specify better starting values.");
    });
    endrun(1);
  }
  // 7.-8. The best point.
  gridbest(c, g, counters.sub(ng + 1, ng), bestlnl);
  // 9. The grid file is complete.
  if (gch == 9 || gch == 10) closech(gch);
}

void gradcheck(OptCtx& c, double& lnl) {
  msgroute(c.lv(), [](int ch) {
    writeline(ch, "");
    writeline(ch, rule70);
    writeline(ch, "=" + std::string(27, ' ') + "GRADIENT CHECK" + std::string(27, ' ') + "=");
    writeline(ch, rule70);
    writeline(ch, "");
    writeline(ch, "VARIABLE      NUMERICAL       ANALYTICAL      RELATIVE");
    writeline(ch, "  NAME         GRADIENT        GRADIENT         ERROR");
    writeline(ch, "");
  });
  c.evaluate(c.withlevels(EvalRequest::bothsets(true, c.numhess()), true), c.parval, c.a.chol, lnl);
  // A log-likelihood that cannot be computed at the starting values (a
  // failed evaluation, or one that is not finite) has no gradient to check:
  // the run ends as the estimation would end there.
  if (!std::isfinite(lnl)) startfailed(c);
  std::int64_t k = 0;
  for (std::int32_t i = 1; i <= c.nparm; ++i) {
    if (c.a.freeflag(i) != 1) continue;
    ++k;
    const double g = c.a.grad1(k);
    const double x = c.parval(i);
    const double h = fdstep(x);
    c.parval(i) = x + h;
    double lh = 0.0;  // the log-likelihood at the perturbed point
    c.evaluate(c.withlevels(EvalRequest::loglik(), false), c.parval, Table<const double>(), lh);
    if (isnand(lh)) {
      c.parval(i) = x;
      msgroute(c.lv(), [](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING:  the function evaluation with your starting values succeeded, but");
        writeline(ch, "a minute increment in one parameter lead to inability to evaluate the");
        writeline(ch, "function.  Gradient check skipped.");
      });
      return;
    }
    const double num = (lh - lnl) / h;
    c.parval(i) = x;
    std::string t = c.name8(i) + "  ";
    if (g != 0.0)
      t += scitext(num, 16, 7) + scitext(g, 16, 7) + scitext((num - g) / g, 16, 7);
    else if (num != 0.0)
      t += scitext(num, 16, 7) + scitext(0.0, 16, 7) + "     Infinity";
    else
      t += scitext(0.0, 16, 7) + scitext(0.0, 16, 7);
    msgroute(c.lv(), [&](int ch) {
      writeline(ch, t);
      if (ch == chout) flushch(chout);
    });
  }
}

}  // namespace kez
