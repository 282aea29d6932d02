// A second evaluator of data expressions for the tests: a recursive-descent
// parser over the source text that computes as it parses, in single
// precision, with the same float operations as the program where their
// order changes the result. It shares nothing with the program's work list;
// it knows the precedence (signs, ^, * and /, + and -, comparisons, NOT, AND,
// OR) only as grammar. Errors do not stop it: it notes their kinds and goes
// on with NaN. Also a generator of random source texts in that grammar.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kez::testutil {

// A value: one number, or the list of a spline.
struct RefVal {
  std::vector<float> e;
  bool list = false;
};

enum RefErr : unsigned { referr_illegal = 1, referr_spline = 2, referr_invalid = 4 };

class RefEval {
 public:
  RefEval(std::string text, std::map<std::string, float> vars)
      : t_(std::move(text)), vars_(std::move(vars)) {}

  // Evaluates the list up to ";": per expression its values and the kinds
  // of the errors met in it.
  struct Expr {
    std::vector<float> values;
    unsigned errs = 0;
  };
  std::vector<Expr> run() {
    std::vector<Expr> out;
    for (;;) {
      errs_ = 0;
      RefVal v = orx();
      out.push_back({v.e, errs_});
      if (peek() == ",") {
        next();
        continue;
      }
      if (peek() != ";") errs_ |= referr_invalid;
      return out;
    }
  }

 private:
  // ---- tokens: the generator separates every token by blanks, except that
  // a function name carries its "(" ----
  std::string peek() {
    std::size_t p = i_;
    return token(p);
  }
  std::string next() { return token(i_); }
  std::string token(std::size_t& p) const {
    while (p < t_.size() && t_[p] == ' ') ++p;
    const std::size_t b = p;
    while (p < t_.size() && t_[p] != ' ') ++p;
    return t_.substr(b, p - b);
  }

  static RefVal num(float x) { return {{x}, false}; }
  RefVal bad(unsigned kind) {
    errs_ |= kind;
    return num(std::nanf(""));
  }
  static bool isbool(float x) { return x == 0 || x == 1; }

  RefVal orx() {
    RefVal a = andx();
    while (peek() == "OR") {
      next();
      RefVal b = andx();
      if (a.list || b.list) return bad(referr_invalid);
      const float x = a.e[0], y = b.e[0];
      a = !isbool(x) || !isbool(y) ? bad(referr_illegal) : num(x == 0 && y == 0 ? 0.0f : 1.0f);
    }
    return a;
  }
  RefVal andx() {
    RefVal a = notx();
    while (peek() == "AND") {
      next();
      RefVal b = notx();
      if (a.list || b.list) return bad(referr_invalid);
      const float x = a.e[0], y = b.e[0];
      a = !isbool(x) || !isbool(y) ? bad(referr_illegal) : num(x == 1 && y == 1 ? 1.0f : 0.0f);
    }
    return a;
  }
  RefVal notx() {
    if (peek() != "NOT") return cmpx();
    next();
    RefVal a = notx();
    if (a.list) return bad(referr_invalid);
    return isbool(a.e[0]) ? num(1.0f - a.e[0]) : bad(referr_illegal);
  }
  static bool iscmp(const std::string& s) {
    return s == "<" || s == "<=" || s == ">" || s == ">=" || s == "==" || s == "!=";
  }
  static bool rising(const std::string& s) { return s == "<" || s == "<="; }
  static bool falling(const std::string& s) { return s == ">" || s == ">="; }
  // A run of comparisons: a link that is followed by one of the same
  // direction passes its right operand on and must hold with the next.
  RefVal cmpx() {
    RefVal a = addx();
    if (!iscmp(peek())) return a;
    std::vector<RefVal> opnd{a};
    std::vector<std::string> ops;
    while (iscmp(peek())) {
      ops.push_back(next());
      opnd.push_back(addx());
    }
    for (const RefVal& v : opnd)
      if (v.list) return bad(referr_invalid);
    float cur = opnd[0].e[0];
    bool held = true;
    for (std::size_t j = 0; j < ops.size(); ++j) {
      const float x = cur, y = opnd[j + 1].e[0];
      const std::string& o = ops[j];
      const bool r = o == "<"    ? x < y
                     : o == "<=" ? x <= y
                     : o == ">"  ? x > y
                     : o == ">=" ? x >= y
                     : o == "==" ? x == y
                                 : !(x == y);
      const bool chained = j + 1 < ops.size() && ((rising(o) && rising(ops[j + 1])) ||
                                                  (falling(o) && falling(ops[j + 1])));
      if (chained) {
        held = held && r;
        cur = y;
      } else {
        cur = held && r ? 1.0f : 0.0f;
        held = true;
      }
    }
    return num(cur);
  }
  RefVal addx() {
    RefVal a = mulx();
    while (peek() == "+" || peek() == "-") {
      const bool plus = next() == "+";
      RefVal b = mulx();
      if (a.list != b.list || a.e.size() != b.e.size()) return bad(referr_invalid);
      for (std::size_t j = 0; j < a.e.size(); ++j) a.e[j] = plus ? a.e[j] + b.e[j] : a.e[j] - b.e[j];
    }
    return a;
  }
  RefVal mulx() {
    RefVal a = powx();
    while (peek() == "*" || peek() == "/") {
      const bool times = next() == "*";
      RefVal b = powx();
      if (a.list && b.list) return bad(referr_invalid);
      if (!times && b.list) return bad(referr_invalid);
      if (b.list) {
        const float x = a.e[0];
        a = b;
        for (float& y : a.e) y = x * y;
        continue;
      }
      const float y = b.e[0];
      if (!times && y == 0) {
        errs_ |= referr_illegal;
        for (float& x : a.e) x = std::nanf("");
        continue;
      }
      for (float& x : a.e) x = times ? x * y : x / y;
    }
    return a;
  }
  RefVal powx() {
    RefVal a = unary();
    while (peek() == "^") {
      next();
      RefVal b = unary();
      if (a.list || b.list) return bad(referr_invalid);
      a = power(a.e[0], b.e[0]);
    }
    return a;
  }
  // a ^ b: a negative base takes whole exponents only, by binary powering
  // from the lowest bit; 0 takes positive exponents only.
  RefVal power(float a, float b) {
    if (a < 0) {
      if (b != std::trunc(b)) return bad(referr_illegal);
      if (std::isinf(b)) return num(std::pow(a, b));
      float base = b < 0 ? 1.0f / a : a;
      float r = 1.0f;
      for (double e = std::fabs(static_cast<double>(b)); e > 0; e = std::floor(e / 2)) {
        if (std::fmod(e, 2.0) == 1.0) r *= base;
        base *= base;
      }
      return num(r);
    }
    if (a == 0) {
      if (std::isnan(b)) return num(b);
      if (b <= 0) return bad(referr_illegal);
      return num(0.0f);
    }
    return num(std::pow(a, b));
  }
  RefVal unary() {
    if (peek() == "-" || peek() == "+") {
      const bool minus = next() == "-";
      RefVal a = unary();
      if (minus)
        for (float& x : a.e) x = -x;
      return a;
    }
    return primary();
  }
  std::vector<RefVal> args() {
    std::vector<RefVal> v{orx()};
    while (peek() == ",") {
      next();
      v.push_back(orx());
    }
    if (next() != ")") errs_ |= referr_invalid;
    return v;
  }
  RefVal primary() {
    const std::string s = next();
    if (s == "(") {
      RefVal a = orx();
      if (next() != ")") errs_ |= referr_invalid;
      return a;
    }
    if (!s.empty() && s.back() == '(') {
      const std::string f = s.substr(0, s.size() - 1);
      std::vector<RefVal> v = args();
      for (const RefVal& a : v)
        if (a.list) return bad(referr_invalid);
      if (f == "MIN" || f == "MAX") {
        float r = v[0].e[0];
        for (std::size_t j = 1; j < v.size(); ++j) {
          const float x = v[j].e[0];
          if (std::isnan(x) || (f == "MIN" ? x < r : x > r)) r = x;
        }
        return num(r);
      }
      if (f == "SPLINE") return spline(v);
      if (v.size() != 1) return bad(referr_invalid);
      const float x = v[0].e[0];
      if (f == "EXP") return num(std::exp(x));
      if (f == "ABS") return num(std::fabs(x));
      if (f == "INT") return num(std::trunc(x));
      if (f == "LOG") return x <= 0 ? bad(referr_illegal) : num(std::log(x));
      if (f == "SQRT") return x < 0 ? bad(referr_illegal) : num(std::sqrt(x));
      if (f == "DUMMY") return isbool(x) ? num(x) : bad(referr_illegal);
      return bad(referr_invalid);
    }
    if (vars_.count(s) != 0) return num(vars_.at(s));
    if (!s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.'))
      return num(std::stof(s));
    return bad(referr_invalid);
  }
  // The linear spline basis at x relative to its values at 0.
  RefVal spline(const std::vector<RefVal>& v) {
    const float x = v[0].e[0];
    std::vector<float> k;
    for (std::size_t j = 1; j < v.size(); ++j) k.push_back(v[j].e[0]);
    for (std::size_t j = 1; j < k.size(); ++j)
      if (k[j] < k[j - 1]) errs_ |= referr_spline;
    RefVal r;
    r.list = true;
    if (k.empty()) {
      r.e = {x};
      return r;
    }
    const std::size_t m = k.size();
    auto g = [&](std::size_t i, float t) {
      if (i == 0) return std::min(t - k[0], 0.0f);
      if (i == m) return std::max(t - k[m - 1], 0.0f);
      return std::min(std::max(t - k[i - 1], 0.0f), k[i] - k[i - 1]);
    };
    for (std::size_t i = 0; i <= m; ++i) r.e.push_back(g(i, x) - g(i, 0.0f));
    return r;
  }

  std::string t_;
  std::size_t i_ = 0;
  std::map<std::string, float> vars_;
  unsigned errs_ = 0;
};

// Random source texts in the grammar of RefEval, from a fixed seed
// (SplitMix64, so that the texts are the same on every machine).
class ExprGen {
 public:
  explicit ExprGen(std::uint64_t seed) : s_(seed) {}

  // A list of one to three expressions, numbers or spline lists, ending in
  // ";".
  std::string list() {
    std::string t;
    const int n = 1 + pick(3);
    for (int j = 0; j < n; ++j) {
      if (j > 0) t += " , ";
      t += pick(4) == 0 ? splineexpr() : orx(1 + pick(2));
    }
    return t + " ;";
  }

  // The text in lines of at most 78 characters, broken at blanks.
  static std::string lines(const std::string& t) {
    std::string out;
    std::size_t col = 0, b = 0;
    while (b < t.size()) {
      std::size_t e = t.find(' ', b);
      if (e == std::string::npos) e = t.size();
      const std::size_t len = e - b;
      if (col > 0 && col + 1 + len > 78) {
        out += '\n';
        col = 0;
      }
      if (col > 0) {
        out += ' ';
        ++col;
      }
      out += t.substr(b, len);
      col += len;
      b = e + 1;
    }
    return out;
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  std::string atom() {
    static const char* const a[] = {"0",   "1",   "2",    "3",  "0.5", "1.5",  "10",       "0.25",
                                    "7",   "100", "AGE",  "A",  "B",   "INC",  "C",        "X",
                                    "Y",   "X",   "C",    "A",  "2",   "0.1",  "16777216", "3"};
    return a[pick(static_cast<int>(std::size(a)))];
  }
  // A logical operand: mostly a comparison, which gives 0 or 1.
  std::string logical(int d) {
    if (pick(6) == 0) return addx(d);
    return pick(5) == 0 ? "NOT " + logical(d) : cmpx(d, true);
  }
  std::string orx(int d) {
    if (d <= 0 || pick(4) != 0) return andx(d);
    std::string t = logical(d - 1);
    for (int n = 1 + pick(2); n > 0; --n) t += " OR " + logical(d - 1);
    return t;
  }
  std::string andx(int d) {
    if (d <= 0 || pick(4) != 0) return notx(d);
    std::string t = logical(d - 1);
    for (int n = 1 + pick(2); n > 0; --n) t += " AND " + logical(d - 1);
    return t;
  }
  std::string notx(int d) { return d > 0 && pick(8) == 0 ? "NOT " + logical(d - 1) : cmpx(d, false); }
  std::string cmpx(int d, bool force) {
    static const char* const ops[] = {"<", "<=", ">", ">=", "==", "!=", "<", ">"};
    std::string t = addx(d);
    int n = force ? 1 + pick(3) : (pick(5) == 0 ? 1 + pick(2) : 0);
    for (; n > 0; --n) t += std::string(" ") + ops[pick(8)] + " " + addx(d);
    return t;
  }
  std::string addx(int d) {
    std::string t = mulx(d, false);
    for (int n = pick(3) == 0 ? 1 + pick(2) : 0; n > 0; --n)
      t += (pick(2) ? " + " : " - ") + mulx(d, true);
    return t;
  }
  // afteradd: a sign may not follow "+" or "-" (the compiler joins them).
  std::string mulx(int d, bool afteradd) {
    std::string t = powx(d, afteradd);
    for (int n = pick(3) == 0 ? 1 + pick(2) : 0; n > 0; --n)
      t += (pick(2) ? " * " : " / ") + powx(d, false);
    return t;
  }
  std::string powx(int d, bool afteradd) {
    std::string t = unary(d, afteradd);
    for (int n = pick(4) == 0 ? 1 + pick(2) : 0; n > 0; --n) t += " ^ " + unary(d - 1, false);
    return t;
  }
  std::string unary(int d, bool afteradd) {
    if (!afteradd && pick(5) == 0) return (pick(3) ? "- " : "+ ") + primary(d);
    return primary(d);
  }
  std::string primary(int d) {
    if (d <= 0) return atom();
    switch (pick(10)) {
      case 0: return "( " + orx(d - 1) + " )";
      case 1: {
        static const char* const f[] = {"EXP(", "LOG(", "ABS(", "SQRT(", "INT(", "DUMMY(", "ABS(",
                                        "INT("};
        return std::string(f[pick(8)]) + " " + orx(d - 1) + " )";
      }
      case 2: {
        std::string t = pick(2) ? "MIN( " : "MAX( ";
        t += orx(d - 1);
        for (int n = pick(3); n > 0; --n) t += " , " + orx(d - 1);
        return t + " )";
      }
      default: return atom();
    }
  }
  // A spline with numbers: a factor before or after it, a sign, and
  // nodes that are mostly ordered.
  std::string splineexpr() {
    static const char* const nodes[] = {"-2", "0", "0.5", "1", "2", "3", "10", "35"};
    std::vector<int> k;
    for (int n = pick(4); n > 0; --n) k.push_back(pick(8));
    if (pick(8) != 0) std::sort(k.begin(), k.end());
    std::string t = "SPLINE( " + addx(1);
    for (int j : k) {
      std::string node = nodes[j];
      if (node[0] == '-') node = "- " + node.substr(1);
      t += " , " + node;
    }
    t += " )";
    switch (pick(5)) {
      case 0: t = primary(1) + " * " + t; break;
      case 1: t += " * " + primary(1); break;
      case 2: t += " / " + primary(1); break;
      case 3: t = "- " + t; break;
      default: break;
    }
    return t;
  }

  std::uint64_t s_;
};

}  // namespace kez::testutil
