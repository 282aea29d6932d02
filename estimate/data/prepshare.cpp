// What the outcome builders share.
#include "estimate/data/prepshare.h"

#include "common/channels.h"
#include "common/exprwrite.h"
#include "common/msgwriter.h"
#include "estimate/data/evalexpr.h"

namespace kez::prepshare {

// Only trailing blanks are cut, so leading ones stay and an all-blank or empty view comes back
// empty.
std::string_view trimmed(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

std::int32_t word(const PassRun& run, std::int64_t i) {
  // meqcode counts from 1, so word 0 and any word past its size stop the run as an internal error.
  if (i < 1 || i > run.spec.meqcode.size()) bugstop({run.filelvl, run.scrlvl});
  return run.spec.meqcode(i);
}

bool takes(const PassRun& run, int m, int role) {
  const std::int32_t nd = run.spec.numden(m);
  // A negative role takes models whose numden is nonzero; any other role takes models whose numden
  // is not 1.
  return role < 0 ? nd != 0 : nd != 1;
}

void evaln(const PassCtx& c, int m, std::int64_t first, int n, float* out) {
  const ExprEnv env = modelenv(c.run, m);
  // A positive result from evalexpr marks an evaluation error.
  if (evalexpr(n, first, env, c.obs.rec, Table<float>(out, n)) > 0) endrun(1);
}

float evalone(const PassCtx& c, int m, std::int64_t first) {
  float v = 0.0f;
  evaln(c, m, first, 1, &v);
  return v;
}

int exprdepth(const PassCtx& c, int m) {
  const PassRun& run = c.run;
  const std::int32_t dsidx = run.spec.modeldsidx(m);
  // A model without a valid data-structure index falls back to the current record's own level
  // count.
  return dsidx >= 1 && dsidx <= run.ds.dsnlevels.size() ? run.ds.dsnlevels(dsidx)
                                                        : c.obs.rec.nlev;
}

void echoexpr(int ch, const PassCtx& c, int m, int& p, float result) {
  const PassRun& run = c.run;
  const DataRec& rec = c.obs.rec;
  int count = -1;
  writeexpr(ch < 0 ? 100 : 111, ch, run.exprlen, exprdepth(c, m), rec.s, p, rec.nodetab,
            rec.pos, rec.lvlrow(), true, rec.nvars, rec.varcount, rec.varfirst, count, result,
            Table<const float>(run.spec.exprcode), Table<const float>(rec.valvec, rec.r),
            rec.names, rec.dsno);
}

std::string context(const PassCtx& c, int m) {
  return std::string(trimmed(c.obs.rec.context(c.run.spec.eqlevel(m))));
}

void sentence(int ch, std::string_view text) {
  // Text shorter than five characters compares unequal, so it gets no leading empty line.
  if (text.substr(0, 5) == "ERROR") writeline(ch, "");
  int col = 1;
  wraptext(ch, col, 72, true, true, text);
}

}  // namespace kez::prepshare
