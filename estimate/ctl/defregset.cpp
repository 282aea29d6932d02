// DEFINE REGRESSOR SET [name]; [REF = n ...;] VAR = list;
#include "estimate/ctl/defregset.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/channels.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/exprcomp.h"

namespace kez {

// The guard keeps the packed word within 32 bits by dividing instead of multiplying: firstcoef may
// be at most (top - start) / (maxxnode + 1), rounded down. Since maxxnode is at least 0, the
// divisor is at least 1. For example, with maxxnode 999, firstcoef 3 and start 41 the code is 3 x
// 1000 + 41 = 3041.
bool regsetcode(std::int64_t firstcoef, std::int64_t start, std::int64_t maxxnode,
                std::int32_t& code) {
  constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
  if (firstcoef < 0 || start < 0 || maxxnode < 0 || start > maxxnode + 1 ||
      firstcoef > (top - start) / (maxxnode + 1))
    return false;
  code = static_cast<std::int32_t>(firstcoef * (maxxnode + 1) + start);
  return true;
}

// This undoes regsetcode by quotient and remainder. With maxxnode 999, the code 3041 gives
// firstcoef 3041 / 1000 = 3 and start 3041 % 1000 = 41.
void regsetplace(std::int32_t code, std::int64_t maxxnode, std::int64_t& firstcoef,
                 std::int64_t& start) {
  firstcoef = code / (maxxnode + 1);
  start = code % (maxxnode + 1);
}

namespace {

[[noreturn]] void syntaxerr(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "Syntax error encountered in definition of regressor set.");
    writeline(ch, "The syntax is:  DEFINE REGRESSOR SET [name];");
    writeline(ch, "                [REF = [n...n];]");
    writeline(ch, "                VAR = [varnames];");
    writeline(ch, "where varnames may be variable names or expressions.");
    writeline(ch, "Note that you must name or assign reference numbers to the");
    writeline(ch, "regressor set.");
  });
}

}  // namespace

void defregset(Pass2& p) {
  SpecTabs& t = p.t;
  CtlLine& c = p.c;
  // 1. The set's number, its place, and its reference sublist.
  const std::int64_t k = nextdef(p.n.regsets, p.sz.nregset, p.lv());
  std::int32_t pos = 0;
  // The place is coded before the list is read. It uses the counters that steps 5 and 6 advance,
  // so it points at the first coefficient and the first exprcode word this set is about to take.
  if (!regsetcode(p.n.parcount + 1, p.n.exprlen + 1, p.lim.maxxnode, pos)) syntaxerr(p);
  t.regsetpos(k) = pos;
  // refpos is where set k's sublist starts in regsetref; rdreflist fills it and counts the entries
  // in refcount.
  std::int64_t refpos = refstart(0, k, p.lim.maxref, t.regsetref, p.lv());
  std::int64_t refcount = 0;
  // 2. The name: a longer one is cut to 12 characters.
  int first = 0, last = -1, eot = 0;
  nexttok(c, first, last, eot);
  if (eot != 0) syntaxerr(p);
  const std::string tok = c.text(first, last);
  // A lone ';' means no name, and the set keeps the unnamed marker.
  std::string name(unnamed12);
  if (tok != ";") {
    name = name12(tok);
    // Only the k - 1 sets read before are compared.
    if (dupname(name, t.regsetname, k - 1)) {
      p.fail([](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR: you assigned duplicate names to regressor set definitions.");
      });
    }
    if (!kwmatch(c, ";")) syntaxerr(p);
  }
  // Each name has a 12-character slot, and slot k starts at 12 (k - 1).
  std::copy(name.begin(), name.end(), t.regsetname.data() + 12 * (k - 1));
  // 3. The reference numbers.
  if (kwmatch(c, "REFerence="))
    rdreflist(p.lim.maxref, refpos, t.regsetref, refcount, c, p.lv());
  // 4. A set must be reachable by its name or a number.
  if (refcount == 0 && name == unnamed12) syntaxerr(p);
  // 5. The list, coded by the variables' places in the data set's names.
  if (!kwmatch(c, "VARiables=")) syntaxerr(p);
  std::int64_t nostat = 0;
  const DsnInfo& ds = p.ds;
  ExprCount count;
  // The data set's names let the variables in each expression be found by place. exprlen goes in
  // by pointer, so the list is appended after the words in use.
  rdexprlist({.mode = 2,
              .nlev = ds.head.nlev,
              .levreq = ds.head.nlev,
              .nvars = ds.head.nvars,
              .names = ds.names.data()},
             {t.exprcode, p.lim.maxxnode, &p.n.exprlen, t.statvarlist, 0, &nostat}, count, c,
             p.lv(), ";");
  const int nexpect = count.nexpect;
  // 6. One coefficient per expression.
  static_cast<void>(parroom(p.n.parcount, nexpect, p.sz.nstartval, p.lv()));
  t.regsetnvar(k) = nexpect;
  // Advancing the count makes the next definition's block start right after this set's
  // coefficients.
  p.n.parcount += nexpect;
}

}  // namespace kez
