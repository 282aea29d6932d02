// The reader of the logit and probit family, binary and ordered, with the
// threshold clause and the thresholds from data.
#include "estimate/ctl/modellogit.h"

#include <algorithm>
#include <string>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/modelrhs.h"

namespace kez {

namespace {

// The domain code of the first element of an INCREASING vector.
constexpr std::int32_t increasing = 41;

// The texts of the syntax help of a type.
struct Help {
  std::string name;  // LOGIT, ORDERED PROBIT, ...
  std::string x;     // LOGIT or PROBIT
  // The outcome and threshold clause names, plural for the ordered types, and the end of the MODEL
  // line, where probit models also show + RES.
  std::string out, thr, tail;
};

// Example: ordered probit gives ORDERED PROBIT, OUTCOMES, THRESHOLDS and " + RES ...;"; binary
// logit gives LOGIT, OUTCOME, THRESHOLD and ";".
Help help(ModelType type) {
  Help h;
  h.x = isprobit(type) ? "PROBIT" : "LOGIT";
  h.name = isordered(type) ? "ORDERED " + h.x : h.x;
  h.out = isordered(type) ? "OUTCOMES" : "OUTCOME";
  h.thr = isordered(type) ? "THRESHOLDS" : "THRESHOLD";
  h.tail = isprobit(type) ? " + RES ...;" : ";";
  return h;
}

[[noreturn]] void syntax(Pass2& p, ModelType type, std::string_view name) {
  const Help h = help(type);
  p.fail([&](int ch) {
    writeline(ch, "ERROR encountered while reading a " + std::string(name) +
                      " model specification.  The syntax is:");
    writeline(ch, "");
    if (!isordered(type)) {
      writeline(ch, h.name + " MODEL; [DATA STRUCTURE = n;]");
      writeline(ch, "   [(KEEP|DROP IF ...);]");
      writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
      writeline(ch, "   OUTCOME = ...;");
      writeline(ch, "   [THRESHOLD = ...;]");
      writeline(ch, "   MODEL = REGSET ... + INTRES ..." + h.tail);
      return;
    }
    // Ordered types show two forms, thresholds as parameters and thresholds from data, with an
    // "or" line after the first.
    for (int form = 1; form <= 2; ++form) {
      writeline(ch, "ORDERED " + h.x + " MODEL; [DATA STRUCTURE = n;]");
      writeline(ch, "   [(KEEP|DROP IF ...);]");
      writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
      if (form == 1) {
        writeline(ch, "   OUTCOMES = ...;");
        writeline(ch, "   THRESHOLDS = ...;");
      } else {
        writeline(ch, "   THRESHOLD VARS = ...;");
      }
      writeline(ch, "   MODEL = REGSET ... + INTRES ..." + h.tail);
      if (form == 1) {
        writeline(ch, "");
        writeline(ch, "or, if thresholds are known data variables:");
        writeline(ch, "");
      }
    }
  });
}

[[noreturn]] void thrsyntax(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "ERROR in the syntax of a threshold(s) statement.  The syntax is:");
    writeline(ch, "      THRESHOLD = {parname | vectorname}");
    writeline(ch, "or, in case the theshold vector or parameter is indirectly referenced:");
    writeline(ch, "      THRESHOLD = (REFVAR = varname)");
    writeline(ch, "where varname may also be an integer expression.");
  });
}

// The THRESHOLD(S) clause: the threshold code and the operand, a definition
// by name or a REFVAR expression.
void rdthresh(Pass2& p, std::int64_t m, ModelType type, std::string_view name) {
  SpecTabs& t = p.t;
  const std::int64_t s = t.meqstart(m);
  // Checked before the clause is read, so even a model left without thresholds needs room up to
  // word s + 4, the last word the operand writes.
  if (p.lim.maxmeno < s + 4) limiterr("maxmeno", s + 4, p.lim.maxmeno, p.lv());
  std::int32_t code = 0;
  // An empty clause, THRESHOLDS = ;, counts as missing: thr::none for binary models, an error for
  // ordered ones.
  if (kwmatch(p.c, "THRESHOLDs =") && !kwmatch(p.c, ";")) {
    code = isordered(type) ? thr::ordered : thr::binary;
  } else if (!isordered(type)) {
    code = thr::none;
  } else {
    p.fail([&](int ch) {
      writeline(ch, "ERROR:  " + std::string(name) + " models must contain a THRESHOLD specification.");
      writeline(ch, "(If thresholds are given by data variables, use the THRESHOLD VARS");
      writeline(ch, "specification.)");
    });
  }
  meqset(p, s + 1, code);
  // Word s + 2, the outcome's start, was written by the caller; the operand's two words follow at
  // s + 3 and s + 4.
  p.n.meqlen = s + 2;
  if (code == thr::none) return;

  // REFVAR form: word 3, then the start of a recorded expression of at most the outcome's level,
  // ended by ")".
  if (kwmatch(p.c, "(REFVAR=")) {
    meqput(p, {3, static_cast<std::int32_t>(p.n.exprlen + 1)});
    rdmodelexpr(p, m, t.eqlevel(m), 1, true, ")");
  } else {
    // The name may stand alone or inside (REFERENCE= ...), which then needs its closing ")".
    const bool ref = kwmatch(p.c, "(REFerence=") != 0;
    int first = 0, last = -1, eot = 0;
    nexttok(p.c, first, last, eot);
    if (eot != 0) thrsyntax(p);
    const std::int64_t k = findname12tab(p.c.text(first, last), t.pvmname, p.n.pardefs);
    if (k == 0) thrsyntax(p);
    const PvmSize sz = pvmdecode(t.pvmdim(k), p.sz.nstartval);
    if (sz.matrix) {
      // Moving the column back to the name makes the message point at it.
      p.c.col = first;
      p.fail([](int ch) {
        writeline(ch, "ERROR:  parameter or vector expected here, not a matrix element.");
      });
    }
    // A single parameter needs no order; a vector of two or more rows must carry the INCREASING
    // domain code on its first element.
    if (sz.rows >= 2 && t.parmrange(t.pvmpar1(k)) != increasing) {
      p.c.col = first;
      p.fail([&](int ch) {
        writeline(ch, "ERROR:  thresholds vectors in " + std::string(name) +
                          " models must be strictly increasing.");
        writeline(ch, "Specify option \"INCREASING;\" in the vector definition.");
      });
    }
    meqput(p, {1, static_cast<std::int32_t>(k)});
    if (ref && !kwmatch(p.c, ")")) thrsyntax(p);
  }
  if (!kwmatch(p.c, ";")) thrsyntax(p);
}

// THRESHOLD VARS = lower (-INF= code) upper (INF= code); as one list of
// four expressions; returns the higher of the two thresholds' levels.
int rdthrvars(Pass2& p, std::int64_t m) {
  const int nlev = p.ds.head.nlev;
  // Replaces the last word the previous expression wrote, at exprlen, with exprcode4(), chaining
  // the four expressions into one list.
  auto joined = [&] { p.t.exprcode(p.n.exprlen) = exprcode4(); };
  // Order: lower threshold, its -INF= code, upper threshold, its INF= code; each code may use at
  // most its threshold's level and is recorded, the thresholds are not.
  const int l1 = rdmodelexpr(p, m, nlev, 1, false, "(-INF=");
  joined();
  rdmodelexpr(p, m, l1, 1, true, ")");
  joined();
  const int l2 = rdmodelexpr(p, m, nlev, 1, false, "(INF=");
  joined();
  rdmodelexpr(p, m, l2, 1, true, ");");
  // Example: a lower threshold at level 2 and an upper one at level 1 give eqlevel 2.
  return std::max(l1, l2);
}

}  // namespace

void rdlogitprob(Pass2& p, ModelType type, std::string_view name) {
  SpecTabs& t = p.t;
  const ModelOpen mo = modelopen(p, type, isordered(type) ? 2 : 1);
  const std::int64_t m = mo.m;
  const std::int64_t s = t.meqstart(m);
  const int nlev = p.ds.head.nlev;
  const Help h = help(type);
  rdcommon(p, m);

  if (kwmatch(p.c, "THRESHOLD VARS =")) {
    // Thresholds from data, for the ordered models only.
    if (!isordered(type)) {
      p.fail([](int ch) {
        writeline(ch, "ERROR:  threshold variables are only allowed for ordered logit");
        writeline(ch, "and probit models.");
      });
    }
    // Here word s + 1 holds the data-thresholds code and s + 2 the start of the four-expression
    // list; no OUTCOME clause is read.
    meqset(p, s + 1, thr::datavars);
    meqset(p, s + 2, static_cast<std::int32_t>(p.n.exprlen + 1));
    p.n.meqlen = s + 2;
    t.eqlevel(m) = rdthrvars(p, m);
    if (!kwmatch(p.c, "MODEL=")) {
      p.fail([&](int ch) {
        writeline(ch, "ERROR:  expect MODEL statement here.  The syntax for ordered " +
                          std::string(isprobit(type) ? "probit" : "logit"));
        writeline(ch, " models with known thresholds in data is:");
        writeline(ch, "ORDERED " + h.x + " MODEL;");
        writeline(ch, "   [DATA STRUCTURE = n;]");
        writeline(ch, "   [{KEEP|DROP} IF ...;]");
        writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
        writeline(ch, "   THRESHOLD VARS = ...;");
        writeline(ch, "   MODEL = REGSET ... + INTRES ..." + h.tail);
      });
    }
  } else {
    if (!kwmatch(p.c, "OUTCOMEs=")) syntax(p, type, name);
    meqset(p, s + 2, static_cast<std::int32_t>(p.n.exprlen + 1));
    p.n.meqlen = s + 2;
    // Ordered outcomes are two recorded expressions, a binary outcome one unrecorded expression.
    if (isordered(type))
      t.eqlevel(m) = rdmodelexpr(p, m, nlev, 2, true, ";");
    else
      t.eqlevel(m) = rdmodelexpr(p, m, nlev, 1, false, ";");
    rdthresh(p, m, type, name);
    if (!kwmatch(p.c, "MODEL=")) {
      p.fail([&](int ch) {
        writeline(ch, "ERROR:  expect MODEL statement here.  The syntax is:");
        writeline(ch, "   " + h.name + " MODEL;");
        writeline(ch, "   [DATA STRUCTURE = n;]");
        writeline(ch, "      [{KEEP|DROP} IF ...;]");
        writeline(ch, "      [NUMERATOR;]  [DENOMINATOR;]");
        writeline(ch, "      " + h.out + " = ...;");
        writeline(ch, "      [" + h.thr + " = ...;]");
        writeline(ch, "      MODEL = REGSET ... + INTRES ..." + h.tail);
      });
    }
  }

  // The level at which the outcome contributes.
  if (t.eqlevel(m) == 0) {
    // Level 0 means no data variable was used; with a single level the model takes level 1 without
    // a message.
    if (nlev > 1) {
      ctlfail(p.c, false, p.lv(), [&](int ch) {
        int col = 1;
        wraptext(ch, col, 72, false, true,
                 "ERROR:  the outcome in a " + std::string(name) +
                     " model specification does not involve a data variable, so that kEZ "
                     "does not know at what level (how often) the equation contributes to "
                     "the likelihood.");
      });
    }
    t.eqlevel(m) = 1;
  }

  // The first state starts at 0 for probit and -1 for logit; a probit side that leaves it at 0
  // read no residual of its own.
  RhsStates st{isprobit(type) ? 0 : -1, 99, -1};
  rdmodelrhs(p, m, t.eqlevel(m), type, st, RhsTexts{"MODEL = ", name, ";"});
  if (st.res == 0) {
    // A probit model without a residual of its own: the standard normal
    // one as its last term.
    if (p.t.meqcode(p.n.meqlen) != meq::endcode) bugstop(p.lv());
    // Drops the end code and appends one term: kind resid, one factor, item 7, 4, and a new end
    // code. Example: a side ending with -99 at meqlen 40 ends at 44 afterwards.
    --p.n.meqlen;
    meqput(p, {meq::resid, 1, meq::fres, meq::stdnormal, meq::endcode});
    st.res = 2;
  }
  // A running flag over the models: it stays 1 only while every logit or probit model read so far
  // ends with st.res 2.
  t.stdnormonly(1) = t.stdnormonly(1) == 1 && st.res == 2 ? 1 : 0;
  modelclose(p, mo);
}

}  // namespace kez
