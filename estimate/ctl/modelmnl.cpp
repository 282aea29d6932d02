// The reader of the multinomial logit and probit models. The equations are
// read in turn, each alternative number written just before its terms; once
// all are read, the numbers are gathered into the header, and a probit
// model gets one pointer word per equation to the start of its terms.
#include "estimate/ctl/modelmnl.h"

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modelrhs.h"

namespace kez {

namespace {

[[noreturn]] void syntax(Pass2& p, const std::string& kind) {
  p.fail([&](int ch) {
    writeline(ch, "ERROR encountered while reading a multinomial " + kind + " model specification.");
    writeline(ch, "The syntax is:");
    writeline(ch, "");
    writeline(ch, "MULTINOMIAL LOGIT MODEL; [DATA STRUCTURE = n;]");
    writeline(ch, "   [(KEEP|DROP IF ...);]");
    writeline(ch, "   [NUMERATOR;]  [DENOMINATOR;]");
    writeline(ch, "   OUTCOME = ...;");
    writeline(ch, "   MODEL n1 = ...;");
    writeline(ch, "   MODEL n2 = ...;");
    writeline(ch, "   MODEL  : = ...;");
    writeline(ch, "   MODEL nk = ...;");
    writeline(ch, "");
    writeline(ch, "where n1 through nk are integers corresponding to outcomes of interest;");
    writeline(ch, "the omitted category consists of any other outcome value(s).");
  });
}

}  // namespace

void mnlfinish(Pass2& p, std::int64_t m, ModelType type, const std::vector<std::int64_t>& alts) {
  Table<std::int32_t> code = p.t.meqcode;
  const std::int64_t s = p.t.meqstart(m);
  const bool probit = type == ModelType::mnprobit;
  const std::string kind = probit ? "probit" : "logit";
  const auto w = static_cast<std::int64_t>(alts.size());
  if (w < 1 || alts.front() != s + 3 || p.n.meqlen > code.size()) bugstop(p.lv());
  // 4. The number of equations.
  meqset(p, s + 1, static_cast<std::int32_t>(w));

  // 5. The alternative numbers into the header, in clause order, the W
  // lists of terms behind them. (Found by the places they were written at,
  // not by the end words before them: an alternative may be numbered -99.)
  {
    std::vector<std::int32_t> words;
    words.reserve(static_cast<std::size_t>(p.n.meqlen - s - 2));
    for (std::int64_t at : alts) words.push_back(code(at));
    for (std::size_t i = 0; i < alts.size(); ++i) {
      const std::int64_t end = i + 1 < alts.size() ? alts[i + 1] - 1 : p.n.meqlen;
      for (std::int64_t q = alts[i] + 1; q <= end; ++q) words.push_back(code(q));
    }
    if (static_cast<std::int64_t>(words.size()) != p.n.meqlen - s - 2) bugstop(p.lv());
    for (std::size_t i = 0; i < words.size(); ++i)
      code(s + 3 + static_cast<std::int64_t>(i)) = words[i];
  }

  // 6. Every alternative once.
  for (std::int64_t i = 1; i <= w; ++i) {
    for (std::int64_t j = i + 1; j <= w; ++j) {
      if (code(s + 2 + i) != code(s + 2 + j)) continue;
      msgroute(p.lv(), [&](int ch) {
        writeline(ch, "");
        int col = 1;
        wraptext(ch, col, 72, true, false,
                 "ERROR: the model specifications in a multinomial " + kind +
                     " model contain duplicate alternatives:  ");
        for (std::int64_t k = 1; k <= w; ++k) {
          if (k > 1) wraptext(ch, col, 72, false, false, " ");
          msgint(ch, col, 72, false, code(s + 2 + k));
          wraptext(ch, col, 72, false, k == w, k < w ? ";" : ".");
        }
      });
      endrun(1);
    }
  }

  // 7. The probit model's pointers to the first word of each equation's
  // terms, between the alternative numbers and the terms.
  if (probit) {
    const std::int64_t last = p.n.meqlen;
    meqset(p, last + w, 0);
    for (std::int64_t i = last; i >= s + w + 3; --i) code(i + w) = code(i);
    p.n.meqlen = last + w;
    std::int64_t np = 1;
    code(s + w + 3) = static_cast<std::int32_t>(s + 2 * w + 3);
    for (std::int64_t q = s + 2 * w + 3; q <= p.n.meqlen - 1; ++q) {
      if (code(q) != meq::endcode) continue;
      if (np == w) bugstop(p.lv());
      ++np;
      code(s + w + 2 + np) = static_cast<std::int32_t>(q + 1);
    }
    if (np != w) bugstop(p.lv());
  }
}

void rdmultinom(Pass2& p, ModelType type) {
  SpecTabs& t = p.t;
  const ModelOpen mo = modelopen(p, type, 1);
  const std::int64_t m = mo.m;
  const std::int64_t s = t.meqstart(m);
  const bool probit = type == ModelType::mnprobit;
  const std::string kind = probit ? "probit" : "logit";
  const std::string name = "multinomial " + kind;
  rdcommon(p, m);

  // 1. and 2. The outcome and its level.
  if (!kwmatch(p.c, "OUTCOME=")) syntax(p, kind);
  meqset(p, s + 1, 0);
  meqset(p, s + 2, static_cast<std::int32_t>(p.n.exprlen + 1));
  p.n.meqlen = s + 2;
  t.eqlevel(m) = rdmodelexpr(p, m, p.ds.head.nlev, 1, false, ";");
  if (t.eqlevel(m) == 0) {
    if (p.ds.head.nlev > 1) {
      ctlfail(p.c, true, p.lv(), [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  the outcome in a multinomial " + kind +
                          " model specification does not");
        writeline(ch, "involve a data variable, so that kEZ does not know at what level (how");
        writeline(ch, "often) the equation contributes to the likelihood.");
      });
    }
    t.eqlevel(m) = 1;
  }

  // 3. The equations, each as its alternative number and its terms.
  if (!kwmatch(p.c, "MODEL")) syntax(p, kind);
  std::int64_t w = 0;
  std::vector<std::int64_t> alts;  // where each alternative number was written
  do {
    if (probit && w == 3) {
      p.fail([](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  Multinomial probit models may have at most four alternative");
        writeline(ch, "outcomes, i.e., at most three model equations.");
      });
    }
    ++w;
    std::int32_t a = 0;
    int err = 0;
    rdinttok(p.c, a, err);
    if (err != 0) syntax(p, kind);
    meqput(p, {a});
    alts.push_back(p.n.meqlen);
    if (!kwmatch(p.c, "=")) syntax(p, kind);
    RhsStates st{probit ? 0 : -1, 99, -1};
    rdmodelrhs(p, m, t.eqlevel(m), type, st, RhsTexts{"MODEL n = ", name, ";"});
    if (probit && st.res == 0) {
      p.fail([](int ch) {
        writeline(ch, "ERROR: no (non-integrated) residual was specified in a multinomial");
        writeline(ch, "probit model.  By default, kEZ assumes an IID N(0,1) residual in simple");
        writeline(ch, "and ordered probit models, because the residual is not identified.  No");
        writeline(ch, "such assumption is made for multinomial probits.  While the residual");
        writeline(ch, "variance is not identified, the multinomial probit allows estimation of");
        writeline(ch, "correlation across equations.  Even if you are not interested in this");
        writeline(ch, "correlation, you must specify a (non-integrated) residual.");
      });
    }
  } while (kwmatch(p.c, "MODEL"));

  mnlfinish(p, m, type, alts);
  modelclose(p, mo);
}

}  // namespace kez
