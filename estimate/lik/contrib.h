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

// The derivatives of an interval's log probability by the bounds, the mean
// and the deviation.
struct NormIntervalDeriv {
  double dlower = 0.0;
  double dupper = 0.0;
  double dmean = 0.0;
  double dsd = 0.0;
};

// Below the smallest normal double a normal probability keeps few
// significant bits and its reciprocal overflows; and a difference of two
// distribution function values that cancels loses the bits it cancels. The
// probit-family contributions therefore take an interval on the log scale,
// from the numerical library's far-tail forms, where its probability P is
// below probtiny or below probcancel times the larger of the two values it
// is the difference of (the bounds are then close beside their distance
// from 0, and the difference has lost 20 bits or more). Elsewhere the
// ordinary form P = Phi(z_u) - Phi(z_l) stands, and the node's product
// takes P.
constexpr double probtiny = 2.2250738585072014e-308;
constexpr double probcancel = 0x1p-20;
// The one test of both: true where P, the difference of two distribution
// function values the larger of which is a, keeps the ordinary form; with P
// alone, for an open interval (P = a, which never cancels). A P that is not
// a number does not.
[[gnu::always_inline]] inline bool probordinary(double p) { return p >= probtiny; }
// (A branch with its hints rather than a plain expression: so the compiler
// weighs both comparisons as the callers' common path, and the loops that
// call it keep the code they had with the test written in place.)
[[gnu::always_inline]] inline bool probordinary(double p, double a) {
  if (p >= probtiny && p >= probcancel * a) [[likely]]
    return true;
  else [[unlikely]]
    return false;
}

// One probit-family interval as a contribution takes it: on the ordinary
// form its probability p (tail false), on the tail form log P in lnp (tail
// true); with derivatives, d those of log P on either form.
struct ProbitTerm {
  double p = 0.0;
  double lnp = 0.0;
  bool tail = false;
  NormIntervalDeriv d;
};

// The one dispatch of a probit-family interval (probit, ordered probit,
// Tobit) between the ordinary form and the tail form, for every road of the
// evaluation. Returns 1 where the deviation is 0 and 2 where finite bounds
// are not ordered (lower >= upper), each after its message; -1
// where P is zero in double (log P below the log-zero floor); contribnan
// where P is not a number, or where a derivative asked for is not finite
// (an interval so narrow that the density over P overflows: its log is
// finite, its derivatives are not); 0 otherwise. With Unit the deviation is
// taken as 1 whatever x.sd holds (the implicit N(0,1) residual).
template <bool Unit = false>
[[gnu::always_inline]] inline std::int32_t probitterm(const NormInterval& x, bool deriv,
                                                      InfoLevels lv, ProbitTerm& t);

// The NORMPROB link at eta: P = Phi(eta), Q = Phi(-eta) = 1 - P and
// dp = phi(eta) on the ordinary form; where P or Q leaves it (probordinary:
// below probtiny) but is above 0, tail is set and lp, lq
// hold log P and log Q and rp, rq the ratios phi(eta)/P and phi(eta)/Q
// from the numerical library's tail forms.
struct NormLink {
  double p = 0.0, q = 0.0, dp = 0.0;
  bool tail = false;
  double lp = 0.0, lq = 0.0, rp = 0.0, rq = 0.0;
};
inline NormLink normlink(double eta);
// Its tail form: sets tail, lp, lq, rp and rq.
[[gnu::cold, gnu::noinline]] void normlinktail(double eta, NormLink& k);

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

// The messages of probitterm's failures, and of ologitprob's.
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

// Hazard spells. A censored spell adds its log-survival, however far below
// the floor, or code -1 where that survival is nil (its log -Infinity); an
// event spell its log(S1 - S2), or code -1 where that probability is nil
// (no survival to the window, or no hazard in it) or its log lies below
// the log-zero floor. Sets no message.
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

// probitterm's ordinary form up to P: the standardised bounds, P, the
// larger of the two distribution function values P is the difference of (P
// itself for an open interval), and with deriv the densities at the finite
// bounds. Returns 1 or 2 after the message, else 0.
struct ProbitOrd {
  double zl = 0.0, zu = 0.0;
  double p = 0.0, a = 0.0;
  double fl = 0.0, fu = 0.0;
  bool lopen = false, uopen = false;
};
template <bool Unit>
[[gnu::always_inline]] inline std::int32_t probitord(const NormInterval& x, bool deriv,
                                                     InfoLevels lv, ProbitOrd& o) {
  const double mean = x.mean, sd = Unit ? 1.0 : x.sd, lower = x.lower, upper = x.upper;
  if (!Unit && sd == 0.0) {
    zerosdmsg(lv);
    return 1;
  }
  const bool lopen = lower == -dinf();
  const bool uopen = upper == dinf();
  o.lopen = lopen;
  o.uopen = uopen;
  if (!lopen && !uopen && lower >= upper) {
    probitordermsg(lv);
    o.p = dnan();
    return 2;
  }
  // A deviation of 1 (the implicit N(0,1) residual) divides by nothing.
  const bool unit = Unit || sd == 1.0;
  const double zl = lopen ? 0.0 : unit ? lower - mean : (lower - mean) / sd;
  const double zu = uopen ? 0.0 : unit ? upper - mean : (upper - mean) / sd;
  o.zl = zl;
  o.zu = zu;
  // Each bound's density comes with its probability (the density is even,
  // so a bound taken from the other side has the same).
  double* const pl = deriv ? &o.fl : nullptr;
  double* const pu = deriv ? &o.fu : nullptr;
  if (lopen) {
    o.p = o.a = uopen ? 1.0 : normcdfpdf(zu, pu);
  } else if (uopen) {
    o.p = o.a = normcdfpdf(-zl, pl);
  } else if (zl < 0.0) {
    o.a = normcdfpdf(zu, pu);
    o.p = o.a - normcdfpdf(zl, pl);
  } else {
    o.a = normcdfpdf(-zl, pl);
    o.p = o.a - normcdfpdf(-zu, pu);
  }
  return 0;
}

// The tail form of probitterm, out of the loops' way: the standardised
// bounds (zl ignored where lopen, zu where uopen), 1/sd, and the term and
// code it gives. Everything goes by value, so that nothing of the caller's
// loop has to live in memory for its sake.
struct ProbitTail {
  ProbitTerm t;
  std::int32_t code = 0;
};
[[gnu::cold, gnu::noinline]] ProbitTail probittail(double zl, double zu, bool lopen, bool uopen,
                                                   double isd, bool deriv);

template <bool Unit>
inline std::int32_t probitterm(const NormInterval& x, bool deriv, InfoLevels lv, ProbitTerm& t) {
  ProbitOrd o;
  const std::int32_t code = probitord<Unit>(x, deriv, lv, o);
  if (code != 0) return code;
  const double p = o.p;
  if (probordinary(p, o.a)) [[likely]] {
    t.tail = false;
    t.p = p;
    if (!deriv) return 0;
    // (With Unit, isd is the constant 1 and its products are exact.)
    const double isd = Unit || x.sd == 1.0 ? 1.0 : 1.0 / x.sd;
    const double ip = 1.0 / p;
    t.d.dlower = (-o.fl * isd) * ip;
    t.d.dupper = (o.fu * isd) * ip;
    t.d.dmean = ((o.fl - o.fu) * isd) * ip;
    t.d.dsd = ((o.fl * o.zl - o.fu * o.zu) * isd) * ip;
    return 0;
  }
  if (std::isnan(p)) return contribnan;
  // Both bounds beyond where the distribution function underflows, on one
  // side: P is below the smallest double.
  if (o.a == 0.0) return -1;
  const ProbitTail r = probittail(o.zl, o.zu, o.lopen, o.uopen,
                                  Unit || x.sd == 1.0 ? 1.0 : 1.0 / x.sd, deriv);
  t = r.t;
  return r.code;
}

inline NormLink normlink(double eta) {
  NormLink k;
  k.p = normcdfpdf(eta, &k.dp);
  k.q = normcdfpdf(-eta, nullptr);
  if (!(probordinary(k.p) && probordinary(k.q)) && k.p > 0.0 && k.q > 0.0) [[unlikely]]
    normlinktail(eta, k);
  return k;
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
