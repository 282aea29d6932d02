// Probabilities of blocks of two or three correlated probit equations by
// inclusion and exclusion over the corners of the rectangle of limits, with
// their derivatives; the corners come from bivnor and trivnor.
#include "numeric/mvprobit.h"

#include <cmath>

#include "common/specials.h"
#include "numeric/bivnor.h"
#include "numeric/mvntail.h"
#include "numeric/normal.h"
#include "numeric/trivnor.h"

namespace kez {

namespace {

// Element (i, j) of a column-major matrix with n rows, 1-based.
inline double& at(double* m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }
inline double at(const double* m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }

constexpr double rtwopi = 0.15915494309189533577;  // 1/(2 pi)
constexpr double unitround = 1.1102230246251565e-16;  // 2^-53

// The errors the corner terms of the derivatives were measured to carry,
// which mvnsumok weighs against the accuracy the likelihood needs: Phi of a
// bivariate corner carries the relative rounding of its argument x,
// magnified by x^2 in the lower tail (phiargslack + x^2 units); the
// bivariate probabilities of a trivariate corner about trivbvnabserr in
// absolute terms; its Plackett terms plackettulps units relative to their
// values.
constexpr double phiargslack = 4.0;
constexpr double trivbvnabserr = 1e-15;
constexpr double plackettulps = 64.0;

// Those errors summed over the corners, laid out as dz (limits) and dS
// (correlations).
struct CornerErr {
  double z[6];
  double s[9];
};

// A correlation of the conditional distribution, kept inside [-1, 1] where
// rounding carries it just beyond.
inline double clampcorr(double r) {
  if (r > 1.0) return 1.0;
  if (r < -1.0) return -1.0;
  return r;
}

// A limit standardised by the equation's location terms and deviation. One
// beyond normflat stands for the infinity on its side and is taken at
// normflat, where every corner and every tail form computes it as that
// infinity (a deviation of 1e-160 beside a limit of 1 gives 1e160, whose
// square overflows); so is one that overflows to an infinity.
inline double stdlimit(double lim, double loc1, double loc2, double sd) {
  return normflatclamp((lim - loc1 - loc2) / sd);
}

// Negates the correlations of equation o in the lower triangle of m (n x n).
void negcorr(double* m, int n, int o) {
  for (int w = 1; w < o; ++w) at(m, n, o, w) = -at(m, n, o, w);
  for (int w = o + 1; w <= n; ++w) at(m, n, w, o) = -at(m, n, w, o);
}

// One corner of a bivariate block, with the normal densities at the
// standardised limits at hand (pz, laid out as z). False, with nothing
// added, when the corner needs a correlation that bivnor refuses.
bool bicorner(int i, int j, const double* z, const double* pz, const double* S, double& prob,
              std::int32_t derivflag, double* dz, double* dS, int sign, CornerErr* ce = nullptr) {
  const double ninf = -dinf();
  double a = z[i - 1];
  double b = z[j + 2 - 1];
  if (a == ninf || b == ninf) return true;

  double r = at(S, 2, 2, 1);
  if (!bivnorcorr(r)) return false;
  double bv = bivnor(a, b, r);
  if (sign > 0) {
    prob = prob + bv;
  } else {
    prob = prob - bv;
  }
  if (derivflag == 0) return true;

  // In each limit: the density at it times the conditional probability of
  // the other variate; in r: the bivariate density at the corner
  // (Plackett's identity), in closed form. The differences b - r a and
  // a - r b are formed from 1 - |r| so that they keep their digits as |r|
  // nears 1. At |r| = 1 the variates lie on a line: the conditional
  // probabilities are 0 or 1 off the line and 1/2 on it (their limits as
  // |r| tends to 1), and the density in r is 0 off the line and +Infinity
  // on it.
  const double ar = std::fabs(r);
  const double om = 1.0 - ar;
  const double q = om * (1.0 + ar);
  double ta, tb;  // b - r a and a - r b
  if (r >= 0.0) {
    ta = (b - a) + om * a;
    tb = (a - b) + om * b;
  } else {
    ta = (b + a) - om * a;
    tb = (a + b) - om * b;
  }
  double da, db, dr;
  if (q > 0.0) {
    const double sq = std::sqrt(q);
    const double xa = ta / sq, xb = tb / sq;
    da = pz[i - 1] * phierfc(xa);
    db = pz[j + 2 - 1] * phierfc(xb);
    // (a^2 - 2 r a b + b^2) / q = (b - r a)^2 / q + a^2.
    const double ex = 0.5 * (ta * ta / q + a * a);
    dr = std::exp(-ex) * (rtwopi / sq);
    if (ce != nullptr) {
      // Phi carries the rounding of its argument, magnified by x^2 in the
      // lower tail; the density that of its exponent.
      ce->z[i - 1] += da * (phiargslack + xa * xa) * unitround;
      ce->z[j + 2 - 1] += db * (phiargslack + xb * xb) * unitround;
      ce->s[1] += dr * (phiargslack + 2.0 * ex) * unitround;
    }
  } else {
    da = pz[i - 1] * (ta > 0.0 ? 1.0 : (ta < 0.0 ? 0.0 : 0.5));
    db = pz[j + 2 - 1] * (tb > 0.0 ? 1.0 : (tb < 0.0 ? 0.0 : 0.5));
    dr = ta == 0.0 ? dinf() : 0.0;
  }
  if (sign > 0) {
    dz[i - 1] += da;
    dz[j + 2 - 1] += db;
    at(dS, 2, 2, 1) += dr;
  } else {
    dz[i - 1] -= da;
    dz[j + 2 - 1] -= db;
    at(dS, 2, 2, 1) -= dr;
  }
  return true;
}

}  // namespace

void biprobit(int i, int j, const double* z, const double* S, double& prob, std::int32_t derivflag,
              double* dz, double* dS, int sign) {
  double pz[4] = {0.0, 0.0, 0.0, 0.0};
  if (derivflag != 0) {
    pz[i - 1] = normpdf(z[i - 1]);
    pz[j + 2 - 1] = normpdf(z[j + 2 - 1]);
  }
  // A correlation outside [-1, 1] gives bivnor's NaN.
  if (!bicorner(i, j, z, pz, S, prob, derivflag, dz, dS, sign)) prob = dnan();
}

namespace {

// What the corners of a trivariate block share: the trivariate preparation
// and, for the derivatives in the limits, the deviations of the pairs, the
// bivariate preparations of the three conditional correlations and the
// densities at the limits.
struct TriPrep {
  TvnPrep t;
  double q12, q13, q23, s12, s13, s23;
  BvnPrep c1, c2, c3;
  double pz[6];  // the normal density at each standardised limit
};

void triprep(const double* z, const double* S, std::int32_t derivflag, TriPrep& p) {
  const double r12 = at(S, 3, 2, 1);
  const double r13 = at(S, 3, 3, 1);
  const double r23 = at(S, 3, 3, 2);
  if (!tvnprep(r12, r13, r23, p.t) || derivflag == 0) return;
  // The matrix is positive definite (its determinant has been checked), so
  // no correlation is +-1 and every 1 - r^2 below is positive.
  p.q12 = (1.0 - r12) * (1.0 + r12);
  p.q13 = (1.0 - r13) * (1.0 + r13);
  p.q23 = (1.0 - r23) * (1.0 + r23);
  p.s12 = std::sqrt(p.q12);
  p.s13 = std::sqrt(p.q13);
  p.s23 = std::sqrt(p.q23);
  for (int e = 0; e < 6; ++e) p.pz[e] = normpdf(z[e]);
  // Differences such as r23 - r12 r13 are formed with one rounding (fused
  // multiply-add): near a singular matrix they are small beside their terms.
  bvnprep(clampcorr(std::fma(-r12, r13, r23) / (p.s12 * p.s13)), p.c1);
  bvnprep(clampcorr(std::fma(-r12, r23, r13) / (p.s12 * p.s23)), p.c2);
  bvnprep(clampcorr(std::fma(-r13, r23, r12) / (p.s13 * p.s23)), p.c3);
}

// One corner of a trivariate block at prepared correlations.
void tricorner(int i, int j, int k, const double* z, const TriPrep& p, double& prob,
               std::int32_t derivflag, double* dz, double* dS, int sign, std::int32_t& status,
               CornerErr* ce = nullptr) {
  const double ninf = -dinf();
  double h1 = z[i - 1];
  double h2 = z[j + 2 - 1];
  double h3 = z[k + 4 - 1];
  if (h1 == ninf || h2 == ninf || h3 == ninf) return;

  double tv = trivnorp(h1, h2, h3, p.t);
  if (tv == -1.0) {
    status = 3;
    return;
  }
  if (tv == tvnbadcorr) {
    status = mvpbadcorr;
    return;
  }
  if (sign > 0) {
    prob = prob + tv;
  } else {
    prob = prob - tv;
  }
  if (derivflag == 0) return;

  const double r12 = p.t.r12, r13 = p.t.r13, r23 = p.t.r23;
  const double s12 = p.s12, s13 = p.s13, s23 = p.s23;

  // Each limit: the density at it times the bivariate probability of the
  // other two variates given it.
  double d1 = p.pz[i - 1] *
              bvnlowerp(std::fma(-r12, h1, h2) / s12, std::fma(-r13, h1, h3) / s13, p.c1);
  double d2 = p.pz[j + 2 - 1] *
              bvnlowerp(std::fma(-r12, h2, h1) / s12, std::fma(-r23, h2, h3) / s23, p.c2);
  double d3 = p.pz[k + 4 - 1] *
              bvnlowerp(std::fma(-r13, h3, h1) / s13, std::fma(-r23, h3, h2) / s23, p.c3);

  // Each correlation, by Plackett's identity: the bivariate density of its
  // pair at the corner times the conditional probability of the third
  // variate given the pair.
  double dr12 = plackettterm(h1, h2, h3, r12, p.q12, r13, r23) * (rtwopi / s12);
  double dr13 = plackettterm(h1, h3, h2, r13, p.q13, r12, r23) * (rtwopi / s13);
  double dr23 = plackettterm(h2, h3, h1, r23, p.q23, r12, r13) * (rtwopi / s23);

  if (ce != nullptr) {
    // The bivariate terms are accurate to about 1e-15 in absolute terms;
    // the Plackett terms (a density below exp(-30) and Phi) relative to
    // their values.
    ce->z[i - 1] += p.pz[i - 1] * trivbvnabserr;
    ce->z[j + 2 - 1] += p.pz[j + 2 - 1] * trivbvnabserr;
    ce->z[k + 4 - 1] += p.pz[k + 4 - 1] * trivbvnabserr;
    ce->s[1] += std::fabs(dr12) * plackettulps * unitround;
    ce->s[2] += std::fabs(dr13) * plackettulps * unitround;
    ce->s[5] += std::fabs(dr23) * plackettulps * unitround;
  }

  double sg = sign > 0 ? 1.0 : -1.0;
  dz[i - 1] += sg * d1;
  dz[j + 2 - 1] += sg * d2;
  dz[k + 4 - 1] += sg * d3;
  at(dS, 3, 2, 1) += sg * dr12;
  at(dS, 3, 3, 1) += sg * dr13;
  at(dS, 3, 3, 2) += sg * dr23;
}

// Whether every derivative summed over the corners keeps the accuracy the
// likelihood needs (mvnsumok): those in each limit and correlation, and in
// a location and a deviation of an interval with two finite limits z, the
// sums of its two per-limit terms (which cancel on a narrow interval).
bool cornersok(int n, double prob, const double* z, const double* dz, const double* dS,
               const CornerErr& ce) {
  for (int e = 0; e < 2 * n; ++e)
    if (!mvnsumok(ce.z[e], dz[e], prob)) return false;
  for (int o = 0; o < n; ++o) {
    const int lo = 2 * o, hi = 2 * o + 1;
    if (std::isinf(z[lo])) continue;
    if (!mvnsumok(ce.z[lo] + ce.z[hi], dz[lo] + dz[hi], prob)) return false;
    if (!mvnsumok(std::fabs(z[lo]) * ce.z[lo] + std::fabs(z[hi]) * ce.z[hi],
                  z[lo] * dz[lo] + z[hi] * dz[hi], prob))
      return false;
  }
  const int at[3] = {1, 2, 5};  // (2,1), (3,1), (3,2) in column-major n x n
  for (int k = 0; k < (n == 2 ? 1 : 3); ++k)
    if (!mvnsumok(ce.s[at[k]], dS[at[k]], prob)) return false;
  return true;
}

}  // namespace

void triprobit(int i, int j, int k, const double* z, const double* S, double& prob,
               std::int32_t derivflag, double* dz, double* dS, int sign, std::int32_t& status) {
  TriPrep p;
  triprep(z, S, derivflag, p);
  tricorner(i, j, k, z, p, prob, derivflag, dz, dS, sign, status);
}

void mvprobit(std::int32_t n, const double* loc1, const double* loc2, const double* lim,
              const double* S, double& prob, std::int32_t derivflag, double* dlim, double* dloc,
              double* dS, std::int32_t& status) {
  const double pinf = dinf();
  const double ninf = -dinf();
  // Only blocks of two or three are computed; for any other order the
  // equations are still checked in turn before the order message.
  const bool known = n == 2 || n == 3;
  double s[9];   // the working copy of S, whose correlations may be reflected
  double z[6];   // standardised limits, laid out as lim
  double dz[6];  // derivatives in z

  status = 0;
  bool anylower = false;
  if (known)
    for (int e = 0; e < n * n; ++e) s[e] = S[e];

  for (int o = 1; o <= n; ++o) {
    double sd = at(S, n, o, o);
    if (sd == 0.0) {
      status = mvpzerosd;
      return;
    }
    double lower = lim[2 * o - 2];
    double upper = lim[2 * o - 1];
    if (upper != pinf) {
      if (!known) continue;
      if (lower != ninf) {
        z[2 * o - 2] = stdlimit(lower, loc1[o - 1], loc2[o - 1], sd);
        anylower = true;
      } else {
        z[2 * o - 2] = ninf;
      }
      z[2 * o - 1] = stdlimit(upper, loc1[o - 1], loc2[o - 1], sd);
    } else {
      if (lower == ninf) {
        status = mvpnolimit;
        return;
      }
      if (!known) continue;
      // Only a lower limit: reflect the variate, so that its interval runs
      // from -Infinity to minus the standardised lower limit.
      z[2 * o - 2] = ninf;
      z[2 * o - 1] = -stdlimit(lower, loc1[o - 1], loc2[o - 1], sd);
      negcorr(s, n, o);
    }
  }
  if (!known) {
    status = mvporder;
    return;
  }

  prob = 0.0;
  CornerErr ce{};
  CornerErr* pce = derivflag != 0 ? &ce : nullptr;
  if (derivflag != 0) {
    for (int e = 0; e < 2 * n; ++e) dz[e] = 0.0;
    for (int e = 0; e < n * n; ++e) dS[e] = 0.0;
  }

  if (n == 2) {
    // The corners share the densities at the limits.
    double pz[4];
    if (derivflag != 0)
      for (int e = 0; e < 4; ++e) pz[e] = normpdf(z[e]);
    bool inrange = bicorner(2, 2, z, pz, s, prob, derivflag, dz, dS, 1, pce);
    if (inrange && anylower)
      inrange = bicorner(1, 2, z, pz, s, prob, derivflag, dz, dS, -1, pce) &&
                bicorner(2, 1, z, pz, s, prob, derivflag, dz, dS, -1, pce) &&
                bicorner(1, 1, z, pz, s, prob, derivflag, dz, dS, 1, pce);
    if (!inrange) {
      status = mvpbadcorr;
      prob = at(s, 2, 2, 1);
      return;
    }
  } else {
    status = 0;
    // The corners share the correlations: what depends on them alone is
    // prepared once.
    TriPrep tp;
    triprep(z, s, derivflag, tp);
    tricorner(2, 2, 2, z, tp, prob, derivflag, dz, dS, 1, status, pce);
    if (status == 0 && anylower) {
      tricorner(1, 2, 2, z, tp, prob, derivflag, dz, dS, -1, status, pce);
      tricorner(2, 1, 2, z, tp, prob, derivflag, dz, dS, -1, status, pce);
      tricorner(2, 2, 1, z, tp, prob, derivflag, dz, dS, -1, status, pce);
      tricorner(1, 1, 2, z, tp, prob, derivflag, dz, dS, 1, status, pce);
      tricorner(1, 2, 1, z, tp, prob, derivflag, dz, dS, 1, status, pce);
      tricorner(2, 1, 1, z, tp, prob, derivflag, dz, dS, 1, status, pce);
      tricorner(1, 1, 1, z, tp, prob, derivflag, dz, dS, -1, status, pce);
    }
    // Every corner shares the one correlation matrix, so a failure is
    // reported the same way whichever corner met it.
    if (status == mvpbadcorr) {
      prob = tp.t.rjk;
      return;
    }
    if (status != 0) {
      status = mvpnotpd;
      return;
    }
  }

  // The corners are accurate in absolute terms only: a small probability
  // keeps few digits of them or none (or turns negative). The block is then
  // computed again, with its derivatives, by the method accurate in
  // relative terms. A derivative whose corner terms cancel keeps few digits
  // of its own: the derivatives alone are then taken from that method, and
  // the probability stays the one the corners gave (with or without
  // derivatives, the same). That method also gives the derivatives in a
  // move and a scaling of each interval whole, which on a narrow interval
  // the per-limit terms would give only as a difference that cancels.
  // The width of each interval with two finite limits is taken from the
  // limits themselves, before they are standardised. The corners'
  // probability, right to about 1e-12, tells that method how small the
  // block is.
  double dsh[3], dsc[3], wz[3];
  bool whole[3] = {false, false, false};
  auto widths = [&] {
    for (int o = 1; o <= n; ++o) {
      const double lower = lim[2 * o - 2], upper = lim[2 * o - 1];
      wz[o - 1] = lower != ninf && upper != pinf ? (upper - lower) / at(S, n, o, o) : pinf;
      // A limit taken at normflat: the width is that of the limits taken.
      if (std::fabs(z[2 * o - 2]) == normflat || std::fabs(z[2 * o - 1]) == normflat)
        wz[o - 1] = z[2 * o - 1] - z[2 * o - 2];
    }
  };
  bool bounded = true;
  if (prob < mvptailcut(n)) {
    widths();
    bounded = mvnrecttail(n, z, wz, s, prob, derivflag, dz, dS, dsh, dsc, whole, prob);
  } else if (derivflag != 0 && !cornersok(n, prob, z, dz, dS, ce)) {
    double tailprob;
    widths();
    bounded = mvnrecttail(n, z, wz, s, tailprob, derivflag, dz, dS, dsh, dsc, whole, prob);
  }
  if (!bounded) {
    status = mvpbound;
    return;
  }

  if (prob <= 0.0) {
    status = mvpnotpositive;
    return;
  }

  if (derivflag != 0) {
    for (int o = 1; o <= n; ++o) {
      double sd = at(S, n, o, o);
      double lower = lim[2 * o - 2];
      double upper = lim[2 * o - 1];
      double d = dz[2 * o - 1] / sd;
      at(dS, n, o, o) = -z[2 * o - 1] * d;
      if (upper == pinf) {
        dlim[2 * o - 2] = -d;
        dloc[o - 1] = dloc[o - 1] + d;
        negcorr(dS, n, o);
      } else if (whole[o - 1]) {
        // A location moves both limits; a deviation scales both.
        dlim[2 * o - 2] = dz[2 * o - 2] / sd;
        dlim[2 * o - 1] = d;
        dloc[o - 1] = dloc[o - 1] - dsh[o - 1] / sd;
        at(dS, n, o, o) = -dsc[o - 1] / sd;
      } else {
        if (lower != ninf) {
          double e = dz[2 * o - 2] / sd;
          dlim[2 * o - 2] = e;
          dloc[o - 1] = dloc[o - 1] - e;
          at(dS, n, o, o) = at(dS, n, o, o) - z[2 * o - 2] * e;
        }
        dlim[2 * o - 1] = d;
        dloc[o - 1] = dloc[o - 1] - d;
      }
    }
    // Half the correlation derivative in each triangle.
    for (int o = 2; o <= n; ++o)
      for (int w = 1; w < o; ++w) {
        at(dS, n, o, w) = at(dS, n, o, w) * 0.5;
        at(dS, n, w, o) = at(dS, n, o, w);
      }
  }
}

}  // namespace kez
