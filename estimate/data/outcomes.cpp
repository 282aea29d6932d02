// Record selection and outcome counts: the pass of every model over the
// records of an observation, the role of the case it yields, the Tobit
// limits and their message, the KEEP/DROP message, and the walk of the
// builders over the records the first pass took.
#include "estimate/data/outcomes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/data/evalexpr.h"

namespace kez {

namespace {

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// Word k (1-based) of model m's header.
std::int32_t hdrword(const PassRun& run, int m, int k) {
  const std::int64_t i = static_cast<std::int64_t>(run.spec.meqstart(m)) + k - 1;
  if (i < 1 || i > run.spec.meqcode.size()) bugstop({run.filelvl, run.scrlvl});
  return run.spec.meqcode(i);
}

// One value of the expression at `first` for the current record; an
// evaluation error (its message written) ends the run.
float evalone(const ExprEnv& env, const DataRec& rec, std::int64_t first) {
  float v = 0.0f;
  if (evalexpr(1, first, env, rec, Table<float>(&v, 1)) > 0) endrun(1);
  return v;
}

// The expression at exprcode word `first` with its names, the record's
// values and `result`, ending the line.
void echoexpr(int ch, const PassRun& run, const DataRec& rec, int m, std::int32_t first,
              float result) {
  const std::int32_t dsidx = run.spec.modeldsidx(m);
  const int depth = run.ds.dsnlevels.size() >= dsidx ? run.ds.dsnlevels(dsidx) : rec.nlev;
  int p = -std::abs(first);
  int count = -1;
  writeexpr(111, ch, run.exprlen, depth, rec.s, p, rec.nodetab, rec.pos, rec.lvlrow(), true,
            rec.nvars, rec.varcount, rec.varfirst, count, result,
            Table<const float>(run.spec.exprcode), Table<const float>(rec.valvec, rec.r),
            rec.names, rec.dsno);
}

// A KEEP IF / DROP IF value other than 0 or 1.
[[noreturn]] void keepdroperr(const PassRun& run, const DataRec& rec, int m, std::int32_t first,
                              float value) {
  const std::string ctx = rec.context(run.spec.eqlevel(m));
  std::string text = "ERROR:  keep/drop expressions in model statements must evaluate to zero or one (";
  text += trimmed(ctx);
  text += "):";
  msgroute({run.filelvl, run.scrlvl}, [&](int ch) {
    int col = 1;
    wraptext(ch, col, 72, false, true, text);
    echoexpr(ch, run, rec, m, first, value);
  });
  endrun(1);
}

// The lower limit of a Tobit record at or above its upper limit.
[[noreturn]] void tobiterr(const PassRun& run, const DataRec& rec, int m, const TobitHead& h,
                           float lower, float upper) {
  const std::string ctx = rec.context(run.spec.eqlevel(m));
  const std::string second = "exceeds the upper limit (" + std::string(trimmed(ctx)) + "):";
  auto limit = [&](int ch, std::string_view label, std::int32_t first, float value) {
    writetext(ch, label, false);
    if (first > 0) {
      echoexpr(ch, run, rec, m, first, value);
    } else {
      // A limit without an expression stands at its default.
      writereal(ch, value, 0, -8, 0, true);
    }
  };
  msgroute({run.filelvl, run.scrlvl}, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: the lower limit of a double-censored tobit model equals or");
    writeline(ch, second);
    limit(ch, "lower limit = ", h.lower, lower);
    limit(ch, "upper limit = ", h.upper, upper);
  });
  endrun(1);
}

// The class of a model type's outcomes; 0 for Tobit models, whose outcomes
// split between two classes, multinomial-probit models, which count apart,
// and any other code.
int typeclass(ModelType type) {
  if (type == ModelType::hazard) return clhazard;
  if (type == ModelType::logit || type == ModelType::orderedlogit) return cllogit;
  if (isprobit(type)) return clprobit;
  if (type == ModelType::continuous) return clcontin;
  if (isbinomial(type)) return clbinom;
  if (isnegbinany(type)) return clnegbin;
  if (type == ModelType::poisson) return clpoisson;
  if (type == ModelType::mnlogit) return clmnl;
  return 0;
}

// One pass over the models (step 2 to 4) with the role as it stands. The
// first pass of an observation (role 0) evaluates the conditions and the
// Tobit limits and records them; every later pass reads the record.
void countpass(PassCtx& c) {
  PassRun& run = c.run;
  PassObs& obs = c.obs;
  PassOutcomes& out = c.out;
  SelRecord& sel = obs.sel;
  const SpecTabs& t = run.spec;
  const int role = c.cs.role;
  const bool first = role == 0;
  const DataRec& rec = obs.rec;
  RecPos& rp = obs.pos1;

  out.reset();
  if (first) {
    sel.entries.clear();
  } else if (!sel.filled) {
    bugstop({run.filelvl, run.scrlvl});
  }

  for (int m = 1; m <= run.nmodel; ++m) {
    passmodel(c, m);
    const int lev = t.eqlevel(m);
    const ModelType type = modeltypeof(t.modeltype(m));
    const std::int32_t nd = t.numden(m);
    const std::int32_t keepdrop = hdrword(run, m, 1);
    const ExprEnv env = modelenv(run, m);
    const std::int64_t tobitpos = static_cast<std::int64_t>(t.meqstart(m)) + 1;
    // Multinomial models: equations per outcome. Hazard models: TIMEMARKS.
    const std::int32_t neq = ismultinomial(type) ? hdrword(run, m, 2) : 0;
    const std::int32_t marks = type == ModelType::hazard ? hdrword(run, m, 4) : 0;

    std::int64_t idx = 0;
    if (first) {
      sel.first[m - 1] = static_cast<std::int64_t>(sel.entries.size());
    } else {
      idx = sel.first[m - 1];
    }
    std::int64_t n = 0, censored = 0, between = 0, eqsum = 0;
    std::int64_t state = 0;
    while (pathnext(1, lev, rp, rec.s, rec.nodetab, state)) {
      const std::int32_t b2 = lev > 1 ? rp.pos(2) : 1;
      // 1. Records of the model's data structure only.
      if (lev > 1 && rec.structno[b2 - 1] != t.modeldsnum(m)) continue;

      SelEntry e;
      if (first) {
        // 2. KEEP IF / DROP IF.
        e.taken = true;
        if (keepdrop != 0) {
          const float v = evalone(env, rec, std::abs(keepdrop));
          if (v != 0.0f && v != 1.0f) keepdroperr(run, rec, m, std::abs(keepdrop), v);
          e.taken = keepdrop > 0 ? v == 1.0f : v == 0.0f;
        }
        // 4. The Tobit outcome and its limits.
        if (e.taken && type == ModelType::tobit) {
          std::int64_t p = tobitpos;
          tobitlim(run, rec, m, p, e.y, e.lower, e.upper);
        }
        sel.entries.push_back(e);
      } else {
        if (idx >= sel.first[m]) bugstop({run.filelvl, run.scrlvl});
        e = sel.entries[static_cast<std::size_t>(idx++)];
      }
      if (!e.taken) continue;

      // 3. Hazard sub-records.
      if (type == ModelType::hazard) {
        const std::int64_t sub =
            marks != 0 ? 1 + static_cast<std::int64_t>(branchsize(lev, rp.pos.data(), lev + 1,
                                                                  rec.s, rec.nodetab))
                       : 2;
        run.max.hazsub = std::max(run.max.hazsub, sub);
      }
      if (type == ModelType::tobit) {
        if (e.lower < e.y && e.y < e.upper) {
          ++between;
        } else {
          ++censored;
        }
      }
      // 5. The outcome.
      ++n;
      eqsum += neq;
      // 6. The data-structure frequencies of the records the models use.
      if (role == 0) {
        const std::int32_t sn = rec.structno[b2 - 1];
        if (nd != 1) dsfreqadd(run.dsfreq, 2, sn);
        if (nd == 1 || nd == 2) dsfreqadd(run.dsfreq, 3, sn);
      }
    }
    if (first) {
      sel.first[m] = static_cast<std::int64_t>(sel.entries.size());
    } else if (idx != sel.first[m]) {
      bugstop({run.filelvl, run.scrlvl});
    }

    // Step 3: the totals, then the classes unless the model has no part in
    // this case. A multinomial model's equations count only with its
    // outcomes, so that the case's equation sums agree with the outcomes
    // its builder writes.
    bool adds = true;
    if (nd == 0) {
      out.numer += n;
      adds = role == 0;
    } else if (nd == 1) {
      out.denom += n;
      adds = role != 0;
    } else {
      out.numer += n;
      out.denom += n;
    }
    if (!adds) continue;
    if (type == ModelType::tobit) {
      out.cls[clprobit - 1] += censored;
      out.cls[clcontin - 1] += between;
    } else if (type == ModelType::mnprobit) {
      out.mnp += n;
      out.mnpsum += eqsum;
    } else {
      const int k = typeclass(type);
      if (k == 0) bugstop({run.filelvl, run.scrlvl});
      out.cls[k - 1] += n;
      if (type == ModelType::mnlogit) out.mnlsum += eqsum;
    }
  }
  if (first) {
    sel.first[run.nmodel] = static_cast<std::int64_t>(sel.entries.size());
    sel.filled = true;
  }

  // Step 4: the total and the run maxima.
  std::int64_t total = out.mnpsum;
  for (const std::int64_t v : out.cls) total += v;
  out.total = total;
  RunMaxima& mx = run.max;
  mx.total = std::max(mx.total, total);
  for (int k = 1; k <= neqclass; ++k) {
    const std::int64_t v = out.cls[k - 1] + (k == clprobit ? out.mnpsum : 0);
    mx.cls[k - 1] = std::max(mx.cls[k - 1], v);
  }
  mx.mnlsum = std::max(mx.mnlsum, out.mnlsum);
}

// Step 5, first branch: a denominator pass.
int denomcase(PassCtx& c) {
  if (c.out.denom == 0) bugstop({c.run.filelvl, c.run.scrlvl});
  c.run.counters.denom += 1;
  c.cs.role = c.out.numer > 0 ? -1 : -2;
  return 0;
}

}  // namespace

int obsoutcomes(PassCtx& c) {
  PassRun& run = c.run;
  const DataRec& rec = c.obs.rec;

  // A level-1 model's records count by the observation's first branch.
  if (rec.k < 1) bugstop({run.filelvl, run.scrlvl});
  // 2. to 4.
  countpass(c);

  // 1. Every level-2 branch of the observation, once, when the observation
  // is used (it has outcomes): the branches agree with the observations
  // counted as used.
  if (c.cs.role == 0 && (c.out.numer > 0 || c.out.denom > 0)) {
    for (int b = 1; b <= rec.k; ++b) dsfreqadd(run.dsfreq, 1, rec.structno[b - 1]);
  }

  // 5. The role.
  if (c.cs.role != 0) return denomcase(c);
  if (c.out.numer > 0) {
    run.addweight(c.obs.weight);
    run.counters.numer += 1;
    run.counters.used += 1;
    c.cs.role = c.out.denom > 0 ? 1 : 0;
    return 0;
  }
  if (c.out.denom == 0) {
    run.counters.noout += 1;
    return -1;
  }
  // Denominator outcomes only: one case of role -2, counted afresh.
  run.addweight(c.obs.weight);
  run.counters.used += 1;
  c.cs.role = -2;
  countpass(c);
  return denomcase(c);
}

TobitHead tobithead(Table<const std::int32_t> meqcode, std::int64_t pos, InfoLevels lv) {
  auto word = [&](std::int64_t i) {
    if (i < 1 || i > meqcode.size()) bugstop(lv);
    return meqcode(i);
  };
  TobitHead h;
  h.youtcome = word(pos);
  std::int64_t p = pos + 1;
  if (word(p) == 1) {
    h.lower = word(p + 1);
    p += 2;
  }
  if (word(p) == 2) {
    h.upper = word(p + 1);
    p += 2;
  }
  h.next = p;
  return h;
}

void tobitlim(const PassRun& run, const DataRec& rec, int m, std::int64_t& pos, float& y,
              float& lower, float& upper) {
  const TobitHead h = tobithead(run.spec.meqcode, pos, InfoLevels{run.filelvl, run.scrlvl});
  const ExprEnv env = modelenv(run, m);
  // 1. Open limits unless given.
  lower = -realhuge();
  upper = realhuge();
  // 2. The outcome, then the limits.
  y = evalone(env, rec, h.youtcome);
  if (h.lower != 0) lower = evalone(env, rec, h.lower);
  if (h.upper != 0) upper = evalone(env, rec, h.upper);
  pos = h.next;
  // 3.
  if (lower >= upper) tobiterr(run, rec, m, h, lower, upper);
}

const SelEntry* selnext(PassCtx& c, int m, RecPos& rp, SelWalk& w) {
  const PassRun& run = c.run;
  const SelRecord& sel = c.obs.sel;
  const DataRec& rec = c.obs.rec;
  if (m < 1 || m > run.nmodel || !sel.filled) bugstop({run.filelvl, run.scrlvl});
  if (w.end < 0) {
    w.state = 0;
    w.next = sel.first[m - 1];
    w.end = sel.first[m];
  }
  const int lev = run.spec.eqlevel(m);
  const std::int32_t dsnum = run.spec.modeldsnum(m);
  while (pathnext(1, lev, rp, rec.s, rec.nodetab, w.state)) {
    if (lev > 1 && rec.structno[rp.pos(2) - 1] != dsnum) continue;
    if (w.next >= w.end) bugstop({run.filelvl, run.scrlvl});
    const SelEntry& e = sel.entries[static_cast<std::size_t>(w.next++)];
    if (e.taken) return &e;
  }
  if (w.next != w.end) bugstop({run.filelvl, run.scrlvl});
  return nullptr;
}

}  // namespace kez
