// DEFINE NORMAL DISTRIBUTION; DIM = d; NAME = [name]; [REF = n ...;] ...
// [NUMBER OF INTEGRATION POINTS = n ...;] [RESTRICTIONS chains;]
// [SEARCH=CHOLESKY;]: the covariance pattern of the restrictions, the domain
// codes of the parameters, and the NAME clause that every distribution's
// statement shares.
#include "estimate/ctl/defnormal.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/tokens.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/defmsgs.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/restrict.h"

namespace kez {

namespace {

// Beyond this many points the Gauss-Hermite weights underflow.
constexpr std::int64_t maxintpoints = 171;

// The word of element (row j, column i) in a d x d pattern stored column by
// column.
std::int64_t elem(std::int64_t d, std::int64_t j, std::int64_t i) { return (i - 1) * d + j; }

[[noreturn]] void restricterr(const CtlLine& c, int filelvl, int scrlvl) {
  ctlfail(c, true, {filelvl, scrlvl}, [](int ch) {
    writeline(ch, "ERROR in a RESTRICTION of a covariance structure.  The syntax is:");
    writeline(ch, "      RESTRICTIONS SIGMA(n1) = SIGMA(n2) = SIGMA(n3) = ...");
    writeline(ch, "                   RHO(n1,n2) = RHO(n3,n4) = RHO(n5,n6) = ...");
    writeline(ch, "                   ;");
    writeline(ch, "Either you attempt to restrict a standard deviation to be equal to a");
    writeline(ch, "correlation coefficient, or you attempt to restrict a standard deviation");
    writeline(ch, "or correlation coefficient to be equal to itself, or you attempt to");
    writeline(ch, "restrict a nonexistent standard deviation or correlation coefficient, or");
    writeline(ch, "you attempt to restrict the same standard deviation or correlation");
    writeline(ch, "coefficient twice, or you made a syntax error.");
  });
}

// A number stored in a 32-bit table; the counts of the first pass keep every
// one of them in range, so anything else is a fault of the program.
std::int32_t narrow(std::int64_t v, const Pass2& p) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    bugstop(p.lv());
  return static_cast<std::int32_t>(v);
}

class NormalReader {
 public:
  explicit NormalReader(Pass2& p) : p_(p), c_(p.c) {}
  void read();

 private:
  [[noreturn]] void syntaxerr() {
    p_.fail([](int ch) { normalsyntax(ch, true); });
  }
  [[noreturn]] void duperr() {
    p_.fail([](int ch) {
      writeline(ch, "ERROR in NORMAL DISTRIBUTION definition.");
      writeline(ch, "You assigned duplicate residual names.");
    });
  }
  void intpoints();
  void restrictions();

  Pass2& p_;
  CtlLine& c_;
  std::int64_t k_ = 0;     // the distribution's number
  std::int64_t d_ = 0;     // its dimension
  std::int64_t npar_ = 0;  // its parameters: d(d + 1)/2 less the elements tied
  bool chol_ = false;      // searched through its Cholesky factor
  DimNames dn_;
};

void NormalReader::read() {
  SpecTabs& t = p_.t;
  const int fl = p_.fl(), sl = p_.sl();
  // 1. The distribution's number and its first parameter.
  k_ = nextdef(p_.n.dists, p_.sz.ndist, {fl, sl});
  t.distcode(k_) = normalcode;
  t.distrestr(k_) = 0;
  t.distpar1(k_) = narrow(p_.n.parcount + 1, p_);
  // 2. The dimension, a whole number of at least 1.
  std::int32_t d = 0;
  int err = 0;
  if (!kwmatch(c_, "DIM=")) syntaxerr();
  rdinttok(c_, d, err);
  if (err != 0 || d < 1) syntaxerr();
  if (!kwmatch(c_, ";")) syntaxerr();
  d_ = d;
  t.distdim(k_) = d;
  npar_ = d_ * (d_ + 1) / 2;
  dn_ = dimnames(p_, k_, d_);
  // 3. The clauses, in any order.
  const auto syntax = [this] { syntaxerr(); };
  const auto dup = [this] { duperr(); };
  for (;;) {
    if (kwmatch(c_, "NAME =")) {
      rddimname(p_, dn_, syntax, dup);
    } else if (kwmatch(c_, "NUMber of INTegration POINTS =")) {
      intpoints();
    } else if (kwmatch(c_, "RESTRICTION")) {
      if (c_.at(c_.col) == 'S' || c_.at(c_.col) == 's') ++c_.col;
      restrictions();
    } else if (kwmatch(c_, "SEARCH=CHOLESKY;")) {
      if (t.distrestr(k_) != 0) syntaxerr();
      chol_ = true;
    } else {
      break;
    }
  }
  // 4. A single dimension has nothing to factor.
  if (d_ == 1) chol_ = false;
  if (chol_) p_.n.ncholpar += d_ * (d_ + 1) / 2;
  // 5. Every dimension named; 6. the end of the distribution's references.
  if (dn_.named != dn_.last) syntaxerr();
  enddimnames(p_, dn_);
  t.distnpar(k_) = narrow(npar_, p_);
  // 7. Its parameters among the starting values, with a hint on what they
  // are.
  const std::int64_t full = d_ * (d_ + 1) / 2, n = npar_;
  std::function<void(int)> hint;
  if (n < full) {
    hint = [n](int ch) {
      msg1int(ch, 72, true,
              "Hint:  the definition of a normal distribution and its restriction(s) imply "
              "that this distribution is defined by ",
              n, " standard deviations and correlations; did you initialize them all?");
    };
  } else if (d_ > 2) {
    hint = [n](int ch) {
      msg1int(ch, 72, true, "Hint:  did you initialize all ", n,
              " standard deviations and correlations of one of your distributions?");
    };
  }
  normalroom(p_.n.parcount, n, p_.sz.nstartval, {fl, sl}, hint);
  // 8. Their domain codes.
  const Table<const std::int32_t> pattern =
      t.distrestr(k_) == 0 ? Table<const std::int32_t>()
                           : Table<const std::int32_t>(t.restrmap.sub(t.distrestr(k_), d_ * d_));
  if (freeelems(d_, t.parmrange.sub(p_.n.parcount + 1, n), chol_, pattern) != n)
    bugstop({fl, sl});
  p_.n.parcount += n;
}

// NUMBER OF INTEGRATION POINTS = n [n ...]; once, one number for every
// dimension or one for all.
void NormalReader::intpoints() {
  SpecTabs& t = p_.t;
  const std::int64_t first = dn_.last - d_ + 1;
  if (t.intpoints(first) > 0) syntaxerr();
  int count = 0, err = 0;
  rdintlist(c_, t.intpoints.data() + (first - 1), static_cast<int>(d_), count, err);
  if (err != 0) syntaxerr();
  Table<std::int32_t> v = t.intpoints.sub(first, d_);
  const std::int64_t n = std::min<std::int64_t>(count, d_);
  std::int32_t largest = 0, smallest = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    largest = std::max(largest, v(i));
    smallest = std::min(smallest, v(i));
  }
  if (largest > maxintpoints) {
    p_.fail([](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  The maximum number of integration points may not exceed 171");
      writeline(ch, "because of floating point limitations.");
    });
  }
  if (smallest < 0) syntaxerr();
  if (count == 1 && d_ >= 2) {
    for (std::int64_t i = 2; i <= d_; ++i) v(i) = v(1);
  } else if (count != d_) {
    syntaxerr();
  }
}

// RESTRICTION[S] chains; at most once, and not with the Cholesky search.
void NormalReader::restrictions() {
  SpecTabs& t = p_.t;
  if (chol_) syntaxerr();
  // A second clause would start the pattern's chains again over ties that
  // are already counted.
  if (t.distrestr(k_) != 0) restricterr(c_, p_.fl(), p_.sl());
  const std::int64_t at = p_.n.restrnext, words = d_ * d_;
  if (at < 1 || at + words - 1 > t.restrmap.size()) bugstop(p_.lv());
  t.distrestr(k_) = narrow(at, p_);
  const Table<std::int32_t> pattern = t.restrmap.sub(at, words);
  defpattern(pattern, d_, d_ + 1);
  p_.n.restrnext = at + words;
  rdrestrict(d_, pattern, npar_, c_, p_.lv());
}

}  // namespace

void defnormal(Pass2& p) { NormalReader(p).read(); }

void defpattern(Table<std::int32_t> pattern, std::int64_t n, std::int64_t m) {
  for (std::int64_t i = 1; i <= n; ++i)
    for (std::int64_t j = i; j <= n; ++j) pattern(elem(n, j, i)) = static_cast<std::int32_t>(m * i + j);
  pattern(1) = 0;
}

void rdsigmarho(std::int64_t& i, std::int64_t& j, std::int64_t d, CtlLine& c, int& err) {
  err = 1;
  std::int32_t a = 0, b = 0;
  int e = 0;
  if (kwmatch(c, "Sigma(")) {
    rdinttok(c, a, e);
    if (e != 0 || a < 1 || !kwmatch(c, ")")) return;
    i = j = a;
  } else if (kwmatch(c, "Rho(")) {
    rdinttok(c, a, e);
    if (e != 0) return;
    rdinttok(c, b, e);
    if (e != 0 || !kwmatch(c, ")")) return;
    if (a == b || std::min(a, b) < 1 || std::max(a, b) > d) return;
    i = std::min(a, b);
    j = std::max(a, b);
  } else {
    return;
  }
  err = 0;
}

void rdrestrict(std::int64_t d, Table<std::int32_t> pattern, std::int64_t& npar, CtlLine& c,
                InfoLevels lv) {
  const auto fail = [&] { restricterr(c, lv.filelvl, lv.scrlvl); };
  const std::int64_t m = d + 1;
  const auto own = [m](std::int64_t i, std::int64_t j) { return m * i + j; };
  // 1. An empty clause leaves the pattern unrestricted.
  if (kwmatch(c, ";")) return;
  // 2. The pattern is restricted from now on: its first word holds its own
  // code.
  pattern(1) = static_cast<std::int32_t>(own(1, 1));
  // The elements to which others were tied: they keep their own value, so
  // that every tied element names a free one.
  std::vector<bool> owner(static_cast<std::size_t>(d * d), false);
  std::int64_t ai = 0, aj = 0, bi = 0, bj = 0;
  int err = 0;
  const auto sigma = [](std::int64_t i, std::int64_t j) { return i == j; };
  for (;;) {
    // 3. A chain: its first element, "=", the next.
    if (kwmatch(c, ";")) return;
    rdsigmarho(ai, aj, d, c, err);
    if (err != 0 || !kwmatch(c, "=")) fail();
    rdsigmarho(bi, bj, d, c, err);
    if (err != 0) fail();
    if ((bi == ai && bj == aj) || sigma(ai, aj) != sigma(bi, bj) || aj > d) fail();
    const std::int64_t a = elem(d, aj, ai);
    if (pattern(a) != own(ai, aj)) fail();  // tied in an earlier chain
    // 4. Every further element of the chain takes the first one's value.
    for (;;) {
      if (bj > d) fail();
      const std::int64_t b = elem(d, bj, bi);
      if (pattern(b) != own(bi, bj) || owner[static_cast<std::size_t>(b - 1)]) fail();
      pattern(b) = static_cast<std::int32_t>(own(ai, aj));
      owner[static_cast<std::size_t>(a - 1)] = true;
      npar -= 1;
      if (!kwmatch(c, "=")) break;
      rdsigmarho(bi, bj, d, c, err);
      if (err != 0 || (bi == ai && bj == aj) || sigma(ai, aj) != sigma(bi, bj)) fail();
    }
  }
}

std::int64_t freeelems(std::int64_t d, Table<std::int32_t> codes, bool cholesky,
                       Table<const std::int32_t> pattern) {
  std::int64_t n = 0;
  const auto put = [&](std::int32_t v) {
    if (++n <= codes.size()) codes(n) = v;
  };
  const std::int64_t m = d + 1;
  if (cholesky) {
    for (std::int64_t i = 1; i <= d; ++i) put(domchol);
    for (std::int64_t i = 1; i <= d * (d - 1) / 2; ++i) put(domfree);
  } else if (pattern.size() == 0 || pattern(1) == 0) {
    for (std::int64_t i = 1; i <= d; ++i) put(dompos);
    for (std::int64_t i = 1; i <= d * (d - 1) / 2; ++i) put(domcorr);
  } else {
    for (std::int64_t i = 1; i <= d; ++i)
      if (pattern(elem(d, i, i)) / m == i) put(dompos);
    for (std::int64_t i = 1; i <= d; ++i)
      for (std::int64_t j = i + 1; j <= d; ++j)
        if (pattern(elem(d, j, i)) == m * i + j) put(domcorr);
  }
  return n;
}

// ---- The dimensions of a distribution --------------------------------------

DimNames dimnames(Pass2& p, std::int64_t k, std::int64_t d) {
  const SpecTabs& t = p.t;
  std::int64_t before = 0;
  for (std::int64_t i = 1; i < k; ++i) before += t.distdim(i);
  if (d < 1 || before + d > t.intpoints.size() || 12 * (before + d) > t.dimname.size())
    bugstop(p.lv());
  DimNames dn;
  dn.named = before;
  dn.last = before + d;
  dn.ref = refstart(-1, k, p.lim.maxref, t.distref, p.lv());
  return dn;
}

void rddimname(Pass2& p, DimNames& dn, const std::function<void()>& syntax,
               const std::function<void()>& duplicate) {
  SpecTabs& t = p.t;
  CtlLine& c = p.c;
  const auto fail = [&](const std::function<void()>& f) {
    f();
    bugstop(p.lv());  // the message routines end the run
  };
  if (dn.named >= dn.last) fail(syntax);
  const std::int64_t e = ++dn.named;
  std::string name(noname12);
  const bool empty = kwmatch(c, ";") != 0;
  if (!empty) {
    int first = 0, last = -1, eot = 0;
    nexttok(c, first, last, eot);
    if (eot != 0) fail(syntax);
    name = name12(c.text(first, last));
    if (dupname(name, t.dimname, e - 1)) fail(duplicate);
    if (!kwmatch(c, ";")) fail(syntax);
  }
  std::copy(name.begin(), name.end(), t.dimname.data() + 12 * (e - 1));
  if (kwmatch(c, "REFerence=")) {
    std::int64_t count = 0;
    rdreflist(p.lim.maxref, dn.ref, t.distref, count, c, p.lv());
  } else {
    // A dimension that a model equation can reach neither by name nor by
    // number is of no use.
    if (empty) fail(syntax);
    if (dn.ref < 1 || dn.ref > p.lim.maxref || dn.ref > t.distref.size())
      limiterr("maxref", dn.ref + 1, p.lim.maxref, p.lv());
    t.distref(dn.ref) = 0;
    dn.ref += 1;
  }
}

void enddimnames(Pass2& p, const DimNames& dn) {
  if (dn.ref < 2 || dn.ref - 1 > p.t.distref.size()) bugstop(p.lv());
  p.t.distref(dn.ref - 1) = -1;
}

}  // namespace kez
