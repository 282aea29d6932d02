// Setup of a run: defaults of the run settings, the prescan of the control
// text, and the statement summary that ends a run on an unknown statement.
#include "estimate/ctl/setup.h"

#include <array>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/stmtkinds.h"

namespace kez {

void setdefaults(RunSettings& set) {
  set.convcrit = {0.1, -1.0, -1.0, -1.0};  // WGN < 0.1
  set.steprange = {-10, 4, 0};
  set.outopts.fill(0);
  set.outopt(OutOpt::fileinfolvl) = set.fileinfolvl;
  set.outopt(OutOpt::scrinfolvl) = set.scrinfolvl;
  set.obslimit = 0;
  set.useid = 0;
  set.useobs = 0;
  set.proficiency = 1;
  set.sparsity = 1;
  set.numsearch = 0;
  set.maxiter = 40;
  set.weightvar = 0;
  set.check99999 = 1;
  set.ensurepdflag = 1;
  set.runtitle.assign(80, ' ');
  set.scratchfile.assign(128, ' ');
  set.gridfile.assign(128, ' ');
}

namespace {

// "OPTION FILE INFO LEVEL = n;" and its screen twin at the cursor: the level
// is taken when the statement is well formed; a malformed one is left for the
// first pass, which reports it as an OPTION error.
// Returns 0 when the pattern does not match, 1 when the statement was read
// through its ';', 2 when it was left inside the statement.
int prescanlevel(CtlLine& c, std::string_view pattern, int& level) {
  if (!kwmatch(c, pattern)) return 0;
  if (kwmatch(c, ";")) return 1;
  std::int32_t v = 0;
  int err = 0;
  rdinttok(c, v, err);
  if (err != 0 || !kwmatch(c, ";")) return 2;
  level = v;
  return 1;
}

}  // namespace

void ctlprescan(RunSettings& set, int& discrete, CtlLine& c) {
  // 1. No model seen yet; the version-2 syntax unless the text says otherwise.
  discrete = 1;
  set.optversion = 2;
  // 2. A control file that is empty or holds only comments leaves no line.
  rewindch(c.ch);
  if (!nextline(c)) {
    msgroute({set.fileinfolvl, set.scrinfolvl}, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR: '" + set.ctlname + "' holds no statements.");
    });
    endrun(1);
  }
  // Levels are taken only from the statements the first pass reads: those
  // before STARTING VALUES.
  bool levels = true;
  for (;;) {
    // 3. At the start of a statement.
    if (levels) {
      if (matchstartvals(c)) {
        levels = false;
      } else {
        int got = prescanlevel(c, "OPTION FILE INFO LEVEL =", set.fileinfolvl);
        if (got == 0) got = prescanlevel(c, "OPTION SCREEN INFO LEVEL =", set.scrinfolvl);
        if (got == 1) continue;
        if (got == 2) {
          int eot = 0;
          skipto(c, ';', eot);
          if (eot != 0) break;
          continue;
        }
      }
    }
    if (kwmatch(c, "OPTION VERSION=1;")) {
      set.optversion = 1;
      continue;
    }
    // 4. A model other than CONTINUOUS and TOBIT.
    if (discrete == 1) {
      const int m = matchmodel(c);
      if (m != 0 && modelkinds[static_cast<std::size_t>(m - 1)].discrete) discrete = 0;
    }
    // 5. On to the next statement.
    int eot = 0;
    skipto(c, ';', eot);
    if (eot != 0) break;
  }
  rewindch(c.ch);
}

void syntaxstop(InfoLevels lv) {
  constexpr std::string_view lines[] = {
      "",
      "The correct syntax is as follows.",
      "",
      "   option ...",
      "   dsn = ...",
      "",
      "   define regressor set ...",
      "   define parameter ...",
      "   define vector ...",
      "   define matrix ...",
      "   define spline ...",
      "   define normal distribution; ...",
      "   define arma(p,q) distribution; ...",
      "   define car(1) distribution; ...",
      "   define finite mixture distribution; ...",
      "",
      "   continuous model; ...",
      "   tobit model; ...",
      "   logit model; ...",
      "   ordered logit model; ...",
      "   multinomial logit model; ...",
      "   probit model; ...",
      "   ordered probit model; ...",
      "   multinomial probit model; ...",
      "   hazard model; ...",
      "   binomial model; ...",
      "   negative binomial model; ...",
      "   Poisson model; ...",
      "",
      "   starting values; ...",
  };
  msgroute(lv, [&](int ch) {
    for (std::string_view l : lines) writeline(ch, l);
  });
  endrun(1);
}

}  // namespace kez
