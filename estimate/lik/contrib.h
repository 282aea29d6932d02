// Log-likelihood contributions of the outcomes of one equation class at one
// integration node: hazard spells, logit and probit intervals (one by one or
// in correlated blocks), binomial, negative binomial and Poisson counts and
// multinomial logit choices, with their derivatives by the linear
// predictors, the interval bounds and the class's other inputs.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/specials.h"
#include "numeric/normal.h"

namespace kez {

// Conventions of every routine here.
// - Array arguments point at element 1 of the class's slice (element i is
//   x[i - 1]); a caller holding the class tables passes &t(first) or
//   t.data(). Only outcomes whose draw code draw[i - 1] equals the current
//   code cur are handled; the others are passed over and their outputs are
//   left as they are.
// - lnl is the node log-likelihood; each handled outcome adds its log
//   probability (or log density) to it.
// - The derivative outputs are written only when deriv is set. They are the
//   derivatives of the log contribution. The derivative by an outcome's
//   linear predictor equals that by its residual part r.
// - code (contribcode) is set to 0 on entry; -1 reports a probability of zero
//   at this node (the routine returns at once; the caller puts the node at
//   the log-zero floor), a value above 0 a failed evaluation (1 a zero
//   probit deviation or a failure of a correlated probit block, 2 unordered
//   thresholds, 3 an illegitimate probability), after its message has gone
//   to the output file (filelvl > 0) and the screen (scrlvl > 0);
//   contribnan a probability that is not a number (a predictor or residual
//   part that is not finite), with no message.
// - Nothing is allocated.

constexpr std::int32_t contribnan = 4;

// The probability P that a normal variate of mean `mean` and deviation sd
// lies between lower and upper (lower may be -Infinity, upper +Infinity),
// and the derivatives of P (not of its log) by the bounds, the mean and the
// deviation. sd = 0 fails with code 1 (nothing else is set); finite bounds
// with lower >= upper fail with code 2 and P = NaN; P = 0 gives code -1.
inline void probitint(double& p, double mean, double sd, double lower, double upper,
                      double& dlower, double& dupper, double& dmean, double& dsd, bool deriv,
                      int filelvl, int scrlvl, std::int32_t& code);

// The standard normal distribution function in its complementary form,
// accurate in the lower tail (down to about -38.5) where 1 + erf cancels.
inline double phitail(double z) { return normcdfpdf(z, nullptr); }

// Probabilities of single outcomes at one node are multiplied into prod,
// whose log goes into lnl once it falls below 1e-150 and when the node's
// outcomes are done (one log per node rather than per outcome); a
// probability below 1e-150 goes into lnl by its own log, so the product
// never leaves the normal range.
constexpr double prodfloor = 1e-150;
inline void mulprob(double p, double& lnl, double& prod) {
  if (p < prodfloor) {
    lnl += std::log(p);
    return;
  }
  prod *= p;
  if (prod < prodfloor) {
    lnl += std::log(prod);
    prod = 1.0;
  }
}

// The messages of probitint's failures.
void zerosdmsg(int filelvl, int scrlvl);
void probitordermsg(int filelvl, int scrlvl);

// Probit-family outcomes. The latent mean of outcome i is shift[i-1] +
// r[i-1]; S (n x n, column-major) holds the deviations on its diagonal and
// the correlations off it. With one outcome, or with indep set, each outcome
// is taken alone (block is not read and may be null); with two or three
// outcomes that share one draw code (or block null) the class is one
// correlated block, evaluated at the first outcome's code; otherwise block[i-1] holds the number of the
// first outcome of i's block (block[i-1] = i: i starts it), its members
// anywhere after it (at most three in all, sharing one draw code), each
// block evaluated at its draw code. next, when given, links each member to
// the following one of its block (1-based, 0 after the last); without it
// the members are searched. Derivatives: dlower, dupper, dmean per
// outcome; dS receives the deviation derivatives on the diagonal and, for
// correlated blocks, half of each correlation derivative in both triangles
// of the block (entries outside the blocks evaluated are left as they are).
void lnlprobit(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const std::int32_t* block,
               double& lnl, const double* lower, const double* upper, double* dlower,
               double* dupper, double* dmean, const double* S, double* dS, const double* shift,
               const double* r, bool deriv, bool indep, int filelvl, int scrlvl,
               std::int32_t& code, const std::int32_t* next = nullptr);

// One logit-family interval: P = F(upper - r) - F(lower - r), F logistic,
// the bounds already relative to the equation value (lower may be
// -Infinity, upper +Infinity). lnp receives log P, by the log-sigmoid where
// one end is open, and the derivatives are those of log P. Finite bounds
// with lower >= upper fail with code 2; P = 0 gives code -1.
void ologitprob(double& p, double& lnp, double r, double lower, double upper, double& dlower,
                double& dupper, double& dr, bool deriv, int filelvl, int scrlvl,
                std::int32_t& code);

// Logit-family outcomes: adds log P of each handled outcome; dlower,
// dupper and dr per outcome.
void likologit(std::int32_t n, const std::int32_t* draw, std::int32_t cur, double& lnl,
               const double* lower, const double* upper, double* dlower, double* dupper,
               double* dr, const double* r, bool deriv, int filelvl, int scrlvl,
               std::int32_t& code);

// Hazard spells. i1, i2: the two stored log-survival integrals of each
// spell; di1, di2: their derivative columns by the npar parameter slots
// (npar x n, column-major); cv: the class's block of case values, 4 words
// per spell, word 1 the censor value (1 censored, 0 event). dr per spell;
// the parameter derivatives are added into grad (npar slots).
void likhazard(std::int64_t npar, std::int32_t n, const std::int32_t* draw, std::int32_t cur,
               double& lnl, const double* r, double* dr, const double* i1, const double* i2,
               const double* di1, const double* di2, double* grad, const float* cv, bool deriv,
               std::int32_t& code);

// Binomial outcomes. xb: equation values; cv: the class's block, column-wise
// successes(1..n), probcode(1..n) (1 LOGISTIC, 2 NORMPROB, 3 LINEAR),
// trials(1..n). dxb per outcome.
void likbinom(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
              const double* r, double& lnl, const float* cv, double* dxb, bool deriv,
              int filelvl, int scrlvl, std::int32_t& code);

// Negative binomial outcomes. xb: equation values; disp: the dispersion
// value of each outcome as the equation evaluator stored it; cv: the
// class's block, column-wise count, probcode (1-3 a probability form, 4 the
// incidence form; the first outcome's chooses for all), dispersion form,
// exposure. dxb and ddisp per outcome.
void liknegbin(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
               const double* r, const double* disp, double& lnl, const float* cv, double* dxb,
               double* ddisp, bool deriv, int filelvl, int scrlvl, std::int32_t& code);

// Poisson outcomes. cv: the class's block, column-wise count, exposure.
// dxb per outcome. Sets no code.
void lnlpoisson(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
                const double* r, double& lnl, const float* cv, double* dxb, bool deriv);

// Multinomial logit models: nmod models, draw code per model; xb and r hold
// the equations of all models, model after model; cv: 2 words per model
// (number of equations J, chosen alternative 0 .. J, 0 the base). dxb per
// equation. Sets code 0 (a large equation value is no failure); a model
// whose J or chosen alternative is out of range is an internal error.
void likmnlogit(std::int32_t nmod, const std::int32_t* draw, std::int32_t cur, const double* xb,
                const double* r, double& lnl, const float* cv, double* dxb, bool deriv,
                int filelvl, int scrlvl, std::int32_t& code);

// ---- inline definitions ------------------------------------------------------

inline void probitint(double& p, double mean, double sd, double lower, double upper,
                      double& dlower, double& dupper, double& dmean, double& dsd, bool deriv,
                      int filelvl, int scrlvl, std::int32_t& code) {
  code = 0;
  if (sd == 0.0) {
    zerosdmsg(filelvl, scrlvl);
    code = 1;
    return;
  }
  const bool lopen = lower == -dinf();
  const bool uopen = upper == dinf();
  if (!lopen && !uopen && lower >= upper) {
    probitordermsg(filelvl, scrlvl);
    p = dnan();
    code = 2;
    return;
  }
  // A deviation of 1 (the implicit N(0,1) residual) divides by nothing.
  const bool unit = sd == 1.0;
  const double zl = lopen ? 0.0 : unit ? lower - mean : (lower - mean) / sd;
  const double zu = uopen ? 0.0 : unit ? upper - mean : (upper - mean) / sd;
  // Each bound's density comes with its probability (the density is even,
  // so a bound taken from the other side has the same).
  double fl = 0.0, fu = 0.0;
  double* const pl = deriv ? &fl : nullptr;
  double* const pu = deriv ? &fu : nullptr;
  if (lopen) {
    p = uopen ? 1.0 : normcdfpdf(zu, pu);
  } else if (uopen) {
    p = normcdfpdf(-zl, pl);
  } else if (zl < 0.0) {
    p = normcdfpdf(zu, pu) - normcdfpdf(zl, pl);
  } else {
    p = normcdfpdf(-zl, pl) - normcdfpdf(-zu, pu);
  }
  if (p == 0.0) {
    code = -1;
    return;
  }
  if (!deriv) return;
  const double isd = unit ? 1.0 : 1.0 / sd;
  dlower = -fl * isd;
  dupper = fu * isd;
  dmean = (fl - fu) * isd;
  dsd = (fl * zl - fu * zu) * isd;
}

}  // namespace kez
