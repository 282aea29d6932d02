// Log-likelihood contributions of the outcomes of one equation class at one
// integration node: hazard spells, logit and probit intervals (one by one or
// in correlated blocks), binomial, negative binomial and Poisson counts and
// multinomial logit choices, with their derivatives by the linear
// predictors, the interval bounds and the class's other inputs.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/infolevels.h"
#include "common/specials.h"
#include "common/workspace.h"
#include "numeric/gammafn.h"
#include "numeric/normal.h"

namespace kez {

// Conventions of every routine here.
// - A class's outcomes come as ClassDraws: the draw code of each outcome
//   (for the multinomial logit, of each model; their count is the size of
//   the view) and the node's current code cur. Only outcomes whose draw code
//   equals cur are handled; the others are passed over and their outputs are
//   left as they are. The per-outcome views hold element i at (i).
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

// The outcomes of one class at a node.
struct ClassDraws {
  Table<const std::int32_t> draw;  // draw code per outcome (per model)
  std::int32_t cur = 0;            // the node's current draw code
};

// The switches of one call: derivatives wanted, and where messages go.
struct ContribCtl {
  bool deriv = false;
  InfoLevels lv;
};

// One normal interval: the latent variable's mean and deviation and the
// bounds (lower may be -Infinity, upper +Infinity).
struct NormInterval {
  double mean = 0.0;
  double sd = 1.0;
  double lower = 0.0;
  double upper = 0.0;
};

// The derivatives of an interval's probability P (not of its log) by the
// bounds, the mean and the deviation.
struct NormIntervalDeriv {
  double dlower = 0.0;
  double dupper = 0.0;
  double dmean = 0.0;
  double dsd = 0.0;
};

// The probability P that a normal variate lies in the interval x, and with
// ctl.deriv its derivatives d. sd = 0 fails with code 1 (nothing else is
// set); finite bounds with lower >= upper fail with code 2 and P = NaN;
// P = 0 gives code -1.
inline void probitint(double& p, const NormInterval& x, NormIntervalDeriv& d,
                      const ContribCtl& ctl, std::int32_t& code);

// The standard normal distribution function in its complementary form,
// accurate in the lower tail (down to about -38.5) where 1 + erf cancels.
inline double phitail(double z) { return normcdfpdf(z, nullptr); }

// Below the smallest normal double a normal probability keeps few
// significant bits and its reciprocal overflows, so the probit
// contributions take a probability below probtiny (and above 0) on the log
// scale from the forms below, which follow the tail through the Mills
// ratio rather than the probability itself.
constexpr double probtiny = 2.2250738585072014e-308;

// The Mills ratio Phi(-y) / phi(y) for y >= 0: from the normal tail where
// that is a normal double (y below 30), beyond by its asymptotic series
// 1/y (1 - 1/y^2 + 3/y^4 - 15/y^6 + ...), summed until its terms fall below
// the last place.
[[gnu::cold, gnu::noinline]] double millsratio(double y);

// log P of the interval probability of probitint, and the derivatives of
// log P (not of P) by the bounds, the mean and the deviation, formed as
// log phi + log(Mills ratio terms) so that nothing underflows: for P below
// probtiny. x must have sd > 0 and ordered bounds.
// Kept out of line (and out of the loops that lay everything in line): it
// serves only probabilities far below any ordinary one.
[[gnu::cold, gnu::noinline]] void probitlogtail(const NormInterval& x, double& lnp,
                                                NormIntervalDeriv& dlog);

// log Phi(eta), log Phi(-eta) and the ratios phi(eta)/Phi(eta),
// phi(eta)/Phi(-eta), for a NORMPROB link whose probability or complement
// falls below probtiny (eta beyond about 37.5 either way).
struct NormLinkLog {
  double lp, lq, rp, rq;
};
[[gnu::cold, gnu::noinline]] NormLinkLog normlinklog(double eta);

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

// The messages of probitint's failures, and of ologitprob's.
void zerosdmsg(InfoLevels lv);
void probitordermsg(InfoLevels lv);
void logitordermsg(InfoLevels lv);

// The logistic distribution function F(z) = 1 / (1 + exp(-z)), formed so
// that the exponential never overflows.
inline double logistic(double z) {
  if (z >= 0.0) return 1.0 / (1.0 + std::exp(-z));
  const double e = std::exp(z);
  return e / (1.0 + e);
}

// log F(z), the log-sigmoid: -log1p(exp(-z)) for z >= 0, z - log1p(exp(z))
// otherwise.
inline double logsig(double z) {
  if (z >= 0.0) return -std::log1p(std::exp(-z));
  return z - std::log1p(std::exp(z));
}

// F(a) and F(-a) as logistic forms them, from the one exponential both take
// (e: exp(-a) for a >= 0, exp(a) otherwise).
struct LogisticPair {
  double pos, neg, e;
};
// With neg false, F(-a) is left at 0 (nothing reads it).
[[gnu::always_inline]] inline LogisticPair logisticpair(double a, bool neg = true) {
  if (a >= 0.0) {
    const double e = std::exp(-a);
    return {1.0 / (1.0 + e), neg ? e / (1.0 + e) : 0.0, e};
  }
  const double e = std::exp(a);
  return {e / (1.0 + e), neg ? 1.0 / (1.0 + e) : 0.0, e};
}

// log F(a) as logsig forms it, from the pair's exponential.
[[gnu::always_inline]] inline double logsigof(double a, const LogisticPair& f) {
  return a >= 0.0 ? -std::log1p(f.e) : a - std::log1p(f.e);
}

// The probability of a logistic interval of finite ends zl < zu (relative
// to the residual part) from the pairs of its ends, with the densities
// f(z) = F(z) F(-z) at them. Above 0 the difference is taken between the
// upper tails, which keep their digits where F itself rounds to 1.
[[gnu::always_inline]] inline double logitband(double zl, const LogisticPair& l,
                                               const LogisticPair& u, double& fl, double& fu) {
  fl = l.pos * l.neg;
  fu = u.pos * u.neg;
  return zl >= 0.0 ? l.neg - u.neg : u.pos - l.pos;
}

// What the probit-family routine reads. The latent mean of outcome i is
// shift(i) + r(i); S (n x n, column-major) holds the deviations on its
// diagonal and the correlations off it. With one outcome, or with indep set,
// each outcome is taken alone (block is not read and may be empty); with two
// or three outcomes that share one draw code (or block empty) the class is
// one correlated block, evaluated at the first outcome's code; otherwise
// block(i) holds the number of the first outcome of i's block (block(i) = i:
// i starts it), its members anywhere after it (at most three in all,
// sharing one draw code), each block evaluated at its draw code. next, when
// not empty, links each member to the following one of its block (1-based,
// 0 after the last); without it the members are searched.
struct ProbitIn {
  Table<const double> lower, upper;
  Table<const double> S;
  Table<const double> shift, r;
  Table<const std::int32_t> block;
  Table<const std::int32_t> next;
  bool indep = false;
};

// What it writes: dlower, dupper, dmean per outcome; dS receives the
// deviation derivatives on the diagonal and, for correlated blocks, half of
// each correlation derivative in both triangles of the block (entries
// outside the blocks evaluated are left as they are).
struct ProbitOut {
  Table<double> dlower, dupper, dmean;
  Table<double> dS;
};

// Probit-family outcomes.
void lnlprobit(const ClassDraws& c, const ProbitIn& in, ProbitOut out,
               const ContribCtl& ctl, double& lnl, std::int32_t& code);

// One logit-family interval: the residual part r and the bounds already
// relative to the equation value (lower may be -Infinity, upper +Infinity).
struct LogitInterval {
  double r = 0.0;
  double lower = 0.0;
  double upper = 0.0;
};

// The derivatives of log P by the bounds and by r.
struct LogitIntervalDeriv {
  double dlower = 0.0;
  double dupper = 0.0;
  double dr = 0.0;
};

// P = F(upper - r) - F(lower - r), F logistic. lnp receives log P, by the
// log-sigmoid where one end is open. Finite bounds with lower >= upper fail
// with code 2; P = 0 gives code -1.
void ologitprob(double& p, double& lnp, const LogitInterval& x, LogitIntervalDeriv& d,
                const ContribCtl& ctl, std::int32_t& code);

// What the logit-family routine reads (per outcome) and writes.
struct LogitIn {
  Table<const double> lower, upper;
  Table<const double> r;
};
struct LogitOut {
  Table<double> dlower, dupper, dr;
};

// A logit-family interval of finite bounds: its probability p and, with
// derivatives, those of log P by the bounds and r. Returns 0, 2 for
// unordered bounds (after the message; p is NaN), contribnan or -1 where p
// is NaN or not above 0.
[[gnu::always_inline]] inline std::int32_t logitfinite(const LogitInterval& x,
                                                       LogitIntervalDeriv& d,
                                                       const ContribCtl& ctl, double& p) {
  if (x.lower >= x.upper) {
    logitordermsg(ctl.lv);
    p = dnan();
    return 2;
  }
  const double zl = x.lower - x.r;
  const double zu = x.upper - x.r;
  double fl = 0.0, fu = 0.0;
  p = logitband(zl, logisticpair(zl), logisticpair(zu), fl, fu);
  if (!(p > 0.0)) return std::isnan(p) ? contribnan : -1;
  if (ctl.deriv) {
    d.dlower = -fl / p;
    d.dupper = fu / p;
    d.dr = (fl - fu) / p;
  }
  return 0;
}

// One logit-family interval at a node of the integration, with the same
// outcome and the same derivatives as ologitprob: its probability P goes
// into the node's product prod as mulprob has it, but an open interval's P
// below the floor goes into lnl by its log-sigmoid, which stays finite where
// P underflows to 0 (an open interval takes one exponential). Returns the
// code: -1 for a probability of 0 (nothing goes in), 2 for unordered finite
// bounds (after the message), contribnan for a finite interval whose
// probability is not a number. The caller adds the log of what is left in
// prod once the node's outcomes are done.
[[gnu::always_inline]] inline std::int32_t logitmul(const LogitInterval& x, LogitIntervalDeriv& d,
                                                    const ContribCtl& ctl, double& lnl,
                                                    double& prod);

// Logit-family outcomes: adds log P of each handled outcome; at a node of
// the integration (atnode), their product as logitmul forms it, with one
// log at the end.
void likologit(const ClassDraws& c, const LogitIn& in, LogitOut out, const ContribCtl& ctl,
               bool atnode, double& lnl, std::int32_t& code);

// What the hazard routine reads: the residual part r per spell; i1, i2 the
// two stored log-survival integrals of each spell (censored: to the end and
// 0; event: to the start of the event's window and to its end, or, when the
// second is positive, minus the log-survival over the window alone); di1,
// di2 their
// derivative columns by the npar parameter slots (npar x n, column-major);
// cv the class's block of case values, 4 words per spell, word 1 the censor
// value (1 censored, 0 event).
struct HazardIn {
  std::int64_t npar = 0;
  Table<const double> r;
  Table<const double> i1, i2;
  Table<const double> di1, di2;
  Table<const float> cv;
};

// What it writes: dr per spell; the parameter derivatives are added into
// grad (npar slots).
struct HazardOut {
  Table<double> dr;
  Table<double> grad;
};

// Hazard spells. A censored spell adds its log-survival, an event spell
// its log(S1 - S2), however far below the floor; code -1 only where that
// probability is nil (no survival to the window, or no time in it). Sets
// no message.
void likhazard(const ClassDraws& c, const HazardIn& in, HazardOut out, bool deriv,
               double& lnl, std::int32_t& code);

// What the count routines read: the equation values xb and residual parts
// r (per outcome; for the multinomial logit, of every equation of every
// model, model after model) and the class's block of case values cv.
struct CountIn {
  Table<const double> xb, r;
  Table<const float> cv;
};

// Binomial outcomes. cv column-wise successes(1..n), probcode(1..n)
// (1 LOGISTIC, 2 NORMPROB, 3 LINEAR), trials(1..n). dxb per outcome.
void likbinom(const ClassDraws& c, const CountIn& in, Table<double> dxb, const ContribCtl& ctl,
              double& lnl, std::int32_t& code);

// Negative binomial outcomes. disp: the dispersion value of each outcome as
// the equation evaluator stored it; cv column-wise count, probcode (1-3 a
// probability form, 4 the incidence form; the first outcome's chooses for
// all), dispersion form, exposure. dxb and ddisp per outcome.
struct NegbinOut {
  Table<double> dxb;
  Table<double> ddisp;
};
void liknegbin(const ClassDraws& c, const CountIn& in, Table<const double> disp,
               NegbinOut out, const ContribCtl& ctl, double& lnl, std::int32_t& code);

// The log-probability of count y of a Poisson outcome whose mean is mu =
// exp(eta) x exposure (mu is set). A mean that overflows makes it NaN: the
// evaluation fails (the probability of any count is not a number there).
inline double poissonterm(double y, double exposure, double eta, double& mu) {
  mu = std::exp(eta) * exposure;
  if (!std::isfinite(mu)) return dnan();
  // y log(mu) with log(mu) = eta + log(exposure); a count of 0 has no term.
  double t = -mu - lngamma(y + 1.0);
  if (y != 0.0) t += y * (eta + std::log(exposure));
  return t;
}

// Poisson outcomes. cv column-wise count, exposure. dxb per outcome. Sets
// no code and writes no message; a mean that overflows makes lnl NaN.
void lnlpoisson(const ClassDraws& c, const CountIn& in, Table<double> dxb, bool deriv,
                double& lnl);

// Multinomial logit models: one draw code per model; cv 2 words per model
// (number of equations J, chosen alternative 0 .. J, 0 the base). dxb per
// equation. Sets code 0 (a large equation value is no failure); a model
// whose J or chosen alternative is out of range is an internal error.
void likmnlogit(const ClassDraws& c, const CountIn& in, Table<double> dxb, const ContribCtl& ctl,
                double& lnl, std::int32_t& code);

// ---- inline definitions ------------------------------------------------------

inline void probitint(double& p, const NormInterval& x, NormIntervalDeriv& d,
                      const ContribCtl& ctl, std::int32_t& code) {
  const double mean = x.mean, sd = x.sd, lower = x.lower, upper = x.upper;
  const bool deriv = ctl.deriv;
  code = 0;
  if (sd == 0.0) {
    zerosdmsg(ctl.lv);
    code = 1;
    return;
  }
  const bool lopen = lower == -dinf();
  const bool uopen = upper == dinf();
  if (!lopen && !uopen && lower >= upper) {
    probitordermsg(ctl.lv);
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
  d.dlower = -fl * isd;
  d.dupper = fu * isd;
  d.dmean = (fl - fu) * isd;
  d.dsd = (fl * zl - fu * zu) * isd;
}

inline std::int32_t logitmul(const LogitInterval& x, LogitIntervalDeriv& d,
                             const ContribCtl& ctl, double& lnl, double& prod) {
  const bool lopen = x.lower == -dinf();
  const bool uopen = x.upper == dinf();
  if (lopen || uopen) {
    // P = F(u - r), d log P / du = F(r - u); or P = F(r - l), d log P / dl
    // = -F(l - r).
    const double a = lopen ? x.upper - x.r : -(x.lower - x.r);
    const LogisticPair f = logisticpair(a, ctl.deriv);
    if (lopen) {
      d.dupper = f.neg;
      d.dr = -d.dupper;
    } else {
      d.dlower = -f.neg;
      d.dr = -d.dlower;
    }
    if (f.pos >= prodfloor) {
      mulprob(f.pos, lnl, prod);
      return 0;
    }
    const double lnp = logsigof(a, f);
    if (lnp == -dinf()) return -1;
    lnl += lnp;
    return 0;
  }
  double p = 0.0;
  const std::int32_t code = logitfinite(x, d, ctl, p);
  if (code == 0) mulprob(p, lnl, prod);
  return code;
}

}  // namespace kez
