// Model equations compiled once, when the evaluation pass is built: every
// equation of every case, in the order the class evaluators meet them,
// either as a flat list of terms (sign x the parameter or the inner product
// of parameters with stored values) or marked for the interpreter of the
// mapped list. The compiled form depends on the cases alone, never on the
// parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "estimate/data/casestore.h"

namespace kez {

// One term of a compiled equation (8 bytes: the pass streams them). An
// ordinary term is sign x the sum over i < |n| of parameter (slot + i) x
// value i, the sign that of n, the values consecutive in the case's
// casevals from position c0 + (val & compval) - 1 of its equation, or the
// single value 1 when val is 0. With the bit comprun set in val the term is
// a run of |n| terms parameter x value, each added to the predictor in turn
// (as the terms it stands for were); otherwise the sum is formed first (an
// inner product). A residual term (n = 0) is a residual element alone,
// loaded with 1 or -1: slot is its element of the distribution's draws
// ((draw - 1) x the distribution's dimensions + its dimension), val the
// distribution times 2, plus 1 for -1 (compresid and compsign read them).
struct CompTerm {
  std::int32_t slot = 0;
  std::int16_t n = 0;
  std::uint16_t val = 0;
};
constexpr std::uint16_t comprun = 0x8000;
constexpr std::uint16_t compval = 0x7FFF;
inline std::int32_t compresid(const CompTerm& t) { return t.val >> 1; }
inline int compsign(const CompTerm& t) { return (t.val & 1) != 0 ? -1 : 1; }

// The interval entry before a logit or probit outcome's equation: threshold
// parameters (lo and hi their slots, 0 and the parameter count + 1 the
// open ends) or two stored bounds (the two values before the equation's).
enum class CompEntry : std::int16_t { none = 0, thresholds = 1, bounds = 2 };

// One equation: its first term in the pass's term array, where it starts in
// the mapped list and the values, the words and values it spans, its term
// count (-1: left to the interpreter), whether it holds the standard
// normal residual, and for a logit or probit outcome its interval entry.
struct CompEq {
  std::uint32_t first = 0;
  std::int32_t m0 = 0, c0 = 0;
  std::int32_t dm = 0, dc = 0;
  std::int16_t nterms = -1;
  std::int16_t n01 = 0;
  CompEntry entry = CompEntry::none;
  std::int32_t lo = 0, hi = 0;
};

// The compiled equations of one case (term indices are into `term`).
struct CompCase {
  const CompEq* eq = nullptr;
  const CompTerm* term = nullptr;
  std::int32_t neq = 0;
};

// Ordinary term t of a compiled equation added to its predictor pred,
// parameter slot s at par[s] and value v of the equation at cv[v], as the
// class evaluators add it.
[[gnu::always_inline]] inline void compadd(const CompTerm& t, const double* par, const float* cv,
                                           double& pred) {
  const int n = t.n;
  double p;
  if (t.val == 0) {
    p = par[t.slot];
  } else if (n == 1 || n == -1) {
    p = par[t.slot] * static_cast<double>(cv[t.val]);
  } else if ((t.val & comprun) != 0) {
    const double* b = par + t.slot;
    const float* x = cv + (t.val & compval);
    if (n > 0) {
      for (int i = 0; i < n; ++i) pred += b[i] * static_cast<double>(x[i]);
    } else {
      for (int i = 0; i < -n; ++i) pred += -(b[i] * static_cast<double>(x[i]));
    }
    return;
  } else {
    const double* b = par + t.slot;
    const float* x = cv + t.val;
    const int m = n < 0 ? -n : n;
    p = 0.0;
    for (int i = 0; i < m; ++i) p += b[i] * static_cast<double>(x[i]);
  }
  pred += n > 0 ? p : -p;
}

// The predictor of a compiled equation: its terms from t to end (residual
// terms passed over), summed from zero.
[[gnu::always_inline]] inline double comppred(const CompTerm* t, const CompTerm* end,
                                              const double* par, const float* cv) {
  double pred = 0.0;
  for (; t != end; ++t)
    if (t->n != 0) compadd(*t, par, cv, pred);
  return pred;
}

// The derivative wr by the predictor of the same equation onto the
// gradient (slot s at grad[s]), term by term.
[[gnu::always_inline]] inline void compgrad(const CompTerm* t, const CompTerm* end, double* grad,
                                            const float* cv, double wr) {
  for (; t != end; ++t) {
    const int n = t->n;
    if (n == 0) continue;
    const double w = n > 0 ? wr : -wr;
    if (t->val == 0) {
      grad[t->slot] += w;
    } else {
      double* g = grad + t->slot;
      const float* x = cv + (t->val & compval);
      const int m = n < 0 ? -n : n;
      for (int i = 0; i < m; ++i) g[i] += w * static_cast<double>(x[i]);
    }
  }
}

class EqProgram {
 public:
  // Compiles every equation of the store's cases whose class evaluator
  // reads it through the mapped-list interpreter (all classes but the
  // hazard spells). nslots is the number of parameter slots, narma the
  // autocorrelated distributions of the run (their values head the
  // continuous outcomes'), distdim the dimensions of its distributions.
  void build(const CaseStore& s, std::int64_t nslots, std::int64_t narma,
             Table<const std::int32_t> distdim, InfoLevels lv);
  CompCase at(std::int64_t k) const {
    const Prog& p = progs_[progof_[static_cast<std::size_t>(k - 1)]];
    CompCase c;
    c.eq = eqs_.data() + p.eq;
    c.term = terms_.data();
    c.neq = p.neq;
    return c;
  }
  // Bytes held, equations compiled and equations left to the interpreter.
  std::int64_t bytes() const;
  std::int64_t compiled() const { return ncomp_; }
  std::int64_t interpreted() const { return ninterp_; }

 private:
  // The equations of one or more cases: cases of the same shape have the
  // same compiled equations (but where a count among their values differs).
  struct Prog {
    std::uint32_t eq = 0;
    std::int32_t neq = 0;
    std::int32_t ncomp = 0;  // of them compiled
  };
  // Compiles case c, appending its program; returns false when the walk
  // over its lists found what it did not expect.
  bool compcase(const CaseView& c, std::int64_t nslots, std::int64_t narma,
                Table<const std::int32_t> distdim, InfoLevels lv);
  // Whether the equations appended last, from eqs_[eq0] on, are those of
  // program p.
  bool samelast(const Prog& p, std::size_t eq0) const;
  std::vector<CompTerm> terms_;
  std::vector<CompEq> eqs_;
  std::vector<Prog> progs_;
  std::vector<std::uint32_t> progof_;  // per case
  std::int64_t ncomp_ = 0, ninterp_ = 0;
};

// Compiles the equation of case c that starts at positions m (mapped list)
// and v (casevals), appending its terms; returns the equation (its spans
// set whether or not it compiled). Terms of other kinds than a parameter, an
// inner product, a parameter times one stored value, the standard normal
// residual or a residual element alone leave the equation to the
// interpreter, as do slots or values outside the case, residual elements
// outside the distributions (distdim their dimensions) and sizes beyond the
// compact fields.
CompEq compeq(const CaseView& c, std::int64_t m, std::int64_t v, std::int64_t nslots,
              Table<const std::int32_t> distdim, std::vector<CompTerm>& terms, InfoLevels lv);

}  // namespace kez
