// The element mapping of model equations: one equation of the current
// outcome walked term by term in the model-equation code, every building
// block resolved for this observation (indirect references, regressor
// values, spline bases, data values) and written as items of `mapmoel` with
// the values they consume appended to `casevals`; and the small vector
// routines the mapping uses.
#include "estimate/data/mapmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "estimate/ctl/defregset.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/data/evalexpr.h"
#include "estimate/data/mapcode.h"
#include "estimate/data/mapresid.h"
#include "estimate/data/pathwalk.h"

namespace kez {

namespace {

[[noreturn]] void bug(const PassCtx& c) { bugstop({c.run.filelvl, c.run.scrlvl}); }

// Word i of the model-equation code.
std::int32_t word(const PassCtx& c, std::int64_t i) {
  const Table<std::int32_t>& m = c.run.spec.meqcode;
  if (i < 1 || i > m.size()) bug(c);
  return m(i);
}

bool ishazard(const MapOutcome& o) { return o.family == Family::hazard; }

// The statistics record of parameter p, or of spline s.
double* parrec(PassCtx& c, std::int64_t p) {
  if (p < 1 || 5 * p > c.parstat.size()) bug(c);
  return &c.parstat(5 * (p - 1) + 1);
}
double* splrec(PassCtx& c, std::int64_t s) {
  if (s < 1 || 5 * s > c.splstat.size()) bug(c);
  return &c.splstat(5 * (s - 1) + 1);
}

// The spline's name without trailing blanks.
std::string splinename(const PassCtx& c, std::int64_t s) {
  const Table<char>& n = c.run.spec.splname;
  if (12 * s > n.size()) bug(c);
  std::string name(n.data() + 12 * (s - 1), 12);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The walk over the records of the level below the outcome's record, on the
// mapping's own record position, so that the builder's positions are left
// as they are. rec reads the record the walk stands on.
struct LowWalk {
  PassCtx& c;
  const MapOutcome& o;
  int lev;
  DataRec rec;
  std::int64_t state = 0;

  LowWalk(PassCtx& pc, const MapOutcome& out, int level) : c(pc), o(out), lev(level) {
    PassObs& ob = c.obs;
    const DataRec& top = ob.rec;
    const int nlev = top.nlev;
    if (o.eqlevel < 1 || lev != o.eqlevel + 1 || lev > nlev || top.pos == nullptr) bug(c);
    if (ob.posmap.nlev() != nlev) {
      ob.posmapstore.assign(static_cast<std::size_t>(nlev), 0);
      ob.posmap.bind(Table<std::int32_t>(ob.posmapstore.data(), nlev),
                     InfoLevels{c.run.filelvl, c.run.scrlvl});
    }
    for (int l = 1; l <= o.eqlevel; ++l) ob.posmap.pos(l) = top.pos[l - 1];
    ob.posmap.setranks(o.eqlevel, top.s, top.nodetab);
    rec = top;
    rec.pos = ob.posmap.pos.data();
    rec.rank = ob.posmap.rank.data();
  }

  bool next() { return pathnext(o.eqlevel, lev, c.obs.posmap, rec.s, rec.nodetab, state); }
};

// ---- PAR ------------------------------------------------------------------------

void mapparm(PassCtx& c, const MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  const SpecTabs& sp = c.run.spec;
  const std::int32_t kind = word(c, pos + 1), v = word(c, pos + 2);
  std::int64_t p = 0;
  if (kind == 1) {
    if (v < 1 || v > sp.pvmpar1.size()) bug(c);
    p = sp.pvmpar1(v);
  } else if (kind == 2) {
    p = v;
  } else if (kind == 3) {
    float x = 0.0f;
    const std::int64_t r = refvalue(c, o, v, x, "parameter", "parameter");
    if (r == 0) {
      dropterm(c, t, pos);
      return;
    }
    const std::int64_t def = refindex(r, sp.pvmref);
    if (def == 0) mapreferr(c, o, 1, v, x, "parameter", "parameter");
    if (def > sp.pvmpar1.size()) bug(c);
    p = sp.pvmpar1(def);
  } else {
    bug(c);
  }
  if (p < 1 || p > std::numeric_limits<std::int32_t>::max()) bug(c);
  pos += 3;
  mapput::par(c.cs, p);
}

// ---- REGSET -----------------------------------------------------------------------

// The n regressor values of a set whose expressions start at `start`, on the
// record rec at level lev, into dst; coefficient f takes the first value's
// statistics.
void regvalues(PassCtx& c, const MapOutcome& o, const DataRec& rec, int lev, std::int64_t start,
               std::int64_t n, std::int64_t f, float* dst) {
  ExprEnv env = modelenv(c.run, o.model);
  env.modellev = lev;
  const int st = evalexpr(static_cast<int>(n), start, env, rec, Table<float>(dst, n));
  if (st > 0) {
    if (st == 3 && ishazard(o)) {
      msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
        msg1int(ch, 72, true, "NOTE:  level ", lev + 1,
                " variables are allowed in hazard models but require that you specify "
                "TIMEMARKS in the model statement to delimit the intervals over which the "
                "variables are constant.");
      });
    }
    endrun(1);
  }
  if (c.run.set.debugflag != 0)
    for (std::int64_t j = 0; j < n; ++j) statsacc(dst[j], parrec(c, f + j));
}

void mapregset(PassCtx& c, const MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  const SpecTabs& sp = c.run.spec;
  PassCase& cs = c.cs;
  const std::int32_t kind = word(c, pos + 1), v = word(c, pos + 2);
  std::int64_t k = 0;
  if (kind == 1) {
    k = v;
  } else if (kind == 2) {
    float x = 0.0f;
    const std::int64_t r = refvalue(c, o, v, x, "regressor set", "regressor set");
    if (r == 0) {
      dropterm(c, t, pos);
      return;
    }
    k = refindex(r, sp.regsetref);
    if (k == 0) mapreferr(c, o, 1, v, x, "regressor set", "regressor set");
  } else {
    bug(c);
  }
  pos += 3;
  if (k < 1 || k > sp.regsetpos.size() || k > sp.regsetnvar.size()) bug(c);
  std::int64_t f = 0, start = 0;
  regsetplace(sp.regsetpos(k), c.run.lim.maxxnode, f, start);
  const std::int64_t n = sp.regsetnvar(k);
  if (n < 1 || f < 1) bug(c);

  if (t.reglevel == o.eqlevel) {
    cs.needvals(n);
    regvalues(c, o, c.obs.rec, t.reglevel, start, n, f, cs.casevals.data() + cs.nvals);
    cs.nvals += n;
  } else if (t.reglevel == o.eqlevel + 1) {
    // Once per record of the level below, that is per time interval.
    if (o.nintervals < 1) bug(c);
    cs.needvals(n * o.nintervals);
    LowWalk w(c, o, t.reglevel);
    std::int64_t recs = 0;
    while (w.next()) {
      if (++recs > o.nintervals) bug(c);
      regvalues(c, o, w.rec, t.reglevel, start, n, f, cs.casevals.data() + cs.nvals);
      cs.nvals += n;
    }
    if (recs != o.nintervals) bug(c);
  } else {
    bug(c);
  }
  mapput::inner(cs, f, n);
}

// ---- data variable --------------------------------------------------------------

void mapvar(PassCtx& c, std::int64_t& pos) {
  PassCase& cs = c.cs;
  const DataRec& rec = c.obs.rec;
  const std::int64_t code = word(c, pos + 1);
  cs.needvals(1);
  std::int64_t lev = 0, index = 0;
  splitcode(code, rec.nvars, lev, index);
  if (lev < 1 || lev > rec.nlev || index < 1 ||
      (rec.varcount != nullptr && index > rec.varcount[lev - 1]))
    bug(c);
  const int p = rec.valpos(static_cast<int>(lev), static_cast<int>(index));
  if (p < 1 || p > rec.r) bug(c);
  // The value's bits as they are, NaN payloads included.
  ++cs.nvals;
  std::memcpy(&cs.casevals(cs.nvals), rec.valvec + (p - 1), sizeof(float));
  pos += 2;
  mapput::value(cs);
}

// ---- REGSPLINE --------------------------------------------------------------------

// The VAR = value of a regressor spline on the record rec at level lev.
float splvar(const PassCtx& c, const MapOutcome& o, const DataRec& rec, int lev,
             std::int64_t start) {
  float x = 0.0f;
  const int st = mapeval(c, o, rec, lev, start, x);
  if (st > 0) {
    if (st == 3 && ishazard(o)) {
      msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
        msg2int(ch, 72, true, "ERROR: a hazard model has outcomes at level ", o.eqlevel,
                ".  A level ", lev + 1,
                " variable enters the equation through a regressor spline, which is allowed, "
                "but only if you specify TIMEMARKS in the hazard model statement to delimit "
                "the intervals over which the variable is constant.");
      });
    }
    endrun(1);
  }
  return x;
}

// The 99999 checks of a regressor spline. direct: the spline is named;
// otherwise the REFVAR expression at refstart had the value refv. must: the
// reference was 0 but the variable is not 99999; otherwise the variable is
// 99999 though the spline enters.
struct SplCheck {
  bool direct = true;
  std::int64_t spline = 0;
  std::int64_t refstart = 0;
  float refv = 0.0f;
  std::int64_t xstart = 0;
};

[[noreturn]] void regsplerr(const PassCtx& c, const MapOutcome& o, const SplCheck& k,
                            const DataRec& xrec, float x, bool must) {
  const std::string ctx = mapctx(c, o);
  msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
    if (k.direct) {
      msg1int(ch, 72, true,
              "ERROR: spline '" + splinename(c, k.spline) +
                  "' enters a model as regressor spline. The variable to be transformed is ",
              static_cast<std::int64_t>(x), ", which is most likely an error (" + ctx + ").");
    } else {
      mapsentence(ch,
                  "ERROR: a regressor spline is indirectly referenced; its reference value is (" +
                      ctx + "):  ",
                  false);
      echoexpr(ch, c, c.obs.rec, k.refstart, k.refv);
      if (must) {
        mapsentence(ch,
                    "This implies that this spline does not enter in this outcome.  The "
                    "corresponding variable to be transformed must then be 99999, but instead "
                    "it is:  ",
                    false);
        echoexpr(ch, c, xrec, k.xstart, x);
      } else {
        msg1int(ch, 72, true, "The variable to be transformed is ", static_cast<std::int64_t>(x),
                ", which should only occur if the spline does not enter the equation (namely "
                "in combination with a reference variable equal to 0).");
      }
    }
    writeline(ch, "Note:  specify \"option check99999=no;\" in the control file to");
    writeline(ch, "by-pass this check.");
  });
  endrun(1);
}

bool is99999(float x) { return std::fabs(x) == 99999.0f; }

void mapregspl(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  const SpecTabs& sp = c.run.spec;
  PassCase& cs = c.cs;
  const bool check = c.run.set.check99999 != 0;
  const bool debug = c.run.set.debugflag != 0;
  SplCheck k;
  k.xstart = word(c, pos + 1);
  const std::int32_t kind = word(c, pos + 2), v = word(c, pos + 3);
  const bool low = t.reglevel == o.eqlevel + 1;
  if (!low && t.reglevel != o.eqlevel) bug(c);

  // 1. The variable (on the first record of the level below when the
  // regressors vary there).
  DataRec xrec = c.obs.rec;
  float x = 0.0f;
  if (low) {
    LowWalk w(c, o, t.reglevel);
    if (!w.next()) bug(c);
    x = splvar(c, o, w.rec, t.reglevel, k.xstart);
    xrec = w.rec;
  } else {
    x = splvar(c, o, xrec, t.reglevel, k.xstart);
  }

  // 2. The spline.
  if (kind == 1) {
    k.spline = v;
  } else if (kind == 2) {
    k.direct = false;
    k.refstart = v;
    const std::int64_t r =
        refvalue(c, o, v, k.refv, "regressor spline", "spline");
    if (r == 0) {
      if (check && !is99999(x)) regsplerr(c, o, k, xrec, x, true);
      dropterm(c, t, pos);
      return;
    }
    k.spline = refindex(r, sp.splref);
    if (k.spline == 0) mapreferr(c, o, 1, v, k.refv, "regressor spline", "spline");
  } else {
    bug(c);
  }
  pos += 4;
  const std::int64_t s = k.spline;
  if (s < 1 || s > sp.spltype.size()) bug(c);

  // 3. Its columns, once or per time interval.
  const std::int32_t type = sp.spltype(s);
  const bool icpt = type == 2 || type == 4;
  const bool right = type == 3 || type == 4;
  const int m = sp.splnnode(s);
  if (m < 0 || (m > 0 && (sp.splnode1(s) < 1 || sp.splnode1(s) + m - 1 > sp.exprcode.size())))
    bug(c);
  const float* nodes = m > 0 ? &sp.exprcode(sp.splnode1(s)) : nullptr;
  const std::int64_t U = m + 1 + (icpt ? 1 : 0);
  const std::int64_t S = low ? o.nintervals : 1;
  if (S < 1) bug(c);
  cs.needvals(U * S);
  mapput::inner(cs, sp.splpar1(s), U);
  float* blk = cs.casevals.data() + cs.nvals;
  const int fl = c.run.filelvl, sl = c.run.scrlvl;

  if (S > 1) {
    // 4. One block per record of the level below; an interval before a
    // right-effect spline's origin has all its columns 0.
    if (icpt) fillstride(1.0f, blk, S, U);
    LowWalk w(c, o, t.reglevel);
    std::int64_t i = 0;
    while (w.next()) {
      if (++i > S) bug(c);
      const float xi = splvar(c, o, w.rec, t.reglevel, k.xstart);
      if (check && is99999(xi)) regsplerr(c, o, k, w.rec, xi, false);
      float* b = blk + (i - 1) * U;
      if (right && xi < 0.0f) {
        vecscalop(soassign, b, U, 0.0f);
      } else {
        if (debug) statsacc(xi, splrec(c, s));
        linspline(xi, nodes, m, b + (icpt ? 1 : 0), InfoLevels{fl, sl});
      }
    }
    if (i != S) bug(c);
  } else {
    // 5. One block.
    if (check && is99999(x)) regsplerr(c, o, k, xrec, x, false);
    if (right && x < 0.0f) {
      dropterm(c, t, pos);
      return;
    }
    if (icpt) blk[0] = 1.0f;
    if (debug) statsacc(x, splrec(c, s));
    linspline(x, nodes, m, blk + (icpt ? 1 : 0), InfoLevels{fl, sl});
  }
  cs.nvals += U * S;
}

// ---- DURSPLINE --------------------------------------------------------------------

[[noreturn]] void durerr(const PassCtx& c, const MapOutcome& o, const SplCheck& k, float og,
                         bool must) {
  const std::string ctx = mapctx(c, o);
  msgroute({c.run.filelvl, c.run.scrlvl}, [&](int ch) {
    if (k.direct) {
      msg1int(ch, 72, true,
              "ERROR: spline '" + splinename(c, k.spline) +
                  "' enters a hazard model.  The variable to be transformed is ",
              static_cast<std::int64_t>(og), " (" + ctx + "), which is most likely an error.");
    } else {
      mapsentence(ch,
                  "ERROR in a duration spline in a hazard model specification (" + ctx +
                      ").  Its indirect reference is ",
                  false);
      echoexpr(ch, c, c.obs.rec, k.refstart, k.refv);
      if (must) {
        msg1real(ch, 72, true, "The corresponding origin must then be 99999, but instead it is ",
                 -15, og, ".");
      } else {
        msg1int(ch, 72, true, "The corresponding origin is ", static_cast<std::int64_t>(og),
                ", which should only occur if the spline does not enter the equation (i.e., in "
                "combination with a zero-valued indirect reference).");
      }
    }
    writeline(ch, "Note:  specify \"option check99999=no;\" in the control file to");
    writeline(ch, "switch off this data integrity check.");
  });
  endrun(1);
}

void mapdurspl(PassCtx& c, MapOutcome& o, const MapTerm& t, std::int64_t& pos) {
  if (!ishazard(o)) bug(c);
  const SpecTabs& sp = c.run.spec;
  PassCase& cs = c.cs;
  const bool check = c.run.set.check99999 != 0;
  SplCheck k;
  const std::int64_t ostart = word(c, pos + 1);
  const std::int32_t kind = word(c, pos + 2), v = word(c, pos + 3);

  // 1. The origin.
  float og = 0.0f;
  if (mapeval(c, o, c.obs.rec, o.eqlevel, ostart, og) > 0) endrun(1);

  // 2. The spline.
  if (kind == 1) {
    k.spline = v;
  } else if (kind == 2) {
    k.direct = false;
    k.refstart = v;
    const std::int64_t r = refvalue(c, o, v, k.refv, "duration spline", "spline");
    if (r == 0) {
      if (check && !is99999(og)) durerr(c, o, k, og, true);
      dropterm(c, t, pos);
      return;
    }
    k.spline = refindex(r, sp.splref);
    if (k.spline == 0) mapreferr(c, o, 1, v, k.refv, "duration spline", "spline");
  } else {
    bug(c);
  }
  pos += 4;
  const std::int64_t s = k.spline;
  if (s < 1 || s > sp.spltype.size()) bug(c);

  // 4. An origin of 99999 for a spline that enters.
  if (check && is99999(og)) durerr(c, o, k, og, false);

  // 3. A right-effect spline whose origin lies at or after the spell's end
  // does not enter.
  const std::int32_t type = sp.spltype(s);
  const bool icpt = type == 2 || type == 4;
  const bool right = type == 3 || type == 4;
  if (right && -og >= o.spellend) {
    dropterm(c, t, pos);
    return;
  }
  if (og >= 0.0f || !right) {
    if (o.startmark == -1) bug(c);
    o.startmark = 1;
  }
  mapput::spline(cs, s);
  ++o.norigin;
  if (o.norigin > c.run.lim.maxmspl)
    limiterr("maxmspl", o.norigin, c.run.lim.maxmspl, {c.run.filelvl, c.run.scrlvl});
  if (o.norigin > o.origins.size()) bug(c);
  o.origins(o.norigin) = og;
  if (c.run.set.debugflag != 0) statsacc(og, splrec(c, s));
  o.durcoef += sp.splnnode(s) + 1 + (icpt ? 1 : 0);
}

}  // namespace

// ---- the equation -------------------------------------------------------------------

void mapmodel(PassCtx& c, MapOutcome& o, int sign, std::int64_t& pos) {
  if (sign != 1 && sign != -1) bug(c);
  PassCase& cs = c.cs;
  MapTerm t;
  bool interm = false;
  for (;;) {
    // 1. Room for the longest step.
    cs.needmap(7);

    // 2. The end, or a term header.
    const std::int32_t w = word(c, pos);
    if (w == meq::endcode) {
      mapput::end(cs);
      ++pos;
      return;
    }
    // An empty right-hand side is the header 0, 0 of a term without
    // factors (a probit model's own standard normal residual may follow
    // it): it adds nothing to the index.
    if (w == 0 && !interm && word(c, pos + 1) == 0) {
      pos += 2;
      continue;
    }
    if (w < 0) {
      std::int64_t count = word(c, pos + 1);
      pos += 2;
      if (sign == -1) count = -count;
      int tk = 0;
      if (w == meq::ordinary)
        tk = tkordinary;
      else if (w == meq::intresid || w == meq::resid)
        tk = tkresidual;
      else if (w == meq::durspline)
        tk = tkdurspline;
      else
        bug(c);
      const std::int64_t n = (count < 0 ? -count : count) - (w == meq::ordinary ? 0 : 1);
      if (n < 0 || o.fcount[tk] == -1 || o.fcount[tk] < 0) bug(c);
      t.mapstart = cs.nmap;
      mapput::term(cs, w, static_cast<std::int32_t>(count));
      t.valstart = cs.nvals;
      t.kind = w;
      t.reglevel = w == meq::ordinary ? o.reglevel : o.eqlevel;
      t.nother = n;
      o.fcount[tk] += n;
      o.fmax[tk] = std::max(o.fmax[tk], o.fcount[tk]);
      interm = true;
    }

    // 3. The building block.
    if (!interm) bug(c);
    switch (word(c, pos)) {
      case meq::fpar:
        mapparm(c, o, t, pos);
        break;
      case meq::fregset:
        mapregset(c, o, t, pos);
        break;
      case meq::fintres:
      case meq::fres:
        mapresid(c, o, t, pos);
        break;
      case meq::fdurspl:
        mapdurspl(c, o, t, pos);
        break;
      case meq::fregspl:
        mapregspl(c, o, t, pos);
        break;
      case meq::fvar:
        mapvar(c, pos);
        break;
      default:
        bug(c);
    }
  }
}

void dropterm(PassCtx& c, const MapTerm& t, std::int64_t& pos) {
  const Table<std::int32_t>& m = c.run.spec.meqcode;
  // 1. The term's values go.
  c.cs.nvals = t.valstart;
  // 2. Item words are all positive: the next negative word is the next term
  // header or the end code.
  if (pos < 1) bug(c);
  while (pos <= m.size() && m(pos) >= 0) ++pos;
  if (pos > m.size()) bug(c);
  // 3. Its header and items go.
  c.cs.nmap = t.mapstart;
}

// ---- helpers ------------------------------------------------------------------------

std::int64_t refindex(std::int64_t v, Table<const std::int32_t> list) {
  if (v < 1) return 0;
  std::int64_t block = 1;
  for (std::int64_t i = 1; i <= list.size(); ++i) {
    const std::int32_t w = list(i);
    if (w == 0)
      ++block;
    else if (w == v)
      return block;
  }
  return 0;
}

void statsacc(double x, double* rec) {
  if (rec[0] == 0.0) {
    rec[0] = 1.0;
    rec[1] = x;
    rec[2] = x * x;
    rec[3] = x;
    rec[4] = x;
    return;
  }
  rec[0] += 1.0;
  rec[1] += x;
  rec[2] += x * x;
  if (x < rec[3]) rec[3] = x;
  if (x > rec[4]) rec[4] = x;
}

void fillstride(float v, float* a, std::int64_t n, std::int64_t k) {
  for (std::int64_t i = 0; i < n; ++i) a[i * k] = v;
}

void vecscalop(ScalOp op, float* v, std::int64_t n, float s) {
  for (std::int64_t i = 0; i < n; ++i) {
    switch (op) {
      case soassign:
        v[i] = s;
        break;
      case soadd:
        v[i] += s;
        break;
      case sosub:
        v[i] -= s;
        break;
      case somul:
        v[i] *= s;
        break;
      case sodiv:
        v[i] /= s;
        break;
    }
  }
}

namespace {

// max(v, 0) and min(v, w) that keep a NaN v.
float pos0(float v) { return v < 0.0f ? 0.0f : v; }
float upto(float v, float w) { return w < v ? w : v; }

}  // namespace

void linspline(float x, const float* k, int m, float* col, InfoLevels lv) {
  for (int j = 1; j < m; ++j) {
    if (k[j] < k[j - 1]) {
      msgroute(lv, [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR: unordered spline nodes:");
        for (int i = 0; i < m; ++i) writereal(ch, k[i], 1, -12, 0, i == m - 1);
      });
      endrun(1);
    }
  }
  if (m == 0) {
    vecscalop(soassign, col, 1, x);
    return;
  }
  // Column j (1-based) is the part of x that falls between nodes j - 1 and
  // j; with a negative first node the basis is shifted to vanish at 0.
  const bool shift = k[0] < 0.0f;
  vecscalop(soassign, col, 1, shift ? upto(x - k[0], 0.0f) : upto(x, k[0]));
  for (int j = 2; j <= m; ++j) {
    const float lo = k[j - 2], w = k[j - 1] - k[j - 2];
    float v = pos0(upto(x - lo, w));
    if (shift) v -= pos0(upto(-lo, w));
    vecscalop(soassign, col + (j - 1), 1, v);
  }
  const float km = k[m - 1];
  float last = pos0(x - km);
  if (shift) last -= pos0(-km);
  vecscalop(soassign, col + m, 1, last);
}

}  // namespace kez
