// The builders of the binary, ordered, censored Tobit and multinomial
// outcomes: the records each model took for the case, the coding of an
// outcome into its entry and bounds, the threshold references and their
// checks, the multinomial predictors and fixed block, the statistics, and
// every message of bad outcome data.
#include "estimate/data/prepbin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modellogit.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/refvarerr.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/mapcode.h"
#include "estimate/data/mapmodel.h"
#include "estimate/data/outcomes.h"
#include "estimate/data/prepshare.h"

namespace kez {

namespace {

using prepshare::trimmed;
using prepshare::word;
using prepshare::takes;
using prepshare::evaln;
using prepshare::evalone;
using prepshare::exprdepth;
using prepshare::echoexpr;
using prepshare::context;
using prepshare::sentence;

// The domain code of the first element of an INCREASING vector.
constexpr std::int32_t increasing = 41;

// The outcome of a binary model is neither 0 nor 1.
[[noreturn]] void binaryerr(const PassCtx& c, int m, std::int32_t expr, float y) {
  const std::string text = "ERROR in the outcome variable of a logit/probit model (" +
                           context(c, m) + ").  It must be either zero or one:";
  msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
    sentence(ch, text);
    int p = -std::abs(expr);
    echoexpr(ch, c, m, p, y);
  });
  endrun(1);
}

// The probit-family or multinomial-probit equation has no residual of its
// own that is not integrated.
[[noreturn]] void noninterr(const PassCtx& c, int m, std::string_view kind) {
  const std::string text = "ERROR:  there is no non-integrated residual in a " +
                           std::string(kind) + " model (" + context(c, m) + ").";
  msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) { sentence(ch, text); });
  endrun(1);
}

// The definition of a threshold clause: kind 1 names it by number; kind 3
// gives the start of a REFVAR expression whose value on the current record
// is the definition's reference number.
struct ThrDef {
  std::int64_t k = 0;   // definition number
  std::int64_t d = 0;   // its size code: elements of the parameter or vector
  std::int32_t p1 = 0;  // its first parameter
};

ThrDef thrdef(const PassCtx& c, const PrepRun& r, int m, std::int32_t kind,
              std::int32_t operand) {
  const PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  const int fl = run.filelvl, sl = run.scrlvl;
  const std::int64_t ndef = std::min(t.pvmpar1.size(), t.pvmdim.size());
  ThrDef def;
  if (kind == 1) {
    def.k = operand;
    if (def.k < 1 || def.k > ndef || pvmdecode(t.pvmdim(def.k), r.npar).matrix) bugstop({fl, sl});
  } else if (kind == 3) {
    const float v = evalone(c, m, operand);
    const DataRec& rec = c.obs.rec;
    auto report = [&](int form, std::string_view w1) {
      refvarerr({form, w1, "parameter or vector"}, refrecord(rec, t.eqlevel(m), exprdepth(c, m)),
                {t.exprcode, run.exprlen, operand, v}, {fl, sl});
    };
    // 0 names nothing; a fraction is no reference number; nor is a value
    // below 1, which is never looked up.
    if (v == 0.0f) report(1, "parameter or vector");
    if (!(std::trunc(v) == v)) report(2, "threshold");
    if (v < 1.0f || v > static_cast<float>(maxint())) report(1, "parameter or vector");
    def.k = refindex(static_cast<std::int64_t>(v), t.pvmref);
    if (def.k == 0) report(1, "parameter or vector");
    if (def.k > ndef) bugstop({fl, sl});
    if (pvmdecode(t.pvmdim(def.k), r.npar).matrix) {
      const std::string text =
          "ERROR:  the indirect reference of thresholds in an (ordered) logit/probit model "
          "resolves to a matrix instead of to a vector or parameter (" +
          context(c, m) + ").  The reference variable is ";
      msgroute({fl, sl}, [&](int ch) {
        sentence(ch, text);
        int p = -std::abs(operand);
        echoexpr(ch, c, m, p, v);
      });
      endrun(1);
    }
  } else {
    bugstop({fl, sl});
  }
  def.d = pvmdecode(t.pvmdim(def.k), r.npar).rows;
  def.p1 = t.pvmpar1(def.k);
  if (def.p1 < 1 || def.p1 + def.d - 1 > r.npar) bugstop({fl, sl});
  return def;
}

// A threshold reference names an estimated parameter.
void markfree(PassCtx& c, std::int64_t p) {
  const SpecTabs& t = c.run.spec;
  if (p < 1 || p > t.tfmask.size()) bugstop({c.run.filelvl, c.run.scrlvl});
  if (t.tfmask(p) > 0) c.freethresh = 1;
}

// The upper reference of an open end: N + 1.
std::int32_t openupper(const PassCtx& c, const PrepRun& r) {
  if (r.npar < 1 || r.npar >= maxint()) bugstop({c.run.filelvl, c.run.scrlvl});
  return static_cast<std::int32_t>(r.npar + 1);
}

// Ordered outcomes with thresholds from a parameter or vector: the two
// categories (a, b) from the list at `list`, the definition from kind and
// operand.
OutcomeVals ordvector(PassCtx& c, const PrepRun& r, int m, std::int32_t list, std::int32_t kind,
                      std::int32_t operand) {
  const PassRun& run = c.run;
  const int fl = run.filelvl, sl = run.scrlvl;
  float ab[2] = {0.0f, 0.0f};
  evaln(c, m, list, 2, ab);
  const float a = ab[0], b = ab[1];
  const ThrDef def = thrdef(c, r, m, kind, operand);
  const std::int64_t d = def.d;

  // Whole categories 0 <= lo < hi <= d + 1.
  const bool valid = std::trunc(a) == a && std::trunc(b) == b && a >= 0.0f && a < b &&
                     static_cast<double>(b) <= static_cast<double>(d + 1);
  if (!valid) {
    const std::string ctx = context(c, m);
    msgroute({fl, sl}, [&](int ch) {
      msg2int(ch, 72, true,
              "ERROR in the categorical outcome variables of an ordered logit/probit model (" +
                  ctx + ").  The threshold vector has dimension ",
              d, ", so outcome variables must be between 0 and ", d + 1,
              " and integer-valued.  The outcome variables are:");
      int p = list;
      echoexpr(ch, c, m, p, a);
      echoexpr(ch, c, m, p, b);
    });
    endrun(1);
  }
  const auto lo = static_cast<std::int64_t>(a);
  const auto hi = static_cast<std::int64_t>(b);

  // A vector of thresholds must be increasing.
  if (d > 1 && run.spec.parmrange(def.p1) != increasing) {
    const SpecTabs& t = run.spec;
    const std::string name(
        trimmed(std::string_view(t.pvmname.data() + 12 * (def.k - 1), 12)));
    msgroute({fl, sl}, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  thresholds vector " + name + " in an ordered logit/probit model");
      writeline(ch, "is not strictly increasing.  Specify option \"INCREASING;\" in the");
      writeline(ch, "vector definition.");
    });
    endrun(1);
  }
  // Both ends open: the record says nothing.
  if (lo == 0 && hi == d + 1) {
    const std::string ctx = context(c, m);
    msgroute({fl, sl}, [&](int ch) {
      msg1int(ch, 72, true, "ERROR: ordered probit/logit outcomes are 0 and ", d + 1,
              ", i.e., this record contains no information (" + ctx + ").");
    });
    endrun(1);
  }
  const std::int64_t lower = lo == 0 ? 0 : def.p1 + lo - 1;
  const std::int64_t upper = hi <= d ? def.p1 + hi - 1 : openupper(c, r);
  mapput::thresholds(c.cs, lower, upper);
  if (lower != 0) markfree(c, lower);
  if (hi <= d) markfree(c, upper);
  return {a, a, b};
}

// Ordered outcomes with thresholds from data: the list at `list` gives the
// lower threshold, its minus-infinity value, the upper threshold and its
// plus-infinity value.
OutcomeVals orddata(PassCtx& c, int m, std::int32_t list) {
  mapput::storedbounds(c.cs);
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  evaln(c, m, list, 4, v);
  const float lower = v[0], lowinf = v[1], upper = v[2], upinf = v[3];
  float lo = lower, hi = upper;
  bool bad = false;
  if (lower == lowinf) {
    lo = -realinf();
    bad = upper == upinf;
  } else if (upper == upinf) {
    hi = realinf();
  } else {
    bad = lower >= upper;
  }
  if (bad) {
    const std::string text =
        "ERROR:  illegitimate threshold values in an ordered logit/probit model (" +
        context(c, m) + "):";
    // Where the upper threshold's expression starts: past the first two.
    int third = list;
    echoexpr(-1, c, m, third, 0.0f);
    echoexpr(-1, c, m, third, 0.0f);
    msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
      sentence(ch, text);
      int p = -list;
      echoexpr(ch, c, m, p, lower);
      p = -third;
      echoexpr(ch, c, m, p, upper);
    });
    endrun(1);
  }
  c.cs.addval(lo);
  c.cs.addval(hi);
  return {lower, lower, upper};
}

// The draw-table row and the rest of what the mapping takes for one outcome.
MapOutcome newoutcome(const PassRun& run, int m, int cls, Family family, std::int64_t outno,
                      std::int64_t row, bool nonint) {
  MapOutcome o;
  o.model = m;
  o.cls = cls;
  o.family = family;
  o.outno = outno;
  o.row = row;
  o.eqlevel = run.spec.eqlevel(m);
  o.reglevel = o.eqlevel;
  // No duration splines outside hazard equations; residuals that are not
  // integrated only where the family has them.
  o.fcount = {0, 0, -1};
  o.nonint = nonint ? 0 : -1;
  return o;
}

// ---- statistics --------------------------------------------------------------

// Model m's block of statistics records: its first record and their number.
void statblock(const PassRun& run, int m, std::int64_t& s, std::int64_t& l) {
  statvarblock(run.spec.statvarptr(m), run.lim.maxstatvar, s, l);
}

// x into record j.
void feedone(const PassCtx& c, const PrepRun& r, std::int64_t j, float x) {
  if (r.stats == nullptr) bugstop({c.run.filelvl, c.run.scrlvl});
  statadd(*r.stats, j, x, InfoLevels{c.run.filelvl, c.run.scrlvl});
}

// The listed data variables of records first .. first + n - 1 from the
// current record.
void feedvars(const PassCtx& c, const PrepRun& r, std::int64_t first, std::int64_t n) {
  if (n <= 0) return;
  const SpecTabs& t = c.run.spec;
  if (r.stats == nullptr || first < 1 || first - 1 + n > t.statvarlist.size())
    bugstop({c.run.filelvl, c.run.scrlvl});
  statsvars(n, c.obs.rec.nvars, Table<const std::int32_t>(t.statvarlist.data() + first - 1, n),
            *r.stats, first, c.obs.rec);
}

// A logit, probit, ordered or Tobit outcome: the kept values to the first
// records, the listed variables to the rest.
void binstats(const PassCtx& c, const PrepRun& r, int m, const OutcomeVals& v) {
  std::int64_t s = 0, l = 0;
  statblock(c.run, m, s, l);
  std::int64_t used = 0;
  switch (modeltypeof(c.run.spec.modeltype(m))) {
    case ModelType::logit:
    case ModelType::probit:
      if (l > 0) {
        feedone(c, r, s, v.y);
        used = 1;
      }
      break;
    case ModelType::tobit:
      // The second record takes the outcomes between the limits.
      if (l > 1) {
        feedone(c, r, s, v.y);
        used = 2;
      }
      break;
    default:  // ordered logit and probit
      if (l > 1) {
        feedone(c, r, s, v.first);
        feedone(c, r, s + 1, v.second);
        used = 2;
      }
      break;
  }
  feedvars(c, r, s + used, l - used);
}

// A multinomial outcome: its value to the first record whatever the info
// levels; the listed variables under debugflag.
void multistats(const PassCtx& c, const PrepRun& r, int m, float y) {
  std::int64_t s = 0, l = 0;
  statblock(c.run, m, s, l);
  if (l <= 0) return;
  feedone(c, r, s, y);
  if (c.run.set.debugflag != 0) feedvars(c, r, s + 1, l - 1);
}

// The position (1..J) of y, truncated toward zero, among the J alternative
// values that follow word h + 2 of the header; 0 when it is none of them.
std::int64_t altpos(const PassRun& run, std::int64_t h, std::int64_t nalt, float y) {
  const double v = std::trunc(static_cast<double>(y));
  for (std::int64_t i = 1; i <= nalt; ++i) {
    if (static_cast<double>(word(run, h + 2 + i)) == v) return i;
  }
  return 0;
}

// The number of equations of multinomial model m (header word 2).
std::int64_t nequations(const PassRun& run, std::int64_t h) {
  const std::int32_t j = word(run, h + 1);
  if (j < 1) bugstop({run.filelvl, run.scrlvl});
  return j;
}

}  // namespace

OutcomeVals prepoutcome(PassCtx& c, const PrepRun& r, int m, std::int64_t& pos,
                        const SelEntry& tobit) {
  const PassRun& run = c.run;
  const int fl = run.filelvl, sl = run.scrlvl;
  const ModelType type = modeltypeof(run.spec.modeltype(m));

  if (type == ModelType::tobit) {
    // At or beyond a limit: the interval the outcome lies in, and its
    // censoring code.
    const TobitHead h = tobithead(run.spec.meqcode, pos, InfoLevels{fl, sl});
    mapput::storedbounds(c.cs);
    float lo = 0.0f, hi = 0.0f, code = 0.0f;
    if (tobit.lower >= tobit.y) {
      lo = -realinf();
      hi = tobit.lower;
      code = tobit.y < tobit.lower ? 1.0f : 2.0f;
    } else if (tobit.y >= tobit.upper) {
      lo = tobit.upper;
      hi = realinf();
      code = tobit.y == tobit.upper ? 4.0f : 5.0f;
    } else {
      bugstop({fl, sl});
    }
    c.cs.addval(lo);
    c.cs.addval(hi);
    pos = h.next;
    return {code, code, code};
  }
  if (!islogitfamily(type)) bugstop({fl, sl});

  const std::int32_t thr = word(run, pos);
  switch (thr) {
    case thr::none: {
      mapput::storedbounds(c.cs);
      const std::int32_t expr = word(run, pos + 1);
      const float y = evalone(c, m, expr);
      if (y == 0.0f) {
        c.cs.addval(-realinf());
        c.cs.addval(0.0f);
      } else if (y == 1.0f) {
        c.cs.addval(0.0f);
        c.cs.addval(realinf());
      } else {
        binaryerr(c, m, expr, y);
      }
      pos += 2;
      return {y, y, y};
    }
    case thr::binary: {
      const std::int32_t expr = word(run, pos + 1);
      const float y = evalone(c, m, expr);
      const ThrDef def = thrdef(c, r, m, word(run, pos + 2), word(run, pos + 3));
      std::int32_t lower = 0, upper = 0;
      if (y == 0.0f) {
        upper = def.p1;
      } else if (y == 1.0f) {
        lower = def.p1;
        upper = openupper(c, r);
      } else {
        binaryerr(c, m, expr, y);
      }
      mapput::thresholds(c.cs, lower, upper);
      markfree(c, def.p1);
      pos += 4;
      return {y, y, y};
    }
    case thr::ordered: {
      const OutcomeVals v =
          ordvector(c, r, m, word(run, pos + 1), word(run, pos + 2), word(run, pos + 3));
      pos += 4;
      return v;
    }
    case thr::datavars: {
      const OutcomeVals v = orddata(c, m, word(run, pos + 1));
      pos += 2;
      return v;
    }
    default:
      bugstop({fl, sl});
  }
}

void prepbin(PassCtx& c, const PrepRun& r, int family, std::int64_t expected,
             std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  const int fl = run.filelvl, sl = run.scrlvl;
  if ((family != 0 && family != 1) || expected < 0 || firstrow < 1) bugstop({fl, sl});
  const bool logit = family == 1;
  const int cls = logit ? cllogit : clprobit;

  std::int64_t count = 0;
  for (int m = 1; m <= run.nmodel; ++m) {
    const ModelType type = modeltypeof(t.modeltype(m));
    const bool mine = logit ? type == ModelType::logit || type == ModelType::orderedlogit
                            : isprobit(type) || type == ModelType::tobit;
    if (!mine || !takes(run, m, c.cs.role)) continue;
    passmodel(c, m);
    SelWalk walk;
    while (const SelEntry* e = selnext(c, m, c.obs.pos1, walk)) {
      // 1. A Tobit outcome between its limits is a continuous one.
      if (type == ModelType::tobit && e->lower < e->y && e->y < e->upper) continue;
      // 2. to 4. Its running number.
      if (++count > expected) bugstop({fl, sl});
      c.resid.nintres = -std::llabs(c.resid.nintres);
      c.cs.needvals(3);
      c.cs.addval(static_cast<float>(count));
      // 5. The outcome entry and bounds.
      std::int64_t pos = static_cast<std::int64_t>(t.meqstart(m)) + 1;
      const OutcomeVals v = prepoutcome(c, r, m, pos, *e);
      // 6. and 7. The equation; a probit-type one needs a residual of its
      // own that is not integrated out.
      MapOutcome o = newoutcome(run, m, cls, Family::binary, count, firstrow + count - 1, !logit);
      mapmodel(c, o, 1, pos);
      if (!logit && o.nonint != 1) noninterr(c, m, type == ModelType::tobit ? "tobit" : "probit");
      // 8. The statistics.
      if (run.set.debugflag != 0) binstats(c, r, m, v);
    }
  }
  if (count != expected) bugstop({fl, sl});
}

void prepmnp(PassCtx& c, const PrepRun& r, std::int64_t nprobit, std::int64_t expected,
             std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  const int fl = run.filelvl, sl = run.scrlvl;
  if (nprobit < 0 || expected < 0 || firstrow < 1) bugstop({fl, sl});

  std::int64_t num = nprobit;  // the running number within the probit class
  IidKeep keep;
  for (int m = 1; m <= run.nmodel; ++m) {
    if (modeltypeof(t.modeltype(m)) != ModelType::mnprobit || !takes(run, m, c.cs.role)) continue;
    passmodel(c, m);
    const std::int64_t h = t.meqstart(m);
    const std::int64_t nalt = nequations(run, h);
    SelWalk walk;
    while (selnext(c, m, c.obs.pos1, walk) != nullptr) {
      // 1. The observed alternative.
      const float y = evalone(c, m, word(run, h + 2));
      const std::int64_t k = altpos(run, h, nalt, y);
      // The observed alternative's equation enters every outcome of the
      // record; its _IID residuals are drawn once, at its first mapping,
      // and each later mapping takes the same draws.
      keep.draws.clear();
      bool kept = false;
      auto mapchosen = [&](MapOutcome& o, int sign, std::int64_t& pos) {
        keep.replay = kept;
        keep.next = 0;
        o.iidkeep = &keep;
        mapmodel(c, o, sign, pos);
        o.iidkeep = nullptr;
        kept = true;
      };
      // 2. One outcome per equation: equation e against equation k, or
      // equation e alone when it is the observed one or none is.
      for (std::int64_t e = 1; e <= nalt; ++e) {
        if (++num - nprobit > expected) bugstop({fl, sl});
        c.resid.nintres = -std::llabs(c.resid.nintres);
        c.cs.needvals(3);
        c.cs.addval(static_cast<float>(num));
        mapput::storedbounds(c.cs);
        c.cs.addval(e == k ? 0.0f : -realinf());
        c.cs.addval(e == k ? realinf() : 0.0f);
        MapOutcome o = newoutcome(run, m, clprobit, Family::multinomial, num,
                                  firstrow + (num - nprobit) - 1, true);
        std::int64_t pos = word(run, h + 2 + nalt + e);
        if (e == k) {
          mapchosen(o, 1, pos);
        } else {
          mapmodel(c, o, 1, pos);
        }
        if (k != 0 && k != e) {
          // Equation k, negated, into the same mapped equation.
          if (c.cs.nmap < 1 || c.cs.mapmoel(c.cs.nmap) != mapc::endcode) bugstop({fl, sl});
          --c.cs.nmap;
          pos = word(run, h + 2 + nalt + k);
          mapchosen(o, -1, pos);
        }
        if (o.nonint != 1) noninterr(c, m, "multinomial probit");
        if (e == 1) multistats(c, r, m, y);
      }
    }
  }
  // 3.
  if (num != nprobit + expected) bugstop({fl, sl});
}

void prepmnl(PassCtx& c, const PrepRun& r, std::int64_t expected, std::int64_t firstrow) {
  PassRun& run = c.run;
  const SpecTabs& t = run.spec;
  const int fl = run.filelvl, sl = run.scrlvl;
  if (expected < 0 || firstrow < 1) bugstop({fl, sl});

  // 1. The fixed block: per outcome its number of equations and the
  // position of its observed value.
  const std::int64_t l0 = c.cs.nvals;
  c.cs.needvals(2 * expected);
  for (std::int64_t i = 1; i <= 2 * expected; ++i) c.cs.casevals(l0 + i) = 0.0f;
  c.cs.nvals += 2 * expected;

  std::int64_t count = 0;
  for (int m = 1; m <= run.nmodel; ++m) {
    if (modeltypeof(t.modeltype(m)) != ModelType::mnlogit || !takes(run, m, c.cs.role)) continue;
    passmodel(c, m);
    const std::int64_t h = t.meqstart(m);
    const std::int64_t nalt = nequations(run, h);
    SelWalk walk;
    while (selnext(c, m, c.obs.pos1, walk) != nullptr) {
      // 2. The running number, then the outcome's words of the block.
      if (++count > expected) bugstop({fl, sl});
      c.cs.addval(static_cast<float>(count));
      c.resid.nintres = -std::llabs(c.resid.nintres);
      c.cs.casevals(l0 + 2 * count - 1) = static_cast<float>(nalt);
      const float y = evalone(c, m, word(run, h + 2));
      c.cs.casevals(l0 + 2 * count) = static_cast<float>(altpos(run, h, nalt, y));
      // 3. The equations, one after the other.
      MapOutcome o = newoutcome(run, m, clmnl, Family::multinomial, count, firstrow + count - 1,
                                false);
      std::int64_t pos = h + 3 + nalt;
      for (std::int64_t e = 1; e <= nalt; ++e) {
        mapmodel(c, o, 1, pos);
        if (e == 1) multistats(c, r, m, y);
      }
    }
  }
  // 4.
  if (count != expected) bugstop({fl, sl});
}

}  // namespace kez
