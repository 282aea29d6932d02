// The standard normal distribution: density, distribution function and its
// inverse. These sit under every probit-type probability of the estimation
// program, so they keep no state and allocate nothing.
#pragma once

#include <cmath>

namespace kez {

// The standard normal density at x (in line: it sits in the innermost loop
// of every probit contribution). 0.3989422804014327 is 1/sqrt(2 pi).
inline double normpdf(double x) { return std::exp((x * -0.5) * x) * 0.3989422804014327; }

// exp(-x^2 / 2) with x^2 carried to twice the working precision (x split
// into halves of 26 bits, so the rounding error of x * x is found exactly),
// which keeps the relative accuracy of the result far into the tails where
// x * x has lost its last bits. The build turns off fused multiply-adds, so
// the split is exact.
inline double halfsqexp(double x) {
  const double t = x * x;
  const double c = 134217729.0 * x;  // 2^27 + 1
  const double hi = c - (c - x);
  const double lo = x - hi;
  const double err = ((hi * hi - t) + 2.0 * hi * lo) + lo * lo;
  const double e = std::exp(-0.5 * t);
  return e - e * (0.5 * err);
}

// The magnitude beyond which the standard normal distribution function is 0
// or 1 in double precision and the density 0 (Phi(-38.7) is about 6e-328,
// the density there 2.4e-326, both below half the smallest subnormal). A
// finite limit beyond it stands for the infinity on its side: a probability
// it gives differs from that of the infinite limit by less than 1e-327,
// while its square, or the difference of two such limits, would overflow.
inline constexpr double normflat = 38.7;

// P(X <= a, Y <= b) of two standard normal variates where a limit lies
// beyond normflat and stands for the infinity on its side: 0 below it, else
// the probability of the other variate alone, phi its distribution
// function (each routine keeps its own).
template <class Phi>
double flatbvn(double a, double b, Phi phi) {
  if (a <= -normflat || b <= -normflat) return 0.0;
  if (a >= normflat) return b >= normflat ? 1.0 : phi(b);
  return phi(a);
}

// x moved to -normflat or normflat where it lies beyond them (infinities
// included); NaN stays NaN.
inline double normflatclamp(double x) {
  if (x > normflat) return normflat;
  if (x < -normflat) return -normflat;
  return x;
}

// The rational part R(w) of W. J. Cody's far-tail form of the normal
// distribution function, with w = 1/z^2: above |z| = sqrt(32),
// Phi(-|z|) = exp(-z^2/2) (1/sqrt(2 pi) - R(w)) / |z|.
inline double codyfartail(double w) {
  double num = 2.307344176494017303e-2 * w;
  double den = w;
  num = (num + 2.1589853405795699e-1) * w;
  den = (den + 1.28426009614491121e00) * w;
  num = (num + 1.274011611602473639e-1) * w;
  den = (den + 4.68238212480865118e-1) * w;
  num = (num + 2.2235277870649807e-2) * w;
  den = (den + 6.59881378689285515e-2) * w;
  num = (num + 1.421619193227893466e-3) * w;
  den = (den + 3.78239633202758244e-3) * w;
  return w * (num + 2.9112874951168792e-5) / (den + 7.29751555083966205e-5);
}

// The standard normal distribution function Phi(z) and the density phi(z)
// from one exponential, for the probit contributions of the likelihood
// (the library erfc forms its own exponentials, and the density would need
// another). W. J. Cody's rational Chebyshev approximations ("Rational
// Chebyshev approximations for the error function", Math. Comp. 23, 1969,
// in the normal form of his SPECFUN package): Phi = 1/2 + z R(z^2) for
// |z| <= 0.66291; beyond it the tail Phi(-|z|) = exp(-z^2/2) R(|z|) up to
// sqrt(32) and exp(-z^2/2) (1/sqrt(2 pi) - R(1/z^2) / z^2) / |z| above,
// and Phi(z) = 1 - Phi(-z) for z > 0. Within a few units of the last place
// of 0.5 erfc(-z / sqrt 2) wherever the tail is normal; the tail underflows
// to exactly 0 beyond |z| of about 38.6. NaN gives NaN. The density is
// stored only where pdf is not null (near 0 it costs an exponential of its
// own).
inline double normcdfpdf(double z, double* pdf) {
  const double y = std::fabs(z);
  if (y <= 0.66291) {
    const double zz = z * z;
    double num = 6.5682337918207449113e-2 * zz;
    double den = zz;
    num = (num + 2.2352520354606839287e00) * zz;
    den = (den + 4.7202581904688241870e01) * zz;
    num = (num + 1.6102823106855587881e02) * zz;
    den = (den + 9.7609855173777669322e02) * zz;
    num = (num + 1.0676894854603709582e03) * zz;
    den = (den + 1.0260932208618978205e04) * zz;
    if (pdf != nullptr) *pdf = normpdf(z);
    return 0.5 + z * (num + 1.8154981253343561249e04) / (den + 4.5507789335026729956e04);
  }
  if (y > normflat) {  // the tail and the density are 0 in double
    if (pdf != nullptr) *pdf = 0.0;
    return z < 0.0 ? 0.0 : 1.0;
  }
  const double e = halfsqexp(y);
  double tail;
  if (y <= 5.656854248) {
    double num = 1.0765576773720192317e-8 * y;
    double den = y;
    num = (num + 3.9894151208813466764e-1) * y;
    den = (den + 2.2266688044328115691e01) * y;
    num = (num + 8.8831497943883759412e00) * y;
    den = (den + 2.3538790178262499861e02) * y;
    num = (num + 9.3506656132177855979e01) * y;
    den = (den + 1.5193775994075548050e03) * y;
    num = (num + 5.9727027639480026226e02) * y;
    den = (den + 6.4855582982667607550e03) * y;
    num = (num + 2.4945375852903726711e03) * y;
    den = (den + 1.8615571640885098091e04) * y;
    num = (num + 6.8481904505362823326e03) * y;
    den = (den + 3.4900952721145977266e04) * y;
    num = (num + 1.1602651437647350124e04) * y;
    den = (den + 3.8912003286093271411e04) * y;
    tail = e * ((num + 9.8427148383839780218e03) / (den + 1.9685429676859990727e04));
  } else {
    const double r = codyfartail(1.0 / (z * z));
    tail = e * ((0.3989422804014327 - r) / y);
  }
  if (pdf != nullptr) *pdf = e * 0.3989422804014327;
  return z < 0.0 ? tail : 1.0 - tail;
}

// The standard normal distribution function at x, through the library error
// function. Exactly 0 below about -8.37 and exactly 1 above about 8.24.
double normcdf(double x);

// The x with normcdf(x) = p, found by bracketing and bisection to about 1e-8
// in x. The quiet NaN dnan() when p is not inside (0, 1) or is NaN.
double invphi(double p);

}  // namespace kez
