// The frame of the MODEL statements and their common clauses.
#include "estimate/ctl/modelframe.h"

#include <algorithm>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "common/vecutil.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/exprcomp.h"
#include "estimate/ctl/meqcode.h"

namespace kez {

// The checks keep the packed word within int32 and keep start <= cap, so statvarblock recovers
// start as the remainder. Example: cap 100, start 5, length 3 give 5 + 101 x 3 = 308.
std::int32_t statvarcode(std::int64_t start, std::int64_t length, std::int64_t cap,
                         InfoLevels lv) {
  if (start < 0 || length < 0 || cap < 0 || (start > 0 && start > cap) ||
      length > (std::numeric_limits<std::int32_t>::max() - start) / (cap + 1))
    bugstop(lv);
  return static_cast<std::int32_t>(start + (cap + 1) * length);
}

// Inverse of statvarcode: 308 with cap 100 gives 308 % 101 = 5 and 308 / 101 = 3; a code of 0
// gives 0 and 0.
void statvarblock(std::int32_t code, std::int64_t cap, std::int64_t& start,
                  std::int64_t& length) {
  start = code % (cap + 1);
  length = code / (cap + 1);
}

ModelOpen modelopen(Pass2& p, ModelType type, std::int64_t k, std::int64_t slack) {
  SpecTabs& t = p.t;
  ModelOpen mo;
  // 1. The model's number.
  if (p.n.models >= p.sz.nmodel) bugstop(p.lv());
  mo.m = ++p.n.models;
  // 2. Its type and first header word.
  t.modeltype(mo.m) = modeltypecode(type);
  // Only points at the next free word; meqlen is not advanced here, the callers do that as they
  // write header words.
  t.meqstart(mo.m) = static_cast<std::int32_t>(p.n.meqlen + 1);
  // 3. Its statistics block.
  const std::int64_t cap = std::min<std::int64_t>(p.lim.maxstatvar, t.statvarlist.size());
  // Example: cap 10 and statfill 8 give k = 2 the words 9 and 10, but with slack 1 the test 11 <=
  // 10 fails and the model gets no block.
  if (p.n.statfill + k + slack <= cap) {
    mo.statstart = p.n.statfill + 1;
    for (std::int64_t i = 0; i < k; ++i) t.statvarlist(++p.n.statfill) = -1;
    t.statvarptr(mo.m) = static_cast<std::int32_t>(mo.statstart);
  } else {
    t.statvarptr(mo.m) = 0;
    // With statfill at cap, every later modelopen with k + slack > 0 fails the test too.
    p.n.statfill = cap;
  }
  return mo;
}

void modelclose(Pass2& p, const ModelOpen& mo) {
  // Example: statstart 9 and statfill 12 give length 4, the k placeholders plus the words recorded
  // after them.
  const std::int64_t cap = std::min<std::int64_t>(p.lim.maxstatvar, p.t.statvarlist.size());
  p.n.statfill = std::min(p.n.statfill, cap);
  if (p.t.statvarptr(mo.m) > 0)
    p.t.statvarptr(mo.m) =
        statvarcode(mo.statstart, p.n.statfill - mo.statstart + 1, cap, p.lv());
}

void rddatastr(Pass2& p, std::int64_t m) {
  SpecTabs& t = p.t;
  auto syntaxerr = [&] {
    p.fail([](int ch) {
      writeline(ch, "ERROR in a data structure specification.  The syntax is:");
      writeline(ch, "");
      writeline(ch, "   DATA STRUCTURE = n;");
    });
  };
  const DsnInfo& ds = p.ds;
  const int nds = ds.head.nds;
  if (kwmatch(p.c, "DATA STRUCTURE=")) {
    std::int32_t n = 0;
    int err = 0;
    rdinttok(p.c, n, err);
    if (err != 0) syntaxerr();
    int pos = 0;
    // rfind compares the structure numbers as floats and leaves pos at 0 when n is absent,
    // otherwise at its 1-based place, which becomes modeldsidx.
    const int count = static_cast<int>(std::min<std::int64_t>(nds, ds.dsstructno.size()));
    rfind(static_cast<float>(n), ds.dsstructno.data(), count, pos);
    if (pos == 0) {
      p.fail([&](int ch) {
        msg1int(ch, 72, true, "ERROR: structure ", n, " not found.");
      });
    }
    if (!kwmatch(p.c, ";")) syntaxerr();
    t.modeldsnum(m) = n;
    t.modeldsidx(m) = pos;
  } else if (nds < 2 && ds.dsstructno.size() >= 1) {
    t.modeldsnum(m) = static_cast<std::int32_t>(ds.dsstructno(1));
    t.modeldsidx(m) = 1;
  } else {
    p.fail([](int ch) {
      writeline(ch, "ERROR: you must specify a data structure.");
    });
  }
}

int rdmodelexpr(Pass2& p, std::int64_t m, int levreq, int nexpect, bool record,
                std::string_view delim) {
  const DsnInfo& ds = p.ds;
  const SpecTabs& t = p.t;
  const int nlev = ds.head.nlev;
  // The model's columns of the values per level and the first names.
  const std::int64_t col = (static_cast<std::int64_t>(t.modeldsidx(m)) - 1) * nlev;
  if (t.modeldsidx(m) < 1 || nlev < 1 || col + nlev > ds.dsvarcount.size() ||
      col + nlev > ds.dsvarfirst.size())
    bugstop(p.lv());
  // Without record the compiler gets cap 0 and a local fill counter, so the shared statfill stays
  // untouched.
  const std::int64_t cap =
      record ? std::min<std::int64_t>(p.lim.maxstatvar, t.statvarlist.size()) : 0;
  std::int64_t nostat = 0;
  ExprCount count{.nexpect = nexpect};
  rdexprlist({.mode = 1,
              .nlev = nlev,
              .levreq = levreq,
              .varcount = ds.dsvarcount.data() + col,
              .varfirst = ds.dsvarfirst.data() + col,
              .nvars = ds.head.nvars,
              .names = ds.names.data(),
              .dsno = t.modeldsnum(m)},
             {t.exprcode, p.lim.maxxnode, &p.n.exprlen, t.statvarlist, cap,
              record ? &p.n.statfill : &nostat},
             count, p.c, p.lv(), delim);
  return count.hilev;
}

void rdkeepdrop(Pass2& p, std::int64_t m) {
  const std::int64_t s = p.t.meqstart(m);
  std::int64_t word = 0;
  if (kwmatch(p.c, "KEEP IF"))
    word = p.n.exprlen + 1;
  else if (kwmatch(p.c, "DROP IF"))
    word = -(p.n.exprlen + 1);
  if (word > std::numeric_limits<std::int32_t>::max() || -word > std::numeric_limits<std::int32_t>::max())
    bugstop(p.lv());
  // Word s is written in every case, 0 without a clause, so its sign tells KEEP from DROP and its
  // size where the recorded condition starts.
  meqset(p, s, static_cast<std::int32_t>(word));
  if (word != 0) rdmodelexpr(p, m, p.ds.head.nlev, 1, true, ";");
}

// Each reader matches only at the cursor, so the clauses must appear in this order.
void rdcommon(Pass2& p, std::int64_t m) {
  rddatastr(p, m);
  rdkeepdrop(p, m);
  rdnumden(p, m);
}

void rdnumden(Pass2& p, std::int64_t m) {
  bool num = false, den = false;
  for (;;) {
    if (kwmatch(p.c, "NUMERATOR;"))
      num = true;
    else if (kwmatch(p.c, "DENOMINATOR;"))
      den = true;
    else
      break;
  }
  // Both clauses give 2, DENOMINATOR alone 1; NUMERATOR alone or neither leaves numden(m) as it
  // was.
  if (num && den)
    p.t.numden(m) = 2;
  else if (den)
    p.t.numden(m) = 1;
}

}  // namespace kez
