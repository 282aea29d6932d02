// The hazard spells of a case: the records each hazard model took, the
// censor value, the time-mark list of each spell with its start and end,
// the spell's fixed block, its mapped equation and duration-spline origins,
// the limits of the spline nodes, the statistics of the spell durations,
// and every message of bad spell data.
#include "estimate/data/prephaz.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/mapmodel.h"
#include "estimate/data/outcomes.h"
#include "estimate/data/prepshare.h"

namespace kez {

namespace {

using prepshare::trimmed;
using prepshare::word;
using prepshare::takes;
using prepshare::evaln;
using prepshare::exprdepth;
using prepshare::echoexpr;
using prepshare::context;
using prepshare::sentence;
using prepshare::stop;

[[noreturn]] void bug(const PassCtx& c) { bugstop({c.run.filelvl, c.run.scrlvl}); }

// Time marks t[1 .. n], eight to a line in fields of 8 with 3 decimals.
void marklines(int ch, const float* t, std::int64_t n) {
  std::string line;
  for (std::int64_t i = 1; i <= n; ++i) {
    line += fixtext(t[i], 8, 3);
    if (i % 8 == 0 || i == n) {
      writeline(ch, line);
      line.clear();
    }
  }
}

// The spell's message of a fault that spellmarks found.
[[noreturn]] void spellerr(const PassCtx& c, int m, SpellFault f, std::int32_t durlist,
                           const float* t, std::int64_t n, const SpellPlaces& sp) {
  const std::string ctx = context(c, m);
  // Both DURATION expressions with their values.
  auto durations = [&](int ch) {
    int p = durlist;
    echoexpr(ch, c, m, p, sp.d1);
    echoexpr(ch, c, m, p, sp.d2);
  };
  switch (f) {
    case SpellFault::negative:
      stop(c, [&](int ch) {
        sentence(ch, "ERROR: hazard spell duration variables must be positive.  The duration "
                     "variables in " + ctx + " are");
        durations(ch);
      });
    case SpellFault::width:
      stop(c, [&](int ch) {
        sentence(ch, "ERROR: the event window of a non-censored hazard spell has negative or "
                     "zero width (" + ctx + "):");
        durations(ch);
      });
    case SpellFault::censored:
      stop(c, [&](int ch) {
        sentence(ch, "ERROR: a hazard spell is censored (" + ctx +
                         "), but the duration variables are not equal to each other: ");
        durations(ch);
      });
    case SpellFault::beyond:
      stop(c, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR: the end of a hazard spell is beyond the period covered by time");
        writeline(ch, "marks, i.e., no values on time-varying variables are available for");
        writeline(ch, "the end of the spell.");
        sentence(ch, "(" + ctx + ")");
        msg2real(ch, 72, true, "The duration variables are ", -8, sp.d1, " and ", -8, sp.d2,
                 "; the time marks are");
        marklines(ch, t, n);
      });
    case SpellFault::order:
      stop(c, [&](int ch) {
        sentence(ch, "ERROR: the first time mark is negative or time marks are not increasing "
                     "in a hazard spell (" + ctx + "):");
        marklines(ch, t, sp.e);
      });
    case SpellFault::zerowidth:
      stop(c, [&](int ch) {
        sentence(ch, "ERROR: the width of the event window in a noncensored hazard spell is "
                     "zero (" + ctx + ").  The time marks are:");
        marklines(ch, t, sp.e);
      });
    default:
      bug(c);
  }
}

}  // namespace

SpellFault spellmarks(float* t, std::int64_t n, bool hasmarks, bool hasdur, int censor,
                      SpellPlaces& sp) {
  const bool event = censor == 0;
  float& d1 = sp.d1;
  float& d2 = sp.d2;
  // A duration that is not a number is no positive one either.
  if (hasdur && (!(d1 >= 0.0f) || std::isnan(d2))) return SpellFault::negative;
  t[0] = 0.0f;
  if (!hasmarks) {
    // From time 0 to the two durations.
    t[1] = d1;
    if (event) {
      t[2] = d2;
      if (!(d1 < d2)) return SpellFault::width;
      sp.s = -1;
      sp.e = 2;
    } else {
      if (d1 != d2) return SpellFault::censored;
      sp.s = 1;
      sp.e = 1;
    }
  } else if (!hasdur) {
    // The last interval of the marks is the spell's event window.
    sp.s = n - 1;
    sp.e = n;
    d1 = t[n - 1];
    d2 = t[n];
  } else {
    // An end below 0 would find no place in the list.
    if (d2 < 0.0f) return SpellFault::negative;
    if (d2 > t[n]) {
      sp.e = n;
      return SpellFault::beyond;
    }
    // The end: the last mark equal to d2, or d2 in place of the mark after
    // the last one below it; the marks after it are dropped.
    sp.e = -1;
    for (std::int64_t i = n; i >= 0; --i) {
      if (t[i] == d2) {
        sp.e = i;
        break;
      }
      if (t[i] < d2) {
        sp.e = i + 1;
        t[i + 1] = d2;
        break;
      }
    }
    if (sp.e < 0) return SpellFault::noplace;
    if (event) {
      if (!(d1 < d2)) return SpellFault::width;
      // The start: the first mark equal to d1, or d1 inserted in order.
      std::int64_t at = -1;
      for (std::int64_t i = 0; i <= sp.e; ++i) {
        if (t[i] == d1) {
          at = i;
          break;
        }
      }
      if (at >= 0) {
        sp.s = at;
      } else {
        sp.e += 1;
        std::int64_t i = sp.e - 1;
        while (i >= 0 && t[i] > d1) {
          t[i + 1] = t[i];
          --i;
        }
        t[i + 1] = d1;
        sp.s = -(i + 1);
      }
    } else {
      if (d1 != d2) return SpellFault::censored;
      // Censored at time 0: a spell of no length, before the first mark.
      if (sp.e == 0) return SpellFault::negative;
      sp.s = sp.e;
    }
  }
  // Non-decreasing from T(0) = 0; a mark that is not a number is out of
  // order too.
  for (std::int64_t i = 1; i <= sp.e; ++i) {
    if (!(t[i - 1] <= t[i])) return SpellFault::order;
  }
  if (event && t[sp.s < 0 ? -sp.s : sp.s] == t[sp.e]) return SpellFault::zerowidth;
  return SpellFault::none;
}

SpellPlaces chkspell(PassCtx& c, int m, std::int64_t n, int censor, std::int32_t durlist,
               std::int32_t marks) {
  PassCase& cs = c.cs;
  const PassObs& obs = c.obs;
  const int lev = c.run.spec.eqlevel(m);
  if (n < 1 || (marks == 0 && (durlist == 0 || n != 1))) bug(c);
  // 1. Room for the longest list: T(0), n marks and an inserted start.
  cs.needvals(n + 2);
  SpellPlaces sp;
  // 2. The durations.
  if (durlist != 0) {
    float d[2] = {0.0f, 0.0f};
    evaln(c, m, durlist, 2, d);
    sp.d1 = d[0];
    sp.d2 = d[1];
  }
  float* t = &cs.casevals(cs.nvals + 1);
  // The marks of the sub-records in order, read on the second position.
  if (marks != 0) {
    RecPos& rp = c.obs.pos2;
    rp.copyfrom(obs.pos1);
    DataRec sub = obs.rec;
    sub.pos = rp.pos.data();
    sub.rank = rp.rank.data();
    std::int64_t state = 0, i = 0;
    while (pathnext(lev, lev + 1, rp, sub.s, sub.nodetab, state)) {
      if (++i > n) bug(c);
      const int p = sub.valpos(lev + 1, marks);
      if (p < 1 || p > sub.r) bug(c);
      t[i] = sub.valvec[p - 1];
    }
    if (i != n) bug(c);
  }
  // 3. to 7.
  const SpellFault f = spellmarks(t, n, marks != 0, durlist != 0, censor, sp);
  if (f == SpellFault::noplace) bug(c);
  if (f != SpellFault::none) spellerr(c, m, f, durlist, t, n, sp);
  // 8. Past T(E).
  cs.nvals += sp.e + 1;
  return sp;
}

void prephaz(PassCtx& c, StatRecs* stats, std::int64_t expected, std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  PassCase& cs = c.cs;
  if (expected < 0 || firstrow < 1) bug(c);

  // 1. The fixed block of four words per spell.
  const std::int64_t l0 = cs.nvals;
  cs.needvals(4 * expected);
  for (std::int64_t i = 1; i <= 4 * expected; ++i) cs.casevals(l0 + i) = 0.0f;
  cs.nvals += 4 * expected;

  // The duration-spline origins of one spell, as the mapping collects them.
  std::vector<float> origins(static_cast<std::size_t>(std::max<std::int32_t>(run.lim.maxmspl, 0)));

  std::int64_t count = 0;
  for (int m = 1; m <= run.nmodel; ++m) {
    if (modeltypeof(t.modeltype(m)) != ModelType::hazard || !takes(run, m, cs.role)) continue;
    passmodel(c, m);
    const std::int64_t h = t.meqstart(m);
    const int lev = t.eqlevel(m);
    const std::int32_t censorexpr = word(c, h + 1);
    const std::int32_t durlist = word(c, h + 2);
    const std::int32_t marks = word(c, h + 3);
    if (marks != 0 && lev >= c.obs.rec.nlev) bug(c);
    SelWalk walk;
    while (selnext(c, m, c.obs.pos1, walk) != nullptr) {
      // 3. The running number.
      if (++count > expected) bug(c);
      c.resid.nintres = -std::llabs(c.resid.nintres);
      cs.addval(static_cast<float>(count));

      // 4. The sub-records.
      std::int64_t n = 1;
      if (marks != 0) {
        const DataRec& rec = c.obs.rec;
        n = branchsize(lev, rec.pos, lev + 1, rec.s, rec.nodetab);
        if (n == 0) {
          const std::string ctx = context(c, m);
          stop(c, [&](int ch) {
            sentence(ch, "ERROR:  a hazard model (" + ctx +
                             ") cannot be evaluated because there are zero subbranches. (If "
                             "there are no time-varying covariates, remove the TIMEMARKS "
                             "statement.");
          });
        }
      }

      // 5. The censor value.
      float cv = 0.0f;
      evaln(c, m, censorexpr, 1, &cv);
      if (cv != 0.0f && cv != 1.0f) {
        const std::string ctx = context(c, m);
        stop(c, [&](int ch) {
          sentence(ch, "ERROR: the censor variable for a hazard model (" + ctx +
                           ") is neither zero nor one:");
          int p = censorexpr;
          echoexpr(ch, c, m, p, cv);
        });
      }
      const int censor = cv == 1.0f ? 1 : 0;

      // 6. and 7. The time marks and the fixed block.
      const SpellPlaces sp = chkspell(c, m, n, censor, durlist, marks);
      const std::int64_t b = l0 + 4 * (count - 1);
      cs.casevals(b + 1) = static_cast<float>(censor);
      cs.casevals(b + 2) = static_cast<float>(n);
      cs.casevals(b + 3) = static_cast<float>(sp.s);
      cs.casevals(b + 4) = static_cast<float>(sp.e);

      // 8. The equation, at the level below with time marks; the spell's
      // end decides which right-effect duration splines enter.
      MapOutcome o;
      o.model = m;
      o.cls = clhazard;
      o.family = Family::hazard;
      o.outno = count;
      o.row = firstrow + count - 1;
      o.eqlevel = lev;
      o.reglevel = marks != 0 ? lev + 1 : lev;
      o.nintervals = n;
      o.fcount = {0, 0, 0};
      o.nonint = -1;
      o.origins = Table<float>(origins.data(), static_cast<std::int64_t>(origins.size()));
      o.norigin = 0;
      o.durcoef = 0;
      o.startmark = 0;
      o.spellend = sp.d2;
      std::int64_t pos = h + 4;
      mapmodel(c, o, 1, pos);

      // 9. A duration spline from the start, and the limits of the nodes.
      if (o.startmark != 1) {
        const std::string ctx = context(c, m);
        stop(c, [&](int ch) {
          sentence(ch, "ERROR: there is no duration spline operating at the beginning of a "
                       "hazard spell (" + ctx + ").  At least one duration spline must apply.");
        });
      }
      const std::int64_t nodes = o.durcoef;
      run.max.durnodes = std::max(run.max.durnodes, nodes);
      if (nodes > run.lim.maxnode)
        limiterr("maxnode", nodes, run.lim.maxnode, {run.filelvl, run.scrlvl});
      if ((sp.e + 1) * nodes > run.lim.maxds)
        limiterr("maxds", (sp.e + 1) * nodes, run.lim.maxds, {run.filelvl, run.scrlvl});

      // 10. The origins.
      if (o.norigin < 0 || o.norigin > o.origins.size()) bug(c);
      cs.needvals(o.norigin);
      for (std::int64_t i = 1; i <= o.norigin; ++i) cs.casevals(++cs.nvals) = o.origins(i);

      // 11. The statistics: the spell durations, then the listed variables.
      if (run.set.debugflag == 0) continue;
      std::int64_t s = 0, l = 0;
      statvarblock(t.statvarptr(m), run.lim.maxstatvar, s, l);
      if (l < 4) continue;
      if (stats == nullptr || s < 1 || s - 1 + l > t.statvarlist.size()) bug(c);
      if (censor == 0) {
        statadd(*stats, s, sp.d1, InfoLevels{run.filelvl, run.scrlvl});
        statadd(*stats, s + 1, sp.d2, InfoLevels{run.filelvl, run.scrlvl});
        statadd(*stats, s + 2, sp.d2 - sp.d1, InfoLevels{run.filelvl, run.scrlvl});
      } else {
        statadd(*stats, s + 3, sp.d2, InfoLevels{run.filelvl, run.scrlvl});
      }
      if (l > 4) {
        statsvars(l - 4, c.obs.rec.nvars,
                  Table<const std::int32_t>(t.statvarlist.data() + s + 3, l - 4), *stats, s + 4,
                  c.obs.rec);
      }
    }
  }
  if (count != expected) bug(c);
}

}  // namespace kez
