// The compiler of data expressions. The scanner tries its patterns with the
// keyword matcher in a fixed order (so "LN(" is a function and "LNX" a name)
// and reports the texts that are no token. The list reader is a state
// machine over the tokens: it writes them in source order, infix and
// unchanged, and keeps only what it needs to tell where an expression or an
// argument starts (juxtaposition and commas both separate), to count the
// expressions of a list (a spline with k nodes counts k + 1), and to reject
// what the evaluator could not read.
#include "estimate/ctl/exprcomp.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/limits.h"

namespace kez {

namespace {

// Ends the run: the cursor's line with a caret at column col (at least 1),
// then the message, on the channels the info levels choose.
template <class F>
[[noreturn]] void failat(const CtlLine& c, int col, int filelvl, int scrlvl, F text) {
  CtlLine at = c;
  at.col = std::max(col, 1);
  ctlfail(at, true, filelvl, scrlvl, text);
}

[[noreturn]] void failat(const CtlLine& c, int col, int filelvl, int scrlvl,
                         std::initializer_list<std::string_view> lines) {
  failat(c, col, filelvl, scrlvl, [&](int ch) {
    for (std::string_view l : lines) writeline(ch, l);
  });
}

constexpr std::string_view unexpected = "ERROR:  unexpected symbol or string.";

// Patterns that stand for one code by themselves, in the order tried.
struct Pattern {
  std::string_view text;
  int code;
};
constexpr Pattern fixedpatterns[] = {
    {";", tokstop},  {"(", opparen},    {"EXP(", opexp},     {"LOG(", oplog},       {"LN(", oplog},
    {"ABS(", opabs}, {"SQRT(", opsqrt}, {"DUMMY(", opdummy}, {"SPLINE(", opspline}, {"MIN(", opmin},
    {"MAX(", opmax}, {"INT(", opint},   {")", opclose},      {"^", oppow}};

// Statement words that cannot stand in an expression: a semicolon is missing.
constexpr std::string_view statementwords[] = {"DEFINE", "LOGIT",    "PROBIT",   "ORDERED",
                                               "HAZARD", "BINOMIAL", "NEGATIVE", "OPTION"};

}  // namespace

int exprtoken(CtlLine& c, int& first, int& last, float& value, int& depth, int filelvl,
              int scrlvl) {
  // The token starts at the next non-blank character (further records are
  // read as the matcher would read them).
  restblank(c);
  first = c.col;
  auto done = [&](int code) {
    last = c.col - 1;
    if (code >= opparen && code <= opint) ++depth;
    if (code == opclose) --depth;
    return code;
  };
  auto doubled = [&](std::string_view op) {
    if (op == "**")
      failat(c, c.col - 2, filelvl, scrlvl,
             {"ERROR:  ** is not a valid operand.", "(Note that powers are denoted by ^.)"});
    failat(c, c.col - 2, filelvl, scrlvl,
           {"ERROR:  " + std::string(op) + " is not a valid operand."});
  };

  // 1. Single patterns; SPLINE( may be followed by VAR=.
  for (const Pattern& p : fixedpatterns) {
    if (kwmatch(c, p.text)) {
      if (p.code == opspline) kwmatch(c, "VAR=");
      return done(p.code);
    }
  }
  // 2. to 5. Arithmetic; "+-" is a minus, doubled signs are errors.
  if (kwmatch(c, "*")) {
    if (kwmatch(c, "*")) doubled("**");
    return done(opmul);
  }
  if (kwmatch(c, "/")) return done(opdiv);
  if (kwmatch(c, "+")) {
    if (kwmatch(c, "+")) doubled("++");
    if (kwmatch(c, "-")) return done(opsub);
    return done(opadd);
  }
  if (kwmatch(c, "-")) {
    if (kwmatch(c, "-")) doubled("--");
    return done(opsub);
  }
  // 6. and 7. Comparisons.
  if (kwmatch(c, "=")) {
    const int after = c.col;
    if (kwmatch(c, "=")) return done(opeq);
    failat(c, after - 1, filelvl, scrlvl,
           {"ERROR:  equality conditions require double equality signs (==)"});
  }
  if (kwmatch(c, "<")) return done(kwmatch(c, "=") ? ople : oplt);
  if (kwmatch(c, ">")) return done(kwmatch(c, "=") ? opge : opgt);
  if (kwmatch(c, "!=") || kwmatch(c, "~=")) return done(opne);
  // 8. Logic signs, single or doubled.
  if (kwmatch(c, "&")) {
    kwmatch(c, "&");
    return done(opand);
  }
  if (kwmatch(c, "|")) {
    kwmatch(c, "|");
    return done(opor);
  }
  // 9. The comma.
  if (kwmatch(c, ",")) return done(tokcomma);

  // 10. A name, else a number.
  int f = 0, l = -1;
  rdnametok(c, f, l);
  if (f == 0 || l < f) {
    const int at = f > 0 ? f : c.col;
    int err = 0;
    float v = 0;
    numtoken(c, v, err);
    // A constant with the bits of a tag word would be read as that tag.
    if (err || istagword(v)) failat(c, at, filelvl, scrlvl, {unexpected});
    first = at;
    value = v;
    return done(toknumber);
  }
  first = f;
  if (l - f + 1 > 8) failat(c, f, filelvl, scrlvl, {unexpected});
  const std::string up = upcase(c.text(f, l));
  auto forgot = [&] {
    failat(c, f, filelvl, scrlvl,
           {"ERROR:  invalid variable name or expression.  You probably forgot", "a semicolon."});
  };
  if (up == "AND") return done(opand);
  if (up == "OR") return done(opor);
  if (up == "NOT") return done(opnot);
  if (up == "NODE" || up == "NODES") {
    if (kwmatch(c, "=")) return done(toknodes);
    forgot();
  }
  for (std::string_view w : statementwords)
    if (up == w) forgot();
  if (up == "UNIFORM") {
    if (kwmatch(c, "()")) return done(tokuniform);
    failat(c, f, filelvl, scrlvl, {"", "ERROR: expected \"uniform()\"."});
  }
  return done(tokname);
}

void addunique(std::int64_t cap, std::int64_t& count, Table<std::int32_t> list,
               std::int32_t value) {
  const std::int64_t room = std::min<std::int64_t>(cap, list.size());
  if (count < 0 || count >= room) return;
  std::int64_t j = count;
  for (; j >= 1 && list(j) != -1; --j)
    if (list(j) == value) return;
  if (j < 1) return;  // no block has been opened
  list(++count) = value;
}

void rdexprlist(int mode, int nlev, int levreq, int& hilev, int& nexpect, int nvars,
                std::int64_t maxxnode, std::int64_t& exprlen, Table<float> exprcode,
                const int* varcount, const int* varfirst, std::int64_t& nstat, std::int64_t statcap,
                Table<std::int32_t> statvarlist, const std::string* names, CtlLine& c, int filelvl,
                int scrlvl, int dsno, std::string_view delim) {
  // Faults of the caller: the mode, the count, the delimiter and its count,
  // tables shorter than the capacities passed.
  const bool endsemi = delim == ";" || delim == ");";
  const bool endparen = delim == ")";
  const bool endcomma = delim == ",";
  const bool endinf = delim == "(-INF=" || delim == "(INF=";
  if ((mode != 1 && mode != 2) || nexpect < 0 || !(endsemi || endparen || endcomma || endinf) ||
      (endcomma && nexpect > 1) || (endinf && nexpect != 1) || maxxnode > exprcode.size() ||
      statcap > statvarlist.size() || exprlen < 0)
    bugstop(filelvl, scrlvl);

  // Writes one word, within the capacity of the store.
  auto put = [&](float w) {
    const std::int64_t need = exprlen + 1;
    if (need > maxxnode) limiterr("maxxnode", need, maxxnode, filelvl, scrlvl);
    exprcode(need) = w;
    exprlen = need;
  };
  auto iscomma = [](int t) { return t == tokcomma || t == toknodes; };
  // Tokens after which an operand is complete.
  auto isoperand = [](int t) {
    return t == toknumber || t == tokname || t == tokuniform || t == opclose;
  };

  std::int64_t n = 0;        // expressions read
  int cur = 0, prev = 0;     // current and previous token
  int splargs = 0;           // further spline arguments of the current expression
  bool splopen = false;      // inside a spline's parentheses
  int spldepth = 0;          // depth at which the spline opened
  int mmcount = 0;           // MIN( and MAX( open around the cursor
  std::int64_t mmstack = 0;  // their depths, base 20
  int depth = 0;
  if (mode == 1) hilev = 0;

  int before = 0, after = 0;
  auto caret = [&] { return std::min(after - 1, before); };

  for (;;) {
    // 1. and 2. The delimiter, else the next token.
    prev = cur;
    before = c.col;
    const int depthbefore = depth;
    int first = 0, last = -1;
    float value = 0;
    bool listend = false;
    bool skip = false;
    if (kwmatch(c, delim)) {
      after = c.col;
      if (endparen && depth > 0) {
        cur = opclose;
        --depth;
      } else if (endcomma && mmcount > 0) {
        // A comma between the arguments of MIN or MAX.
        if (iscomma(prev)) failat(c, caret(), filelvl, scrlvl, {unexpected});
        cur = tokcomma;
        skip = true;
      } else {
        listend = true;
      }
    } else {
      cur = exprtoken(c, first, last, value, depth, filelvl, scrlvl);
      after = c.col;
    }
    if (listend) break;
    if (skip) continue;

    // 3. Room for a two-word token.
    if (exprlen + 2 > maxxnode) limiterr("maxxnode", exprlen + 2, maxxnode, filelvl, scrlvl);

    // 4. Tokens that are not compiled as they stand.
    if (cur == tokstop) {
      if (delim == ";") bugstop(filelvl, scrlvl);
      failat(c, caret(), filelvl, scrlvl, {unexpected});
    }
    if (cur == opspline) {
      if (nexpect == 1)
        failat(c, std::min(before + 1, after - 1), filelvl, scrlvl,
               {"ERROR:  expected delimiter '" + std::string(delim) + "'."});
      if (splopen) failat(c, caret(), filelvl, scrlvl, {"ERROR:  invalid expression."});
      if (splargs > 0 && !isoperand(prev) && !iscomma(prev))
        failat(c, after - 7, filelvl, scrlvl,
               {"ERROR:  splines may not be interacted with other splines"});
    }
    if (cur == tokcomma) {
      // A comma may not follow another, nor open the list.
      if (iscomma(prev) || prev == 0) failat(c, caret(), filelvl, scrlvl, {unexpected});
      continue;
    }
    if (cur == toknodes) {
      if (!splopen) failat(c, caret(), filelvl, scrlvl, {unexpected});
      if (prev != tokcomma)
        failat(c, caret(), filelvl, scrlvl,
               {"ERROR in spline syntax:  spline(var=varname, nodes=...);",
                "Note that a comma is required to separate the variable from the nodes."});
      continue;
    }

    // 5. Compile the token.
    if (depth < 0) failat(c, after - 1, filelvl, scrlvl, {"ERROR:  unbalanced parentheses."});
    const bool startsoperand =
        cur == toknumber || cur == tokname || cur == tokuniform || isopener(cur);
    if (iscomma(prev) || (startsoperand && isoperand(prev))) {
      // A new argument, or a new expression of the list.
      if (splopen && depthbefore == spldepth + 1) {
        ++splargs;
        put(exprcode3());
      } else if (mmcount > 0) {
        put(exprcode3());
      } else {
        if (depthbefore > 0)
          failat(c, after - 1, filelvl, scrlvl, {"ERROR:  unbalanced parentheses."});
        if (nexpect == 1)
          failat(c, std::min(before + 1, after - 1), filelvl, scrlvl,
                 {"ERROR:  expected delimiter '" + std::string(delim) + "'."});
        n += splargs + 1;
        splargs = 0;
        put(exprcode4());
      }
    }

    if (cur == toknumber) {
      put(value);
    } else if (cur == tokname) {
      const std::string name = c.text(first, last);
      std::int64_t code = 0;
      if (mode == 1) {
        int lev = 0, index = 0;
        // The lookup has reported a name it cannot place.
        const int st = findvarlev(nlev, levreq, lev, name, names, varfirst, varcount, index, c,
                                  dsno, filelvl, scrlvl);
        if (st > 0) endrun(1);
        code = varcode(lev, index, nvars);
        // A code beyond the whole reals cannot be stored exactly.
        if (code > maxexactcode) failat(c, first, filelvl, scrlvl, {unexpected});
        hilev = std::max(hilev, lev);
        addunique(statcap, nstat, statvarlist, static_cast<std::int32_t>(code));
      } else {
        code = findname8(name, names, nvars);
        if (code == 0)
          failat(c, first, filelvl, scrlvl,
                 {"", "ERROR:  variable '" + name + "' not found in the data."});
      }
      put(exprcode1());
      put(static_cast<float>(code));
    } else if (cur == tokuniform) {
      put(exprcode1());
      put(static_cast<float>(uniformcode));
    } else {
      // An operator, a function or a parenthesis. A binary operator or ")"
      // needs an operand before it; +, - and NOT do not.
      if (!isoperand(prev) && cur >= opclose && cur <= opor && cur != opadd && cur != opsub)
        failat(c, caret(), filelvl, scrlvl, {"ERROR:  invalid expression."});
      if ((cur == opmin || cur == opmax) && (depth > 19 || mmcount + 1 > 5))
        failat(c, caret(), filelvl, scrlvl,
               {"", "ERROR: MIN(...) or MAX(...) is too deeply nested."});
      put(exprcode2());
      put(static_cast<float>(cur));
      if (cur == opspline) {
        splopen = true;
        spldepth = depthbefore;
      } else if (cur == opmin || cur == opmax) {
        ++mmcount;
        mmstack = mmstack * 20 + depthbefore;
      } else if (cur == opclose) {
        if (splopen && depth == spldepth) {
          splopen = false;
        } else if (mmcount > 0 && mmstack % 20 == depth) {
          --mmcount;
          mmstack /= 20;
        }
      }
    }
  }

  // 7. The end of the list.
  if (prev == 0) failat(c, caret(), filelvl, scrlvl, {unexpected});
  if (depth != 0) failat(c, after - 1, filelvl, scrlvl, {"ERROR:  unbalanced parentheses."});
  if (splopen) failat(c, caret(), filelvl, scrlvl, {unexpected});
  n += splargs + 1;
  if (nexpect == 1 && n != 1) bugstop(filelvl, scrlvl);
  if (nexpect == 0) {
    nexpect = static_cast<int>(n);
  } else if (n != nexpect) {
    failat(c, caret(), filelvl, scrlvl, [&](int ch) {
      msg2int(ch, 72, true, "ERROR: ", nexpect, " variables or expressions expected, ", n,
              " read.");
    });
  }
  put(exprcode5());
}

}  // namespace kez
