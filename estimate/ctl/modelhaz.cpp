// The reader of HAZARD MODEL statements.
#include "estimate/ctl/modelhaz.h"

#include <optional>
#include <string>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/exprcomp.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modelrhs.h"

namespace kez {

namespace {

[[noreturn]] void hazsyntax(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "ERROR encountered in a hazard model specification.  The syntax is:");
    writeline(ch, "");
    writeline(ch, "HAZARD MODEL;");
    writeline(ch, "   [DATA STRUCTURE = n;]");
    writeline(ch, "   [{KEEP | DROP} IF ...;]");
    writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
    writeline(ch, "   CENSOR = varname;  DURATION = [durvar1 durvar2];");
    writeline(ch, "   [TIMEMARKS = varname;]");
    writeline(ch, "   MODEL = DURSPLINE ... + REGSET ... + REGSPLINE ... + INTRES ... ;");
    writeline(ch, "");
    writeline(ch, "Please check that the CENSOR, DURATION, TIMEMARKS and MODEL statements");
    writeline(ch, "appear in the correct order.");
  });
}

}  // namespace

void rdhazard(Pass2& p) {
  SpecTabs& t = p.t;
  const ModelOpen mo = modelopen(p, ModelType::hazard, 4);
  const std::int64_t m = mo.m;
  const std::int64_t s = t.meqstart(m);
  const int nlev = p.ds.head.nlev;
  rdcommon(p, m);

  // The censoring indicator: its highest level is the outcome's level.
  if (!kwmatch(p.c, "CENSOR=")) hazsyntax(p);
  meqset(p, s + 1, static_cast<std::int32_t>(p.n.exprlen + 1));
  t.eqlevel(m) = rdmodelexpr(p, m, nlev, 1, false, ";");

  // The two durations, of exactly the outcome's level once it is known.
  if (!kwmatch(p.c, "DURATION=")) hazsyntax(p);
  // The line and column of an empty list's ";", for its message.
  std::optional<CtlLine> emptydur;
  if (kwmatch(p.c, ";")) {
    meqset(p, s + 2, 0);
    emptydur = p.c;
    emptydur->col = p.c.col - 1;
  } else {
    meqset(p, s + 2, static_cast<std::int32_t>(p.n.exprlen + 1));
    if (t.eqlevel(m) != 0) {
      rdmodelexpr(p, m, -t.eqlevel(m), 2, false, ";");
    } else {
      t.eqlevel(m) = rdmodelexpr(p, m, nlev, 2, false, ";");
      if (t.eqlevel(m) == 0) {
        if (nlev > 1) {
          ctlfail(p.c, false, p.lv(), [](int ch) {
            int col = 1;
            wraptext(ch, col, 72, false, true,
                     "ERROR:  the CENSOR and DURATION specifications in a hazard model do not "
                     "involve data variables, so that kEZ does not know at what level (how "
                     "often) the equation contributes to the likelihood.");
          });
        }
        t.eqlevel(m) = 1;
      }
    }
  }

  // The time marks: a variable of the level just below the outcome's.
  std::int32_t marks = 0;
  if (kwmatch(p.c, "TIMEmarks=") && !kwmatch(p.c, ";")) {
    int first = 0, last = -1;
    rdnametok(p.c, first, last);
    if (first == 0 || last < first) hazsyntax(p);
    const std::string name = p.c.text(first, last);
    const std::int64_t col = (static_cast<std::int64_t>(t.modeldsidx(m)) - 1) * nlev;
    int lev = 0, index = 0;
    if (findvarlev(nlev, -(t.eqlevel(m) + 1), lev, name, p.ds.names.data(),
                   p.ds.dsvarfirst.data() + col, p.ds.dsvarcount.data() + col, index, p.c,
                   t.modeldsnum(m), p.lv()) != 0)
      endrun(1);
    marks = index;
    if (!kwmatch(p.c, ";")) hazsyntax(p);
  }
  meqset(p, s + 3, marks);

  // The right-hand side after the four header words.
  if (!kwmatch(p.c, "MODEL=")) hazsyntax(p);
  p.n.meqlen = s + 3;
  RhsStates st{-1, 99, 99};
  // Every spell needs a duration spline at its start: no empty side.
  rdmodelrhs(p, m, t.eqlevel(m), ModelType::hazard, st, RhsTexts{"MODEL = ", "hazard", ";"},
             false);
  // Without time marks the spells end at the two durations, so the list
  // may be empty only when the time marks give them.
  if (emptydur && marks == 0)
    ctlfail(*emptydur, true, p.lv(), [](int ch) { exprcountmsg(ch, 2, 0); });
  modelclose(p, mo);
}

}  // namespace kez
