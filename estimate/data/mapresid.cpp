// The residual mapping: a RES or INTRES block becomes an item naming its
// distribution dimension and its draw within the case. Here the draws of a
// case are numbered, the outcome's draw marks, the class codes and usage
// counts and the run-wide use of each distribution are kept, default numbers
// of integration points are given, and the time values of autocorrelated
// residuals are stored; every rule that ties residuals, model types and
// integration together is checked on the way.
#include "estimate/data/mapresid.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/dstree.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/refvarerr.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/loadblock.h"
#include "estimate/data/mapcode.h"

namespace kez {

namespace {

constexpr std::int64_t maxint = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void bug(const PassCtx& c) { bugstop({c.run.filelvl, c.run.scrlvl}); }

std::int32_t word(const PassCtx& c, std::int64_t i) {
  const Table<std::int32_t>& m = c.run.spec.meqcode;
  if (i < 1 || i > m.size()) bug(c);
  return m(i);
}

std::string trimmed(const char* p, std::size_t n) {
  std::string s(p, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes a message group to the output file and the screen, then ends the run.
[[noreturn]] void stopwith(const PassCtx& c, const std::function<void(int)>& group) {
  msgroute({c.run.filelvl, c.run.scrlvl}, group);
  endrun(1);
}

// The draw code of the record at level n on the outcome's path: -1 for the
// observation itself; below it, minus a number built from the record's rank
// among all records of level n in the observation and from n, so that two
// records, or two levels, never share a code.
std::int64_t levelcode(const PassCtx& c, const MapOutcome& o, std::int64_t n) {
  const DataRec& rec = c.obs.rec;
  if (n < 1 || n > o.eqlevel || n > rec.nlev || rec.pos == nullptr) bug(c);
  if (n == 1) return -1;
  const int b2 = rec.pos[1];
  std::int64_t g = b2;
  if (n > 2) {
    // The records of level n in the level-2 branches before b2, then the
    // record's rank within its own branch.
    int b[2] = {1, 0};
    std::int64_t before = 0;
    for (int k = 1; k < b2; ++k) {
      b[1] = k;
      before += branchsize(2, b, static_cast<int>(n), rec.s, rec.nodetab);
    }
    g = before + branchcnt(static_cast<int>(n), rec.pos, rec.s, rec.nodetab);
  }
  if (g < 1) bug(c);
  const std::int64_t v = (g - 1) * (rec.nlev - 1) + (n - 1) + 1;
  if (v > maxint) {
    stopwith(c, [&](int ch) {
      msg2int(ch, 72, true, "ERROR:  the integrated distributions in your model for observation ",
              rec.obsno, " (ID=", rec.id,
              ") have more combinations of draws than can be numbered.");
    });
  }
  return -v;
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------

std::string mapctx(const PassCtx& c, const MapOutcome& o) {
  const std::string ctx = c.obs.rec.context(o.eqlevel);
  return trimmed(ctx.data(), ctx.size());
}

int mapeval(const PassCtx& c, const MapOutcome& o, const DataRec& rec, int lev,
            std::int64_t start, float& v) {
  ExprEnv env = modelenv(c.run, o.model);
  env.modellev = lev;
  return evalexpr(1, start, env, rec, Table<float>(&v, 1));
}

void echoexpr(int ch, const PassCtx& c, const DataRec& rec, std::int64_t start, float v) {
  int p = -static_cast<int>(start);
  int count = -1;
  writeexpr(111, ch, c.run.exprlen, rec.nlev, rec.s, p, rec.nodetab, rec.pos, rec.lvlrow(), true,
            rec.nvars, rec.varcount, rec.varfirst, count, v, c.run.spec.exprcode,
            Table<const float>(rec.valvec, rec.r), rec.names, rec.dsno);
}

void mapreferr(const PassCtx& c, const MapOutcome& o, int kind, std::int64_t start, float v,
               std::string_view noun1, std::string_view noun2) {
  const DataRec& rec = c.obs.rec;
  refvarerr({kind, noun1, noun2}, refrecord(rec, o.eqlevel, rec.nlev),
            {c.run.spec.exprcode, c.run.exprlen, static_cast<int>(start), v},
            {c.run.filelvl, c.run.scrlvl});
}

std::int64_t refvalue(PassCtx& c, const MapOutcome& o, std::int64_t start, float& v,
                      std::string_view noun1, std::string_view noun2) {
  if (mapeval(c, o, c.obs.rec, o.eqlevel, start, v) > 0) endrun(1);
  if (v == 0.0f) return 0;
  if (!(std::trunc(v) == v)) mapreferr(c, o, 2, start, v, noun1, noun2);
  // Reference numbers are positive: a negative value is never looked up
  // (-1 and 0 separate the lists).
  if (!(v >= 1.0f && static_cast<double>(v) <= static_cast<double>(maxint)))
    mapreferr(c, o, 1, start, v, noun1, noun2);
  return static_cast<std::int64_t>(v);
}

void mapsentence(int ch, std::string_view text, bool lineend) {
  if (text.substr(0, 5) == "ERROR") writeline(ch, "");
  int col = 1;
  wraptext(ch, col, 72, false, lineend, text);
}

void reftodist(std::int64_t v, Table<const std::int32_t> distref, int& dist, int& dim) {
  dist = 0;
  dim = 0;
  if (v < 1) return;
  int d = 1, k = 1;
  for (std::int64_t i = 1; i <= distref.size(); ++i) {
    const std::int32_t w = distref(i);
    if (w == v) {
      dist = d;
      dim = k;
      return;
    }
    if (w == -1) {
      ++d;
      k = 1;
    } else if (w == 0) {
      ++k;
    }
  }
}

// ---- the residual block -----------------------------------------------------------

namespace {

// What the steps of the mapping find out about one residual block.
struct ResidBlock {
  bool integ = false;         // integrated out
  bool iid = false;           // DRAW = _IID
  std::int64_t drawcode = 0;  // the code of a DRAW = expression or _LEVEL n
  int d = 0, k = 0;           // distribution and dimension
  std::int64_t gdim = 0;      // the dimension's index among all residual dimensions
  std::int64_t r = 0;         // draw number within the case
};

// 2. The draw of the block at pos. False for the standard normal residual,
// whose item is then written and pos moved past it.
bool residdraw(PassCtx& c, MapOutcome& o, std::int64_t& pos, std::int32_t fcode, ResidBlock& b) {
  const DataRec& rec = c.obs.rec;
  switch (word(c, pos + 1)) {
    case 1: {
      const std::int64_t start = word(c, pos + 2);
      float v = 0.0f;
      if (mapeval(c, o, rec, o.eqlevel, start, v) > 0) endrun(1);
      if (!(v >= 1.0f) || std::trunc(v) != v || static_cast<double>(v) > maxint) {
        const std::string ctx = mapctx(c, o);
        stopwith(c, [&](int ch) {
          mapsentence(ch, "ERROR:  a residual draw is either not positive or not integer-valued (" +
                              ctx + "):");
          echoexpr(ch, c, rec, start, v);
        });
      }
      b.drawcode = static_cast<std::int64_t>(v);
      return true;
    }
    case 2:
      b.drawcode = levelcode(c, o, word(c, pos + 2));
      return true;
    case 3:
      b.iid = true;
      return true;
    case meq::stdnormal:
      // REF = N(0,1).
      if (fcode != meq::fres) bug(c);
      mapput::stdnormal(c.cs);
      pos += 2;
      if (o.nonint == -1) bug(c);
      o.nonint = 1;
      return false;
    default:
      bug(c);
  }
}

// 3. The distribution and its dimension. False when a REFVAR value of 0
// took the term out.
bool residref(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos, ResidBlock& b) {
  const SpecTabs& sp = c.run.spec;
  const std::int32_t rkind = word(c, pos + 3);
  if (rkind == 1) {
    b.d = word(c, pos + 4);
    b.k = word(c, pos + 5);
    pos += 6;
  } else if (rkind == 2) {
    const std::int64_t start = word(c, pos + 4);
    float v = 0.0f;
    const std::int64_t r = refvalue(c, o, start, v, "residual", "distribution dimension");
    if (r == 0) {
      dropterm(c, t, pos);
      return false;
    }
    reftodist(r, sp.distref, b.d, b.k);
    if (b.d == 0) mapreferr(c, o, 1, start, v, "residual", "distribution dimension");
    pos += 5;
  } else {
    bug(c);
  }
  if (b.d < 1 || b.d > c.resid.ndist || b.d > sp.distdim.size() || b.k < 1 ||
      b.k > sp.distdim(b.d))
    bug(c);
  b.gdim = b.k;
  for (int i = 1; i < b.d; ++i) b.gdim += sp.distdim(i);
  if (b.gdim > c.resid.intpoints.size()) bug(c);
  return true;
}

// 4. Integration: the outcome counts among those with an integrated
// residual; a dimension without integration points takes the default
// while defaults may be given. A finite mixture must be integrated.
void residpoints(PassCtx& c, MapOutcome& o, const ResidBlock& b) {
  const SpecTabs& sp = c.run.spec;
  CaseResid& rs = c.resid;
  if (b.integ) {
    if (rs.nintres <= 0) rs.nintres = 1 - rs.nintres;
    if (rs.intpoints(b.gdim) == 0) {
      if (!rs.defaultpoints) {
        const std::string name = trimmed(sp.dimname.data() + 12 * (b.gdim - 1), 12);
        const std::string ctx = mapctx(c, o);
        stopwith(c, [&](int ch) {
          mapsentence(ch, "ERROR:  a model specifies that residual '" + name +
                              "' must be integrated out (" + ctx +
                              ").  You must specify \"number of integration points\" in the "
                              "definition statement of the corresponding distribution.");
        });
      }
      // The default goes to this dimension alone: a count given for
      // another dimension of the distribution stays as it was.
      const std::int32_t dim = sp.distdim(b.d);
      rs.intpoints(b.gdim) = dim == 1 ? 12 : dim == 2 ? 8 : 6;
    }
  } else if (distkind(sp.distcode(b.d)) == distmixture) {
    stopwith(c, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  finite mixture residuals must be integrated out.");
    });
  }
}

// 5. The draw number: a new draw for _IID and for a code not seen in the
// case, else the position of the code in the distribution's list (with a
// limit of 0 the first draw is the limit report). An _IID residual of an
// equation whose draws are kept for the record takes back the draw it got
// at the equation's first mapping, or records the new one.
std::int64_t drawnumber(PassCtx& c, const MapOutcome& o, const ResidBlock& b) {
  const PassRun& run = c.run;
  CaseResid& rs = c.resid;
  const int d = b.d;
  IidKeep* keep = b.iid ? o.iidkeep : nullptr;
  if (keep != nullptr && keep->replay) {
    // The same blocks come in the same order for the same record; a block
    // that does not match (a REFVAR whose value changed) draws anew.
    if (keep->next < keep->draws.size() && keep->draws[keep->next].first == d)
      return keep->draws[keep->next++].second;
    keep = nullptr;
  }
  if (rs.maxdraws < 0 || static_cast<std::int64_t>(d) * rs.maxdraws > rs.drawlist.size()) bug(c);
  std::int32_t* list = rs.drawlist.data() + static_cast<std::int64_t>(d - 1) * rs.maxdraws;
  if (!b.iid) {
    const std::int64_t n = rs.distdraws(d);
    for (std::int64_t i = 1; i <= n; ++i)
      if (list[i - 1] == b.drawcode) return i;
  }
  const std::int64_t n = static_cast<std::int64_t>(rs.distdraws(d)) + 1;
  if (n > run.lim.maxdraws) limiterr("maxdraws", n, run.lim.maxdraws, {run.filelvl, run.scrlvl});
  if (n > rs.maxdraws) bug(c);
  rs.distdraws(d) = static_cast<std::int32_t>(n);
  list[n - 1] = b.iid ? 0 : static_cast<std::int32_t>(b.drawcode);
  if (keep != nullptr) keep->draws.emplace_back(d, n);
  return n;
}

// 6. The class code of the outcome's class. Returns its index among the
// class codes.
std::int64_t classcode(PassCtx& c, const MapOutcome& o, const MapTerm& t, const ResidBlock& b) {
  CaseResid& rs = c.resid;
  if (o.cls < 1 || o.cls > 8 || o.outno < 1 || o.row < 1) bug(c);
  const std::int64_t ci = static_cast<std::int64_t>(o.cls - 1) * rs.ndist + b.d;
  std::int32_t& code = rs.clscode(ci);
  constexpr std::int32_t unused = encodeload(LoadForm::unused);
  constexpr std::int32_t general = encodeload(LoadForm::general);
  constexpr std::int32_t identity = encodeload(LoadForm::identity);
  constexpr std::int32_t selection = encodeload(LoadForm::selection);
  if (!b.integ && c.run.set.sparsity != 0) {
    std::int32_t& last = rs.lastuser(ci);
    if (code == unused) {
      code = c.run.spec.distdim(b.d) == 1 && o.outno == 1 ? identity : selection;
      if (t.nother > 0) code = selection;
    } else if (last == o.outno) {
      code = general;
    } else if (code == identity && (b.r != o.outno || t.nother > 0 || last != o.outno - 1)) {
      code = selection;
    }
    last = static_cast<std::int32_t>(o.outno);
  } else {
    code = general;
  }
  return ci;
}

// 8. The outcome's draw mark: one integrated draw per distribution and
// outcome (draw 1 in a continuous model), never mixed with residuals of
// the same distribution that are not integrated. The class's outcomes that
// draw from the distribution are each counted once.
void drawmark(PassCtx& c, const MapOutcome& o, const ResidBlock& b, std::int64_t ci) {
  CaseResid& rs = c.resid;
  const std::int32_t mt = c.run.spec.modeltype(o.model);
  std::int32_t& mark = rs.drawtab((o.row - 1) * rs.ndist + b.d);
  const std::int32_t was = mark;
  const std::int64_t r = b.r;
  constexpr std::string_view mixing =
      "ERROR:  For one single outcome, either all or none of the residuals from any one "
      "distribution must be integrated out.  Your model mixed at least one integrated and one "
      "non-integrated residual (";
  if (b.integ) {
    if (mark == 0) mark = static_cast<std::int32_t>(r);
    const bool cont = modeltypeof(mt) == ModelType::continuous;
    if (mark != r || (cont && mark != 1)) {
      const std::string ctx = mapctx(c, o);
      if (mark < 0) {
        stopwith(c, [&](int ch) { mapsentence(ch, std::string(mixing) + ctx + ")."); });
      } else if (cont) {
        stopwith(c, [](int ch) {
          writeline(ch, "");
          writeline(ch, "ERROR:  multiple draws of integrated residuals are not allowed for");
          writeline(ch, "continuous models.  Specify your continuous models with non-integrated");
          writeline(ch, "residuals instead.  Where that is refused as well (integrated residuals");
          writeline(ch, "correlated given the continuous outcomes), this model cannot be");
          writeline(ch, "estimated in any form.");
        });
      } else {
        stopwith(c, [&](int ch) {
          mapsentence(ch,
                      "ERROR:  multiple draws of an integrated distribution are not allowed in "
                      "one single outcome.  This is violated in your model for " +
                          ctx + ".");
        });
      }
    }
  } else {
    if (mark > 0) {
      const std::string ctx = mapctx(c, o);
      stopwith(c, [&](int ch) { mapsentence(ch, std::string(mixing) + ctx + ")."); });
    }
    mark = -static_cast<std::int32_t>(r);
  }
  if (was == 0 && mark != 0) ++rs.clsuse(ci);
}

// 10. Probit-type and continuous models integrate a distribution
// everywhere or nowhere.
void familyuse(PassCtx& c, const MapOutcome& o, const ResidBlock& b) {
  const std::int32_t mt = c.run.spec.modeltype(o.model);
  if (!isprobittype(modeltypeof(mt)) && modeltypeof(mt) != ModelType::continuous) return;
  Table<std::int32_t> use;
  if (o.family == Family::continuous)
    use = c.resid.distcontuse;
  else if (o.family == Family::binary || o.family == Family::multinomial)
    use = c.resid.distprobuse;
  else
    bug(c);
  const std::int32_t want = b.integ ? 1 : -1;
  if (use(b.d) == -want) {
    stopwith(c, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: either all or none of the residuals from an integrated");
      writeline(ch, "distribution must be integrated within model type.");
    });
  }
  use(b.d) = want;
}

// 12. The time value of an autocorrelated residual, which is accepted only
// in continuous models, not integrated, drawn independently, with a time
// variable at the outcome's level.
void armatime(PassCtx& c, const MapOutcome& o, const ResidBlock& b) {
  const PassRun& run = c.run;
  const SpecTabs& sp = run.spec;
  const DataRec& rec = c.obs.rec;
  const int d = b.d;
  const ArmaCode a = decarma(sp.distcode(d));
  const std::int32_t mt = sp.modeltype(o.model);
  const std::string ctx = mapctx(c, o);
  if (modeltypeof(mt) != ModelType::continuous || b.integ || !b.iid) {
    stopwith(c, [&](int ch) {
      if (modeltypeof(mt) != ModelType::continuous)
        mapsentence(ch,
                    "ERROR encountered in a residual specification.  (Cumulative) ARMA "
                    "residuals are only allowed in continuous models.");
      if (b.integ)
        mapsentence(ch, "ERROR encountered in a residual specification (" + ctx +
                            ").  (Cumulative) ARMA residuals may not be integrated out.");
      if (!b.iid)
        mapsentence(ch, "ERROR encountered in a residual specification (" + ctx +
                            ").  The innovation term of a (cumulative) ARMA residual must be "
                            "drawn independently:  RES(DRAW=_iid, ...)");
    });
  }
  if (a.level < 1) bug(c);
  if (a.level >= o.eqlevel) {
    stopwith(c, [&](int ch) {
      msg2int(ch, 72, true,
              "ERROR: you specified a continuous model with an ARMA/CAR residual.  The "
              "outcome is at level ",
              o.eqlevel, " and the residual is defined to be autocorrelated within level ",
              a.level,
              ".  This does not make sense; the residual would be iid rather than ARMA/CAR.");
    });
  }
  if (8 * static_cast<std::int64_t>(d) > sp.timevar.size()) bug(c);
  const std::string name8(sp.timevar.data() + 8 * (d - 1), 8);
  const std::string name = trimmed(name8.data(), name8.size());
  int lev = 0, index = 0;
  CtlLine nocaret;
  nocaret.col = -1;
  if (findvarlev(rec.nlev, rec.nlev, lev, name8, rec.names, rec.varfirst, rec.varcount, index,
                 nocaret, rec.dsno, {run.filelvl, run.scrlvl}) != 0)
    endrun(1);
  if (lev != o.eqlevel) {
    stopwith(c, [&](int ch) {
      msg2int(ch, 72, true, "ERROR: an outcome (level ", o.eqlevel,
              ") and a (cumulative) ARMA time variable '" + name + "' (level ", lev,
              ") are not at the same level.");
    });
  }
  const int p = rec.valpos(lev, index);
  if (p < 1 || p > rec.r) bug(c);
  const float tv = rec.valvec[p - 1];
  // AR(1) and CAR(1) times may be fractions when the autoregressive
  // coefficient is kept positive.
  const std::int32_t par1 = sp.distpar1(d);
  const bool fractions = a.p == 1 && a.q == 0 && par1 >= 1 && par1 <= sp.parmrange.size() &&
                         sp.parmrange(par1) == 3;
  if (!fractions && std::trunc(tv) != tv) {
    stopwith(c, [&](int ch) {
      mapsentence(ch, "ERROR:  (cumulative) ARMA time variable '" + name +
                          "' is not integer-valued (" + ctx + "):");
      writereal(ch, tv, 0, -15, 0, true);
      writeline(ch, "");
      writeline(ch, "Note:  AR(1) and CAR(1) time variables need not be integer-valued,");
      writeline(ch, "provided that you restrict the autoregressive coefficient to be");
      writeline(ch, "positive by adding \"ARDOMAIN=(0,1)\" to the distribution's");
      writeline(ch, "definition statements.");
    });
  }
  // Row B of the continuous group: the time of outcome u for the
  // (before + 1)-th autocorrelated distribution.
  std::int64_t before = 0;
  for (int i = 1; i < d; ++i) {
    const int ki = distkind(sp.distcode(i));
    if (ki == distarma || ki == distcar) ++before;
  }
  PassCase& cs = c.cs;
  const std::int64_t at = o.contstart - 1 + 2 * o.ncont * (before + 1) + o.outno;
  if (o.contstart < 1 || o.outno > o.ncont || at > cs.nvals) bug(c);
  cs.casevals(at) = tv;
}

}  // namespace

void mapresid(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  CaseResid& rs = c.resid;
  const std::int32_t fcode = word(c, pos);
  if (fcode != meq::fintres && fcode != meq::fres) bug(c);

  // 1. Integration: a Tobit observation between its limits is treated as
  // continuous, and its residuals are not integrated.
  ResidBlock b;
  b.integ = !o.tobitcont && fcode == meq::fintres;
  // 2.-3. The draw, the distribution and its dimension.
  if (!residdraw(c, o, pos, fcode, b)) return;
  if (!residref(c, o, t, pos, b)) return;
  // 4.-6. Integration points, the draw number, the class code.
  residpoints(c, o, b);
  b.r = drawnumber(c, o, b);
  const std::int64_t ci = classcode(c, o, t, b);
  // 7. The item.
  mapput::resid(c.cs, b.integ, b.d, b.k, b.r);
  // 8. The outcome's draw mark.
  drawmark(c, o, b, ci);
  // 9. The outcome has a residual that is not integrated; the distribution
  // loads on other blocks.
  if (!b.integ) {
    if (o.nonint == -1) bug(c);
    o.nonint = 1;
  }
  if (t.nother > 0) rs.loadmark(b.d) = 1;
  // 10. The family's use of the distribution.
  familyuse(c, o, b);
  // 11. The case integrates the dimension.
  if (b.integ) rs.intdimuse(b.gdim) = 1;
  // 12. Autocorrelated residuals.
  const int dk = distkind(c.run.spec.distcode(b.d));
  if (dk == distarma || dk == distcar) armatime(c, o, b);
}

}  // namespace kez
