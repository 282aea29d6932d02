// The continuous and count outcomes of a case: the records each model took,
// the continuous group's fixed block with the units and times of the
// autocorrelated residuals and their checks, the count classes' blocks with
// the checks of outcomes and exposures, the mapped equations, the
// statistics, and every message of bad outcome data.
#include "estimate/data/prepcont.h"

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
#include "common/specials.h"
#include "estimate/ctl/distcodes.h"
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
using prepshare::evalone;
using prepshare::exprdepth;
using prepshare::context;
using prepshare::sentence;
using prepshare::stop;

// An exposure word of -99: no EXPOSURE clause.
constexpr std::int32_t noexposure = -99;

[[noreturn]] void bug(const PassCtx& c) { bugstop({c.run.filelvl, c.run.scrlvl}); }

// The expression at exprcode word `first` echoed on one line after three
// blanks and the label: its names, the record's values and `result`.
void echo(int ch, const PassCtx& c, int m, std::string_view label, std::int32_t first,
          float result) {
  const PassRun& run = c.run;
  const DataRec& rec = c.obs.rec;
  writetext(ch, "   " + std::string(label), false);
  int p = -std::abs(first);
  int count = -1;
  writeexpr(111, ch, run.exprlen, exprdepth(c, m), rec.s, p, rec.nodetab, rec.pos, rec.lvlrow(),
            true, rec.nvars, rec.varcount, rec.varfirst, count, result,
            Table<const float>(run.spec.exprcode), Table<const float>(rec.valvec, rec.r),
            rec.names, rec.dsno);
}

// A whole number, as a count or a number of trials must be: NaN and the
// infinities are not.
bool whole(float x) { return std::isfinite(x) && std::trunc(x) == x; }

// The outcome y to record s of the model's block, and the listed variables
// of its records after the first `skip` to the rest.
void feedstats(const PassCtx& c, StatRecs* stats, int m, std::int64_t skip, float y) {
  const PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  std::int64_t s = 0, l = 0;
  statvarblock(t.statvarptr(m), run.lim.maxstatvar, s, l);
  if (l <= skip) return;
  if (stats == nullptr || s < 1 || s - 1 + l > t.statvarlist.size()) bug(c);
  statadd(*stats, s + skip, y, InfoLevels{run.filelvl, run.scrlvl});
  const std::int64_t first = s + skip + 1;
  const std::int64_t rest = l - skip - 1;
  if (rest > 0) {
    statsvars(rest, c.obs.rec.nvars,
              Table<const std::int32_t>(t.statvarlist.data() + first - 1, rest), *stats, first,
              c.obs.rec);
  }
}

// ---- autocorrelated residuals of the continuous group ----------------------------

// An ARMA or CAR(1) distribution of the run.
struct ArmaDist {
  int d = 0;              // its number among the distributions
  ArmaCode code;          // kind, orders, level W, increasing
  std::string name;       // its TIMEVAR, trimmed
};

std::vector<ArmaDist> armadists(const PassCtx& c) {
  const SpecTabs& t = c.run.spec;
  std::vector<ArmaDist> v;
  for (int d = 1; d <= t.distcode.size(); ++d) {
    const int kind = distkind(t.distcode(d));
    if (kind != distarma && kind != distcar) continue;
    if (8 * static_cast<std::int64_t>(d) > t.timevar.size()) bug(c);
    ArmaDist a;
    a.d = d;
    a.code = decarma(t.distcode(d));
    a.code.increasing = timeincreasing(t, d);
    a.name = std::string(trimmed(std::string_view(t.timevar.data() + 8 * (d - 1), 8)));
    v.push_back(a);
  }
  return v;
}

// The unit identifier of the current record for a residual autocorrelated
// within level w: 1 at level 1, else (K + 1) i + b with K the observation's
// level-2 branches, i the rank of the record's ancestor at level w and b its
// level-2 branch, formed in integers and stored as a single real.
float unitid(const PassCtx& c, std::int64_t w) {
  if (w == 1) return 1.0f;
  const DataRec& rec = c.obs.rec;
  if (w < 1 || w > rec.nlev) bug(c);
  const std::int64_t i = branchcnt(static_cast<int>(w), rec.pos, rec.s, rec.nodetab);
  const std::int64_t b = rec.pos[1];
  const std::int64_t id = (static_cast<std::int64_t>(rec.k) + 1) * i + b;
  return static_cast<float>(id);
}

// A time gap within a unit beyond the lag recursion's limit stops the run.
void armagapstop(PassCtx& c, int m, const ArmaDist& a, double gap) {
  const std::string ctx = context(c, m);
  const std::string form = a.code.q == 0 ? "AR(" + std::to_string(a.code.p) + ")"
                                          : "ARMA(" + std::to_string(a.code.p) + "," +
                                                std::to_string(a.code.q) + ")";
  stop(c, [&](int ch) {
    msg1real(ch, 72, true, "ERROR:  ARMA time variable '" + a.name + "' has a gap of ", -8, gap,
             " within a unit of level " + std::to_string(a.code.level) + " (" + ctx +
                 ").  The autocovariances of an " + form + " residual are formed for gaps up to " +
                 std::to_string(maxarmagap) + ".");
  });
}

// The units, the times and their checks for outcome k (1-based) of the n
// continuous outcomes of the block at casevals word l3; prev is the path of
// the model's previous outcome in the case; low holds, per autocorrelated
// distribution, the earliest time of the current run of outcomes of one
// unit (the runs the evaluation forms its autocovariances over).
void armacheck(PassCtx& c, int m, const std::vector<ArmaDist>& ad, std::int64_t l3,
               std::int64_t n, std::int64_t k, const std::vector<std::int32_t>& prev,
               std::vector<float>& low) {
  PassCase& cs = c.cs;
  const DataRec& rec = c.obs.rec;
  const int lev = c.run.spec.eqlevel(m);
  std::int64_t j = 0;
  for (const ArmaDist& a : ad) {
    ++j;
    const std::int64_t w = a.code.level;
    const std::int64_t arow = l3 - 1 + n + 2 * n * (j - 1);
    const std::int64_t brow = arow + n;
    float& unit = cs.casevals(arow + k);
    const float time = cs.casevals(brow + k);
    if (std::isnan(time)) {
      unit = 0.0f;
    } else {
      unit = unitid(c, w);
      if (a.code.kind == distcar && time < 1.0f) {
        const std::string ctx = context(c, m);
        stop(c, [&](int ch) {
          msg1real(ch, 72, true,
                   "ERROR:  CAR(1) processes start at timevar=1.  The following time variable (" +
                       ctx + ") is thus illegitimate:  " + a.name + "=",
                   -8, time, "");
        });
      }
    }
    // The gap from the earliest time of the unit's run to this one.
    float& first = low[static_cast<std::size_t>(j - 1)];
    if (unit != 0.0f && k >= 2 && cs.casevals(arow + k - 1) == unit) {
      const double gap = static_cast<double>(time) - first;
      if (armalagrecursion(a.code) && gap > maxarmagap) armagapstop(c, m, a, gap);
      first = std::min(first, time);
    } else {
      first = time;
    }
    // The previous outcome of the model in the same unit: the residual on
    // both or on neither, and times that increase.
    if (k < 2) continue;
    bool same = true;
    for (std::int64_t l = 1; l <= std::min<std::int64_t>(w, lev); ++l) {
      if (rec.pos[l - 1] != prev[static_cast<std::size_t>(l - 1)]) same = false;
    }
    if (!same) continue;
    const float before = cs.casevals(brow + k - 1);
    if (std::isnan(before) != std::isnan(time)) {
      const std::string ctx = context(c, m);
      stop(c, [&](int ch) {
        msg1int(ch, 72, true,
                "ERROR:  you defined an ARMA residual (with time variable '" + a.name +
                    "') which is autocorrelated within level ",
                w,
                ".  The residual must then either apply to all outcomes within that level, or "
                "to none.  This is violated in a continuous model (" + ctx + ").");
      });
    }
    if (!std::isnan(time) && a.code.increasing && before >= time) {
      const std::string ctx = context(c, m);
      stop(c, [&](int ch) {
        msg1int(ch, 72, true,
                "ERROR:  ARMA time variable '" + a.name +
                    "' is not strictly increasing within level ",
                w, " (" + ctx + "):");
        std::string line;
        for (std::int64_t u = 1; u <= k; ++u) {
          if (line.empty()) line = "      ";
          line += fixtext(cs.casevals(brow + u), 6, 1);
          if (u % 8 == 0 || u == k) {
            writeline(ch, line);
            line.clear();
          }
        }
        msg1int(ch, 72, true,
                "NOTE:  this check may be turned off in the ARMA distribution definition:   "
                "TIMEVAR (WITHIN LEVEL ",
                w, ") = " + a.name + ";  INCREASING=NO;");
      });
    }
  }
}

// ---- count classes -------------------------------------------------------------

const char* classname(int cls) {
  switch (cls) {
    case clbinom: return "binomial";
    case clnegbin: return "negative binomial";
    default: return "Poisson";
  }
}

// Whether model type mt belongs to count class cls.
bool inclass(int cls, ModelType mt) {
  switch (cls) {
    case clbinom: return isbinomial(mt);
    case clnegbin: return isnegbinany(mt);
    default: return mt == ModelType::poisson;
  }
}

// Row 2 of a binomial outcome: the link of PROBABILITY = (1 logistic, 2
// normprob, 3 linear); of a negative binomial outcome: the same for the
// version-1 syntax, 4 for the version-2 form.
float countvariant(ModelType mt) {
  if (mt == ModelType::negbin) return 4.0f;
  return static_cast<float>(1 + static_cast<int>(problink(mt)));
}

}  // namespace

void prepcont(PassCtx& c, StatRecs* stats, std::int64_t expected, std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  PassCase& cs = c.cs;
  if (expected < 0 || firstrow < 1) bug(c);
  const std::int64_t n = expected;
  const std::vector<ArmaDist> ad = armadists(c);
  const auto q = static_cast<std::int64_t>(ad.size());

  // 1. The fixed block: outcomes, rows A and B of every autocorrelated
  // distribution (not a number until set), and n.
  const std::int64_t l3 = cs.nvals + 1;
  const std::int64_t words = n * (2 * q + 1) + 1;
  cs.needvals(words);
  for (std::int64_t i = 0; i < n; ++i) cs.casevals(l3 + i) = 0.0f;
  for (std::int64_t i = n; i < words - 1; ++i) cs.casevals(l3 + i) = realnan();
  cs.casevals(l3 + words - 1) = static_cast<float>(n);
  cs.nvals += words;

  // 2. The outcomes, model by model.
  std::vector<std::int32_t> prev(static_cast<std::size_t>(c.obs.rec.nlev));
  std::vector<float> low(ad.size());
  std::int64_t count = 0;
  for (int m = 1; m <= run.nmodel; ++m) {
    const ModelType type = modeltypeof(t.modeltype(m));
    if ((type != ModelType::continuous && type != ModelType::tobit) || !takes(run, m, cs.role))
      continue;
    passmodel(c, m);
    const std::int64_t h = t.meqstart(m);
    // No first outcome of a model follows one of the same unit.
    std::fill(prev.begin(), prev.end(), maxint());
    SelWalk walk;
    while (const SelEntry* e = selnext(c, m, c.obs.pos1, walk)) {
      float y = 0.0f;
      std::int64_t pos = 0;
      if (type == ModelType::tobit) {
        // At or beyond a limit it belongs to the probit family.
        if (!(e->lower < e->y && e->y < e->upper)) continue;
        y = e->y;
        pos = tobithead(t.meqcode, h + 1, InfoLevels{run.filelvl, run.scrlvl}).next;
      } else {
        y = evalone(c, m, word(c, h + 1));
        pos = h + 2;
      }
      if (++count > n) bug(c);
      c.resid.nintres = -std::llabs(c.resid.nintres);
      cs.casevals(l3 + count - 1) = y;

      MapOutcome o;
      o.model = m;
      o.cls = clcontin;
      o.family = Family::continuous;
      o.outno = count;
      o.row = firstrow + count - 1;
      o.eqlevel = t.eqlevel(m);
      o.reglevel = o.eqlevel;
      o.tobitcont = type == ModelType::tobit;
      o.fcount = {0, 0, -1};
      o.nonint = 0;
      o.contstart = l3;
      o.ncont = n;
      mapmodel(c, o, 1, pos);
      if (o.nonint != 1) {
        const std::string ctx = context(c, m);
        const std::string kind = type == ModelType::tobit ? "Tobit" : "continuous";
        stop(c, [&](int ch) {
          sentence(ch, "ERROR:  there is no residual in a " + kind + " model (" + ctx + ").");
        });
      }

      // The statistics: a Tobit model's first record holds its censoring
      // codes.
      if (run.set.debugflag != 0) feedstats(c, stats, m, type == ModelType::tobit ? 1 : 0, y);

      if (q > 0) armacheck(c, m, ad, l3, n, count, prev, low);
      const DataRec& rec = c.obs.rec;
      std::copy(rec.pos, rec.pos + rec.nlev, prev.begin());
    }
  }
  // 3.
  if (count != n) bug(c);
}

void prepcount(PassCtx& c, StatRecs* stats, int cls, std::int64_t expected,
               std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  PassCase& cs = c.cs;
  if (expected < 0 || firstrow < 1) bug(c);
  std::int64_t rows = 0;
  switch (cls) {
    case clbinom: rows = 3; break;
    case clnegbin: rows = 4; break;
    case clpoisson: rows = 2; break;
    default: bug(c);
  }
  const std::int64_t n = expected;

  // 1. The fixed block, row r of outcome k at l4 + (r - 1) n + k.
  const std::int64_t l4 = cs.nvals;
  cs.needvals(rows * n);
  for (std::int64_t i = 1; i <= rows * n; ++i) cs.casevals(l4 + i) = 0.0f;
  cs.nvals += rows * n;
  auto cell = [&](std::int64_t r, std::int64_t k) -> float& {
    return cs.casevals(l4 + (r - 1) * n + k);
  };

  std::int64_t count = 0;
  for (int m = 1; m <= run.nmodel; ++m) {
    const ModelType mt = modeltypeof(t.modeltype(m));
    if (!inclass(cls, mt) || !takes(run, m, cs.role)) continue;
    passmodel(c, m);
    const std::int64_t h = t.meqstart(m);
    const std::int32_t yexpr = word(c, h + 1);
    const std::int32_t eexpr = word(c, h + 2);
    SelWalk walk;
    while (selnext(c, m, c.obs.pos1, walk) != nullptr) {
      // 2. The running number.
      if (++count > n) bug(c);
      const std::int64_t k = count;
      c.resid.nintres = -std::llabs(c.resid.nintres);
      cs.addval(static_cast<float>(k));

      // The outcome: a count.
      const float y = evalone(c, m, yexpr);
      if (!(y >= 0.0f) || !whole(y)) {
        const std::string ctx = context(c, m);
        stop(c, [&](int ch) {
          sentence(ch, std::string("ERROR: illegitimate outcome variable for a ") +
                           classname(cls) + " model (" + ctx + "): ");
          echo(ch, c, m, "", yexpr, y);
        });
      }
      cell(1, k) = y;
      if (cls == clbinom || cls == clnegbin) cell(2, k) = countvariant(mt);

      // The exposure.
      float ex = 1.0f;
      if (cls == clbinom || eexpr != noexposure) ex = evalone(c, m, eexpr);
      auto exposureerr = [&](const std::string& text, bool withy) {
        stop(c, [&](int ch) {
          sentence(ch, text);
          if (withy) echo(ch, c, m, "outcome = ", yexpr, y);
          echo(ch, c, m, "exposure = ", eexpr, ex);
        });
      };
      if (cls == clbinom) {
        if (!whole(ex)) {
          exposureerr("ERROR:  non-integer exposure variable for a binomial model (" +
                          context(c, m) + "): ",
                      false);
        }
        if (y > ex) {
          exposureerr("ERROR:  binomial outcome variable exceeds exposure variable (" +
                          context(c, m) + "): ",
                      true);
        }
        cell(3, k) = ex;
      } else if (!(ex > 0.0f)) {
        exposureerr(std::string("ERROR:  ") + (cls == clnegbin ? "negative binomial" : "Poisson") +
                        " exposure variable must be greater than zero (" + context(c, m) +
                        "): ",
                    false);
      } else if (cls == clnegbin) {
        cell(4, k) = ex;
      } else {
        cell(2, k) = ex;
      }

      // The equations: a negative binomial outcome's dispersion first.
      MapOutcome o;
      o.model = m;
      o.cls = cls;
      o.family = Family::count;
      o.outno = k;
      o.row = firstrow + k - 1;
      o.eqlevel = t.eqlevel(m);
      o.reglevel = o.eqlevel;
      o.fcount = {0, 0, -1};
      o.nonint = -1;
      std::int64_t pos = h + 3;
      if (cls == clnegbin) {
        // Read by the contribution as it stands.
        cell(3, k) = static_cast<float>(word(c, h + 3));
        pos = h + 4;
        mapmodel(c, o, 1, pos);
      }
      mapmodel(c, o, 1, pos);

      if (run.set.debugflag != 0) feedstats(c, stats, m, 0, y);
    }
  }
  // 3.
  if (count != n) bug(c);
}

}  // namespace kez
