// The standard trivariate normal distribution function by Plackett's
// identity along a path of correlation matrices (integrated by an adaptive
// Gauss-Kronrod rule), with its density terms; a bivariate distribution
// function for its many bivariate terms; and the pieces of G. P. Steck's
// reduction ("A table for computing trivariate normal
// probabilities", Annals of Mathematical Statistics 29, 1958): Owen's T
// function (D. B. Owen, 1956) by a refined Simpson rule and Steck's function
// by the 16-point Gauss-Legendre rule.
#include "numeric/trivnor.h"

#include <cmath>

#include "common/specials.h"
#include "numeric/bivnor.h"
#include "numeric/kronrod15.h"
#include "numeric/normal.h"

namespace kez {

namespace {

// 1/(2 pi) and 1/(4 pi), to ten decimals, for Owen's T and Steck's function;
// 1/(2 pi) to full precision for the Plackett integral.
constexpr double rtwopi = 0.1591549431;
constexpr double rtwopi_exact = 0.15915494309189533577;
constexpr double rfourpi = 0.07957747155;

// Positive nodes and weights of the 16-point Gauss-Legendre rule on [-1, 1]
// (Abramowitz and Stegun, Table 25.4).
constexpr double glx[8] = {0.095012509837637440185, 0.281603550779258913230,
                           0.458016777657227386342, 0.617876244402643748447,
                           0.755404408355003033895, 0.865631202387831743880,
                           0.944575023073232576078, 0.989400934991649932596};
constexpr double glw[8] = {0.189450610455068496285, 0.182603415044923588867,
                           0.169156519395002538189, 0.149595988816576732081,
                           0.124628971255533872052, 0.095158511682492784810,
                           0.062253523938647892863, 0.027152459411754094852};

}  // namespace

double phierfc(double x) {
  // 0.7071067811865476 is 1/sqrt(2).
  return 0.5 * std::erfc(-x * 0.7071067811865476);
}

double sgnprod(double a, double b) {
  double p = a * b;
  if (p < 0.0) return 1.0;
  if (p == 0.0 && a + b < 0.0) return 1.0;
  return 0.0;
}

void dswap(double& x, double& y) {
  double t = x;
  x = y;
  y = t;
}

double owentfun(double x, double h) {
  double w = x * x + 1.0;
  return std::exp((h * h) * -0.5 * w) * rtwopi / w;
}

double simpson(double lo, double hi, double h) {
  int m = 8;
  double step = (hi - lo) / 8.0;
  double flo = owentfun(lo, h);
  double fhi = owentfun(hi, h);
  double even =
      owentfun(lo + 2.0 * step, h) + owentfun(lo + 4.0 * step, h) + owentfun(lo + 6.0 * step, h);
  double odd = owentfun(lo + step, h) + owentfun(lo + 3.0 * step, h) +
               owentfun(lo + 5.0 * step, h) + owentfun(lo + 7.0 * step, h);
  double old = (flo + fhi + 2.0 * even + 4.0 * odd) * step / 3.0;
  double cur;
  for (;;) {
    m = 2 * m;
    step = step * 0.5;
    even = even + odd;
    odd = 0.0;
    for (int j = 1; j <= m - 1; j += 2) odd = odd + owentfun(lo + j * step, h);
    cur = (flo + fhi + 2.0 * even + 4.0 * odd) * step / 3.0;
    if (std::fabs(old - cur) < 1e-6 || m > 256) break;
    old = cur;
  }
  // One Richardson step on the last two estimates.
  return cur + (cur - old) / 15.0;
}

double owent(double h, double a) {
  double hh = h;
  double aa = a;
  double add = 0.0;
  double sign = 1.0;
  if (a < 0.0) {
    aa = -aa;
    sign = -1.0;
  }
  if (aa > 1.0) {
    // T(h, a) = (Phi(h) + Phi(a h)) / 2 - Phi(h) Phi(a h) - T(a h, 1/a) for
    // h >= 0, so that the integral runs over at most [0, 1].
    hh = std::fabs(hh);
    double p1 = normcdf(hh);
    hh = hh * aa;
    aa = 1.0 / aa;
    double p2 = normcdf(hh);
    add = ((p1 + p2) * 0.5 - p1 * p2) * sign;
    sign = -sign;
  }
  return simpson(0.0, aa, hh) * sign + add;
}

double steckint(double h, double a, double b, double x) {
  double t = x * 0.5 + 0.5;
  double u = b * b * t * t + 1.0;
  double v = std::sqrt(a * a * u + 1.0);
  return normcdf(h * v) * (b * rfourpi) / (u * v);
}

double gaussleg16(double h, double a, double b) {
  double s = 0.0;
  for (int i = 0; i < 8; ++i)
    s = s + (steckint(h, a, b, glx[i]) + steckint(h, a, b, -glx[i])) * glw[i];
  return s;
}

double steckfun(double h, double a, double b, double p, double t) {
  double bb = std::fabs(b);
  double hh = std::fabs(h);
  double s;
  if (bb <= 1.0) {
    s = gaussleg16(hh, a, bb);
  } else {
    // Transformation identities bring the integration range into [0, 1].
    double aa = std::fabs(a);
    double tt = std::fabs(t);
    double d = std::fabs(p - 0.5);
    double x = hh * aa * bb;
    double e = normcdf(x) - 0.5;
    if (aa > 1.0) {
      s = gaussleg16(x, 1.0 / bb, 1.0 / aa) + (e * tt - owent(x, 1.0 / bb) * d) + (d - e) * 0.25;
    } else {
      s = ((d + 0.5) * 0.25 + e * tt) - gaussleg16(x, 1.0 / (aa * bb), aa) -
          gaussleg16(hh, aa * bb, 1.0 / bb);
    }
  }
  if (h < 0.0) s = std::atan(bb / std::sqrt(a * a * (b * b + 1.0) + 1.0)) * rtwopi - s;
  if (b < 0.0) s = -s;
  return s;
}

// ---------------------------------------------------------------------------
// The bivariate distribution function by Drezner and Wesolowsky's integral
// of the density along the correlation (Z. Drezner and G. O. Wesolowsky,
// "On the computation of the bivariate normal integral", Journal of
// Statistical Computation and Simulation 35, 1990) in A. Genz's refinement
// (2004): Gauss-Legendre rules of 6, 12 or 20 points after r = sin(theta),
// for |r| < 0.925. Everything that depends on r alone is prepared once
// (bvnprep), so that the many bivariate terms of a trivariate block that
// share a correlation cost only exponentials. For stronger correlations
// Donnelly's series (bivnor) is the faster and as accurate, and is used.

namespace {

// Gauss-Legendre nodes (negative half) and weights for 6, 12 and 20 points.
constexpr double gl6x[3] = {-0.9324695142031522, -0.6612093864662647, -0.2386191860831970};
constexpr double gl6w[3] = {0.1713244923791705, 0.3607615730481384, 0.4679139345726904};
constexpr double gl12x[6] = {-0.9815606342467191, -0.9041172563704750, -0.7699026741943050,
                             -0.5873179542866171, -0.3678314989981802, -0.1252334085114692};
constexpr double gl12w[6] = {0.04717533638651177, 0.1069393259953183, 0.1600783285433464,
                             0.2031674267230659,  0.2334925365383547, 0.2491470458134029};
constexpr double gl20x[10] = {-0.9931285991850949, -0.9639719272779138, -0.9122344282513259,
                              -0.8391169718222188, -0.7463319064601508, -0.6360536807265150,
                              -0.5108670019508271, -0.3737060887154196, -0.2277858511416451,
                              -0.07652652113349733};
constexpr double gl20w[10] = {0.01761400713915212, 0.04060142980038694, 0.06267204833410906,
                              0.08327674157670475, 0.1019301198172404,  0.1181945319615184,
                              0.1316886384491766,  0.1420961093183821,  0.1491729864726037,
                              0.1527533871307259};
constexpr double twopi_exact = 6.283185307179586477;

}  // namespace

void bvnprep(double r, BvnPrep& b) {
  b.r = r;
  const double ar = std::fabs(r);
  const double* x;
  const double* w;
  if (ar < 0.3) {
    x = gl6x, w = gl6w, b.lg = 3;
  } else if (ar < 0.75) {
    x = gl12x, w = gl12w, b.lg = 6;
  } else {
    x = gl20x, w = gl20w, b.lg = 10;
  }
  if (ar < 0.925) {
    b.kind = ar > 0.0 ? 1 : 0;
    if (b.kind == 0) return;
    const double asr = std::asin(r);
    b.scale = asr / (2.0 * twopi_exact);
    // The nodes asr (1 -+ x) / 2 lie in pairs about asr / 2: their sines
    // come from the sine and cosine at the centre and at asr x / 2.
    const double sc = std::sin(asr * 0.5), cc = std::cos(asr * 0.5);
    for (int i = 0; i < b.lg; ++i) {
      const double sd = std::sin(asr * x[i] * 0.5), cd = std::cos(asr * x[i] * 0.5);
      const double s1 = sc * cd + cc * sd, s2 = sc * cd - cc * sd;
      b.w[i] = w[i];
      b.u[2 * i] = s1;
      b.v[2 * i] = 1.0 / (1.0 - s1 * s1);
      b.u[2 * i + 1] = s2;
      b.v[2 * i + 1] = 1.0 / (1.0 - s2 * s2);
    }
    return;
  }
  // Stronger correlations: Donnelly's series (bivnor), which is the faster
  // there and as accurate.
  b.kind = 2;
}

namespace {

// bvnlowerp where a limit lies beyond normflat, taken as the infinity on its
// side; NaN stays NaN.
[[gnu::noinline, gnu::cold]] double bvnflat(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  return flatbvn(a, b, phierfc);
}

}  // namespace

double bvnlowerp(double a, double b, const BvnPrep& p) {
  if (p.kind == 2) return bivnor(a, b, p.r);
  // P(X <= a, Y <= b) = Phi(a) Phi(b) + the integral of the density along
  // the correlation, after r = sin(theta).
  double v = phierfc(a) * phierfc(b);
  if (p.kind == 1) {
    const double hk = a * b;
    const double hs = (a * a + b * b) * 0.5;
    // Limits whose squares overflow (above about 1e154) lie far beyond
    // normflat: each stands for the infinity on its side. (Between, the
    // density terms below vanish and the value is that of the infinity.)
    if (!(hs <= 1e300)) return bvnflat(a, b);
    double sum = 0.0;
    for (int i = 0; i < p.lg; ++i)
      sum += p.w[i] * (std::exp((p.u[2 * i] * hk - hs) * p.v[2 * i]) +
                       std::exp((p.u[2 * i + 1] * hk - hs) * p.v[2 * i + 1]));
    v += sum * p.scale;
  }
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return v;
}

double bvnlower(double a, double b, double r) {
  BvnPrep p;
  bvnprep(r, p);
  return bvnlowerp(a, b, p);
}

// ---------------------------------------------------------------------------
// The trivariate distribution function by Plackett's identity (R. L.
// Plackett, "A reduction formula for normal multivariate integrals",
// Biometrika 41, 1954) in the form A. Genz gives it ("Numerical computation
// of rectangular bivariate and trivariate normal and t probabilities",
// Statistics and Computing 14, 2004). The pair with the strongest
// correlation, (j, k), is kept; the correlations of the third variate i with
// j and k move along r(x) = sin(x asin r) from 0 at x = 0 to their values at
// x = 1. At x = 0 the probability is Phi(h_i) Phi2(h_j, h_k; r_jk), and
//   dP/dx = sum over the moving pairs (a, b) of
//           asin(r_ab) cos(x asin r_ab) phi2(h_a, h_b; r_ab(x)) Phi(c(x)),
// c(x) the standardised limit of the remaining variate given the pair at its
// limits. The factor cos(.) cancels the 1/sqrt(1 - r^2) of the density, so
// the integrand stays bounded however near 1 the correlations come; it is
// integrated by an adaptive Gauss-Kronrod rule.

namespace {

// The Plackett term, computed directly from the limits and correlations.
inline double pterm(double ha, double hb, double hc, double r, double q, double rac, double rbc) {
  // Take the pair's correlation non-negative by reflecting variate b: the
  // term is unchanged and every difference below is then formed from
  // quantities near each other without loss.
  if (r < 0.0) {
    hb = -hb;
    r = -r;
    rbc = -rbc;
  }
  const double om = q / (1.0 + r);  // 1 - r, kept accurate from q near 1
  const double dab = ha - hb;
  const double dr = rac - rbc;
  // Quadratic form of the pair: (ha - r hb)^2 / q + hb^2.
  const double u = dab + om * hb;
  const double ex = std::exp(-0.5 * (u * u / q + hb * hb));
  // Determinant of the three-variate matrix and the conditional limit of
  // variate c, both written so that near-singular matrices keep their
  // digits: det = q - (rac - rbc)^2 - 2 rac rbc (1 - r).
  const double det = q - dr * dr - 2.0 * rac * rbc * om;
  const double num = om * (hc * (1.0 + r) - ha * rbc - hb * rac) - dab * dr;
  if (det > 0.0) {
    const double c = num / std::sqrt(q * det);
    // Above 8.3 Phi rounds to 1 in double precision.
    return c > 8.3 ? ex : ex * phierfc(c);
  }
  // Degenerate conditional: variate c is a fixed function of the pair.
  return num > 0.0 ? ex : (num < 0.0 ? 0.0 : 0.5 * ex);
}

}  // namespace

void ptermprep(double r, double q, double rac, double rbc, PTerm& w) {
  // As in pterm: the pair's correlation taken non-negative by reflecting
  // variate b, and the conditional limit written so that nearly singular
  // matrices keep their digits, here as a linear form in the limits.
  w.sg = 1.0;
  if (r < 0.0) {
    w.sg = -1.0;
    r = -r;
    rbc = -rbc;
  }
  w.om = q / (1.0 + r);
  w.rq = 1.0 / q;
  const double dr = rac - rbc;
  const double det = q - dr * dr - 2.0 * rac * rbc * w.om;
  w.ca = -(w.om * rbc + dr);
  w.cb = dr - w.om * rac;
  w.cc = w.om * (1.0 + r);
  w.deg = !(det > 0.0);
  w.inv = w.deg ? 0.0 : 1.0 / std::sqrt(q * det);
}

double plackettterm(double ha, double hb, double hc, double r, double q, double rac, double rbc) {
  return pterm(ha, hb, hc, r, q, rac, rbc);
}

namespace {

// The integrand's terms at one node depend on the limits only through a
// quadratic form and a linear one: everything else is prepared once per
// node (ptermprep), and for the first panel once per block.
inline double ptermeval(double ha, double hb, double hc, const PTerm& w, double& ex) {
  hb *= w.sg;
  const double u = (ha - hb) + w.om * hb;
  const double ft = u * u * w.rq + hb * hb;
  // Past exp(-30) the term is nothing beside the integral.
  if (ft > 60.0) {
    ex = 0.0;
    return 0.0;
  }
  ex = std::exp(-0.5 * ft);
  const double num = w.ca * ha + w.cb * hb + w.cc * hc;
  if (!w.deg) {
    const double c = num * w.inv;
    // Above 8.3 Phi rounds to 1 in double precision; below -38 it
    // underflows.
    if (c > 8.3) return ex;
    if (c < -38.0) return 0.0;
    return ex * phierfc(c);
  }
  return num > 0.0 ? ex : (num < 0.0 ? 0.0 : 0.5 * ex);
}

// The terms at the nodes of the panel [a, b] (entry m at c - d_m, 14 - m at
// c + d_m, 7 at the centre c). The nodes lie in pairs about the centre, so
// the sines and cosines at both come from those at c and d_m by the
// addition formulas.
void panelterms(double tij, double tik, double rjk, double a, double b, PTerm* wj, PTerm* wk) {
  const double c = 0.5 * (a + b);
  const double hw = 0.5 * (b - a);
  const double sjc = std::sin(c * tij), cjc = std::cos(c * tij);
  const double skc = std::sin(c * tik), ckc = std::cos(c * tik);
  double sj[15], qj[15], sk[15], qk[15];
  sj[7] = sjc, qj[7] = cjc * cjc, sk[7] = skc, qk[7] = ckc * ckc;
  for (int m = 0; m < 7; ++m) {
    const double dx = hw * gk15x[m];
    const double sjd = std::sin(dx * tij), cjd = std::cos(dx * tij);
    const double skd = std::sin(dx * tik), ckd = std::cos(dx * tik);
    const double cj1 = cjc * cjd + sjc * sjd, ck1 = ckc * ckd + skc * skd;
    const double cj2 = cjc * cjd - sjc * sjd, ck2 = ckc * ckd - skc * skd;
    sj[m] = sjc * cjd - cjc * sjd, qj[m] = cj1 * cj1;
    sk[m] = skc * ckd - ckc * skd, qk[m] = ck1 * ck1;
    sj[14 - m] = sjc * cjd + cjc * sjd, qj[14 - m] = cj2 * cj2;
    sk[14 - m] = skc * ckd + ckc * skd, qk[14 - m] = ck2 * ck2;
  }
  // Pair (i, j) with the third variate k, and pair (i, k) with j.
  for (int m = 0; m < 15; ++m) {
    ptermprep(sj[m], qj[m], sk[m], rjk, wj[m]);
    ptermprep(sk[m], qk[m], sj[m], rjk, wk[m]);
  }
}

// The limits of one integral, arranged so that (j, k) is the kept pair.
struct Tvn {
  double hi, hj, hk;
  const TvnPrep* p;
};

// The integrand at one node; mj and mk receive the integrands of the
// margins of pairs (i, j) and (i, k) along the same paths (the density
// terms without the conditional probabilities: Drezner and Wesolowsky's
// integrals).
inline double integrand(const Tvn& t, const PTerm& wj, const PTerm& wk, double& mj, double& mk) {
  const TvnPrep& p = *t.p;
  double f = 0.0, ex;
  mj = mk = 0.0;
  if (p.tij != 0.0) {
    f += p.tij * ptermeval(t.hi, t.hj, t.hk, wj, ex);
    mj = p.tij * ex;
  }
  if (p.tik != 0.0) {
    f += p.tik * ptermeval(t.hi, t.hk, t.hj, wk, ex);
    mk = p.tik * ex;
  }
  return f;
}

// One Gauss-Kronrod panel on [a, b] with its node terms: the 15-point
// result and an error estimate from its difference to the 7-point Gauss
// result, scaled as in QUADPACK's QK15; resj and resk the margins' results.
void gkpanel(const Tvn& t, double a, double b, const PTerm* wj, const PTerm* wk, double& res,
             double& err, double& resj, double& resk) {
  const double hw = 0.5 * (b - a);
  double fv[15], fj[15], fk[15];
  for (int m = 0; m < 15; ++m) fv[m] = integrand(t, wj[m], wk[m], fj[m], fk[m]);
  double rk = fv[7] * gk15w[7];
  double rg = fv[7] * g7w[3];
  double kj = fj[7] * gk15w[7], kk = fk[7] * gk15w[7];
  for (int m = 0; m < 7; ++m) {
    rk += gk15w[m] * (fv[m] + fv[14 - m]);
    kj += gk15w[m] * (fj[m] + fj[14 - m]);
    kk += gk15w[m] * (fk[m] + fk[14 - m]);
    if (m % 2 == 1) rg += g7w[m / 2] * (fv[m] + fv[14 - m]);
  }
  resj = kj * hw;
  resk = kk * hw;
  // Mean absolute deviation from the mean, for the error scaling.
  const double mean = rk * 0.5;
  double asc = gk15w[7] * std::fabs(fv[7] - mean);
  for (int m = 0; m < 7; ++m)
    asc += gk15w[m] * (std::fabs(fv[m] - mean) + std::fabs(fv[14 - m] - mean));
  res = rk * hw;
  err = std::fabs((rk - rg) * hw);
  asc *= std::fabs(hw);
  if (asc != 0.0 && err != 0.0) {
    const double x = 200.0 * err / asc;  // err = asc * min(1, x^1.5)
    err = asc * std::fmin(1.0, x * std::sqrt(x));
  }
}

void gkpanel(const Tvn& t, double a, double b, double& res, double& err, double& resj,
             double& resk) {
  PTerm wj[15], wk[15];
  panelterms(t.p->tij, t.p->tik, t.p->rjk, a, b, wj, wk);
  gkpanel(t, a, b, wj, wk, res, err, resj, resk);
}

// Adaptive Gauss-Kronrod integral of the Plackett integrand over [0, 1]
// (the first panel's nodes prepared): the panel with the largest error
// estimate is halved until the estimates sum to less than tol, within a
// fixed number of panels. ij and ik receive the margins' integrals over the
// same panels.
double integrate(const Tvn& t, double tol, double& ij, double& ik) {
  constexpr int maxpanels = 64;
  double pa[maxpanels], pb[maxpanels], pr[maxpanels], pe[maxpanels], pj[maxpanels], pk[maxpanels];
  const TvnPrep& p = *t.p;
  int np;
  if (p.nsplit == 0) {
    np = 1;
    pa[0] = 0.0;
    pb[0] = 1.0;
    gkpanel(t, 0.0, 1.0, p.wj, p.wk, pr[0], pe[0], pj[0], pk[0]);
  } else {
    // A nearly singular matrix: the conditional probabilities change on a
    // scale of about 1 - x ~ det / (1 - r^2) near x = 1, too fine for the
    // nodes of one panel to notice. Start from panels that close in on 1
    // by factors of ten.
    np = p.nsplit + 1;
    double a = 0.0, w = 1.0;
    for (int k = 0; k < np; ++k) {
      w *= 0.1;
      double b = k + 1 < np ? 1.0 - w : 1.0;
      pa[k] = a;
      pb[k] = b;
      gkpanel(t, a, b, pr[k], pe[k], pj[k], pk[k]);
      a = b;
    }
  }
  for (;;) {
    double tot = 0.0, etot = 0.0;
    int worst = 0;
    for (int k = 0; k < np; ++k) {
      tot += pr[k];
      etot += pe[k];
      if (pe[k] > pe[worst]) worst = k;
    }
    if (!(etot > tol) || np + 1 > maxpanels) {
      ij = ik = 0.0;
      for (int k = 0; k < np; ++k) {
        ij += pj[k];
        ik += pk[k];
      }
      return tot;
    }
    const double a = pa[worst], b = pb[worst], m = 0.5 * (a + b);
    pb[worst] = m;
    gkpanel(t, a, m, pr[worst], pe[worst], pj[worst], pk[worst]);
    pa[np] = m;
    pb[np] = b;
    gkpanel(t, m, b, pr[np], pe[np], pj[np], pk[np]);
    ++np;
  }
}

}  // namespace

double tvndet(double r12, double r13, double r23) {
  // Written around the strongest correlation r: (1 - r)(1 + r) - (a - b)^2
  // - 2 a b (1 - r), taking r >= 0 by reflecting a variate, so that a
  // nearly singular matrix keeps the digits its entries carry.
  double r = r23, a = r12, b = r13;
  if (std::fabs(r12) >= std::fabs(r) && std::fabs(r12) >= std::fabs(r13)) {
    r = r12;
    a = r13;
    b = r23;
  } else if (std::fabs(r13) >= std::fabs(r)) {
    r = r13;
    a = r12;
    b = r23;
  }
  if (r < 0.0) {
    r = -r;
    b = -b;
  }
  const double om = 1.0 - r;
  return om * (1.0 + r) - (a - b) * (a - b) - 2.0 * a * b * om;
}

bool tvnprep(double r12, double r13, double r23, TvnPrep& p) {
  p.r12 = r12, p.r13 = r13, p.r23 = r23;
  if (!std::isfinite(r12) || !std::isfinite(r13) || !std::isfinite(r23)) {
    p.ok = false;
    p.nan = true;
    return false;
  }
  p.nan = false;
  const double det = tvndet(r12, r13, r23);
  p.ok = det > 1e-15;
  if (!p.ok) return false;
  // Below a determinant of 1e-4 the integral starts from panels that close
  // in on x = 1, down to about the square root of the determinant.
  p.nsplit = 0;
  if (det < 1e-4) p.nsplit = static_cast<int>(std::ceil(-0.5 * std::log10(det))) + 1;
  // Keep the strongest pair (j, k).
  const double a12 = std::fabs(r12), a13 = std::fabs(r13), a23 = std::fabs(r23);
  double rij, rik;
  if (a23 >= a12 && a23 >= a13) {
    p.keep = 1, p.rjk = r23, rij = r12, rik = r13;
  } else if (a13 >= a12) {
    p.keep = 2, p.rjk = r13, rij = r12, rik = r23;
  } else {
    p.keep = 3, p.rjk = r12, rij = r13, rik = r23;
  }
  bvnprep(p.rjk, p.bjk);
  p.tij = std::asin(rij);
  p.tik = std::asin(rik);
  p.moving = rij != 0.0 || rik != 0.0;
  if (p.moving) panelterms(p.tij, p.tik, p.rjk, 0.0, 1.0, p.wj, p.wk);
  return true;
}

namespace {

// trivnor with a finite limit beyond normflat: 0 where one lies below
// -normflat; else the distribution function of the variates whose limits
// lie within, those beyond normflat being taken as +Infinity (Phi and its
// density are 1 and 0 there in double precision).
double tvnflat(double h1, double h2, double h3, const TvnPrep& p) {
  if (h1 <= -normflat || h2 <= -normflat || h3 <= -normflat) return 0.0;
  const bool in1 = h1 < normflat, in2 = h2 < normflat, in3 = h3 < normflat;
  if (in1 && in2) return bvnlower(h1, h2, p.r12);
  if (in1 && in3) return bvnlower(h1, h3, p.r13);
  if (in2 && in3) return bvnlower(h2, h3, p.r23);
  if (in1) return phierfc(h1);
  if (in2) return phierfc(h2);
  if (in3) return phierfc(h3);
  return 1.0;
}

}  // namespace

double trivnorp(double h1, double h2, double h3, const TvnPrep& p) {
  // Infinite or NaN arguments are not for this routine (the probit blocks
  // remove infinite limits first); they give NaN.
  if (p.nan || !std::isfinite(h1) || !std::isfinite(h2) || !std::isfinite(h3)) return dnan();
  if (!p.ok) return -1.0;
  // The kept pair holds the strongest correlation: no other can lie outside
  // [-1, 1] while it does not.
  if (!bivnorcorr(p.rjk)) return tvnbadcorr;
  // A limit beyond normflat stands for the infinity on its side.
  if (std::fabs(h1) >= normflat || std::fabs(h2) >= normflat || std::fabs(h3) >= normflat)
    return tvnflat(h1, h2, h3, p);
  // A limit of exactly zero is taken as 1e-15, as everywhere in this suite's
  // trivariate probabilities.
  if (std::fabs(h1) < 1e-15) h1 = 1e-15;
  if (std::fabs(h2) < 1e-15) h2 = 1e-15;
  if (std::fabs(h3) < 1e-15) h3 = 1e-15;

  // The kept pair's bivariate probability times that of the third variate
  // is the starting value.
  Tvn t;
  t.p = &p;
  double rij, rik;  // the moving pairs' correlations
  if (p.keep == 1) {
    t.hi = h1, t.hj = h2, t.hk = h3, rij = p.r12, rik = p.r13;
  } else if (p.keep == 2) {
    t.hi = h2, t.hj = h1, t.hk = h3, rij = p.r12, rik = p.r23;
  } else {
    t.hi = h3, t.hj = h1, t.hk = h2, rij = p.r13, rik = p.r23;
  }
  const double base = bvnlowerp(t.hj, t.hk, p.bjk);
  const double ci = phierfc(t.hi), cj = phierfc(t.hj), ck = phierfc(t.hk);
  double v = ci * base;
  // The margins of the moving pairs, to about the integral's accuracy:
  // Phi Phi plus their own Plackett integrals over the same panels.
  double mij = ci * cj, mik = ci * ck;
  if (p.moving) {
    double ij, ik;
    v += integrate(t, 1e-8, ij, ik) * rtwopi_exact;
    mij += ij * rtwopi_exact;
    mik += ik * rtwopi_exact;
  }

  // Never outside [0, the smallest bivariate margin]. The kept pair's
  // margin is at hand; the other two are taken from the bivariate routine
  // whenever v comes within 1e-12 of their integrals above (far more than
  // the error of those), so that the bound is as exact as that routine.
  double upper = base;
  if (v > mij - 1e-12) upper = std::fmin(upper, bvnlower(t.hi, t.hj, rij));
  if (v > mik - 1e-12) upper = std::fmin(upper, bvnlower(t.hi, t.hk, rik));
  if (v > upper) v = upper;
  if (v < 0.0) v = 0.0;
  return v;
}

double trivnor(double h1, double h2, double h3, double r12, double r13, double r23) {
  TvnPrep p;
  tvnprep(r12, r13, r23, p);
  return trivnorp(h1, h2, h3, p);
}

}  // namespace kez
