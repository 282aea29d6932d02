// The right-hand side of a model equation: the operators, the terms and
// their headers, data variables, and the dispatch of every other building
// block to its reader (estimate/ctl/rhsblocks.cpp).
//
// A term's header is reserved when the term opens and written when it
// closes: its kind is that of its last factor, its count the number of
// factors, negative for a subtracted term. A "*" negates the running count
// and the next block sets it to 1 - count, so that the count rises by one
// with every factor of an interaction; a negative count therefore means
// that a "*" still waits for its block.
#include "estimate/ctl/modelrhs.h"

#include <limits>
#include <string>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/exprcomp.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/rhsblocks.h"

namespace kez {

namespace {

std::string trimmed(std::string_view s) {
  const std::size_t n = s.find_last_not_of(' ');
  return std::string(n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1));
}

// Residuals, integrated residuals and duration splines may end an
// interaction but not be followed by "*".
bool lastonly(std::int32_t kind) {
  return kind == meq::intresid || kind == meq::durspline || kind == meq::resid;
}

// The syntax message of a right-hand side, with the building blocks the
// model allows and, when the current term ends in a block that must come
// last, the likely cause.
[[noreturn]] void rhssyntax(const Pass2& p, const RhsStates& st, const RhsTexts& tx,
                            std::int32_t kind) {
  msgroute(p.lv(), [&](int ch) {
    showcaret(ch, p.c.buf, p.c.col);
    writeline(ch, "ERROR encountered while reading a " + trimmed(tx.tname) + " model");
    writeline(ch, "specification.  The syntax is:");
    writeline(ch, "");
    writeline(ch, "   " + std::string(tx.prefix) + "building_block [{+|-} building_block] [...]" +
                      std::string(tx.term));
    writeline(ch, "");
    int col = 1;
    wraptext(ch, col, 72, false, false,
             "where \"building_block\" may be a regressor set (REGSET), parameter (PAR), data "
             "variable,");
    if (st.res != -1) wraptext(ch, col, 72, false, false, " residual (RES),");
    if (st.intres != -1) wraptext(ch, col, 72, false, false, " integrated residual (INTRES),");
    if (st.dur != -1) wraptext(ch, col, 72, false, false, " duration spline (DURSPLINE),");
    wraptext(ch, col, 72, false, true, " or regressor spline (REGSPLINE).");
    writeline(ch, "");
    writeline(ch, "Many building blocks may be interacted with others.  For example:");
    writeline(ch, "   PAR ... * REGSET ...");
    writeline(ch, "   varname * REGSET ...");
    if (lastonly(kind)) {
      const std::string w = kind == meq::intresid    ? "integrated residual"
                            : kind == meq::durspline ? "duration spline"
                                                     : "residual";
      col = 1;
      wraptext(ch, col, 72, false, true,
               "In such interactions, " + w +
                   "s must be listed last.  The problem with your specification is probably "
                   "that it listed a " +
                   w +
                   " before another building block, or that it interacted blocks that may not "
                   "be interacted, such as two " +
                   w + "s.");
    }
  });
  endrun(1);
}

}  // namespace

void rdmodelrhs(Pass2& p, std::int64_t m, int outlevel, ModelType type, RhsStates& st,
                const RhsTexts& texts, bool emptyok) {
  CtlLine& c = p.c;
  RhsModel md = rhsmodel(p, m, outlevel, type);

  // 1. The outcome's level decides which variables the terms may use.
  if (outlevel == 0) {
    p.fail([&](int ch) {
      int col = 1;
      wraptext(ch, col, 72, false, true,
               "ERROR:  the outcome must precede a model's right-hand-side specification.  "
               "This is violated in a " +
                   trimmed(texts.tname) + " model" + md.ctx);
    });
  }

  // 2. The term being read, and the place of its header.
  std::int32_t kind = 0, count = 0, sign = 1;
  std::int64_t head = 0;
  bool firstterm = true;
  auto open = [&](std::int32_t s) {
    kind = 0;
    count = 0;
    sign = s;
    head = p.n.meqlen + 1;
    meqput(p, {0, 0});
  };
  auto close = [&]() {
    meqset(p, head, kind);
    meqset(p, head + 1, sign * count);
  };
  auto next = [&](std::int32_t s) {
    close();
    open(s);
    firstterm = false;
  };
  auto syntax = [&]() { rhssyntax(p, st, texts, kind); };
  open(1);

  // 3. Operators, the terminator and blocks.
  for (;;) {
    if (kwmatch(c, "+")) {
      // "+-" is a minus.
      if (kwmatch(c, "-")) {
        --c.col;
        continue;
      }
      if (count < 0) syntax();
      if (kind != 0) next(1);
      continue;
    }
    if (kwmatch(c, "-")) {
      if (count < 0) syntax();
      // A "-" before the first block of a term negates its sign, so that
      // "- -" adds.
      if (kind != 0)
        next(-1);
      else
        sign = -sign;
      continue;
    }
    if (kwmatch(c, "*")) {
      // A "*" needs a block before it that may be followed by another.
      if (kind == 0 || count <= 0 || lastonly(kind)) syntax();
      count = -count;
      if (kwmatch(c, "-")) sign = -sign;
      continue;
    }
    if (kwmatch(c, texts.term)) {
      // Only a side with no block at all may be empty; an operator must be
      // followed by a block.
      if (count < 0 || (kind == 0 && (!firstterm || !emptyok))) syntax();
      close();
      meqput(p, {meq::endcode});
      return;
    }
    // Two blocks without an operator between them.
    if (kind != 0 && count > 0) syntax();

    std::int32_t bk = meq::ordinary;
    if (kwmatch(c, "PARameter")) {
      rdparref(md);
    } else if (kwmatch(c, "REGressor SET")) {
      rdregsetref(md);
    } else if (kwmatch(c, "REGressor SPLINE")) {
      rdregsplref(md);
    } else if (kwmatch(c, "INTegrated RESidual")) {
      rdresref(md, st, count, true);
      bk = meq::intresid;
    } else if (kwmatch(c, "RESidual")) {
      rdresref(md, st, count, false);
      bk = meq::resid;
    } else if (kwmatch(c, "DURation SPLINE")) {
      rddursplref(md, st);
      bk = meq::durspline;
    } else {
      // A data variable of the model's structure, at the outcome's level or
      // above. The first lookup is silent: a name it does not know is a
      // syntax error of the side; one at a level not allowed is reported
      // by a second lookup with the info levels.
      int first = 0, last = -1;
      rdnametok(c, first, last);
      if (first == 0 || last < first) syntax();
      if (last - first + 1 > 8) {
        c.col = first;
        syntax();
      }
      const std::string name = c.text(first, last);
      const int after = c.col;
      int lev = 0, index = 0;
      const int found = findvarlev(md.nlev, outlevel, lev, name, p.ds.names.data(), md.varfirst,
                                   md.varcount, index, c, md.dsno, {0, 0});
      if (found == 1) syntax();
      if (found != 0) {
        c.col = after;
        findvarlev(md.nlev, outlevel, lev, name, p.ds.names.data(), md.varfirst, md.varcount, index,
                   c, md.dsno, p.lv());
        endrun(1);
      }
      const std::int64_t code = varcode(lev, index, p.ds.head.nvars);
      if (code > std::numeric_limits<std::int32_t>::max()) {
        c.col = first;
        syntax();
      }
      meqput(p, {meq::fvar, static_cast<std::int32_t>(code)});
      addunique(statcap(p), p.n.statfill, p.t.statvarlist, static_cast<std::int32_t>(code));
    }
    kind = bk;
    count = 1 - count;
  }
}

}  // namespace kez
