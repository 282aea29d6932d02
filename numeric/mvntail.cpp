// Normal rectangle probabilities in relative terms: a one-dimensional
// integral of a conditional normal probability, everything on the log scale.
//
// For a box a < X1 < b, c < X2 < d with correlation r,
//   P = integral over (a, b) of phi(x) [Phi((d - r x)/s) - Phi((c - r x)/s)] dx,
// s = sqrt(1 - r^2); for three variates the bracket is the bivariate box of
// the other two given X1 = x. The integrand is log-concave (the marginal of a
// Gaussian density restricted to a box), so it has one mode and falls away
// from it at least exponentially: the mode is found by golden-section
// search, the range where the integrand is within e^-60 of it by doubling
// steps out from the mode, and the integral of exp(log integrand - its
// largest value) over that range by an adaptive Gauss-Kronrod (7, 15) rule.
// The points where a conditional limit crosses zero (where a correlation
// near +-1 makes the conditional probability a steep step) start the
// subdivision. Every interval, conditional ones included, is carried as its
// limits and its exact width, so that a box 1e-10 wide beside limits of 8
// keeps its width to the last digits; over a narrow interval the integral
// runs in the offset from its lower limit.
#include "numeric/mvntail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/kronrod15.h"
#include "numeric/normal.h"
#include "numeric/trivnor.h"
#include "common/specials.h"

namespace kez {

namespace {

constexpr double mvtlnrt2pi = 0.91893853320467274178;  // log sqrt(2 pi)
constexpr double mvtln2pi = 1.8378770664093454836;     // log 2 pi
constexpr double mvtinf = std::numeric_limits<double>::infinity();

// The share of two terms below which their sum or difference cancels, and
// a form that does not is taken instead.
constexpr double mvtcancel = 1e-2;

// The work of one integral of a block (its probability, or one of its
// derivatives), summed over every level of its nested integrals: each
// evaluation of an integrand at any level counts one (an outer evaluation
// whose integrand is itself an integral counts the inner ones as well).
// Every search and subdivision stops refining once the sum reaches the
// bound, mvtmaxwork unless a test has lowered it, so that no integral
// costs more than a bounded time whatever its limits and correlations. The
// bound is set far above what the integrals of the blocks above the
// log-zero floor need (a search of random blocks, bench/tail_worst, finds
// none that reaches it), and a stop at it, or at the largest number of
// panels of a subdivision before its error estimate meets the tolerance,
// is recorded (mvtreached): the value is then not to be used, and the
// public routines say so.
constexpr std::int64_t mvtmaxwork = 500000;
thread_local std::int64_t mvtbound = mvtmaxwork;
thread_local std::int64_t mvtwork = 0;   // the work of the integral under way
thread_local std::int64_t mvttotal = 0;  // that of the integrals of the call before it
thread_local std::int64_t mvtpeak = 0;   // the largest of them
thread_local bool mvtreached = false;    // a bound was reached in this call

// Whether the integral under way has spent its work; recorded as a bound
// reached, since every caller stops refining on it.
inline bool mvtspent() {
  if (mvtwork < mvtbound) return false;
  mvtreached = true;
  return true;
}

// The start of a call of a public routine.
inline void mvtcallstart() {
  mvtwork = mvttotal = mvtpeak = 0;
  mvtreached = false;
}

// Ends the integral under way, and with it starts the next, on a budget of
// its own.
inline void mvtnext() {
  mvttotal += mvtwork;
  mvtpeak = std::max(mvtpeak, mvtwork);
  mvtwork = 0;
}

// The accuracy in absolute terms of a derivative of a block's probability
// P that is 0 or nearly so, as a share of P: the likelihood asks the
// derivative of log P to mvnabstol (mvnsumok), and an integral within
// mvnmargin of it is done.
constexpr double mvtatol = mvnmargin * mvnabstol;

// The corner sums of a conditional box in the trivariate integrand: their
// largest absolute error (four corners of bvnlower, about 1e-15 each), the
// share of the tolerance of the log they may take, and the smallest box
// they give (below it a box keeps too few digits of its corners).
constexpr double mvtboxerr = 5e-15;
constexpr double mvtboxshare = 0.25;
constexpr double mvtboxfloor = 1000.0 * mvtboxerr;
// How far the log of a block from the corner sums may lie above the log of
// its margin by the rounding of the sums and of the rule.
constexpr double mvtmarginslack = 1e-8;

// The smallest bivariate box whose log is taken from its corner sum: at
// mvtboxerr in absolute terms the sum is then right to 5e-10 of itself,
// which leaves its log (below -11.5) right to 5e-11 of itself, and every
// value of a trivariate integrand built from it right to 5e-10, inside the
// 1e-9 asked of the log of a block. Smaller boxes are integrated.
constexpr double mvtcornermin = 1e-5;

// log phi(x).
inline double mvtlnpdf(double x) { return -0.5 * x * x - mvtlnrt2pi; }

// The standardised conditional limit (c - r x) / s; infinite limits stay.
inline double mvtcond(double c, double r, double x, double s) {
  if (std::isinf(c)) return c;
  return std::fma(-r, x, c) / s;
}

// An interval of a variate: its limits and its exact width. The limits
// place the interval; the width, formed as hi - lo before any division,
// says how wide it is, which the difference of the two limits no longer
// does once each has been rounded on its own (a conditional limit, a
// standardised one). An infinite limit gives an infinite width.
struct MvtIvl {
  double lo, hi, w;
};

inline MvtIvl mvtivl(double lo, double hi) { return {lo, hi, hi - lo}; }

// The interval of (X - r x) / s for X in v.
inline MvtIvl mvtcondivl(const MvtIvl& v, double r, double x, double s) {
  return {mvtcond(v.lo, r, x, s), mvtcond(v.hi, r, x, s), v.w / s};
}

// log of the integral of phi over [lo, hi] of width w, for an interval
// short beside the scale on which the density changes there (the exponent
// changes by at most about 2 over it): the Kronrod rule relative to the
// density at the point of the interval nearest to 0.
double mvtpdfint(double lo, double hi, double w) {
  const double m = lo > 0.0 ? lo : (hi < 0.0 ? hi : 0.0);
  const double c = 0.5 * w, mid = 0.5 * (hi + lo);
  double s = gk15w[7] * std::exp(-0.5 * (mid - m) * (mid + m));
  for (int k = 0; k < 7; ++k) {
    const double x1 = mid - c * gk15x[k], x2 = mid + c * gk15x[k];
    s += gk15w[k] * (std::exp(-0.5 * (x1 - m) * (x1 + m)) + std::exp(-0.5 * (x2 - m) * (x2 + m)));
  }
  return -0.5 * m * m - mvtlnrt2pi + std::log(s * c);
}

// One panel of the adaptive rule: its Kronrod estimate and the difference
// from the Gauss one.
struct MvtPanel {
  double a, b, val, err;
};

template <class F>
void mvtk15(F& f, double fref, MvtPanel& p) {
  const double c = 0.5 * (p.b - p.a), m = 0.5 * (p.b + p.a);
  const double fc = std::exp(f(m) - fref);
  double rk = fc * gk15w[7], rg = fc * g7w[3];
  for (int k = 0; k < 7; ++k) {
    const double d = c * gk15x[k];
    const double s = std::exp(f(m - d) - fref) + std::exp(f(m + d) - fref);
    rk += gk15w[k] * s;
    if ((k & 1) != 0) rg += g7w[k / 2] * s;
  }
  p.val = rk * c;
  p.err = std::fabs((rk - rg) * c);
}

// The mode of the log-concave f on [lo, hi] (either end may be infinite),
// searched from x0 inside: doubling steps uphill until f falls, then
// golden-section search on the bracket.
// ub receives a bound on the largest value of f on [lo, hi] from the
// concavity of f (the secants through the last points of the search bound
// f beyond them), or +Infinity where the search gives none (a value that is
// not finite, a bracket the search did not close).
template <class F>
void mvtmode(F& f, double lo, double hi, double x0, double& xm, double& fm, double& ub) {
  ub = mvtinf;
  bool closed = true;
  double f0 = f(x0);
  double h = 1e-3 * (1.0 + std::fabs(x0));
  double a = x0, b = x0;  // the bracket
  const double xr = std::min(x0 + h, hi), xl = std::max(x0 - h, lo);
  const double fr = xr > x0 ? f(xr) : -mvtinf;
  const double fl = xl < x0 ? f(xl) : -mvtinf;
  if (fr > f0) {
    // Uphill to the right.
    double xp = x0, xc = xr, fc = fr;
    a = xp, b = xc;
    closed = false;
    for (int it = 0; it < 200 && !mvtspent(); ++it) {
      h *= 2.0;
      const double xn = std::min(xc + h, hi);
      if (xn == xc) {
        closed = true;
        break;
      }
      const double fn = f(xn);
      if (!(fn > fc)) {
        a = xp, b = xn;
        closed = true;
        break;
      }
      xp = xc, xc = xn, fc = fn;
      a = xp, b = xc;
    }
  } else if (fl > f0) {
    double xp = x0, xc = xl, fc = fl;
    a = xc, b = xp;
    closed = false;
    for (int it = 0; it < 200 && !mvtspent(); ++it) {
      h *= 2.0;
      const double xn = std::max(xc - h, lo);
      if (xn == xc) {
        closed = true;
        break;
      }
      const double fn = f(xn);
      if (!(fn > fc)) {
        a = xn, b = xp;
        closed = true;
        break;
      }
      xp = xc, xc = xn, fc = fn;
      a = xc, b = xp;
    }
  } else {
    a = xl, b = xr;
  }
  // Golden-section search on [a, b].
  constexpr double g = 0.61803398874989484820;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fcv = f(c), fdv = f(d);
  for (int it = 0; it < 200 && (b - a) > 1e-4 * (1.0 + std::fabs(a) + std::fabs(b)) && !mvtspent();
       ++it) {
    if (fcv >= fdv) {
      b = d, d = c, fdv = fcv;
      c = b - g * (b - a);
      fcv = f(c);
    } else {
      a = c, c = d, fcv = fdv;
      d = a + g * (b - a);
      fdv = f(d);
    }
  }
  xm = fcv >= fdv ? c : d;
  fm = std::max(fcv, fdv);
  // The ends of the bracket (a bound of the range) may hold the larger value.
  const double fa = f(a), fb = f(b);
  if (fa > fm) xm = a, fm = fa;
  if (fb > fm) xm = b, fm = fb;
  // The largest value lies in [a, b]. A concave f lies below each secant
  // outside the secant's own interval: on [a, c] below the line through c
  // and d, on [d, b] likewise, and on [c, d] below the lines through a, c
  // and through d, b.
  if (!closed || !(a < c && c < d && d < b)) return;
  if (!std::isfinite(fa) || !std::isfinite(fb) || !std::isfinite(fcv) || !std::isfinite(fdv)) return;
  auto line = [](double x1, double y1, double x2, double y2, double x) {
    return y1 + (y2 - y1) / (x2 - x1) * (x - x1);
  };
  const double left = std::max(fcv, line(c, fcv, d, fdv, a));
  const double right = std::max(fdv, line(c, fcv, d, fdv, b));
  const double mid = std::min(std::max(fcv, line(a, fa, c, fcv, d)), std::max(fdv, line(d, fdv, b, fb, c)));
  ub = std::max(std::max(left, right), mid);
  // Rounding of the values.
  ub += 1e-9 * std::fabs(ub);
}

// From the mode xm (value fm) towards dir (+1 or -1) within the bound:
// the point where f has fallen by 1 (the integrand's own scale there) and
// the point where it has fallen by 60. Either is the bound when f does not
// fall so far before it. The points tried are xm + dir d 2^k, k = 0, 1, ...
// from d = 1e-7 (1 + |xm|), and each is the first of them where f has
// fallen so far. Since f falls monotonically away from its mode, the first
// is found by bisection on k rather than by trying every k; f is the log of
// the normal density times a log-concave function, so it has fallen by more
// than d^2 / 2 at a distance d from its mode and by 60 well before d = 11,
// which bounds the bisection.
template <class F>
void mvtreach(F& f, double xm, double fm, double bound, int dir, double& x1, double& x60) {
  x1 = x60 = bound;
  if (xm == bound) return;
  constexpr int maxk = 400;
  const double d0 = 1e-7 * (1.0 + std::fabs(xm));
  auto point = [&](int k) { return xm + dir * std::ldexp(d0, k); };
  auto inside = [&](int k) {
    if (k >= maxk) return false;
    const double x = point(k);
    return dir > 0 ? x < bound : x > bound;
  };
  // The first k in [lo, hi) with f fallen by at least drop, or hi; every
  // point before hi lies inside the bound.
  auto first = [&](double drop, int lo, int hi) {
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (!(f(point(mid)) > fm - drop)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  // kc: the first point beyond the bound or at a step of 11 or more, where
  // f has fallen by 60 unless rounding says otherwise; then beyond it one
  // k at a time.
  int kc = 0;
  while (inside(kc) && std::ldexp(d0, kc) < 11.0) ++kc;
  int k60;
  if (inside(kc) && f(point(kc)) > fm - 60.0) {
    k60 = kc + 1;
    while (inside(k60) && !mvtspent() && f(point(k60)) > fm - 60.0) ++k60;
  } else {
    k60 = first(60.0, 0, kc);
  }
  const int k1 = first(1.0, 0, k60);
  if (inside(k1)) x1 = point(k1);
  if (inside(k60)) x60 = point(k60);
}

// log of the integral of exp(f) over (lo, hi) for a log-concave f; x0 is a
// starting point for the search of the mode, brk[nbrk] points where the
// subdivision is to start. Where the value is certainly below floor,
// -Infinity at once: f is the log of a normal density times a log-concave
// function, so it falls at least as fast as (x - xm)^2 / 2 from its largest
// value, and the integral is at most that value times sqrt(2 pi).
// The subdivision ends when its estimated error is below 1e-9 of the
// integral, or below the rounding its values carry: exp(f - fm) is wrong by
// about the rounding of f itself, 2^-53 |f| of itself, which passes 1e-9
// where |f| passes about 1e5 (a value whose exp is 0 in double; its log
// keeps the digits asked of it).
constexpr double mvtfround = 64.0 * 1.1102230246251565e-16;

template <class F>
double mvtlnint(F fv, double lo, double hi, double x0, const double* brk, int nbrk,
                double floor = -mvtinf) {
  auto f = [&fv](double x) {
    ++mvtwork;
    return fv(x);
  };
  x0 = std::min(std::max(x0, lo), hi);
  double xm, fm, ub;
  mvtmode(f, lo, hi, x0, xm, fm, ub);
  if (std::isnan(fm) || fm == -mvtinf) return fm;
  if (ub + mvtlnrt2pi + 1.0 < floor) return -mvtinf;
  double l1, l60, r1, r60;
  mvtreach(f, xm, fm, lo, -1, l1, l60);
  mvtreach(f, xm, fm, hi, 1, r1, r60);

  constexpr int maxpts = 20, maxpanel = 300;
  double pts[maxpts];
  int np = 0;
  pts[np++] = l60;
  pts[np++] = l1;
  pts[np++] = xm;
  pts[np++] = r1;
  pts[np++] = r60;
  for (int i = 0; i < nbrk && np < maxpts; ++i)
    if (brk[i] > l60 && brk[i] < r60) pts[np++] = brk[i];
  std::sort(pts, pts + np);

  MvtPanel pan[maxpanel];
  int n = 0;
  for (int i = 0; i + 1 < np; ++i) {
    if (!(pts[i + 1] > pts[i])) continue;
    pan[n].a = pts[i];
    pan[n].b = pts[i + 1];
    mvtk15(f, fm, pan[n]);
    ++n;
  }
  for (;;) {
    double tot = 0.0, err = 0.0;
    int worst = 0;
    for (int i = 0; i < n; ++i) {
      tot += pan[i].val;
      err += pan[i].err;
      if (pan[i].err > pan[worst].err) worst = i;
    }
    if (!(err > std::max(1e-9, mvtfround * std::fabs(fm)) * tot)) return fm + std::log(tot);
    // Short of the tolerance: the last panel, a panel that no longer
    // halves, or the work spent end the subdivision as a bound reached.
    MvtPanel& w = pan[worst];
    const double mid = 0.5 * (w.a + w.b);
    if (n + 1 >= maxpanel || !(mid > w.a && mid < w.b)) mvtreached = true;
    if (mvtreached || mvtspent()) return fm + std::log(tot);
    pan[n].a = mid;
    pan[n].b = w.b;
    w.b = mid;
    mvtk15(f, fm, w);
    mvtk15(f, fm, pan[n]);
    ++n;
  }
}

// P(X1 <= a, X2 <= b) by bvnlower, infinite limits allowed.
double mvtcorner(double a, double b, double r) {
  if (a == -mvtinf || b == -mvtinf) return 0.0;
  if (a == mvtinf) return b == mvtinf ? 1.0 : normcdfpdf(b, nullptr);
  if (b == mvtinf) return normcdfpdf(a, nullptr);
  return bvnlower(a, b, r);
}

// The bivariate density's log at (a, b) with correlation r, |r| < 1: the
// exponent written as (b - r a)^2 / q + a^2, with b - r a formed from
// 1 - |r| so that it keeps its digits as |r| nears 1.
double mvtlnpdf2(double a, double b, double r) {
  const double ar = std::fabs(r);
  const double om = 1.0 - ar;
  const double q = om * (1.0 + ar);
  const double t = r >= 0.0 ? (b - a) + om * a : (b + a) - om * a;
  return -0.5 * (t * t / q + a * a) - mvtln2pi - 0.5 * std::log(q);
}

// The limit of Phi((c - r x)/s) as s tends to 0 with r = +-1: a step.
inline double mvtstep(double c, double r, double x) {
  if (std::isinf(c)) return c > 0 ? 1.0 : 0.0;
  const double t = c - r * x;
  return t > 0.0 ? 1.0 : (t < 0.0 ? 0.0 : 0.5);
}

// The integrals of N smooth functions over a finite [a, b], whose values may
// change sign, by the adaptive Gauss-Kronrod (7, 15) rule from one
// evaluation of all N at each node (g returns a std::array<double, N>):
// the panel whose estimated error weighs most is halved until each
// function's estimated error is below 1e-11 of the integral of its
// absolute value, or below 1e-9 of its integral: the derivatives these
// integrals give are asked to 1e-7 of themselves, and an integrand whose
// values are themselves integrals or corner sums carries errors of about
// 1e-10 of them, which no subdivision takes below 1e-11. An integral
// known to atol in absolute terms, the accuracy the caller needs of a
// value that is 0 or nearly so (on the scale of the block), is done as
// well: a value that cancels to 0 has no digits to refine toward. With one
// function the weight is the panel's error; with several, the sum of its
// errors relative to each function's integral of its absolute value.
// errout (or nullptr) receives each function's estimated error, with the
// rounding its values carry (round of each), where the integral is done.
template <int N, class G>
std::array<double, N> mvtgkn(G& g, double a, double b, double atol = 0.0,
                             std::array<double, N>* errout = nullptr, double round = mvtfround) {
  using Vals = std::array<double, N>;
  struct Pan {
    double a, b;
    Vals val, abs, err;
  };
  auto rule = [&](Pan& p) {
    mvtwork += 15;
    const double c = 0.5 * (p.b - p.a), m = 0.5 * (p.b + p.a);
    Vals rk, rg, ra;
    const Vals fc = g(m);
    for (int q = 0; q < N; ++q) {
      rk[q] = fc[q] * gk15w[7];
      rg[q] = fc[q] * g7w[3];
      ra[q] = std::fabs(fc[q]) * gk15w[7];
    }
    for (int k = 0; k < 7; ++k) {
      const double d = c * gk15x[k];
      const Vals f1 = g(m - d), f2 = g(m + d);
      for (int q = 0; q < N; ++q) {
        rk[q] += gk15w[k] * (f1[q] + f2[q]);
        ra[q] += gk15w[k] * (std::fabs(f1[q]) + std::fabs(f2[q]));
        if ((k & 1) != 0) rg[q] += g7w[k / 2] * (f1[q] + f2[q]);
      }
    }
    for (int q = 0; q < N; ++q) {
      p.val[q] = rk[q] * c;
      p.abs[q] = ra[q] * c;
      p.err[q] = std::fabs((rk[q] - rg[q]) * c);
    }
  };
  constexpr int maxpanel = 64;
  Pan pan[maxpanel];
  pan[0].a = a;
  pan[0].b = b;
  rule(pan[0]);
  int n = 1;
  for (;;) {
    Vals tot{}, abs{}, err{};
    for (int i = 0; i < n; ++i)
      for (int q = 0; q < N; ++q) {
        tot[q] += pan[i].val[q];
        abs[q] += pan[i].abs[q];
        err[q] += pan[i].err[q];
      }
    int worst = 0;
    if constexpr (N == 1) {
      for (int i = 0; i < n; ++i)
        if (pan[i].err[0] > pan[worst].err[0]) worst = i;
    } else {
      double wr = -1.0;
      for (int i = 0; i < n; ++i) {
        double e = 0.0;
        for (int q = 0; q < N; ++q) e += abs[q] > 0.0 ? pan[i].err[q] / abs[q] : 0.0;
        if (e > wr) wr = e, worst = i;
      }
    }
    bool done = true;
    for (int q = 0; q < N; ++q)
      done = done && !(err[q] > std::max(std::max(1e-11 * abs[q], 1e-9 * std::fabs(tot[q])), atol));
    if (done) {
      if (errout != nullptr)
        for (int q = 0; q < N; ++q) (*errout)[q] = err[q] + round * abs[q];
      return tot;
    }
    // Short of the tolerance, as in mvtlnint.
    Pan& w = pan[worst];
    const double mid = 0.5 * (w.a + w.b);
    if (n == maxpanel || !(mid > w.a && mid < w.b)) mvtreached = true;
    if (mvtreached || mvtspent()) return tot;
    pan[n].a = mid;
    pan[n].b = w.b;
    w.b = mid;
    rule(w);
    rule(pan[n]);
    ++n;
  }
}

// The integral of one smooth function g over a finite [a, b] (mvtgkn).
template <class G>
double mvtgk(G& g, double a, double b, double atol = 0.0, double* err = nullptr,
             double round = mvtfround) {
  auto one = [&g](double x) { return std::array<double, 1>{g(x)}; };
  std::array<double, 1> e{};
  const double v = mvtgkn<1>(one, a, b, atol, &e, round)[0];
  if (err != nullptr) *err = e[0];
  return v;
}

// log (Phi(hi) - Phi(lo)) of an interval of exact width w (lo may be
// -Infinity and hi +Infinity); the width decides whether it is narrow and
// carries the probability of a narrow one.
double lnnormdiffw(double lo, double hi, double w) {
  if (std::isnan(lo) || std::isnan(hi) || std::isnan(w)) return lo + hi + w;
  if (!(w > 0.0)) return -mvtinf;
  if (hi == mvtinf) return lnnormcdf(-lo);
  if (lo == -mvtinf) return lnnormcdf(hi);
  if (lo >= 0.0) {  // the mirror image, in the lower tail
    const double t = lo;
    lo = -hi;
    hi = -t;
  }
  // Now lo < 0, or the interval lies within rounding of 0.
  if (w * (1.0 + std::max(-lo, std::fabs(hi))) <= 2.0) return mvtpdfint(lo, hi, w);
  if (hi > 0.0) return std::log1p(-(normcdfpdf(lo, nullptr) + normcdfpdf(-hi, nullptr)));
  const double lh = lnnormcdf(hi), ll = lnnormcdf(lo);
  if (lh == -mvtinf) return lh;  // log P below the log of the nearer tail, which overflows
  return lh + std::log(-std::expm1(ll - lh));
}

inline double lnnormdiffw(const MvtIvl& v) { return lnnormdiffw(v.lo, v.hi, v.w); }

// d log P / d t for both limits of an interval of log probability lnp moved
// by t: (phi(hi) - phi(lo)) / P, the difference of the densities written as
// the one at the limit nearer 0 times expm1 of the log of their ratio,
// -w |hi + lo| / 2, so that it keeps its digits however narrow the interval.
double mvtshift1(const MvtIvl& v, double lnp) {
  if (lnp == -mvtinf) return 0.0;
  if (std::isinf(v.lo)) return std::isinf(v.hi) ? 0.0 : std::exp(mvtlnpdf(v.hi) - lnp);
  if (std::isinf(v.hi)) return -std::exp(mvtlnpdf(v.lo) - lnp);
  const bool reflo = std::fabs(v.lo) <= std::fabs(v.hi);
  const double d = std::exp(mvtlnpdf(reflo ? v.lo : v.hi) - lnp) *
                   std::expm1(-0.5 * v.w * std::fabs(v.hi + v.lo));
  return reflo ? d : -d;
}

// mvtlnint over the interval v. A narrow one (width below 1e-3) is
// integrated in the offset from its lower limit, so that the panels of the
// rule add up to its exact width.
template <class F>
double mvtlnintw(F f, const MvtIvl& v, double x0, double* brk, int nb, double floor = -mvtinf) {
  if (!(v.w < 1e-3) || std::isinf(v.lo)) return mvtlnint(f, v.lo, v.hi, x0, brk, nb, floor);
  const double o = v.lo;
  auto g = [&](double t) { return f(o + t); };
  for (int i = 0; i < nb; ++i) brk[i] -= o;
  return mvtlnint(g, 0.0, v.w, x0 - o, brk, nb, floor);
}

// Adds to brk the point c / r where the conditional limit (c - r x) / s of
// a finite c crosses 0. Where s is small beside |r| the conditional
// probability steps there from 0 to 1 over a width of a few s / |r|, which
// a panel of the rule reaching far beyond it would not see (its nodes
// step over it): the points 8 s / |r| to either side then start panels of
// the step's own width.
void mvtsteppts(double c, double r, double s, double* brk, int& nb) {
  if (!std::isfinite(c) || r == 0.0) return;
  const double t = c / r;
  brk[nb++] = t;
  const double h = 8.0 * s / std::fabs(r);
  if (s < 0.02 * std::fabs(r)) {
    brk[nb++] = t - h;
    brk[nb++] = t + h;
  }
}

// log P of a bivariate box with correlation r, |r| <= 1; -Infinity where it
// is certainly below floor (the caller's log-zero floor, or -Infinity where
// the value itself is wanted however small).
double lnbvnw(MvtIvl a, MvtIvl b, double r, double floor = -mvtinf) {
  if (std::isnan(a.lo) || std::isnan(a.hi) || std::isnan(b.lo) || std::isnan(b.hi) || std::isnan(r))
    return a.lo + a.hi + b.lo + b.hi + r;
  if (!(a.w > 0.0) || !(b.w > 0.0)) return -mvtinf;
  if (r == 0.0) return lnnormdiffw(a) + lnnormdiffw(b);
  if (r >= 1.0) return lnnormdiff(std::max(a.lo, b.lo), std::min(a.hi, b.hi));
  if (r <= -1.0) return lnnormdiff(std::max(a.lo, -b.hi), std::min(a.hi, -b.lo));

  // Where the box is not too small the corners are accurate enough, and far
  // cheaper.
  const double v = mvtcorner(a.hi, b.hi, r) - mvtcorner(a.lo, b.hi, r) - mvtcorner(a.hi, b.lo, r) +
                   mvtcorner(a.lo, b.lo, r);
  if (v >= mvtcornermin) return std::log(v);

  // The variate with the narrower margin is integrated over; the box is
  // no more probable than that margin.
  const double ma = lnnormdiffw(a), mb = lnnormdiffw(b);
  if (mb < ma) std::swap(a, b);
  if (std::min(ma, mb) < floor) return -mvtinf;
  const double s = std::sqrt((1.0 - r) * (1.0 + r));
  auto f = [=](double x) { return mvtlnpdf(x) + lnnormdiffw(mvtcondivl(b, r, x, s)); };
  double brk[6];
  int nb = 0;
  mvtsteppts(b.lo, r, s, brk, nb);
  mvtsteppts(b.hi, r, s, brk, nb);
  return mvtlnintw(f, a, 0.0, brk, nb, floor);
}

// The conditional box of the other two variates of a trivariate box given
// Xi = x: their standardised intervals and correlation.
struct MvtCond3 {
  int j, k;
  double rij, rik, sij, sik, rho;
};

MvtCond3 mvtcond3(int i, const double r[3][3]) {
  MvtCond3 c;
  c.j = i == 0 ? 1 : 0;
  c.k = i == 2 ? 1 : 2;
  c.rij = r[i][c.j];
  c.rik = r[i][c.k];
  c.sij = std::sqrt((1.0 - c.rij) * (1.0 + c.rij));
  c.sik = std::sqrt((1.0 - c.rik) * (1.0 + c.rik));
  c.rho = std::fma(-c.rij, c.rik, r[c.j][c.k]) / (c.sij * c.sik);
  c.rho = std::min(1.0, std::max(-1.0, c.rho));
  return c;
}

// log P of a trivariate box with a positive definite correlation matrix;
// pguess as for lntvnrect; floor as for lnbvnw. Called only as the first
// integral of a public routine: its attempt from the corner sums and the
// integral after it each have a budget of their own.
double lntvnw(const MvtIvl* v, double r12, double r13, double r23, double pguess = 0.0,
              double floor = -mvtinf) {
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(v[i].lo) || std::isnan(v[i].hi)) return v[i].lo + v[i].hi;
    if (!(v[i].w > 0.0)) return -mvtinf;
  }
  if (std::isnan(r12) || std::isnan(r13) || std::isnan(r23)) return r12 + r13 + r23;
  // The variate with the narrowest margin is integrated over; the other two
  // form the conditional bivariate box.
  const double m[3] = {lnnormdiffw(v[0]), lnnormdiffw(v[1]), lnnormdiffw(v[2])};
  int i = 0;
  if (m[1] < m[i]) i = 1;
  if (m[2] < m[i]) i = 2;
  if (m[i] < floor) return -mvtinf;
  const double r[3][3] = {{1.0, r12, r13}, {r12, 1.0, r23}, {r13, r23, 1.0}};
  // Where the corners leave no digit of the block (their guess below their
  // absolute accuracy), it may lie below the floor through a pair alone:
  // the block is no more probable than any of its bivariate margins.
  if (floor > -mvtinf && !(pguess > 1e-13)) {
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pr : pairs)
      if (lnbvnw(v[pr[0]], v[pr[1]], r[pr[0]][pr[1]], floor) == -mvtinf) return -mvtinf;
  }
  const MvtCond3 c = mvtcond3(i, r);
  const MvtIvl vj = v[c.j], vk = v[c.k];
  double brk[12];
  int nb = 0;
  mvtsteppts(vj.lo, c.rij, c.sij, brk, nb);
  mvtsteppts(vj.hi, c.rij, c.sij, brk, nb);
  mvtsteppts(vk.lo, c.rik, c.sik, brk, nb);
  mvtsteppts(vk.hi, c.rik, c.sik, brk, nb);

  // Where the block is not too small beside the margin integrated over, the
  // conditional boxes may come from their corner sums at every point, which
  // costs a fraction of the integral lnbvnw falls back to on small boxes. Each
  // box is then wrong by at most mvtboxerr in absolute terms, so the
  // integral by at most mvtboxerr times the margin: kept when that is below
  // mvtboxshare of the log's tolerance (1e-9 of itself), judged first from
  // the caller's estimate of the probability and then from the integral.
  // Boxes too small for their corners to keep a few digits are integrated.
  const double lntol = std::log(mvtboxshare * 1e-9 / mvtboxerr);
  auto fastok = [&](double lnp) { return m[i] - lnp <= lntol + std::log(std::max(1.0, -lnp)); };
  if (pguess > 0.0 && std::fabs(c.rho) < 1.0 && fastok(std::log(pguess) - 0.7)) {
    BvnPrep bp;
    bvnprep(c.rho, bp);
    auto corner = [&bp](double a, double b) {
      if (a == -mvtinf || b == -mvtinf) return 0.0;
      if (a == mvtinf) return b == mvtinf ? 1.0 : normcdfpdf(b, nullptr);
      if (b == mvtinf) return normcdfpdf(a, nullptr);
      return bvnlowerp(a, b, bp);
    };
    // The integrand's largest value is at least P / sqrt(2 pi) (its log
    // falls at least as fast as that of the normal density). Where a box
    // too small for its corners leaves the integrand certainly below e^-40
    // of that, the bound stands for the integrand: it costs the integral
    // less than 1e-16 of itself, and the search of the range goes on until
    // the bound too has fallen far enough.
    const double lnpeak = std::log(pguess) - std::log(2.0) - mvtlnrt2pi;
    auto f = [=, &corner](double x) {
      const MvtIvl a = mvtcondivl(vj, c.rij, x, c.sij), b = mvtcondivl(vk, c.rik, x, c.sik);
      const double p = corner(a.hi, b.hi) - corner(a.lo, b.hi) - corner(a.hi, b.lo) + corner(a.lo, b.lo);
      if (p >= mvtboxfloor) return mvtlnpdf(x) + std::log(p);
      const double bound = mvtlnpdf(x) + std::log(mvtboxfloor + mvtboxerr);
      if (bound < lnpeak - 40.0) return bound;
      return mvtlnpdf(x) + lnbvnw(a, b, c.rho);
    };
    double fbrk[12];
    for (int e = 0; e < nb; ++e) fbrk[e] = brk[e];
    // The attempt has a budget of its own; one that reaches its bound is
    // dropped for the integral below, which has another.
    const bool reached = mvtreached;
    mvtreached = false;
    mvtnext();
    const double lnp = mvtlnintw(f, v[i], 0.0, fbrk, nb, floor);
    const bool spent = mvtreached;
    mvtreached = reached;
    mvtnext();
    // The bound above holds where the estimate is within a factor of two. A
    // block is never more probable than its margin: a result above it (up
    // to +Infinity, where an estimate far too large let the bound stand in
    // for an integrand that is not negligible) shows the estimate wrong,
    // and the integral below decides.
    if (!spent && fastok(lnp) && lnp > std::log(pguess) - 0.6 && lnp <= m[i] + mvtmarginslack)
      return lnp;
  }

  auto f = [=](double x) {
    return mvtlnpdf(x) +
           lnbvnw(mvtcondivl(vj, c.rij, x, c.sij), mvtcondivl(vk, c.rik, x, c.sik), c.rho);
  };
  return mvtlnintw(f, v[i], 0.0, brk, nb, floor);
}

// Moving and scaling the interval of one variate. With f(x) the density of
// the variate at x times the probability C(x) of the other variates' box
// given it, the derivative of P for both limits moved by t is
// f(hi) - f(lo), and for both scaled by 1 + t, hi f(hi) - lo f(lo). On a
// narrow interval each is a difference of two nearly equal terms; there
// they are taken instead as the integrals over the interval of the
// derivatives of f and of x f,
//   f' = phi C (-x + (log C)'),   (x f)' = phi C (1 - x^2 + x (log C)'),
// where (log C)' comes from the derivatives of the conditional box in the
// shifts of its own intervals, which move by -r/s per unit of x. dlo and
// dhi are the derivatives in the lower and the upper limit, and g gives
// log C(x) and (log C)'(x), all relative to one reference (1, or P for the
// derivatives of log P). True where the integrals were taken. atol: the
// accuracy asked of each in absolute terms, on the scale of that
// reference (a move or a scaling of an interval symmetric about the
// conditional mean gives 0 or nearly so).
template <class G>
bool mvtmoves(const MvtIvl& v, double dlo, double dhi, G& g, double& sh, double* sc,
              double atol = 0.0) {
  const double sum = dlo + dhi;
  if (std::isinf(v.w) || !(v.w <= 1.0) ||
      !(std::fabs(sum) < mvtcancel * (std::fabs(dlo) + std::fabs(dhi)))) {
    sh = sum;
    if (sc != nullptr) {
      if (std::isinf(v.lo)) {
        *sc = v.hi * dhi;
      } else if (std::isinf(v.hi)) {
        *sc = v.lo * dlo;
      } else {
        *sc = v.lo * sum + v.w * dhi;  // lo dlo + hi dhi with hi = lo + w
      }
    }
    return false;
  }
  const double o = v.lo;
  auto h = [&](double t) {
    const double x = o + t;
    double lnc, dlnc;
    g(x, lnc, dlnc);
    const double e = std::exp(mvtlnpdf(x) + lnc);
    return std::array<double, 2>{e * (dlnc - x), e * (1.0 - x * x + x * dlnc)};
  };
  const std::array<double, 2> ab = mvtgkn<2>(h, 0.0, v.w, atol);
  sh = ab[0];
  if (sc != nullptr) *sc = ab[1];
  return true;
}

// The derivatives of the probability of a bivariate box, divided by
// exp(lnref), in its four limits (dl: lower, upper of each variate), and in
// the move (sh) and, with sc, the scaling (sc) of each variate's interval;
// whole (or nullptr) tells which moves came from the integrals. With lnref
// 0 they are the derivatives of P, with lnref log P those of log P. With
// own, the moves of each variate are integrals of the block on a budget of
// their own (mvtnext); without, they are part of the integral under way.
// atol: as for mvtmoves.
void mvtbvnderiv(const MvtIvl* v, double r, double lnref, double* dl, double* sh, double* sc,
                 bool* whole, bool own = false, double atol = 0.0) {
  const double ar = std::fabs(r);
  const double s = std::sqrt((1.0 - ar) * (1.0 + ar));
  for (int o = 0; o < 2; ++o) {
    const int w = 1 - o;
    for (int e = 0; e < 2; ++e) {
      const double c = e == 0 ? v[o].lo : v[o].hi;
      double d = 0.0;
      if (std::isinf(c)) {
        d = 0.0;
      } else if (s > 0.0) {
        d = std::exp(mvtlnpdf(c) + lnnormdiffw(mvtcondivl(v[w], r, c, s)) - lnref);
      } else {
        const double pc = lnref == 0.0 ? normpdf(c) : std::exp(mvtlnpdf(c) - lnref);
        d = pc * (mvtstep(v[w].hi, r, c) - mvtstep(v[w].lo, r, c));
      }
      dl[2 * o + e] = e == 0 ? -d : d;
    }
  }
  for (int o = 0; o < 2; ++o) {
    const int w = 1 - o;
    auto g = [&](double x, double& lnc, double& dlnc) {
      const MvtIvl c = mvtcondivl(v[w], r, x, s);
      const double lc = lnnormdiffw(c);
      lnc = lc - lnref;
      dlnc = -(r / s) * mvtshift1(c, lc);
    };
    bool integ = false;
    if (own) mvtnext();
    if (s > 0.0) {
      integ = mvtmoves(v[o], dl[2 * o], dl[2 * o + 1], g, sh[o], sc != nullptr ? &sc[o] : nullptr,
                       atol);
    } else {
      // The variates lie on a line: no integral form; the sums stand.
      sh[o] = dl[2 * o] + dl[2 * o + 1];
      if (sc != nullptr)
        sc[o] = (std::isinf(v[o].lo) ? 0.0 : v[o].lo * dl[2 * o]) +
                (std::isinf(v[o].hi) ? 0.0 : v[o].hi * dl[2 * o + 1]);
    }
    if (whole != nullptr) whole[o] = integ;
  }
}

// The derivative of a box probability in the correlation of the pair
// (i, j), divided by the probability, written so that it does not cancel
// when the box is narrow in i or j. By Plackett's identity the derivative
// of the density in r_ij is its second derivative in x_i and x_j, so
//   dP/dr_ij = integral over the box of d2 phi_n / dx_i dx_j.
// A variate of the pair is taken at its limits, or integrated over by the
// Kronrod rule where the difference of its values there would cancel
// (mvtpairderiv). The third variate Xk, normal given
// (Xi, Xj) with mean ci xi + cj xj and deviation sv, is integrated in
// closed form over its interval. With phi_n = phi_2(xi, xj) phi(t) / sv,
// t = (xk - ci xi - cj xj) / sv, and a = Q^-1 (xi, xj) for the pair's own
// correlation matrix Q,
//   d phi_n / dx_i = -y_i phi_n,  y_i = a_i - ci t / sv,
//   d2 phi_n / dx_i dx_j = (y_i y_j - Q^-1_ij - ci cj / sv^2) phi_n,
// whose integral over t takes E(t) and E(t^2 - 1) on the interval, both
// from the densities at its ends. Written so, no term grows with the
// inverse of the whole matrix, whose entries near a singular matrix are
// large and cancel. Everything is scaled by the probability, whose log is
// lnp.
struct MvtPair {
  int n, i, j, k;
  MvtIvl v[3];
  double rij, q;  // the pair's correlation and 1 - rij^2
  double ci, cj, sv;
  double lnp;
};

// a + b as s + e exactly.
inline void mvttwosum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// a b as p + e exactly.
inline void mvttwoprod(double a, double b, double& p, double& e) {
  p = a * b;
  e = std::fma(a, b, -p);
}

// The log of the pair's density at (a, b) less lnref, to a few units in the
// last place of the result rather than of its parts: the quadratic form is
// carried in twice the working precision, and the constants, whose
// rounding scales every term alike, are added to it at the end. A term
// whose exponent is the sum of parts as large as 500 (a block of 1e-250, a
// conditional limit 30 deviations out) is otherwise wrong by 1e-13 of
// itself from one point to the next, which no subdivision removes and an
// integral of terms that cancel keeps.
// hi + lo is the value.
void mvtlnpdf2x(double a, double b, double r, double lnref, double& hi, double& lo) {
  const double ar = std::fabs(r);
  const double om = 1.0 - ar;
  const double q = om * (1.0 + ar);
  // t = b - r a as th + tl, formed from 1 - |r| as mvtlnpdf2 forms it.
  double s1, e1, p1, p2, th, e2;
  mvttwosum(b, r >= 0.0 ? -a : a, s1, e1);
  mvttwoprod(om, r >= 0.0 ? a : -a, p1, p2);
  mvttwosum(s1, p1, th, e2);
  const double tl = e1 + p2 + e2;
  // t^2 / q + a^2.
  double t2, t2e, a2, a2e;
  mvttwoprod(th, th, t2, t2e);
  t2e += 2.0 * th * tl;
  const double y = t2 / q;
  const double ye = (std::fma(-y, q, t2) + t2e) / q;
  double sq, sqe;
  mvttwoprod(a, a, a2, a2e);
  mvttwosum(y, a2, sq, sqe);
  sqe += ye + a2e;
  const double c = -mvtln2pi - 0.5 * std::log(q) - lnref;
  double u, ue;
  mvttwosum(-0.5 * sq, c, u, ue);
  hi = u;
  lo = ue - 0.5 * sqe;
}

// The parts of log Phi(-y) in the far tail (5.66 < y <= 1e100), by Cody's
// form Phi(-y) = exp(-y^2/2) (1/sqrt(2 pi) - R(1/y^2)/y^2) / y: t = y^2 as
// the double nearest it, err what y^2 exceeds t by (Dekker's split carries
// y^2 to twice the working precision), and rest the log of the factor
// after the exponential. log Phi(-y) = -(t + err) / 2 + rest.
struct MvtFarTail {
  double t, err, rest;
};
inline MvtFarTail mvtfartail(double y) {
  const double t = y * y;
  const double c = 134217729.0 * y;  // 2^27 + 1
  const double hi = c - (c - y);
  const double lo = y - hi;
  const double err = ((hi * hi - t) + 2.0 * hi * lo) + lo * lo;
  return {t, err, std::log((0.3989422804014327 - codyfartail(1.0 / t)) / y)};
}

// lnnormcdf(x) as big + the value returned, big the large part of the log
// of a far tail (-x^2 / 2, exact in double) and the value its small part,
// so that the sum keeps its digits beside 1, not beside x^2.
double mvtlnnormcdfx(double x, double& big) {
  if (!(x < -5.656854248) || x < -1e100) {
    big = lnnormcdf(x);
    return 0.0;
  }
  const MvtFarTail f = mvtfartail(-x);
  big = -0.5 * f.t;
  return -0.5 * f.err + f.rest;
}

// lnnormdiffw(lo, hi, w) as big + the value returned, as mvtlnnormcdfx.
// narrow receives whether the value came from the width alone (mvtpdfint),
// placed by the limit nearer 0, the other limit unused.
double mvtlnnormdiffx(double lo, double hi, double w, double& big, bool& narrow) {
  narrow = false;
  if (!(w > 0.0)) {
    big = -mvtinf;
    return 0.0;
  }
  if (hi == mvtinf) return mvtlnnormcdfx(-lo, big);
  if (lo == -mvtinf) return mvtlnnormcdfx(hi, big);
  if (lo >= 0.0) {
    const double t = lo;
    lo = -hi;
    hi = -t;
  }
  if (w * (1.0 + std::max(-lo, std::fabs(hi))) <= 2.0) {
    narrow = true;
    // mvtpdfint, its -m^2 / 2 carried exactly and its nodes placed from
    // the limit nearer 0 and the width.
    const double c = 0.5 * w;
    const double m = lo > 0.0 ? lo : (hi < 0.0 ? hi : 0.0);
    const double mid = lo > 0.0 ? lo + c : (hi < 0.0 ? hi - c : 0.5 * (hi + lo));
    double s = gk15w[7] * std::exp(-0.5 * (mid - m) * (mid + m));
    for (int k = 0; k < 7; ++k) {
      const double x1 = mid - c * gk15x[k], x2 = mid + c * gk15x[k];
      s += gk15w[k] * (std::exp(-0.5 * (x1 - m) * (x1 + m)) + std::exp(-0.5 * (x2 - m) * (x2 + m)));
    }
    double mm, mme;
    mvttwoprod(m, m, mm, mme);
    big = -0.5 * mm;
    return -0.5 * mme - mvtlnrt2pi + std::log(s * c);
  }
  if (hi > 0.0) {
    big = std::log1p(-(normcdfpdf(lo, nullptr) + normcdfpdf(-hi, nullptr)));
    return 0.0;
  }
  double bh, bl;
  const double sh = mvtlnnormcdfx(hi, bh), sl = mvtlnnormcdfx(lo, bl);
  big = bh;
  if (bh == -mvtinf) return 0.0;
  return sh + std::log(-std::expm1((bl - bh) + (sl - sh)));
}

// (c - mu) / s for mu = mh + ml, less u, the value mvtcond gives for mu
// rounded to mh: the rounding of the standardised limit.
inline double mvtconderr(double c, double mh, double ml, double s, double u) {
  if (std::isinf(c)) return 0.0;
  double nh, ne;
  mvttwosum(c, -mh, nh, ne);
  const double nl = ne - ml;
  const double uh = nh / s;
  return (uh - u) + (std::fma(-uh, s, nh) + nl) / s;
}

// The integrand at (xi, xj), differentiated in xi (di) and in xj (dj);
// err (or nullptr) receives the rounding it carries, that of its exponent.
// With exact, the exponent is summed in twice the working precision from
// the density's log (mvtlnpdf2x) and the conditional probability's
// (mvtlnnormdiffx), whose limits' rounding (their error from the
// conditional mean's) moves it by its derivatives in them.
double mvtpairterm(const MvtPair& f, double xi, double xj, bool di, bool dj,
                   double* err = nullptr, bool exact = false) {
  double lnm0 = 0.0, et = 0.0, et2 = 0.0;  // -E(t) / sv and -E(t^2 - 1) / sv^2
  double lnmx = 0.0;  // with exact, the log of the probability less its large part
  if (f.n == 3) {
    const double mu = f.ci * xi + f.cj * xj, sv = f.sv;
    const MvtIvl u = mvtcondivl(f.v[f.k], 1.0, mu, sv);
    lnm0 = lnnormdiffw(u);
    if (lnm0 == -mvtinf) return 0.0;
    const double pb = std::exp(mvtlnpdf(u.hi) - lnm0);
    // (phi(ub) - phi(ua)) / m0 = -E(t) and (ub phi(ub) - ua phi(ua)) / m0
    // = -E(t^2 - 1), the difference of the densities formed without
    // cancellation.
    const double dphi = mvtshift1(u, lnm0);
    const double duphi = std::isinf(u.lo) ? u.hi * pb : u.w * pb + u.lo * dphi;
    et = dphi / sv;
    et2 = duphi / (sv * sv);
    if (exact) {
      double p1, e1, p2, e2, mh, me;
      mvttwoprod(f.ci, xi, p1, e1);
      mvttwoprod(f.cj, xj, p2, e2);
      mvttwosum(p1, p2, mh, me);
      const double ml = me + e1 + e2;
      // The conditional mean is mh + ml; u's limits were formed from mu.
      const double du = mvtconderr(f.v[f.k].lo, mh, ml, sv, u.lo);
      const double dv = mvtconderr(f.v[f.k].hi, mh, ml, sv, u.hi);
      bool narrow;
      double big;
      lnmx = mvtlnnormdiffx(u.lo, u.hi, u.w, big, narrow);
      // The move of both limits, at the finite one (at the one nearer 0,
      // where the width alone counts); of the upper alone by what its
      // rounding differs, where both limits count.
      lnmx += dphi * (std::isinf(u.lo) || (narrow && u.hi < 0.0) ? dv : du);
      if (!narrow && std::isfinite(u.lo) && std::isfinite(u.hi)) lnmx += pb * (dv - du);
      lnm0 = big;
    }
  }
  const double ai = (xi - f.rij * xj) / f.q, aj = (xj - f.rij * xi) / f.q;
  double combo;
  if (di && dj) {
    combo = (ai * aj + f.rij / f.q) + (ai * f.cj + aj * f.ci) * et - f.ci * f.cj * et2;
  } else if (di) {
    combo = -(ai + f.ci * et);
  } else if (dj) {
    combo = -(aj + f.cj * et);
  } else {
    combo = 1.0;
  }
  if (exact) {
    double hi, lo;
    mvtlnpdf2x(xi, xj, f.rij, f.lnp, hi, lo);
    double e, ee, e2, ee2;
    mvttwosum(hi, lnm0, e, ee);
    mvttwosum(e, lnmx, e2, ee2);
    const double t = std::exp(e2) * (1.0 + (lo + ee + ee2)) * combo;
    if (err != nullptr) *err = std::fabs(t) * (16.0 + std::fabs(e2)) * 1.1102230246251565e-16;
    return t;
  }
  const double lnd = mvtlnpdf2(xi, xj, f.rij);
  const double t = std::exp(lnd + lnm0 - f.lnp) * combo;
  if (err != nullptr)
    *err = std::fabs(t) * (8.0 + std::fabs(lnd) + std::fabs(lnm0) + std::fabs(f.lnp)) *
           1.1102230246251565e-16;
  return t;
}

// One pass of mvtpairderiv, its terms' exponents exact or not (mvtpairterm);
// round receives a bound on the error of the result with the rounding of
// its terms, which the estimates of the integrals leave out.
double mvtpairpass(const MvtPair& f, bool exact, double& round) {
  const MvtIvl vi = f.v[f.i], vj = f.v[f.j];
  const double tol = mvtatol;
  auto cancels = [](double a, double b) {
    return std::fabs(a - b) < mvtcancel * (std::fabs(a) + std::fabs(b));
  };
  // Along Xj at Xi = xi, differentiated in xi where di, to atol; err
  // receives its error, with the rounding of its terms (their share of
  // each term at the limits, over an interval narrow enough that the two
  // cancel).
  auto inner = [&](double xi, bool di, double atol, double& err) {
    double ehi, elo;
    const double hi = mvtpairterm(f, xi, vj.hi, di, false, &ehi, exact);
    err = ehi;
    if (std::isinf(vj.lo)) return hi;
    const double lo = mvtpairterm(f, xi, vj.lo, di, false, &elo, exact);
    err += elo;
    if (!cancels(hi, lo)) return hi - lo;
    const double sum = std::fabs(hi) + std::fabs(lo);
    const double rnd = sum > 0.0 ? std::max(mvtfround, err / sum) : mvtfround;
    auto g = [&](double t) { return mvtpairterm(f, xi, vj.lo + t, di, true, nullptr, exact); };
    return mvtgk(g, 0.0, vj.w, atol, &err, rnd);
  };
  double ehi, elo;
  const double hi = inner(vi.hi, false, 0.25 * tol, ehi);
  round = ehi;
  if (std::isinf(vi.lo)) return hi;
  const double lo = inner(vi.lo, false, 0.25 * tol, elo);
  round = ehi + elo;
  if (!cancels(hi, lo) && mvnsumok(round, hi - lo, 1.0)) return hi - lo;
  const double atol = 0.5 * tol / vi.w;
  // The largest error of the integrand, which over the width bounds the
  // error of the integral its values carry.
  double emax = 0.0;
  auto outer = [&](double t) {
    double e;
    const double v = inner(vi.lo + t, true, atol, e);
    emax = std::max(emax, e);
    return v;
  };
  double err;
  const double d = mvtgk(outer, 0.0, vi.w, 0.5 * tol, &err);
  round = err + emax * vi.w;
  return d;
}

// dP/dr_ij / P by the integrated form. Along each variate of the pair the
// integrand is a derivative in that variate, so its integral over the
// interval is the difference of its values at the two limits (at an
// infinite one, 0): that difference is taken wherever it keeps its digits,
// and where the two values cancel (an interval narrow beside the scale on
// which they change) the integral over the interval is taken instead, in
// the offset from its lower limit up to its exact width. Integrating a wide
// interval would add up values whose sum cancels to the same difference.
// The result is asked to mvnabstol in absolute terms where it is 0 or
// nearly so (independent variates, an interval symmetric about the
// conditional mean): the difference at the limits of Xi is kept only
// where the errors of the two values leave it that accuracy, or 1e-7 of
// itself, and each integral is done once its error is within its share of
// it, the inner ones within an outer integral over a width w each within
// that share over w. Where the rounding of the terms leaves the result
// short of that accuracy (terms of a block far in the tail, whose
// exponents sum parts of hundreds, cancelling to a value near 0), it is
// taken again from terms whose exponents are exact but for the log of the
// conditional probability, an integral of its own.
double mvtpairderiv(const MvtPair& f) {
  double round;
  const double d = mvtpairpass(f, false, round);
  if (mvtreached || mvnsumok(round, d, 1.0)) return d;
  mvtnext();
  return mvtpairpass(f, true, round);
}

// The rounding error a term exp(L) carries (that of its exponent).
inline double mvterr(double t, double lnt) { return t * (4.0 + std::fabs(lnt)) * 1.1102230246251565e-16; }

}  // namespace

double lnnormcdf(double x) {
  if (std::isnan(x)) return x;
  if (x > 0.0) return std::log1p(-normcdfpdf(-x, nullptr));
  if (x >= -5.656854248) return std::log(normcdfpdf(x, nullptr));
  const double y = -x;
  if (y > 1e100) return -0.5 * y * y - std::log(y) - mvtlnrt2pi;
  const MvtFarTail f = mvtfartail(y);
  return (-0.5 * f.t - 0.5 * f.err) + f.rest;
}

double lnnormdiff(double lo, double hi) {
  if (std::isnan(lo) || std::isnan(hi)) return lo + hi;
  if (!(lo < hi)) return -mvtinf;
  return lnnormdiffw(lo, hi, hi - lo);
}

namespace {

// An interval as the caller gives it. A finite limit beyond normflat stands
// for the infinity on its side (Phi is 0 or 1 there in double precision and
// the density 0): its square in the integrand, or the difference of two
// such limits, would overflow. An interval that then lies beyond normflat
// on one side is empty.
MvtIvl mvtentry(double lo, double hi) {
  if (std::isfinite(lo) && std::fabs(lo) > normflat) lo = std::copysign(mvtinf, lo);
  if (std::isfinite(hi) && std::fabs(hi) > normflat) hi = std::copysign(mvtinf, hi);
  if (lo == hi) return {lo, hi, 0.0};
  return mvtivl(lo, hi);
}

}  // namespace

std::int64_t mvntailwork() { return mvttotal + mvtwork; }

std::int64_t mvntailpeak() { return std::max(mvtpeak, mvtwork); }

std::int64_t mvntailbound(std::int64_t bound) {
  const std::int64_t old = mvtbound;
  mvtbound = bound > 0 ? bound : mvtmaxwork;
  return old;
}

double lnbvnrect(double lo1, double hi1, double lo2, double hi2, double r) {
  mvtcallstart();
  const double lnp = lnbvnw(mvtentry(lo1, hi1), mvtentry(lo2, hi2), r);
  return mvtreached ? dnan() : lnp;
}

double lntvnrect(const double* lo, const double* hi, double r12, double r13, double r23,
                 double pguess) {
  mvtcallstart();
  const MvtIvl v[3] = {mvtentry(lo[0], hi[0]), mvtentry(lo[1], hi[1]), mvtentry(lo[2], hi[2])};
  const double lnp = lntvnw(v, r12, r13, r23, pguess);
  return mvtreached ? dnan() : lnp;
}

namespace {

void mvnrectw(int n, const MvtIvl* v, const double* S, double& prob, int derivflag, double* dz,
              double* dS, double* dsh, double* dsc, bool* whole, double pguess);

}  // namespace

bool mvnrecttail(int n, const double* z, const double* w, const double* S, double& prob,
                 int derivflag, double* dz, double* dS, double* dsh, double* dsc, bool* whole,
                 double pguess) {
  mvtcallstart();
  MvtIvl v[3];
  for (int o = 0; o < n; ++o) {
    // A finite limit beyond normflat is taken at normflat, where it stands
    // for the infinity on its side and keeps every derivative finite; the
    // interval's width is then that of the limits taken.
    const double lo = std::isfinite(z[2 * o]) ? normflatclamp(z[2 * o]) : z[2 * o];
    const double hi = std::isfinite(z[2 * o + 1]) ? normflatclamp(z[2 * o + 1]) : z[2 * o + 1];
    v[o] = mvtivl(lo, hi);
    if (w != nullptr && std::isfinite(lo) && std::isfinite(hi) && lo == z[2 * o] &&
        hi == z[2 * o + 1])
      v[o].w = w[o];
  }
  mvnrectw(n, v, S, prob, derivflag, dz, dS, dsh, dsc, whole, pguess);
  mvtnext();
  return !mvtreached;
}

namespace {

// mvnrecttail on the intervals taken. Each integral (the probability, and
// each derivative that is one) starts with mvtnext, on a budget of its own;
// once one has reached its bound the call is failed, and no further work
// is done.
void mvnrectw(int n, const MvtIvl* v, const double* S, double& prob, int derivflag, double* dz,
              double* dS, double* dsh, double* dsc, bool* whole, double pguess) {
  if (n == 2) {
    const double r = S[1];
    const double lnp = lnbvnw(v[0], v[1], r, lnlzero());
    prob = std::exp(lnp);
    if (derivflag == 0 || mvtreached) return;
    for (int e = 0; e < 4; ++e) dz[e] = dS[e] = 0.0;
    // A block below the log-zero floor is the floor, without derivatives.
    if (prob == 0.0) return;
    // In each limit: the density there times the conditional probability of
    // the other variate's interval; in the moves and scalings of each
    // interval, from those or from their integral form.
    double sh[2], sc[2];
    bool wh[2];
    mvtbvnderiv(v, r, 0.0, dz, sh, sc, wh, true, mvtatol * prob);
    if (mvtreached) return;
    for (int o = 0; o < 2; ++o) {
      if (dsh != nullptr) dsh[o] = sh[o];
      if (dsc != nullptr) dsc[o] = sc[o];
      if (whole != nullptr) whole[o] = wh[o];
    }
    // In r: the density at each finite corner, signed by the corner.
    const double ar = std::fabs(r);
    const double s = std::sqrt((1.0 - ar) * (1.0 + ar));
    double dr = 0.0, err = 0.0;
    for (int e1 = 0; e1 < 2; ++e1)
      for (int e2 = 0; e2 < 2; ++e2) {
        const double a = e1 == 0 ? v[0].lo : v[0].hi, b = e2 == 0 ? v[1].lo : v[1].hi;
        if (std::isinf(a) || std::isinf(b)) continue;
        double t;
        if (s > 0.0) {
          const double lnt = mvtlnpdf2(a, b, r);
          t = std::exp(lnt);
          err += mvterr(t, lnt);
        } else {
          t = b - r * a == 0.0 ? mvtinf : 0.0;
        }
        dr += e1 == e2 ? t : -t;
      }
    // A box narrow in either variate: the corner densities cancel.
    if (s > 0.0 && !mvnsumok(err, dr, prob)) {
      const double q = (1.0 - ar) * (1.0 + ar);
      const MvtPair f{2, 0, 1, 0, {v[0], v[1], MvtIvl{0.0, 0.0, 0.0}}, r, q, 0.0, 0.0, 0.0, lnp};
      mvtnext();
      dr = mvtpairderiv(f) * prob;
    }
    dS[1] = dr;
    return;
  }

  const double r12 = S[1], r13 = S[2], r23 = S[5];
  const double lnp = lntvnw(v, r12, r13, r23, pguess, lnlzero());
  prob = std::exp(lnp);
  if (derivflag == 0 || mvtreached) return;
  for (int e = 0; e < 6; ++e) dz[e] = 0.0;
  for (int e = 0; e < 9; ++e) dS[e] = 0.0;
  if (prob == 0.0) return;
  const double r[3][3] = {{1.0, r12, r13}, {r12, 1.0, r23}, {r13, r23, 1.0}};
  const double det = tvndet(r12, r13, r23);
  // In each limit of variate i: the density there times the bivariate
  // probability of the other two given Xi at that limit; in the move and
  // the scaling of its interval, from those or from their integral form,
  // whose (log C)' is the conditional box's own moves in its two
  // intervals, each by -r/s per unit of x.
  for (int i = 0; i < 3; ++i) {
    const MvtCond3 c = mvtcond3(i, r);
    auto condbox = [&](double x, MvtIvl* b) {
      b[0] = mvtcondivl(v[c.j], c.rij, x, c.sij);
      b[1] = mvtcondivl(v[c.k], c.rik, x, c.sik);
    };
    double dl[2];
    for (int e = 0; e < 2; ++e) {
      const double x = e == 0 ? v[i].lo : v[i].hi;
      if (std::isinf(x)) {
        dl[e] = 0.0;
        continue;
      }
      MvtIvl b[2];
      condbox(x, b);
      mvtnext();
      const double d = std::exp(mvtlnpdf(x) + lnbvnw(b[0], b[1], c.rho));
      if (mvtreached) return;
      dl[e] = e == 0 ? -d : d;
      dz[2 * i + e] = dl[e];
    }
    auto g = [&](double x, double& lnc, double& dlnc) {
      MvtIvl b[2];
      condbox(x, b);
      const double lb = lnbvnw(b[0], b[1], c.rho);
      lnc = lb;
      dlnc = 0.0;
      if (lb == -mvtinf) return;
      double bdl[4], bsh[2];
      mvtbvnderiv(b, c.rho, lb, bdl, bsh, nullptr, nullptr);
      dlnc = -(c.rij / c.sij) * bsh[0] - (c.rik / c.sik) * bsh[1];
    };
    double sh, sc;
    mvtnext();
    const bool integ = mvtmoves(v[i], dl[0], dl[1], g, sh, &sc, mvtatol * prob);
    if (mvtreached) return;
    if (dsh != nullptr) dsh[i] = sh;
    if (dsc != nullptr) dsc[i] = sc;
    if (whole != nullptr) whole[i] = integ;
  }
  // In the correlation of each pair (i, j): the bivariate density of the
  // pair at each finite corner times the conditional probability of the
  // third variate's interval given the pair there (Plackett's identity).
  const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  const int at[3] = {1, 2, 5};  // (2,1), (3,1), (3,2) in the column-major 3 x 3
  for (int p = 0; p < 3; ++p) {
    const int i = pairs[p][0], j = pairs[p][1], k = pairs[p][2];
    const double rij = r[i][j];
    const double q = (1.0 - rij) * (1.0 + rij);
    const double ci = std::fma(-rij, r[j][k], r[i][k]) / q;  // weight of Xi in E(Xk | Xi, Xj)
    const double cj = std::fma(-rij, r[i][k], r[j][k]) / q;
    const double sv = std::sqrt(det / q);
    double acc = 0.0, err = 0.0;
    for (int ei = 0; ei < 2; ++ei)
      for (int ej = 0; ej < 2; ++ej) {
        const double a = ei == 0 ? v[i].lo : v[i].hi, b = ej == 0 ? v[j].lo : v[j].hi;
        if (std::isinf(a) || std::isinf(b)) continue;
        const MvtIvl u = mvtcondivl(v[k], 1.0, ci * a + cj * b, sv);
        const double lnk = lnnormdiffw(u);
        const double lnt = mvtlnpdf2(a, b, rij) + lnk;
        const double t = std::exp(lnt);
        // The probability of a narrow interval of Xk also carries the
        // rounding of its standardised ends, magnified by the densities
        // there over the probability. An infinite end carries none, and a
        // term of 0 (the interval's probability nil) no error.
        if (t > 0.0) {
          double sens = 0.0, ends = 4.0;
          for (const double e : {u.lo, u.hi})
            if (std::isfinite(e)) {
              sens += std::exp(mvtlnpdf(e) - lnk);
              ends += std::fabs(e);
            }
          err += mvterr(t, lnt) + t * sens * ends * 1.1102230246251565e-16;
        }
        acc += ei == ej ? t : -t;
      }
    // A box narrow in Xi or Xj: the corner terms cancel.
    if (!mvnsumok(err, acc, prob)) {
      const MvtPair f{3, i, j, k, {v[0], v[1], v[2]}, rij, q, ci, cj, sv, lnp};
      mvtnext();
      acc = mvtpairderiv(f) * prob;
      if (mvtreached) return;
    }
    dS[at[p]] = acc;
  }
}

}  // namespace

}  // namespace kez
