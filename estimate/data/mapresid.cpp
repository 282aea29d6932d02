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

namespace kez {

namespace {

constexpr std::int64_t maxint = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void bug(const PassCtx& c) { bugstop(c.run.filelvl, c.run.scrlvl); }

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
  msgroute(c.run.filelvl, c.run.scrlvl, group);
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
            {c.run.spec.exprcode, c.run.exprlen, static_cast<int>(start), v}, c.run.filelvl,
            c.run.scrlvl);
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

void mapresid(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  const PassRun& run = c.run;
  const SpecTabs& sp = run.spec;
  PassCase& cs = c.cs;
  CaseResid& rs = c.resid;
  const DataRec& rec = c.obs.rec;
  const std::int32_t fcode = word(c, pos);
  if (fcode != meq::fintres && fcode != meq::fres) bug(c);

  // 1. The item's code: a Tobit observation between its limits is treated
  // as continuous, and its residuals are not integrated.
  const bool integ = !o.tobitcont && fcode == meq::fintres;
  cs.addmap(integ ? meq::fintres : meq::fres);

  // 2. The draw.
  const std::int32_t dkind = word(c, pos + 1);
  std::int64_t drawcode = 0;
  bool iid = false;
  switch (dkind) {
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
      drawcode = static_cast<std::int64_t>(v);
      break;
    }
    case 2:
      drawcode = levelcode(c, o, word(c, pos + 2));
      break;
    case 3:
      iid = true;
      break;
    case meq::stdnormal:
      // REF = N(0,1).
      if (fcode != meq::fres) bug(c);
      cs.addmap(9999);
      pos += 2;
      if (o.nonint == -1) bug(c);
      o.nonint = 1;
      return;
    default:
      bug(c);
  }

  // 3. The distribution and its dimension.
  const std::int32_t rkind = word(c, pos + 3);
  int d = 0, k = 0;
  if (rkind == 1) {
    d = word(c, pos + 4);
    k = word(c, pos + 5);
    pos += 6;
  } else if (rkind == 2) {
    const std::int64_t start = word(c, pos + 4);
    float v = 0.0f;
    const std::int64_t r = refvalue(c, o, start, v, "residual", "distribution dimension");
    if (r == 0) {
      dropterm(c, t, pos);
      return;
    }
    reftodist(r, sp.distref, d, k);
    if (d == 0) mapreferr(c, o, 1, start, v, "residual", "distribution dimension");
    pos += 5;
  } else {
    bug(c);
  }
  const int ndist = rs.ndist;
  if (d < 1 || d > ndist || d > sp.distdim.size() || k < 1 || k > sp.distdim(d)) bug(c);
  cs.addmap(d);
  cs.addmap(k);
  std::int64_t gdim = k;
  for (int i = 1; i < d; ++i) gdim += sp.distdim(i);
  if (gdim > sp.intpoints.size()) bug(c);
  const std::int32_t dcode = sp.distcode(d);
  const int dk = distkind(dcode);

  // 4. Integration: the outcome counts among those with an integrated
  // residual; a dimension without integration points takes the default
  // while defaults may be given.
  if (integ) {
    if (rs.nintres <= 0) rs.nintres = 1 - rs.nintres;
    if (sp.intpoints(gdim) == 0) {
      if (!rs.defaultpoints) {
        const std::string name = trimmed(sp.dimname.data() + 12 * (gdim - 1), 12);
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
      const std::int32_t dim = sp.distdim(d);
      sp.intpoints(gdim) = dim == 1 ? 12 : dim == 2 ? 8 : 6;
    }
  } else if (dk == distmixture) {
    stopwith(c, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  finite mixture residuals must be integrated out.");
    });
  }

  // 5. The draw number: a new draw for _IID and for a code not seen in the
  // case, else the position of the code in the distribution's list (with a
  // limit of 0 the first draw is the limit report).
  if (rs.maxdraws < 0 || static_cast<std::int64_t>(d) * rs.maxdraws > rs.drawlist.size()) bug(c);
  std::int32_t* list = rs.drawlist.data() + static_cast<std::int64_t>(d - 1) * rs.maxdraws;
  std::int64_t r = 0;
  if (!iid) {
    const std::int64_t n = rs.distdraws(d);
    for (std::int64_t i = 1; i <= n && r == 0; ++i)
      if (list[i - 1] == drawcode) r = i;
  }
  if (r == 0) {
    const std::int64_t n = static_cast<std::int64_t>(rs.distdraws(d)) + 1;
    if (n > run.lim.maxdraws)
      limiterr("maxdraws", n, run.lim.maxdraws, run.filelvl, run.scrlvl);
    if (n > rs.maxdraws) bug(c);
    rs.distdraws(d) = static_cast<std::int32_t>(n);
    list[n - 1] = iid ? 0 : static_cast<std::int32_t>(drawcode);
    r = n;
  }

  // 6. The class code of the outcome's class.
  if (o.cls < 1 || o.cls > 8 || o.outno < 1 || o.row < 1) bug(c);
  const std::int64_t ci = static_cast<std::int64_t>(o.cls - 1) * ndist + d;
  std::int32_t& code = rs.clscode(ci);
  if (!integ && run.set.sparsity != 0) {
    std::int32_t& last = rs.lastuser(ci);
    if (code == -1) {
      code = sp.distdim(d) == 1 && o.outno == 1 ? 1 : 4;
      if (t.nother > 0) code = 4;
    } else if (last == o.outno) {
      code = 0;
    } else if (code == 1 && (r != o.outno || t.nother > 0 || last != o.outno - 1)) {
      code = 4;
    }
    last = static_cast<std::int32_t>(o.outno);
  } else {
    code = 0;
  }

  // 7. The item's draw number.
  cs.addmap(static_cast<std::int32_t>(r));

  // 8. The outcome's draw mark: one integrated draw per distribution and
  // outcome (draw 1 in a continuous model), never mixed with residuals of
  // the same distribution that are not integrated.
  const std::int32_t mt = sp.modeltype(o.model);
  std::int32_t& mark = rs.drawtab((o.row - 1) * ndist + d);
  const std::int32_t was = mark;
  const std::string mixing =
      "ERROR:  For one single outcome, either all or none of the residuals from any one "
      "distribution must be integrated out.  Your model mixed at least one integrated and one "
      "non-integrated residual (";
  if (integ) {
    if (mark == 0) mark = static_cast<std::int32_t>(r);
    const bool cont = modeltypeof(mt) == ModelType::continuous;
    if (mark != r || (cont && mark != 1)) {
      const std::string ctx = mapctx(c, o);
      if (mark < 0) {
        stopwith(c, [&](int ch) { mapsentence(ch, mixing + ctx + ")."); });
      } else if (cont) {
        stopwith(c, [](int ch) {
          writeline(ch, "");
          writeline(ch, "ERROR:  multiple draws of integrated residuals are not allowed for");
          writeline(ch, "continuous models.  Specify your continuous models with non-integrated");
          writeline(ch, "residuals instead.");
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
      stopwith(c, [&](int ch) { mapsentence(ch, mixing + ctx + ")."); });
    }
    mark = -static_cast<std::int32_t>(r);
  }
  // The class's outcomes that draw from the distribution, each counted once.
  if (was == 0 && mark != 0) ++rs.clsuse(ci);

  // 9. The outcome has a residual that is not integrated; the distribution
  // loads on other blocks.
  if (!integ) {
    if (o.nonint == -1) bug(c);
    o.nonint = 1;
  }
  if (t.nother > 0) rs.loadmark(d) = 1;

  // 10. Probit-type and continuous models integrate a distribution
  // everywhere or nowhere.
  if (isprobittype(modeltypeof(mt)) || modeltypeof(mt) == ModelType::continuous) {
    Table<std::int32_t> use;
    if (o.family == Family::continuous)
      use = rs.distcontuse;
    else if (o.family == Family::binary || o.family == Family::multinomial)
      use = rs.distprobuse;
    else
      bug(c);
    const std::int32_t want = integ ? 1 : -1;
    if (use(d) == -want) {
      stopwith(c, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR: either all or none of the residuals from an integrated");
        writeline(ch, "distribution must be integrated within model type.");
      });
    }
    use(d) = want;
  }

  // 11. The case integrates the dimension.
  if (integ) rs.intdimuse(gdim) = 1;

  // 12. Autocorrelated residuals: only in continuous models, not integrated,
  // drawn independently, with a time value at the outcome's level.
  if (dk == distarma || dk == distcar) {
    const ArmaCode a = decarma(dcode);
    const std::string ctx = mapctx(c, o);
    if (modeltypeof(mt) != ModelType::continuous || integ || !iid) {
      stopwith(c, [&](int ch) {
        if (modeltypeof(mt) != ModelType::continuous)
          mapsentence(ch,
                      "ERROR encountered in a residual specification.  (Cumulative) ARMA "
                      "residuals are only allowed in continuous models.");
        if (integ)
          mapsentence(ch, "ERROR encountered in a residual specification (" + ctx +
                              ").  (Cumulative) ARMA residuals may not be integrated out.");
        if (!iid)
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
                   nocaret, rec.dsno, run.filelvl, run.scrlvl) != 0)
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
    const std::int64_t at = o.contstart - 1 + 2 * o.ncont * (before + 1) + o.outno;
    if (o.contstart < 1 || o.outno > o.ncont || at > cs.nvals) bug(c);
    cs.casevals(at) = tv;
  }
}

}  // namespace kez
