// The report of a failed indirect reference: one wrapped sentence with the
// observation's context, then the expression line "names = values = value",
// on each channel the info levels choose.
#include "estimate/ctl/refvarerr.h"

#include <algorithm>
#include <cstdlib>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

namespace {

// The text without trailing blanks.
std::string_view trimmed(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// An object word as its 32-character field holds it, without trailing blanks.
std::string_view objword(std::string_view w) {
  return trimmed(w.substr(0, std::min<std::size_t>(w.size(), 32)));
}

}  // namespace

void refvarerr(const RefFault& fault, const RefRecord& rec, const RefExpr& expr, InfoLevels lv) {
  // 1. The context and the object words.
  const std::string ctx = obsctx(rec.dsno, rec.id, rec.obsno, rec.ctxlev, rec.b);
  const std::string_view context = trimmed(ctx);
  const std::string_view w1 = objword(fault.word1), w2 = objword(fault.word2);

  // 2. The sentence.
  std::string text = "ERROR: the reference value of an indirectly referenced ";
  text += w1;
  if (fault.kind == 1) {
    text += " cannot be matched to any defined ";
    text += w2;
    text += ".  The reference variable is (";
    text += context;
    text += "):";
  } else if (fault.kind == 2) {
    text += " is not an integer (";
    text += context;
    text += "): ";
  } else {
    bugstop(lv);
  }

  // 3. and 4. The sentence and the expression, where it stands, on each
  // channel.
  msgroute(lv, [&](int ch) {
    int col = 1;
    wraptext(ch, col, 72, false, true, text);
    int p = -std::abs(expr.pos);
    int count = -1;
    writeexpr(111, ch, expr.len, rec.nlev, rec.s, p, rec.nodetab, rec.b, rec.lvloff, true,
              rec.nvars, rec.varcount, rec.varfirst, count, expr.value, expr.code, rec.valvec,
              rec.names, rec.dsno);
  });

  // 5. The run ends.
  endrun(1);
}

}  // namespace kez
