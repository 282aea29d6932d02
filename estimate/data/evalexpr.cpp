// The evaluator of compiled data expressions. A lone number or variable is
// taken as it stands; any other expression is copied into a fixed work list
// of at most 100 entries inside an implicit outer parenthesis and reduced
// group by group, innermost first: signs, powers, products, sums,
// comparisons, NOT, AND, OR, then the function that opened the group. The
// results of SPLINE( travel through the list as a brace list "{ v1 ... vn }"
// that products with a number and sums with another list act on element by
// element. Every step works in place in single precision; nothing is
// allocated unless a message is written.
#include "estimate/data/evalexpr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "common/exprwrite.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

namespace {

// ---- the uniform generator ------------------------------------------------------
// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number
// generators", OOPSLA 2014), from the fixed state 0. The top 24 bits of each
// output scaled by 2^-24 are exact in single precision, so the draws lie in
// [0, 1 - 2^-24] and 1.0 never occurs.

std::uint64_t uniformstate = 0;

std::uint64_t splitmix64() {
  std::uint64_t z = (uniformstate += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// ---- the work list ------------------------------------------------------------------
// An entry is a value, an operator (its code held as the value) or the
// separator of two arguments. The kind is kept beside the value, so that a
// computed value can never be taken for a tag word. The cost of an entry
// in the 100 places of the list is 1 for a value or a separator and 2 for
// an operator; the list never holds more entries than places.

constexpr int worksize = 100;

enum Kind : std::uint8_t { kval, kop, ksep };

// The operator codes a compiled expression may hold.
bool knownop(std::int64_t c) {
  return (c >= opparen && c <= opspline) || (c >= opmin && c <= opint) ||
         (c >= opclose && c <= opsub) || (c >= opeq && c <= opne) || (c >= opand && c <= opnot);
}

class Evaluator {
 public:
  Evaluator(const ExprEnv& env, const DataRec& rec) : env_(env), rec_(rec) {}

  // Word i of the expressions; a walk outside the words in use is a fault
  // of the compiled code.
  float word(std::int64_t i) const {
    if (i < 1 || i > env_.exprlen || i > env_.exprcode.size()) bug();
    return env_.exprcode(i);
  }

  // Evaluates the expression at word start; on return next is the word
  // after it and end its closing tag. Returns a lookup status (0 done).
  int expression(std::int64_t start, std::int64_t& next, float& end) {
    start_ = start;
    const float w0 = word(start);
    // 1. A lone number or variable.
    if (!istagword(w0) && isexprend(word(start + 1))) {
      n_ = 1;
      v_[0] = w0;
      k_[0] = kval;
      end = word(start + 1);
      next = start + 2;
      return 0;
    }
    if (istag(w0, tagvar) && isexprend(word(start + 2))) {
      float x = 0;
      const int st = variable(word(start + 1), x);
      if (st > 0) return st;
      n_ = 1;
      v_[0] = x;
      k_[0] = kval;
      end = word(start + 2);
      next = start + 3;
      return 0;
    }

    // 2. The tokens into the work list inside the implicit parenthesis.
    n_ = 0;
    int cost = 0;
    auto room = [&](int c) {
      // The implicit pair takes 4 of the places, the expression the rest.
      cost += c;
      if (cost > worksize - 2) toolong();
    };
    room(2);
    push(kop, opparen);
    std::int64_t p = start;
    for (;;) {
      const float w = word(p);
      if (isexprend(w)) {
        end = w;
        next = p + 1;
        break;
      }
      if (istag(w, tagvar)) {
        room(1);
        float x = 0;
        const int st = variable(word(p + 1), x);
        if (st > 0) return st;
        push(kval, x);
        p += 2;
      } else if (istag(w, tagop)) {
        const float c = word(p + 1);
        std::int64_t code = 0;
        if (!codeof(c, code) || !knownop(code)) bug();
        room(2);
        push(kop, static_cast<float>(code));
        p += 2;
      } else if (istag(w, tagarg)) {
        room(1);
        push(ksep, 0);
        p += 1;
      } else {
        room(1);
        push(kval, w);
        p += 1;
      }
    }
    push(kop, opclose);

    // 3. Innermost groups first, up to the implicit outer pair.
    for (;;) {
      int c = 0;
      while (c < n_ && !isop(c, opclose)) ++c;
      int o = c - 1;
      while (o >= 0 && !(k_[o] == kop && isopener(code(o)))) --o;
      if (o < 0 || (o == 0) != (c == n_ - 1) || c == o + 1) invalid();
      group(o, c);
      if (o == 0) break;
    }

    // 4. What is left is one value or one brace list.
    if (n_ == 1 && k_[0] == kval) return 0;
    if (n_ < 3 || !isop(0, opbrace) || !isop(n_ - 1, opendbrace)) bug();
    for (int i = 1; i < n_ - 1; ++i)
      if (k_[i] != kval) bug();
    return 0;
  }

  // The values the last expression left: one, or the elements of a list.
  int nvalues() const { return n_ == 1 ? 1 : n_ - 2; }
  float value(int i) const { return n_ == 1 ? v_[0] : v_[i]; }

  [[noreturn]] void bug() const { bugstop({env_.filelvl, env_.scrlvl}); }
  // A result that is not a finite number (a value of the data set, or an
  // overflow such as EXP(100) or x * x) is no value a model can take.
  [[noreturn]] void notfinite() const { illegal(); }

 private:
  // ---- entries ----
  void push(Kind k, float v) {
    if (n_ >= worksize) bug();
    k_[n_] = k;
    v_[n_] = v;
    ++n_;
  }
  int code(int i) const { return k_[i] == kop ? static_cast<int>(v_[i]) : -1; }
  bool isop(int i, int c) const { return i >= 0 && i < n_ && k_[i] == kop && v_[i] == c; }
  bool isval(int i) const { return i >= 0 && i < n_ && k_[i] == kval; }
  // Removes cnt entries from i on; the rest of the list moves left.
  void erase(int i, int cnt) {
    if (cnt <= 0) return;
    for (int j = i + cnt; j < n_; ++j) {
      v_[j - cnt] = v_[j];
      k_[j - cnt] = k_[j];
    }
    n_ -= cnt;
  }
  // The "}" that closes the brace list opened at i.
  int braceend(int i) const {
    int j = i + 1;
    while (j < n_ && k_[j] == kval) ++j;
    if (!isop(j, opendbrace)) bug();
    return j;
  }
  // The "{" that opens the brace list closed at j.
  int bracestart(int j) const {
    int i = j - 1;
    while (i >= 0 && k_[i] == kval) --i;
    if (!isop(i, opbrace)) bug();
    return i;
  }

  // ---- the reduction of one group ----
  // The group is the opener at o, its contents o+1 .. c-1 and the ")" at c.
  void group(int o, int c) {
    const int lo = o + 1;
    int hi = c;  // one past the contents; the passes shrink it
    signs(lo, hi);
    powers(lo, hi);
    products(lo, hi);
    sums(lo, hi);
    comparisons(lo, hi);
    nots(lo, hi);
    logic(lo, hi, opand);
    logic(lo, hi, opor);
    opener(o, lo, hi);
  }

  // A "+" or "-" at the start, after a separator or after an operator other
  // than "}" is a sign. A run of equal signs applies to the value or the
  // brace list after it.
  void signs(int lo, int& hi) {
    for (int i = lo; i < hi; ++i) {
      const int s = code(i);
      if (s != opadd && s != opsub) continue;
      if (!(i == lo || k_[i - 1] == ksep || (k_[i - 1] == kop && code(i - 1) != opendbrace)))
        continue;
      int j = i;
      bool flip = false;
      while (j < hi && isop(j, s)) {
        if (s == opsub) flip = !flip;
        ++j;
      }
      if (j >= hi || !(isval(j) || isop(j, opbrace))) invalid();
      if (flip) {
        if (isval(j)) {
          v_[j] = -v_[j];
        } else {
          const int e = braceend(j);
          for (int m = j + 1; m < e; ++m) v_[m] = -v_[m];
        }
      }
      erase(i, j - i);
      hi -= j - i;
    }
  }

  // a ^ b, left to right.
  void powers(int lo, int& hi) {
    for (int i = lo; i < hi;) {
      if (!isop(i, oppow)) {
        ++i;
        continue;
      }
      if (i - 1 < lo || !isval(i - 1) || i + 1 >= hi || !isval(i + 1)) invalid();
      v_[i - 1] = power(v_[i - 1], v_[i + 1]);
      erase(i, 2);
      hi -= 2;
    }
  }

  float power(float a, float b) const {
    if (a < 0) {
      // A whole exponent only, formed by repeated squaring.
      if (std::trunc(b) != b) illegal();
      if (std::isinf(b)) return std::pow(a, b);
      float base = b < 0 ? 1.0f / a : a;
      float e = std::fabs(b);
      float r = 1.0f;
      while (e > 0) {
        const float h = std::floor(e * 0.5f);
        if (e != h + h) r *= base;
        e = h;
        if (e > 0) base *= base;
      }
      return r;
    }
    if (a == 0) {
      // 0^0 has no value and 0^b for b < 0 divides by 0.
      if (b == 0 || b < 0) illegal();
      return b > 0 ? 0.0f : b;
    }
    return std::pow(a, b);
  }

  // "*" and "/", left to right; a brace list with a number element by
  // element.
  void products(int lo, int& hi) {
    for (int i = lo; i < hi;) {
      const int op = code(i);
      if (op != opmul && op != opdiv) {
        ++i;
        continue;
      }
      const bool leftlist = i - 1 >= lo && isop(i - 1, opendbrace);
      const bool rightlist = i + 1 < hi && isop(i + 1, opbrace);
      if (!leftlist && !(i - 1 >= lo && isval(i - 1))) invalid();
      if (!rightlist && !(i + 1 < hi && isval(i + 1))) invalid();
      if (leftlist && rightlist) invalid();
      if (leftlist) {
        // { ... } op x: the list stays where it is.
        const int b = bracestart(i - 1);
        if (b < lo) invalid();
        const float x = v_[i + 1];
        if (op == opdiv && x == 0) illegal();
        for (int m = b + 1; m < i - 1; ++m) v_[m] = op == opmul ? v_[m] * x : v_[m] / x;
        erase(i, 2);
        hi -= 2;
        i = i - 1;
      } else if (rightlist) {
        // x * { ... }: the list moves onto x.
        if (op == opdiv) invalid();
        const float x = v_[i - 1];
        const int e = braceend(i + 1);
        if (e >= hi) invalid();
        for (int m = i + 2; m < e; ++m) v_[m] = x * v_[m];
        erase(i - 1, 2);
        hi -= 2;
        i = e - 2;
      } else {
        const float a = v_[i - 1], x = v_[i + 1];
        if (op == opdiv && x == 0) illegal();
        v_[i - 1] = op == opmul ? a * x : a / x;
        erase(i, 2);
        hi -= 2;
      }
    }
  }

  // "+" and "-" between two numbers or two lists of one length.
  void sums(int lo, int& hi) {
    for (int i = lo; i < hi;) {
      const int op = code(i);
      if (op != opadd && op != opsub) {
        ++i;
        continue;
      }
      if (i - 1 >= lo && i + 1 < hi && isval(i - 1) && isval(i + 1)) {
        v_[i - 1] = op == opadd ? v_[i - 1] + v_[i + 1] : v_[i - 1] - v_[i + 1];
        erase(i, 2);
        hi -= 2;
        continue;
      }
      if (!(i - 1 >= lo && isop(i - 1, opendbrace) && i + 1 < hi && isop(i + 1, opbrace)))
        invalid();
      const int b = bracestart(i - 1);
      const int e = braceend(i + 1);
      if (b < lo || e >= hi) invalid();
      const int len = i - 1 - (b + 1);
      if (e - (i + 2) != len) invalid();
      for (int m = 0; m < len; ++m) {
        const float x = v_[b + 1 + m], y = v_[i + 2 + m];
        v_[b + 1 + m] = op == opadd ? x + y : x - y;
      }
      erase(i, e - i + 1);
      hi -= e - i + 1;
      i = i - 1;
    }
  }

  // Comparisons give 1 or 0. "<" and "<=" followed by "<" or "<=" chain,
  // as do ">" and ">=" followed by ">" or ">=": a < b <= z holds when both
  // a < b and b <= z hold. The middle value stays in the list for the next
  // link; the links that held so far are kept aside.
  void comparisons(int lo, int& hi) {
    bool chain = true;
    for (int i = lo; i < hi;) {
      const int op = code(i);
      if (op < opeq || op > opne) {
        ++i;
        continue;
      }
      if (i - 1 < lo || !isval(i - 1) || i + 1 >= hi || !isval(i + 1)) invalid();
      const float a = v_[i - 1], b = v_[i + 1];
      bool r = false;
      switch (op) {
        case opeq: r = a == b; break;
        case opne: r = !(a == b); break;
        case oplt: r = a < b; break;
        case ople: r = a <= b; break;
        case opgt: r = a > b; break;
        default: r = a >= b; break;
      }
      const int nx = i + 2 < hi ? code(i + 2) : -1;
      const bool rising = (op == oplt || op == ople) && (nx == oplt || nx == ople);
      const bool falling = (op == opgt || op == opge) && (nx == opgt || nx == opge);
      if (rising || falling) {
        chain = chain && r;
        erase(i - 1, 2);  // b moves onto a
        hi -= 2;
        i = i - 1;
      } else {
        v_[i - 1] = chain && r ? 1.0f : 0.0f;
        chain = true;
        erase(i, 2);
        hi -= 2;
      }
    }
  }

  // NOT x for x 0 or 1; from the right, so that NOT NOT x works.
  void nots(int lo, int& hi) {
    for (int i = hi - 1; i >= lo; --i) {
      if (!isop(i, opnot)) continue;
      if (i + 1 >= hi || !isval(i + 1)) invalid();
      const float x = v_[i + 1];
      if (x != 0 && x != 1) illegal();
      v_[i] = 1.0f - x;
      k_[i] = kval;
      erase(i + 1, 1);
      --hi;
    }
  }

  // AND or OR of two values that are each 0 or 1, left to right.
  void logic(int lo, int& hi, int op) {
    for (int i = lo; i < hi;) {
      if (!isop(i, op)) {
        ++i;
        continue;
      }
      if (i - 1 < lo || !isval(i - 1) || i + 1 >= hi || !isval(i + 1)) invalid();
      const float a = v_[i - 1], b = v_[i + 1];
      if ((a != 0 && a != 1) || (b != 0 && b != 1)) illegal();
      v_[i - 1] = op == opand ? (a == 1 && b == 1 ? 1.0f : 0.0f) : (a == 0 && b == 0 ? 0.0f : 1.0f);
      erase(i, 2);
      hi -= 2;
    }
  }

  // True when the contents are values separated by separators.
  bool arglist(int lo, int hi) const {
    if ((hi - lo) % 2 == 0) return false;
    for (int i = lo; i < hi; ++i)
      if (k_[i] != ((i - lo) % 2 == 0 ? kval : ksep)) return false;
    return true;
  }

  // Applies the opener at o to the reduced contents lo .. hi-1 (the ")" at
  // hi) and puts the result in place of the whole group.
  void opener(int o, int lo, int hi) {
    const int oc = code(o);
    const bool single = hi == lo + 1 && isval(lo);
    switch (oc) {
      case opparen: {
        const bool list = isop(lo, opbrace) && braceend(lo) == hi - 1;
        if (!single && !list) invalid();
        erase(hi, 1);
        erase(o, 1);
        return;
      }
      case opexp:
      case oplog:
      case opabs:
      case opsqrt:
      case opdummy:
      case opint: {
        if (!single) invalid();
        const float x = v_[lo];
        float r = 0;
        switch (oc) {
          case opexp: r = std::exp(x); break;
          case oplog:
            if (x <= 0) illegal();
            r = std::log(x);
            break;
          case opabs: r = std::fabs(x); break;
          case opsqrt:
            if (x < 0) illegal();
            r = std::sqrt(x);
            break;
          case opdummy:
            if (x != 0 && x != 1) illegal();
            r = x;
            break;
          default: r = std::trunc(x); break;
        }
        setvalue(o, hi, r);
        return;
      }
      case opmin:
      case opmax: {
        if (!arglist(lo, hi)) invalid();
        // A NaN argument makes the result NaN wherever it stands.
        float r = v_[lo];
        for (int i = lo + 2; i < hi; i += 2) {
          const float x = v_[i];
          if (std::isnan(x) || (oc == opmin ? x < r : x > r)) r = x;
        }
        setvalue(o, hi, r);
        return;
      }
      case opspline: {
        if (!arglist(lo, hi)) invalid();
        spline(o, lo, hi);
        return;
      }
      default: invalid();
    }
  }

  // The group o .. hi becomes the value r.
  void setvalue(int o, int hi, float r) {
    v_[o] = r;
    k_[o] = kval;
    erase(o + 1, hi - o);
  }

  // SPLINE(x, k1, ..., km): the m + 1 values of the linear spline basis at x
  // relative to its values at 0: min(t - k1, 0), min(max(t - ki, 0),
  // k(i+1) - ki) for i = 1..m-1 and max(t - km, 0), each at x less at 0.
  // The values are written over the arguments (value i at lo + i, after
  // the nodes it needs were read), then closed in braces.
  void spline(int o, int lo, int hi) {
    const int m = (hi - lo - 1) / 2;
    for (int i = 2; i <= m; ++i)
      if (v_[lo + 2 * i] < v_[lo + 2 * i - 2]) unordered();
    const float x = v_[lo];
    if (m > 0) {
      const float k1 = v_[lo + 2];
      v_[lo] = std::min(x - k1, 0.0f) - std::min(0.0f - k1, 0.0f);
      for (int i = 1; i <= m - 1; ++i) {
        const float ki = v_[lo + 2 * i], kn = v_[lo + 2 * i + 2];
        const float w = kn - ki;
        v_[lo + i] = std::min(std::max(x - ki, 0.0f), w) - std::min(std::max(0.0f - ki, 0.0f), w);
        k_[lo + i] = kval;
      }
      const float km = v_[lo + 2 * m];
      v_[lo + m] = std::max(x - km, 0.0f) - std::max(0.0f - km, 0.0f);
      k_[lo + m] = kval;
    }
    v_[o] = opbrace;
    k_[o] = kop;
    v_[lo + m + 1] = opendbrace;
    k_[lo + m + 1] = kop;
    erase(lo + m + 2, hi - (lo + m + 1));
  }

  // ---- variables ----
  // The value of the variable whose code word is cw in the current record.
  int variable(float cw, float& x) {
    std::int64_t vc = 0;
    if (!codeof(cw, vc) || vc == 0) bug();
    if (vc == uniformcode) {
      x = uniformnext();
      return 0;
    }
    const std::int64_t nvars = rec_.nvars;
    int lev = 0, index = 0;
    if (vc <= nvars) {
      // Looked up by name in the model's data structure, once per
      // structure when the cache is given.
      std::int32_t* slot = nullptr;
      if (env_.namecache != nullptr) {
        if (env_.dsidx < 1) bug();
        slot = env_.namecache + (static_cast<std::int64_t>(env_.dsidx) - 1) * nvars + (vc - 1);
      }
      if (slot != nullptr && *slot > nvars) {
        std::int64_t l = 0, ix = 0;
        splitcode(*slot, nvars, l, ix);
        lev = static_cast<int>(l);
        index = static_cast<int>(ix);
      }
      if (lev == 0 || lev > env_.modellev) {
        // Not cached yet, or found at a level this model may not use: the
        // lookup places the name and reports what is wrong with it.
        static CtlLine nocaret;
        nocaret.col = -1;
        const int st = findvarlev(rec_.nlev, env_.modellev, lev, rec_.names[vc - 1], rec_.names,
                                  rec_.varfirst, rec_.varcount, index, nocaret, rec_.dsno,
                                  {env_.filelvl, env_.scrlvl});
        if (st > 0) return st;
        if (slot != nullptr) {
          const std::int64_t cc = varcode(lev, index, nvars);
          if (cc > INT32_MAX) bug();
          *slot = static_cast<std::int32_t>(cc);
        }
      }
    } else {
      std::int64_t l = 0, ix = 0;
      splitcode(vc, nvars, l, ix);
      if (l < 1 || l > rec_.nlev || ix < 1) bug();
      lev = static_cast<int>(l);
      index = static_cast<int>(ix);
      if (lev > env_.modellev) return levelerror(lev, index);
    }
    if (rec_.varcount != nullptr && index > rec_.varcount[lev - 1]) bug();
    const int p = rec_.valpos(lev, index);
    if (p < 1 || p > rec_.r) bug();
    x = rec_.valvec[p - 1];
    return 0;
  }

  // ---- messages ----
  std::string context() const {
    std::string ctx = rec_.context(env_.modellev);
    ctx.resize(static_cast<std::size_t>(lentrim(ctx)));
    return ctx;
  }

  // The expression being evaluated, with its names (mode 100) or its names
  // and the record's values (mode 110), on a line of its own.
  void writeback(int mode, int ch) const {
    int pos = -static_cast<int>(start_);
    int count = -1;
    writeexpr(mode, ch, env_.exprlen, rec_.nlev, rec_.s, pos, rec_.nodetab, rec_.pos,
              rec_.lvlrow(), true, rec_.nvars, rec_.varcount,
              rec_.varfirst, count, 0.0f, env_.exprcode, Table<const float>(rec_.valvec, rec_.r),
              rec_.names, rec_.dsno);
  }

  [[noreturn]] void sentencestop(const std::string& text) const {
    msgroute({env_.filelvl, env_.scrlvl}, [&](int ch) {
      int col = 1;
      wraptext(ch, col, 72, false, true, text);
      writeback(110, ch);
    });
    endrun(1);
  }

  [[noreturn]] void illegal() const {
    sentencestop("ERROR:  illegal argument in expression (" + context() + "):");
  }

  [[noreturn]] void unordered() const {
    sentencestop("ERROR: spline nodes are unordered (" + context() + "):");
  }

  [[noreturn]] void linestop(const char* text) const {
    msgroute({env_.filelvl, env_.scrlvl}, [&](int ch) {
      writeline(ch, "");
      writeline(ch, text);
      writeback(100, ch);
    });
    endrun(1);
  }

  [[noreturn]] void toolong() const { linestop("ERROR:  expression too long."); }
  [[noreturn]] void invalid() const { linestop("ERROR:  invalid expression:"); }

  // A level-coded variable of a level below the model's: the message, and
  // the status the name lookup gives for such a variable.
  int levelerror(int lev, int index) const {
    if (rec_.varfirst == nullptr || rec_.names == nullptr) bug();
    const std::int64_t nm = static_cast<std::int64_t>(rec_.varfirst[lev - 1]) + index - 1;
    if (nm < 1 || nm > rec_.nvars) bug();
    std::string name = rec_.names[nm - 1].substr(0, 8);
    name.resize(static_cast<std::size_t>(std::min<int>(lentrim(name), static_cast<int>(name.size()))));
    const std::string text = "ERROR:  level " + std::to_string(lev) + " variable " + name +
                             " enters a model (" + context() +
                             ").  Given the level of the outcome of this model, the lowest "
                             "level variables that may enter are at level " +
                             std::to_string(env_.modellev) + ":";
    msgroute({env_.filelvl, env_.scrlvl}, [&](int ch) {
      writeline(ch, "");
      int col = 1;
      wraptext(ch, col, 72, false, true, text);
      writeback(100, ch);
    });
    return lev == env_.modellev + 1 ? 3 : 4;
  }

  const ExprEnv& env_;
  const DataRec& rec_;
  std::int64_t start_ = 0;
  int n_ = 0;
  float v_[worksize];
  Kind k_[worksize];
};

}  // namespace

float uniformnext() {
  return static_cast<float>(splitmix64() >> 40) * 0x1p-24f;
}

void uniformreset() { uniformstate = 0; }

int evalexpr(int count, std::int64_t first, const ExprEnv& env, const DataRec& rec,
             Table<float> result) {
  Evaluator ev(env, rec);
  if (count < 0 || count > result.size()) ev.bug();
  int done = 0;
  std::int64_t pos = first;
  while (done < count) {
    std::int64_t next = 0;
    float end = 0;
    const int st = ev.expression(pos, next, end);
    if (st > 0) return st;
    const int nv = ev.nvalues();
    if (done + nv > count) ev.bug();
    for (int i = 1; i <= nv; ++i) {
      if (!std::isfinite(ev.value(i))) ev.notfinite();
      result(done + i) = ev.value(i);
    }
    done += nv;
    if (istag(end, tagend) && done != count) ev.bug();
    pos = next;
  }
  return 0;
}

}  // namespace kez
