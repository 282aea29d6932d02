// The readers of the Tobit and the continuous model.
#include "estimate/ctl/modeltobit.h"

#include <utility>

#include "common/channels.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modelrhs.h"

namespace kez {

namespace {

[[noreturn]] void tobitsyntax(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR encountered while reading a Tobit model specification.  The ");
    writeline(ch, "syntax is:");
    writeline(ch, "TOBIT MODEL;");
    writeline(ch, "   [DATA STRUCTURE = n;]");
    writeline(ch, "   [({KEEP | DROP} IF ...)];");
    writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
    writeline(ch, "   OUTCOME = ...;");
    writeline(ch, "   [LOWER LIMIT = ...;] [UPPER LIMIT = ...;] ");
    writeline(ch, "   MODEL = ...;");
  });
}

[[noreturn]] void continsyntax(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "ERROR encountered while reading a continuous model");
    writeline(ch, "specification.  The syntax is:");
    writeline(ch, "CONTINUOUS MODEL;");
    writeline(ch, "   [DATA STRUCTURE = n;]");
    writeline(ch, "   [(KEEP|DROP IF ...);]");
    writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
    writeline(ch, "   OUTCOME = {varname | LOG(varname)};");
    writeline(ch, "   MODEL = REGSET ... + REGSPLINE ... + INTRES ... + RES ...;");
  });
}

// The OUTCOME = clause of both: the outcome's start after the KEEP/DROP
// word; its highest level into eqlevel.
void rdoutcome(Pass2& p, std::int64_t m) {
  // The outcome's start is the index the next compiled expression will take, so it is written
  // before rdmodelexpr reads it; meqlen is then set to s + 1 so that later header words are
  // appended right after it.
  const std::int64_t s = p.t.meqstart(m);
  meqset(p, s + 1, static_cast<std::int32_t>(p.n.exprlen + 1));
  p.n.meqlen = s + 1;
  // A result of 0 means the outcome uses no data variable; rdtobit checks that case, rdcontin does
  // not.
  p.t.eqlevel(m) = rdmodelexpr(p, m, p.ds.head.nlev, 1, false, ";");
}

// LOWER LIMIT = expr; and UPPER LIMIT = expr;, at least one, in this order;
// each a pair of header words: 1 or 2, then the limit's start.
void rdtobitlim(Pass2& p, std::int64_t m) {
  // The two clauses are tried in a fixed order, each at most once: "UPPER LIMIT = a; LOWER LIMIT =
  // b;" reads the upper limit, leaves the lower clause unread, and the MODEL = check in rdtobit
  // then fails.
  bool any = false;
  for (const auto& [pattern, code] :
       {std::pair<const char*, std::int32_t>{"Lower Limit =", 1}, {"Upper Limit =", 2}}) {
    if (!kwmatch(p.c, pattern)) continue;
    // The code (1 lower, 2 upper) and the limit's start are written before rdmodelexpr compiles
    // the limit, so the start is the index of its first word.
    meqput(p, {code, static_cast<std::int32_t>(p.n.exprlen + 1)});
    rdmodelexpr(p, m, p.t.eqlevel(m), 1, true, ";");
    any = true;
  }
  if (!any) {
    ctlfail(p.c, false, p.lv(), [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR in Tobit model syntax.  Lower limit and/or upper limit");
      writeline(ch, "specifications expected here.  The syntax is:");
      writeline(ch, "");
      writeline(ch, "   [LOWER LIMIT = expr;]  [UPPER LIMIT = expr;]");
      writeline(ch, "");
      writeline(ch, "At least one limit needs to be specified.  The limit expressions");
      writeline(ch, "may involve data variables.");
    });
  }
}

}  // namespace

void rdtobit(Pass2& p) {
  SpecTabs& t = p.t;
  // The block wants one free word beyond its own two.
  const ModelOpen mo = modelopen(p, ModelType::tobit, 2, 1);
  const std::int64_t m = mo.m;
  rdcommon(p, m);

  if (!kwmatch(p.c, "OUTCOME =")) tobitsyntax(p);
  rdoutcome(p, m);
  // With a single level an outcome without a data variable is taken to be at level 1; with more
  // levels the run ends.
  if (t.eqlevel(m) == 0) {
    if (p.ds.head.nlev > 1) {
      ctlfail(p.c, false, p.lv(), [](int ch) {
        writeline(ch, "ERROR:  the outcome in a Tobit model specification does not involve a");
        writeline(ch, "data variable, so that kEZ does not know at what level (how often) the");
        writeline(ch, "equation contributes to the likelihood.");
      });
    }
    t.eqlevel(m) = 1;
  }
  rdtobitlim(p, m);

  if (!kwmatch(p.c, "MODEL =")) tobitsyntax(p);
  // Residuals are counted from 0, integrated residuals are allowed without bookkeeping, and
  // duration splines are refused.
  RhsStates st{0, 99, -1};
  rdmodelrhs(p, m, t.eqlevel(m), ModelType::tobit, st, RhsTexts{"MODEL = ", "Tobit", ";"});
  // rdmodelrhs leaves res at 0 only when the side had no RESIDUAL block.
  if (st.res == 0) {
    p.fail([](int ch) {
      writeline(ch, "ERROR: a Tobit model specification is incomplete.");
      writeline(ch, "At a minimum, there must be a RESIDUAL model element.");
    });
  }
  // stdnormonly stays 1 only if it already was 1 and this model's residual was the standard N(0,1)
  // one (res 2); for example, a prior 1 with res 1 gives 0.
  t.stdnormonly(1) = t.stdnormonly(1) == 1 && st.res == 2 ? 1 : 0;
  modelclose(p, mo);
}

void rdcontin(Pass2& p) {
  SpecTabs& t = p.t;
  // Unlike the Tobit block, this one is opened with a single extra word and no free word.
  const ModelOpen mo = modelopen(p, ModelType::continuous, 1);
  const std::int64_t m = mo.m;
  rdcommon(p, m);

  if (!kwmatch(p.c, "OUTCOME =")) continsyntax(p);
  rdoutcome(p, m);

  if (!kwmatch(p.c, "MODEL =")) continsyntax(p);
  // Integrated residuals are counted here (intres set to 1 when one is used); duration splines are
  // refused as in the Tobit model.
  RhsStates st{0, 0, -1};
  rdmodelrhs(p, m, t.eqlevel(m), ModelType::continuous, st,
             RhsTexts{"MODEL = ", "continuous", ";"});
  if (st.res == 0) {
    p.fail([](int ch) {
      writeline(ch, "ERROR: a continuous model specification is incomplete.  At a minimum,");
      writeline(ch, "there must be a RESIDUAL model element.");
    });
  }
  modelclose(p, mo);
}

}  // namespace kez
