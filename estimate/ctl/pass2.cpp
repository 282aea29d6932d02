// The second pass: the statement tables laid out once, then the
// statement loop that hands each statement to its reader.
#include "estimate/ctl/pass2.h"

#include <algorithm>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/specials.h"
#include "common/tokens.h"
#include "estimate/ctl/defarma.h"
#include "estimate/ctl/defmixture.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/defregset.h"
#include "estimate/ctl/defspline.h"
#include "estimate/ctl/modelcount.h"
#include "estimate/ctl/modelhaz.h"
#include "estimate/ctl/modellogit.h"
#include "estimate/ctl/modelmnl.h"
#include "estimate/ctl/modeltobit.h"
#include "estimate/ctl/setup.h"
#include "estimate/ctl/startval.h"
#include "estimate/ctl/stmtkinds.h"

namespace kez {

namespace {

template <class T>
void fill(Table<T> t, T v) {
  std::fill(t.span().begin(), t.span().end(), v);
}

// The end of the text where a statement was expected.
[[noreturn]] void endoftext(const Pass2& p) {
  msgroute(p.lv(), [](int ch) {
    writeline(ch, "");
    writeline(ch, "Unexpected END-OF-FILE encountered in the control file.");
  });
  endrun(1);
}

// Skips a statement the first pass has read, up to after its ';'.
void skipstmt(Pass2& p) {
  int eot = 0;
  skipto(p.c, ';', eot);
  if (eot != 0) bugstop(p.lv());
}

// Past the STARTING VALUES entries: a statement or clause that owns no
// parameters is passed over up to after its ';'.
void passover(Pass2& p) {
  int eot = 0;
  skipto(p.c, ';', eot);
  if (eot != 0) endoftext(p);
}

// The unknown-statement end with the caret at column col of the current
// line.
[[noreturn]] void unknownat(Pass2& p, int col) {
  p.c.col = col;
  unknownstmt(p.c, p.lv());
}

// DEFINE: the kind, then its reader; no known kind is an unknown statement.
void define(Pass2& p) {
  const int after = p.c.col;
  switch (matchdefine2(p.c)) {
    case DefKind::none:
      break;
    case DefKind::regset:
      defregset(p);
      return;
    case DefKind::spline:
      defspline(p);
      return;
    case DefKind::parameter:
      defparm(p, pvmparameter);
      return;
    case DefKind::vector:
      defparm(p, pvmvector);
      return;
    case DefKind::matrix:
      defparm(p, pvmmatrix);
      return;
    case DefKind::normal:
      defnormal(p);
      return;
    case DefKind::mixture:
      // It owns no parameters; its head ends with its ';'.
      if (!p.startshort()) defmixture(p);
      return;
    case DefKind::ar:
      defarma(p, armaar);
      return;
    case DefKind::ma:
      defarma(p, armama);
      return;
    case DefKind::arma:
      defarma(p, armaarma);
      return;
    case DefKind::cumar:
      defarma(p, armacumar);
      return;
    case DefKind::cumma:
      defarma(p, armacumma);
      return;
    case DefKind::cumarma:
      defarma(p, armacumarma);
      return;
  }
  unknownat(p, after);
}

// A MODEL statement (k-th of the second pass's kinds): the keyword must be
// followed by ';', then its reader reads the clauses.
void model(Pass2& p, int k) {
  if (p.startshort()) return passover(p);
  const int after = p.c.col;
  if (!kwmatch(p.c, ";")) unknownat(p, after);
  const ModelReadKind& kind = model2kinds.at(static_cast<std::size_t>(k - 1));
  const ModelType type = kind.type;
  switch (type) {
    case ModelType::continuous:
      rdcontin(p);
      return;
    case ModelType::hazard:
      rdhazard(p);
      return;
    case ModelType::tobit:
      rdtobit(p);
      return;
    case ModelType::logit:
    case ModelType::orderedlogit:
    case ModelType::probit:
    case ModelType::orderedprobit:
      rdlogitprob(p, type, kind.msgname);
      return;
    case ModelType::binomlogistic:
    case ModelType::negbin:
    case ModelType::poisson:
      rdcount(p, type, kind.msgname);
      return;
    case ModelType::mnlogit:
      rdmultinom(p, type);
      return;
    case ModelType::mnprobit:
      rdmultinom(p, type);
      // A multinomial probit model has residuals of its own.
      p.t.stdnormonly(1) = 0;
      return;
    default:
      bugstop(p.lv());
  }
}

}  // namespace

void unknownstmt(const CtlLine& c, InfoLevels lv) {
  const bool hash = c.at(c.col) == '#';
  msgroute(lv, [&](int ch) {
    showcaret(ch, c.buf, c.col);
    writeline(ch, "ERROR:  unknown statement encountered in control file.");
    writeline(ch, "Did you forget a semicolon?");
    if (hash) {
      writeline(ch, "");
      writeline(ch, "NOTE: you probably used old-style comments, starting with a '#'.");
      writeline(ch, "Comments begin with '/*' and end with '*/'.");
    }
  });
  syntaxstop(lv);
}

int ctlstmts(Pass2& p) {
  // 1. The counts and the tables' first contents.
  p.n = Pass2Counts{};
  p.set.debugflag = p.fl() >= 5 || p.sl() >= 5 ? 1 : 0;
  SpecTabs& t = p.t;
  fill(t.parval, navalue());
  fill(t.exprcode, 0.0f);
  for (Table<std::int32_t>* z :
       {&t.eqlevel, &t.intpoints, &t.dimwork, &t.parmrange, &t.meqcode, &t.meqstart,
        &t.modeldsnum, &t.numden, &t.regsetnvar, &t.pvmref, &t.regsetref, &t.distref,
        &t.statvarptr, &t.splref})
    fill(*z, 0);
  t.stdnormonly(1) = 1;
  // 2. The first line again.
  rewindch(p.c.ch);
  if (!nextline(p.c)) bugstop(p.lv());
  // 3. Statement after statement, up to STARTING VALUES.
  for (;;) {
    if (kwmatch(p.c, "DSN =") || kwmatch(p.c, "OPTION")) {
      skipstmt(p);
    } else if (kwmatch(p.c, "DEFINE")) {
      define(p);
    } else if (const int k = matchmodel2(p.c); k != 0) {
      model(p, k);
    } else if (kwmatch(p.c, "STARTING VALUES")) {
      const int after = p.c.col;
      if (!kwmatch(p.c, ";")) unknownat(p, after);
      break;
    } else if (restblank(p.c)) {
      endoftext(p);
    } else if (p.startshort()) {
      passover(p);
    } else {
      unknownstmt(p.c, p.lv());
    }
  }
  // 4. The starting values; then the observations to read, and the
  // dimensions of the distributions against the first pass.
  const std::int64_t np = p.n.parcount;
  const int rounds =
      rdstartval(p.c, p.sz.ngrid, np,
                 StartTabs{t.parval, t.parname, t.tfmask, t.parmrange, t.gridreal, t.gridint},
                 p.lv());
  if (p.set.obslimit == 0) p.set.obslimit = p.ds.head.nobs;
  std::int64_t sum = 0, sum2 = 0;
  if (p.n.dists > t.distdim.size()) bugstop(p.lv());
  for (std::int64_t k = 1; k <= p.n.dists; ++k) {
    const std::int64_t d = t.distdim(k);
    sum += d;
    sum2 += d * d;
  }
  if (sum != p.sz.sumdim || sum2 != p.sz.sumdim2) bugstop(p.lv());
  return rounds;
}

void ctlpass2(CtlLine& c, WorkSpace& ws, RunSettings& set, const Limits& lim,
              const SpecSize& sz, const DsnInfo& ds, SpecOut& out) {
  carvespec(ws, sz, lim, out.t, {set.fileinfolvl, set.scrinfolvl});
  Pass2Counts n;
  Pass2 p{c, set, lim, sz, ds, out.t, n};
  out.nrounds = ctlstmts(p);
  if (n.dists != sz.ndist || n.splines != sz.nspline || n.regsets != sz.nregset ||
      n.pardefs != sz.nparname || n.models != sz.nmodel)
    bugstop({set.fileinfolvl, set.scrinfolvl});
  out.exprlen = n.exprlen;
  out.narma = n.narma;
  out.ncholpar = n.ncholpar;
}

}  // namespace kez
