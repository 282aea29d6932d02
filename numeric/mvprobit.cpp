// Probabilities of blocks of two or three correlated probit equations by
// inclusion and exclusion over the corners of the rectangle of limits, with
// their derivatives; the corners come from bivnor and trivnor.
#include "numeric/mvprobit.h"

#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "common/specials.h"
#include "numeric/bivnor.h"
#include "numeric/normal.h"
#include "numeric/trivnor.h"

namespace kez {

namespace {

// Element (i, j) of a column-major matrix with n rows, 1-based.
inline double& at(double* m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }
inline double at(const double* m, int n, int i, int j) { return m[(i - 1) + (j - 1) * n]; }

void zerosdmsg(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the standard deviation of a probit");
    writeline(ch, "residual is zero.");
  });
}

void notpdmsg(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the correlation matrix of a");
    writeline(ch, "trivariate probit is not positive definite.");
  });
}

[[noreturn]] void ordermsg(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  only bi- and trivariate probit functions are currently supported.");
    writeline(ch, "Higher order probits must be independent.  Your application requires a");
    writeline(ch, "non-independent probit of order greater than three.");
  });
  endrun(1);
}

// A correlation of the conditional distribution, kept inside [-1, 1] where
// rounding carries it just beyond.
inline double clampcorr(double r) {
  if (r > 1.0) return 1.0;
  if (r < -1.0) return -1.0;
  return r;
}

// Negates the correlations of equation o in the lower triangle of m (n x n).
void negcorr(double* m, int n, int o) {
  for (int w = 1; w < o; ++w) at(m, n, o, w) = -at(m, n, o, w);
  for (int w = o + 1; w <= n; ++w) at(m, n, w, o) = -at(m, n, w, o);
}

}  // namespace

void biprobit(int i, int j, const double* z, const double* S, double& prob, std::int32_t derivflag,
              double* dz, double* dS, int sign) {
  const double ninf = -dinf();
  double a = z[i - 1];
  double b = z[j + 2 - 1];
  if (a == ninf || b == ninf) return;

  double r = at(S, 2, 2, 1);
  double bv = bivnor(a, b, r);
  if (sign > 0) {
    prob = prob + bv;
  } else {
    prob = prob - bv;
  }

  if (derivflag != 0) {
    double sq = std::sqrt(1.0 - r * r);
    double da = normpdf(a) * normcdf((b - r * a) / sq);
    double db = normpdf(b) * normcdf((a - r * b) / sq);
    // One-sided difference in r, taken backward when the forward step would
    // reach 1.
    double step = fdstep(r);
    if (r + step >= 1.0) step = -step;
    double dr = (bivnor(a, b, r + step) - bv) / step;
    if (sign > 0) {
      dz[i - 1] += da;
      dz[j + 2 - 1] += db;
      at(dS, 2, 2, 1) += dr;
    } else {
      dz[i - 1] -= da;
      dz[j + 2 - 1] -= db;
      at(dS, 2, 2, 1) -= dr;
    }
  }
}

void triprobit(int i, int j, int k, const double* z, const double* S, double& prob,
               std::int32_t derivflag, double* dz, double* dS, int sign, std::int32_t& status) {
  const double ninf = -dinf();
  double h1 = z[i - 1];
  double h2 = z[j + 2 - 1];
  double h3 = z[k + 4 - 1];
  if (h1 == ninf || h2 == ninf || h3 == ninf) return;

  double r12 = at(S, 3, 2, 1);
  double r13 = at(S, 3, 3, 1);
  double r23 = at(S, 3, 3, 2);
  double tv = trivnor(h1, h2, h3, r12, r13, r23);
  if (tv == -1.0) {
    status = 3;
    return;
  }
  if (sign > 0) {
    prob = prob + tv;
  } else {
    prob = prob - tv;
  }
  if (derivflag == 0) return;

  // Each limit: the density at it times the bivariate probability of the
  // other two variates given it.
  double s12 = std::sqrt(1.0 - r12 * r12);
  double s13 = std::sqrt(1.0 - r13 * r13);
  double s23 = std::sqrt(1.0 - r23 * r23);
  double d1 = normpdf(h1) * bivnor((h2 - r12 * h1) / s12, (h3 - r13 * h1) / s13,
                                   clampcorr((r23 - r12 * r13) / (s12 * s13)));
  double d2 = normpdf(h2) * bivnor((h1 - r12 * h2) / s12, (h3 - r23 * h2) / s23,
                                   clampcorr((r13 - r12 * r23) / (s12 * s23)));
  double d3 = normpdf(h3) * bivnor((h1 - r13 * h3) / s13, (h2 - r23 * h3) / s23,
                                   clampcorr((r12 - r13 * r23) / (s13 * s23)));

  // Each correlation: a forward difference, or a backward one when the
  // forward step leaves the positive definite matrices.
  double dr[3];
  for (int c = 0; c < 3; ++c) {
    double rc[3] = {r12, r13, r23};
    double step = fdstep(rc[c]);
    double base = rc[c];
    rc[c] = base + step;
    double tp = trivnor(h1, h2, h3, rc[0], rc[1], rc[2]);
    if (tp != -1.0) {
      dr[c] = (tp - tv) / step;
    } else {
      rc[c] = base - step;
      double tm = trivnor(h1, h2, h3, rc[0], rc[1], rc[2]);
      if (tm == -1.0) {
        status = 3;
        return;
      }
      dr[c] = (tv - tm) / step;
    }
  }

  double sg = sign > 0 ? 1.0 : -1.0;
  dz[i - 1] += sg * d1;
  dz[j + 2 - 1] += sg * d2;
  dz[k + 4 - 1] += sg * d3;
  at(dS, 3, 2, 1) += sg * dr[0];
  at(dS, 3, 3, 1) += sg * dr[1];
  at(dS, 3, 3, 2) += sg * dr[2];
}

void mvprobit(std::int32_t n, const double* loc1, const double* loc2, const double* lim,
              const double* S, double& prob, std::int32_t derivflag, double* dlim, double* dloc,
              double* dS, int filelvl, int scrlvl, std::int32_t& status) {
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
      status = 1;
      zerosdmsg(filelvl, scrlvl);
      return;
    }
    double lower = lim[2 * o - 2];
    double upper = lim[2 * o - 1];
    if (upper != pinf) {
      if (!known) continue;
      if (lower != ninf) {
        z[2 * o - 2] = (lower - loc1[o - 1] - loc2[o - 1]) / sd;
        anylower = true;
      } else {
        z[2 * o - 2] = ninf;
      }
      z[2 * o - 1] = (upper - loc1[o - 1] - loc2[o - 1]) / sd;
    } else {
      if (lower == ninf) bugstop(filelvl, scrlvl);
      if (!known) continue;
      // Only a lower limit: reflect the variate, so that its interval runs
      // from -Infinity to minus the standardised lower limit.
      z[2 * o - 2] = ninf;
      z[2 * o - 1] = -((lower - loc1[o - 1] - loc2[o - 1]) / sd);
      negcorr(s, n, o);
    }
  }
  if (!known) ordermsg(filelvl, scrlvl);

  prob = 0.0;
  if (derivflag != 0) {
    for (int e = 0; e < 2 * n; ++e) dz[e] = 0.0;
    for (int e = 0; e < n * n; ++e) dS[e] = 0.0;
  }

  if (n == 2) {
    biprobit(2, 2, z, s, prob, derivflag, dz, dS, 1);
    if (anylower) {
      biprobit(1, 2, z, s, prob, derivflag, dz, dS, -1);
      biprobit(2, 1, z, s, prob, derivflag, dz, dS, -1);
      biprobit(1, 1, z, s, prob, derivflag, dz, dS, 1);
    }
  } else {
    status = 0;
    triprobit(2, 2, 2, z, s, prob, derivflag, dz, dS, 1, status);
    if (status == 0 && anylower) {
      triprobit(1, 2, 2, z, s, prob, derivflag, dz, dS, -1, status);
      triprobit(2, 1, 2, z, s, prob, derivflag, dz, dS, -1, status);
      triprobit(2, 2, 1, z, s, prob, derivflag, dz, dS, -1, status);
      triprobit(1, 1, 2, z, s, prob, derivflag, dz, dS, 1, status);
      triprobit(1, 2, 1, z, s, prob, derivflag, dz, dS, 1, status);
      triprobit(2, 1, 1, z, s, prob, derivflag, dz, dS, 1, status);
      triprobit(1, 1, 1, z, s, prob, derivflag, dz, dS, -1, status);
    }
    // Every corner shares the one correlation matrix, so a failure is
    // reported the same way whichever corner met it.
    if (status != 0) {
      status = 4;
      notpdmsg(filelvl, scrlvl);
      return;
    }
  }

  if (prob <= 0.0) {
    status = -1;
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
