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
  ctlfail(at, true, {filelvl, scrlvl}, text);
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

int exprtoken(CtlLine& c, int& first, int& last, float& value, int& depth, InfoLevels lv) {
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
      failat(c, c.col - 2, lv.filelvl, lv.scrlvl,
             {"ERROR:  ** is not a valid operand.", "(Note that powers are denoted by ^.)"});
    failat(c, c.col - 2, lv.filelvl, lv.scrlvl,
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
    failat(c, after - 1, lv.filelvl, lv.scrlvl,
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
    if (err || istagword(v)) failat(c, at, lv.filelvl, lv.scrlvl, {unexpected});
    first = at;
    value = v;
    return done(toknumber);
  }
  first = f;
  if (l - f + 1 > 8) failat(c, f, lv.filelvl, lv.scrlvl, {unexpected});
  const std::string up = upcase(c.text(f, l));
  auto forgot = [&] {
    failat(c, f, lv.filelvl, lv.scrlvl,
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
    failat(c, f, lv.filelvl, lv.scrlvl, {"", "ERROR: expected \"uniform()\"."});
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

namespace {

// The state of one list as its tokens are read: what the compiler keeps to
// tell where an expression or an argument starts, to count the expressions
// and to reject what the evaluator could not read.
class ListCompiler {
 public:
  ListCompiler(const ExprNames& nm, ExprStore st, ExprCount& cnt, CtlLine& c, int filelvl,
               int scrlvl, std::string_view delim)
      : nm_(nm),
        st_(st),
        cnt_(cnt),
        c_(c),
        fl_(filelvl),
        sl_(scrlvl),
        delim_(delim),
        endsemi_(delim == ";" || delim == ");"),
        endparen_(delim == ")"),
        endcomma_(delim == ","),
        endinf_(delim == "(-INF=" || delim == "(INF=") {}

  void run() {
    checkcall();
    if (nm_.mode == 1) cnt_.hilev = 0;
    for (;;) {
      // 1. and 2. The delimiter, else the next token.
      const Next next = readnext();
      if (next == Next::end) break;
      if (next == Next::skip) continue;
      // 3. Room for a two-word token.
      if (*st_.len + 2 > st_.cap) limiterr("maxxnode", *st_.len + 2, st_.cap, {fl_, sl_});
      // 4. Tokens that are not compiled as they stand.
      if (!screen()) continue;
      // 5. Compile the token.
      separate();
      compile();
    }
    // 7. The end of the list.
    finish();
  }

 private:
  enum class Next { token, skip, end };

  static bool iscomma(int t) { return t == tokcomma || t == toknodes; }
  // Tokens after which an operand is complete.
  static bool isoperand(int t) {
    return t == toknumber || t == tokname || t == tokuniform || t == opclose;
  }
  int caret() const { return std::min(after_ - 1, before_); }

  // Faults of the caller: the mode, the count, the delimiter and its count,
  // tables shorter than the capacities passed, counts not handed over.
  void checkcall() const {
    if ((nm_.mode != 1 && nm_.mode != 2) || cnt_.nexpect < 0 ||
        !(endsemi_ || endparen_ || endcomma_ || endinf_) || (endcomma_ && cnt_.nexpect > 1) ||
        (endinf_ && cnt_.nexpect != 1) || st_.len == nullptr || st_.nstat == nullptr ||
        st_.cap > st_.code.size() || st_.statcap > st_.stat.size() || *st_.len < 0)
      bugstop({fl_, sl_});
  }

  // Writes one word, within the capacity of the store.
  void put(float w) {
    const std::int64_t need = *st_.len + 1;
    if (need > st_.cap) limiterr("maxxnode", need, st_.cap, {fl_, sl_});
    st_.code(need) = w;
    *st_.len = need;
  }

  // Steps 1 and 2: the delimiter closes a parenthesis, separates the
  // arguments of MIN or MAX, or ends the list; anything else is a token.
  Next readnext() {
    prev_ = cur_;
    before_ = c_.col;
    depthbefore_ = depth_;
    if (kwmatch(c_, delim_)) {
      after_ = c_.col;
      if (endparen_ && depth_ > 0) {
        cur_ = opclose;
        --depth_;
        return Next::token;
      }
      if (endcomma_ && mmcount_ > 0) {
        // A comma between the arguments of MIN or MAX.
        if (iscomma(prev_)) failat(c_, caret(), fl_, sl_, {unexpected});
        cur_ = tokcomma;
        return Next::skip;
      }
      return Next::end;
    }
    first_ = 0;
    last_ = -1;
    value_ = 0;
    cur_ = exprtoken(c_, first_, last_, value_, depth_, {fl_, sl_});
    after_ = c_.col;
    return Next::token;
  }

  // Step 4: false for a token that only separates.
  bool screen() {
    if (cur_ == tokstop) {
      if (delim_ == ";") bugstop({fl_, sl_});
      failat(c_, caret(), fl_, sl_, {unexpected});
    }
    if (cur_ == opspline) {
      if (cnt_.nexpect == 1)
        failat(c_, std::min(before_ + 1, after_ - 1), fl_, sl_,
               {"ERROR:  expected delimiter '" + std::string(delim_) + "'."});
      if (splopen_) failat(c_, caret(), fl_, sl_, {"ERROR:  invalid expression."});
      if (splargs_ > 0 && !isoperand(prev_) && !iscomma(prev_))
        failat(c_, after_ - 7, fl_, sl_,
               {"ERROR:  splines may not be interacted with other splines"});
    }
    if (cur_ == tokcomma) {
      // A comma may not follow another, nor open the list.
      if (iscomma(prev_) || prev_ == 0) failat(c_, caret(), fl_, sl_, {unexpected});
      return false;
    }
    if (cur_ == toknodes) {
      if (!splopen_) failat(c_, caret(), fl_, sl_, {unexpected});
      if (prev_ != tokcomma)
        failat(c_, caret(), fl_, sl_,
               {"ERROR in spline syntax:  spline(var=varname, nodes=...);",
                "Note that a comma is required to separate the variable from the nodes."});
      return false;
    }
    return true;
  }

  // Step 5, first part: a token that starts an operand after a comma or a
  // complete operand opens a new argument or a new expression of the list.
  void separate() {
    if (depth_ < 0) failat(c_, after_ - 1, fl_, sl_, {"ERROR:  unbalanced parentheses."});
    const bool startsoperand =
        cur_ == toknumber || cur_ == tokname || cur_ == tokuniform || isopener(cur_);
    if (!iscomma(prev_) && !(startsoperand && isoperand(prev_))) return;
    if (splopen_ && depthbefore_ == spldepth_ + 1) {
      ++splargs_;
      put(exprcode3());
    } else if (mmcount_ > 0) {
      put(exprcode3());
    } else {
      if (depthbefore_ > 0)
        failat(c_, after_ - 1, fl_, sl_, {"ERROR:  unbalanced parentheses."});
      if (cnt_.nexpect == 1)
        failat(c_, std::min(before_ + 1, after_ - 1), fl_, sl_,
               {"ERROR:  expected delimiter '" + std::string(delim_) + "'."});
      n_ += splargs_ + 1;
      splargs_ = 0;
      put(exprcode4());
    }
  }

  // Step 5, second part: the token's words.
  void compile() {
    if (cur_ == toknumber) {
      put(value_);
    } else if (cur_ == tokname) {
      put(exprcode1());
      put(static_cast<float>(namecode()));
    } else if (cur_ == tokuniform) {
      put(exprcode1());
      put(static_cast<float>(uniformcode));
    } else {
      compileop();
    }
  }

  // The code of the name just read, recorded in the statistics list when
  // coded by level.
  std::int64_t namecode() {
    const std::string name = c_.text(first_, last_);
    if (nm_.mode == 1) {
      int lev = 0, index = 0;
      // The lookup has reported a name it cannot place.
      const int st = findvarlev(nm_.nlev, nm_.levreq, lev, name, nm_.names, nm_.varfirst,
                                nm_.varcount, index, c_, nm_.dsno, {fl_, sl_});
      if (st > 0) endrun(1);
      const std::int64_t code = varcode(lev, index, nm_.nvars);
      // A code beyond the whole reals cannot be stored exactly.
      if (code > maxexactcode) failat(c_, first_, fl_, sl_, {unexpected});
      cnt_.hilev = std::max(cnt_.hilev, lev);
      addunique(st_.statcap, *st_.nstat, st_.stat, static_cast<std::int32_t>(code));
      return code;
    }
    const std::int64_t code = findname8(name, nm_.names, nm_.nvars);
    if (code == 0)
      failat(c_, first_, fl_, sl_, {"", "ERROR:  variable '" + name + "' not found in the data."});
    return code;
  }

  // An operator, a function or a parenthesis. A binary operator or ")"
  // needs an operand before it; +, - and NOT do not.
  void compileop() {
    if (!isoperand(prev_) && cur_ >= opclose && cur_ <= opor && cur_ != opadd && cur_ != opsub)
      failat(c_, caret(), fl_, sl_, {"ERROR:  invalid expression."});
    if ((cur_ == opmin || cur_ == opmax) && (depth_ > 19 || mmcount_ + 1 > 5))
      failat(c_, caret(), fl_, sl_, {"", "ERROR: MIN(...) or MAX(...) is too deeply nested."});
    put(exprcode2());
    put(static_cast<float>(cur_));
    if (cur_ == opspline) {
      splopen_ = true;
      spldepth_ = depthbefore_;
    } else if (cur_ == opmin || cur_ == opmax) {
      ++mmcount_;
      mmstack_ = mmstack_ * 20 + depthbefore_;
    } else if (cur_ == opclose) {
      if (splopen_ && depth_ == spldepth_) {
        splopen_ = false;
      } else if (mmcount_ > 0 && mmstack_ % 20 == depth_) {
        --mmcount_;
        mmstack_ /= 20;
      }
    }
  }

  // Step 7: the list is complete, has the expected number of expressions,
  // and ends with its end tag.
  void finish() {
    if (prev_ == 0) failat(c_, caret(), fl_, sl_, {unexpected});
    if (depth_ != 0) failat(c_, after_ - 1, fl_, sl_, {"ERROR:  unbalanced parentheses."});
    if (splopen_) failat(c_, caret(), fl_, sl_, {unexpected});
    n_ += splargs_ + 1;
    if (cnt_.nexpect == 1 && n_ != 1) bugstop({fl_, sl_});
    if (cnt_.nexpect == 0) {
      cnt_.nexpect = static_cast<int>(n_);
    } else if (n_ != cnt_.nexpect) {
      const int nexpect = cnt_.nexpect;
      const std::int64_t n = n_;
      failat(c_, caret(), fl_, sl_, [&](int ch) { exprcountmsg(ch, nexpect, n); });
    }
    put(exprcode5());
  }

  const ExprNames& nm_;
  ExprStore st_;
  ExprCount& cnt_;
  CtlLine& c_;
  const int fl_, sl_;
  const std::string_view delim_;
  // The delimiter's kind.
  const bool endsemi_, endparen_, endcomma_, endinf_;

  std::int64_t n_ = 0;        // expressions read
  int cur_ = 0, prev_ = 0;    // current and previous token
  int splargs_ = 0;           // further spline arguments of the current expression
  bool splopen_ = false;      // inside a spline's parentheses
  int spldepth_ = 0;          // depth at which the spline opened
  int mmcount_ = 0;           // MIN( and MAX( open around the cursor
  std::int64_t mmstack_ = 0;  // their depths, base 20
  int depth_ = 0;
  int depthbefore_ = 0;       // depth before the current token
  int before_ = 0, after_ = 0;  // the columns before and after the current token
  // The current token's columns and value.
  int first_ = 0, last_ = -1;
  float value_ = 0;
};

}  // namespace

void exprcountmsg(int ch, int nexpect, std::int64_t n) {
  msg2int(ch, 72, true, "ERROR: ", nexpect, " variables or expressions expected, ", n, " read.");
}

void rdexprlist(const ExprNames& names, ExprStore store, ExprCount& count, CtlLine& c,
                InfoLevels lv, std::string_view delim) {
  ListCompiler(names, store, count, c, lv.filelvl, lv.scrlvl, delim).run();
}

}  // namespace kez
