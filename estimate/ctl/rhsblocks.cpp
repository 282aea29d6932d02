// The building blocks of a model's right-hand side: parameters, residuals,
// regressor sets and the two kinds of spline reference. Each reader checks
// that its whole item fits in meqcode before it reads anything, so that a
// full code is reported as such and not as a syntax error.
#include "estimate/ctl/rhsblocks.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/defspline.h"
#include "estimate/ctl/exprcomp.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/meqcode.h"

namespace kez {

namespace {

constexpr std::int64_t int32top = std::numeric_limits<std::int32_t>::max();

// Ends the run with a message, after the current line and a caret when asked.
template <class F>
[[noreturn]] void fail(const Pass2& p, bool caret, F text) {
  ctlfail(p.c, caret, p.lv(), text);
}

// A sentence wrapped at 72 columns.
void sentence(int ch, std::string_view text) {
  int col = 1;
  wraptext(ch, col, 72, false, true, text);
}

void lines(int ch, std::initializer_list<std::string_view> ls) {
  for (std::string_view l : ls) writeline(ch, l);
}

// The whole item, ending at word `last`, must fit in the code.
void meqroom(const Pass2& p, std::int64_t last) {
  if (last > p.lim.maxmeno) limiterr("maxmeno", last, p.lim.maxmeno, p.lv());
}

// The next token as a name: its text, or false at the end of the text.
bool nametok(CtlLine& c, std::string& name, int& first) {
  int last = -1, eot = 0;
  nexttok(c, first, last, eot);
  if (eot != 0) return false;
  name = c.text(first, last);
  return true;
}

// Two indices "i j" (a comma between them is skipped with the blanks).
bool twoints(CtlLine& c, std::int32_t& i, std::int32_t& j) {
  int err = 0;
  rdinttok(c, i, err);
  if (err != 0) return false;
  rdinttok(c, j, err);
  return err == 0;
}

// A parameter number as stored; one beyond the extended parameter vector
// would be a fault of the definitions' bookkeeping.
std::int32_t parnumber(const Pass2& p, std::int64_t k) {
  if (k < 1 || k > p.sz.nparext || k > int32top) bugstop(p.lv());
  return static_cast<std::int32_t>(k);
}

// The number of a spline read so far, by name; 0 when none.
std::int64_t findspline(const Pass2& p, std::string_view name) {
  return findname12tab(name, p.t.splname, p.n.splines);
}

}  // namespace

// ---- shared context --------------------------------------------------------

RhsModel rhsmodel(Pass2& p, std::int64_t m, int outlevel, ModelType type) {
  RhsModel md{p, m, outlevel, type, 0, 0, nullptr, nullptr, std::string()};
  const DsnInfo& ds = p.ds;
  const SpecTabs& t = p.t;
  if (m < 1 || m > t.modeldsidx.size() || m > t.modeldsnum.size()) bugstop(p.lv());
  const std::int64_t idx = t.modeldsidx(m);
  const std::int64_t nlev = ds.head.nlev;
  if (idx < 1 || idx > ds.head.nds || idx > ds.dsnlevels.size() ||
      idx * nlev > ds.dsvarcount.size() || idx * nlev > ds.dsvarfirst.size())
    bugstop(p.lv());
  md.nlev = static_cast<int>(std::clamp<std::int64_t>(ds.dsnlevels(idx), 0, nlev));
  md.varcount = ds.dsvarcount.data() + (idx - 1) * nlev;
  md.varfirst = ds.dsvarfirst.data() + (idx - 1) * nlev;
  md.dsno = t.modeldsnum(m);
  md.ctx = obsctx(md.dsno, 0, 0, 0, nullptr);
  md.ctx.resize(md.ctx.find_last_not_of(' ') + 1);
  return md;
}

std::int64_t statcap(const Pass2& p) {
  return std::min<std::int64_t>(p.lim.maxstatvar, p.t.statvarlist.size());
}

std::int32_t rhsexpr(RhsModel& md, int levreq, bool record, std::string_view delim) {
  Pass2& p = md.p;
  const std::int64_t start = p.n.exprlen + 1;
  if (start > int32top) bugstop(p.lv());
  ExprCount count{.nexpect = 1};
  rdexprlist({.mode = 1,
              .nlev = md.nlev,
              .levreq = levreq,
              .varcount = md.varcount,
              .varfirst = md.varfirst,
              .nvars = p.ds.head.nvars,
              .names = p.ds.names.data(),
              .dsno = md.dsno},
             {p.t.exprcode, p.lim.maxxnode, &p.n.exprlen, p.t.statvarlist,
              record ? statcap(p) : 0, &p.n.statfill},
             count, p.c, p.lv(), delim);
  return static_cast<std::int32_t>(start);
}

// ---- PARameter -------------------------------------------------------------

void rdparref(RhsModel& md) {
  Pass2& p = md.p;
  CtlLine& c = p.c;
  SpecTabs& t = p.t;
  const std::int64_t nsv = p.sz.nstartval;

  auto general = [&]() {
    fail(p, true, [&](int ch) {
      sentence(ch, "ERROR in the syntax of a parameter reference in a model specification" +
                       md.ctx + "  The syntax is:");
      lines(ch, {"      PARAMETER parname", "or, in case the parameter is indirectly referenced:",
                 "      PARAMETER (REFVAR = varname)",
                 "where varname may also be an integer expression."});
    });
  };
  auto invsyntax = [&]() {
    fail(p, true, [](int ch) {
      lines(ch, {"ERROR in the reference if an inverse matrix element.  The syntax is:",
                 "   PAR INV(matrixname(i,j))"});
    });
  };
  auto element = [&]() {
    fail(p, true, [](int ch) {
      lines(ch, {"ERROR in the reference if a matrix element.  The syntax is:",
                 "   PAR matrixname(i,j)"});
    });
  };

  // 1. Room for the item.
  meqroom(p, p.n.meqlen + 3);
  // 2. An indirect reference.
  if (kwmatch(c, "(REFVAR=")) {
    const std::int32_t e = rhsexpr(md, md.outlevel, true, ")");
    meqput(p, {meq::fpar, 3, e});
    return;
  }
  // 3. The same references may stand inside "(REFerence= ... )".
  const bool ref = kwmatch(c, "(REFerence=") != 0;
  const std::int64_t ndef =
      std::min({p.n.pardefs, t.pvmname.size() / 12, t.pvmdim.size(), t.pvmpar1.size()});
  std::string name;
  int first = 0;
  if (kwmatch(c, "INVerse")) {
    // 4. An element of a square matrix's inverse. Using one marks the
    // matrix, so that the evaluation inverts it.
    if (!kwmatch(c, "(") || !nametok(c, name, first)) invsyntax();
    const std::int64_t k = findname12tab(name, t.pvmname, ndef);
    if (k == 0) invsyntax();
    t.pvmdim(k) = std::abs(t.pvmdim(k));
    const PvmSize s = pvmdecode(t.pvmdim(k), nsv);
    if (!s.matrix || s.rows != s.cols)
      fail(p, true, [](int ch) {
        writeline(ch, "ERROR:  inverse matrix elements must refer to square matrices.");
      });
    std::int32_t i = 0, j = 0;
    if (!kwmatch(c, "(") || !twoints(c, i, j) || !kwmatch(c, "))")) invsyntax();
    if (i < 1 || i > s.rows || j < 1 || j > s.cols) invsyntax();
    // The inverses follow the model parameters, one slot per matrix in
    // definition order, whether or not it is used.
    std::int64_t before = 0;
    for (std::int64_t d = 1; d < k; ++d) {
      const PvmSize o = pvmdecode(t.pvmdim(d), nsv);
      if (o.matrix) before += o.count();
    }
    meqput(p, {meq::fpar, 2, parnumber(p, nsv + before + i + (j - 1) * s.rows)});
  } else {
    // 5. A definition by name; a matrix takes an element.
    if (!nametok(c, name, first)) general();
    const std::int64_t k = findname12tab(name, t.pvmname, ndef);
    if (k == 0) {
      c.col = first;
      fail(p, true, [](int ch) { writeline(ch, "ERROR:  parameter not defined."); });
    }
    const PvmSize s = pvmdecode(t.pvmdim(k), nsv);
    if (s.matrix) {
      std::int32_t i = 0, j = 0;
      if (!kwmatch(c, "(") || !twoints(c, i, j) || !kwmatch(c, ")")) element();
      if (i < 1 || i > s.rows || j < 1 || j > s.cols) element();
      meqput(p, {meq::fpar, 2, parnumber(p, t.pvmpar1(k) + (i - 1) + (j - 1) * s.rows)});
    } else {
      meqput(p, {meq::fpar, 1, static_cast<std::int32_t>(k)});
    }
  }
  // 6. The closing parenthesis of "(REFerence=".
  if (ref && !kwmatch(c, ")")) general();
}

// ---- RESidual and INTegrated RESidual ---------------------------------------

void rdresref(RhsModel& md, RhsStates& st, std::int32_t count, bool intres) {
  Pass2& p = md.p;
  CtlLine& c = p.c;
  const SpecTabs& t = p.t;

  auto ressyntax = [&]() {
    fail(p, true, [&](int ch) {
      sentence(ch, "ERROR in the syntax of a residual specification in a model specification" +
                       md.ctx + "  The syntax is:");
      writeline(ch, intres ? "   INTRES(DRAW=varname, {REF=resname | REFVAR=varname})"
                           : "   RES(DRAW=varname, {REF=resname | REFVAR=varname})");
      lines(ch, {"where the first varname is the name of a variable indicating which",
                 "residual draws of this distribution are correlated; resname is the name",
                 "of a dimension of a distribution; and the second (indirect reference)",
                 "varname is a variable name or integer expression.  Note that independent",
                 "draws may be specified by (DRAW=_iid, ...)."});
    });
  };
  auto stdnormal = [&]() {
    fail(p, true, [&](int ch) {
      sentence(ch,
               "ERROR in the syntax of a residual specification in a model specification" + md.ctx);
      lines(ch,
            {"The following restrictions apply to the use of implicit N(0,1)",
             "residuals:", "(1) implicit N(0,1) residuals may only be used in probit models.",
             "(2) implicit N(0,1) residuals may not be interacted.",
             "(3) implicit N(0,1) residuals may not be combined with other,",
             "    explicitly-defined non-integrated residuals.",
             "(4) only one implicit N(0,1) residual may appear in any one model", "    statement.",
             "(5) implicit N(0,1) residuals must be drawn IID at the same level as the",
             "    outcome, i.e., res(draw=_iid, ref=N(0,1))"});
    });
  };
  auto notallowed = [&](std::string_view text) {
    fail(p, true, [&](int ch) { lines(ch, {"", text}); });
  };
  // A residual of a defined distribution excludes the standard normal one.
  auto defined = [&]() {
    if (intres || st.res == 99) return;
    if (st.res == 2) stdnormal();
    st.res = 1;
  };

  // 1. Room for the longest item.
  meqroom(p, p.n.meqlen + 6);
  const std::int32_t code = intres ? meq::fintres : meq::fres;
  // 2. Whether the model allows the kind.
  if (intres) {
    if (st.intres == -1) notallowed("ERROR:  no integrated residual allowed here.");
    if (st.intres != 99) st.intres = 1;
  } else if (st.res == -1) {
    notallowed("ERROR:  no non-integrated residual allowed here.");
  }
  // 3. and 4. The draws.
  if (!kwmatch(c, "(") || !kwmatch(c, "DRAW=")) ressyntax();
  std::int32_t drawkind = 0, drawval = 0;
  if (kwmatch(c, "_LEVEL")) {
    if (p.set.proficiency < 4) {
      c.col = std::max(c.col - 6, 1);
      const std::string shown = c.text(c.col, c.col + 6);
      fail(p, true, [&](int ch) {
        writeline(ch,
                  "ERROR: the specification of residual draws with " + shown + " should only be");
        writeline(ch, "done by extraordinarily experienced kEZ users.  If you feel this applies");
        writeline(ch, "to you, specify \"option proficiency = guru;\" in the control file.");
      });
    }
    std::int32_t n = 0;
    int err = 0;
    rdinttok(c, n, err);
    if (err != 0 || n < 1) {
      fail(p, true, [&](int ch) {
        msg1int(ch, 72, true,
                "ERROR in a residual specification of a model specification" + md.ctx +
                    "  The syntax for independent draws at, say, level ",
                md.outlevel, ", is:");
        msg1int(ch, 72, true, "   RESIDUAL(DRAW=_level", md.outlevel,
                ", {REF=resname | REFVAR=varname})");
        writeline(ch, "Note that independent draws may be specified as (DRAW=_iid, ...).");
      });
    }
    if (n > md.outlevel) {
      fail(p, true, [&](int ch) {
        msg2int(ch, 72, true, "ERROR:  '_level", n,
                "' may not be used here to specify residual draws, because the outcome is at "
                "level ",
                md.outlevel, ".");
      });
    }
    drawkind = 2;
    drawval = n;
  } else if (kwmatch(c, "_IID")) {
    drawkind = 3;
    drawval = md.outlevel;
  } else {
    drawkind = 1;
    drawval = rhsexpr(md, md.outlevel, true, ",");
  }
  // 5. A comma, unless the draw expression took it.
  kwmatch(c, ",");
  // 6. An indirect reference.
  if (kwmatch(c, "REFVAR=")) {
    defined();
    const std::int32_t e = rhsexpr(md, md.outlevel, true, ")");
    meqput(p, {code, drawkind, drawval, 2, e});
    return;
  }
  // 7. A named dimension, or the standard normal residual of probit models.
  if (!kwmatch(c, "REFerence=")) ressyntax();
  if (kwmatch(c, "N(0,1)")) {
    if (!isprobit(md.type)) stdnormal();
    if (intres) ressyntax();
    if (count != 0) stdnormal();
    if (st.res != 99) {
      if (st.res != 0) stdnormal();
      st.res = 2;
    }
    if (drawkind != 3) ressyntax();
    if (!kwmatch(c, ")")) ressyntax();
    meqput(p, {meq::fres, meq::stdnormal});
    return;
  }
  defined();
  std::string name;
  int first = 0;
  if (!nametok(c, name, first) || !kwmatch(c, ")")) ressyntax();
  const std::string key = name12(name);
  const std::int64_t ndist = std::min(p.n.dists, t.distdim.size());
  std::int64_t before = 0;
  for (std::int64_t d = 1; d <= ndist; ++d) {
    const std::int64_t dim = t.distdim(d);
    for (std::int64_t e = 1; e <= dim; ++e) {
      const std::int64_t at = before + e;
      if (12 * at > t.dimname.size()) bugstop(p.lv());
      if (std::string_view(t.dimname.data() + 12 * (at - 1), 12) == key) {
        meqput(p, {code, drawkind, drawval, 1, static_cast<std::int32_t>(d),
                   static_cast<std::int32_t>(e)});
        return;
      }
    }
    before += dim;
  }
  ressyntax();
}

// ---- REGressor SET -----------------------------------------------------------

void rdregsetref(RhsModel& md) {
  Pass2& p = md.p;
  CtlLine& c = p.c;

  // The messages of regressor sets are written without the line.
  auto general = [&]() {
    fail(p, false, [&](int ch) {
      sentence(ch, "ERROR in the syntax of a regressor set reference in a model specification" +
                       md.ctx + "  The syntax is:");
      lines(
          ch,
          {"      REGSET regsetname", "or, in case the regressor set is indirectly referenced:",
           "      REGSET (REFVAR = varname)", "where varname may also be an integer expression."});
    });
  };

  // 1. Room for the item.
  meqroom(p, p.n.meqlen + 3);
  // 2. An indirect reference.
  if (kwmatch(c, "(REFVAR=")) {
    const std::int32_t e = rhsexpr(md, md.outlevel, true, ")");
    meqput(p, {meq::fregset, 2, e});
    return;
  }
  // 3. A set by name, perhaps inside "(REFerence= ... )".
  const bool ref = kwmatch(c, "(REFerence=") != 0;
  std::string name;
  int first = 0;
  if (!nametok(c, name, first)) general();
  const std::int64_t k = findname12tab(name, p.t.regsetname, p.n.regsets);
  if (k == 0) {
    fail(p, false, [&](int ch) {
      sentence(ch, "ERROR in a model specification" + md.ctx + "  Regressor set '" + name +
                       "' has not been defined.");
    });
  }
  meqput(p, {meq::fregset, 1, static_cast<std::int32_t>(k)});
  if (ref && !kwmatch(c, ")")) general();
}

// ---- REGressor SPLINE --------------------------------------------------------

void rdregsplref(RhsModel& md) {
  Pass2& p = md.p;
  CtlLine& c = p.c;

  auto syntax = [&]() {
    fail(p, true, [&](int ch) {
      sentence(ch, "ERROR in the syntax of a regressor spline reference in a model specification" +
                       md.ctx + "  The syntax is:");
      lines(ch, {"      REGSPLINE (VAR = varname, REF = splinename)",
                 "or, in case the spline is indirectly referenced:",
                 "      REGSPLINE (VAR = varname, REFVAR = varname)",
                 "where the REFVAR varname may also be an integer expression."});
    });
  };

  // 1. Room for the item.
  meqroom(p, p.n.meqlen + 4);
  // 2. The variable: any level of the structure, not recorded. Its
  // expression ends at a comma; one more may follow.
  if (!kwmatch(c, "(VARiable=")) syntax();
  const std::int32_t v = rhsexpr(md, md.nlev, false, ",");
  kwmatch(c, ",");
  // 3. The spline by name.
  if (kwmatch(c, "REFerence=")) {
    std::string name;
    int first = 0;
    if (!nametok(c, name, first)) syntax();
    const std::int64_t k = findspline(p, name);
    if (k == 0) syntax();
    meqput(p, {meq::fregspl, v, 1, static_cast<std::int32_t>(k)});
    if (!kwmatch(c, ")")) syntax();
    return;
  }
  // 4. Indirectly.
  if (kwmatch(c, "REFVAR=")) {
    const std::int32_t e = rhsexpr(md, md.outlevel, true, ")");
    meqput(p, {meq::fregspl, v, 2, e});
    return;
  }
  syntax();
}

// ---- DURation SPLINE ---------------------------------------------------------

void rddursplref(RhsModel& md, RhsStates& st) {
  Pass2& p = md.p;
  CtlLine& c = p.c;

  auto syntax = [&]() {
    fail(p, true, [&](int ch) {
      sentence(ch, "ERROR in the syntax of a duration spline reference in a model specification" +
                       md.ctx + "  The syntax is:");
      lines(ch, {"      DURSPLINE (ORIGIN = varname, REF = splinename)",
                 "or, in case the spline is indirectly referenced:",
                 "      DURSPLINE (ORIGIN = varname, REFVAR = varname)",
                 "where the varnames may also be expressions."});
    });
  };

  // 1. Only where the model allows one.
  if (st.dur == -1)
    fail(p, true, [](int ch) { lines(ch, {"", "ERROR:  no duration spline allowed here."}); });
  if (st.dur == 0) st.dur = 1;
  // 2. Room for the item.
  meqroom(p, p.n.meqlen + 4);
  // 3. The origin, up to its comma; one more may follow.
  if (!kwmatch(c, "(") || !kwmatch(c, "ORIGIN=")) syntax();
  const std::int32_t o = rhsexpr(md, md.outlevel, true, ",");
  kwmatch(c, ",");
  // 4. Indirectly.
  // The hazard integral needs nodes that rise strictly: every spline the
  // REFVAR may choose (those with reference numbers, also those defined
  // later) or the one named.
  if (kwmatch(c, "REFVAR=")) {
    for (std::int64_t k = 1; k <= p.n.splines; ++k)
      if (hasrefs(p, k) && !strictnodes(p, k)) nodeorder(p);
    p.n.durrefvar = true;
    const std::int32_t e = rhsexpr(md, md.outlevel, true, ")");
    meqput(p, {meq::fdurspl, o, 2, e});
    return;
  }
  // 5. By name.
  if (kwmatch(c, "REFerence=")) {
    std::string name;
    int first = 0;
    if (!nametok(c, name, first)) syntax();
    const std::int64_t k = findspline(p, name);
    if (k == 0 || !kwmatch(c, ")")) syntax();
    if (!strictnodes(p, k)) nodeorder(p);
    meqput(p, {meq::fdurspl, o, 1, static_cast<std::int32_t>(k)});
    return;
  }
  syntax();
}

}  // namespace kez
