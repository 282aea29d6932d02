// Log-gamma and digamma by W. J. Cody's SPECFUN routines DLGAMA (Cody and
// Hillstrom's rational minimax approximations, Math. Comp. 21, 1967) and PSI
// (Cody, Strecok and Thacher, Math. Comp. 27, 1973), and the log binomial
// coefficient built on log-gamma.
#include "numeric/gammafn.h"

#include <cmath>

#include "common/specials.h"

namespace kez {

namespace {

// Machine constants of SPECFUN for IEEE double precision.
constexpr double xinf = 1.79e308;

// log-gamma: largest argument, machine epsilon, fourth root of xbig.
constexpr double lg_xbig = 2.55e305;
constexpr double lg_eps = 2.22e-16;
constexpr double lg_frtbig = 2.25e76;
constexpr double lg_pnt68 = 0.6796875;
constexpr double lg_sqrtpi = 0.9189385332046727417803297;  // log(sqrt(2 pi))

// Approximation over (0.5, 1.5).
constexpr double lg_d1 = -5.772156649015328605195174e-1;
constexpr double lg_p1[8] = {4.945235359296727046734888e0, 2.018112620856775083915565e2,
                             2.290838373831346393026739e3, 1.131967205903380828685045e4,
                             2.855724635671635335736389e4, 3.848496228443793359990269e4,
                             2.637748787624195437963534e4, 7.225813979700288197698961e3};
constexpr double lg_q1[8] = {6.748212550303777196073036e1, 1.113332393857199323513008e3,
                             7.738757056935398733233834e3, 2.763987074403340708898585e4,
                             5.499310206226157329794414e4, 6.161122180066002127833352e4,
                             3.635127591501940507276287e4, 8.785536302431013170870835e3};

// Approximation over (1.5, 4.0).
constexpr double lg_d2 = 4.227843350984671393993777e-1;
constexpr double lg_p2[8] = {4.974607845568932035012064e0, 5.424138599891070494101986e2,
                             1.550693864978364947665077e4, 1.847932904445632425417223e5,
                             1.088204769468828767498470e6, 3.338152967987029735917223e6,
                             5.106661678927352456275255e6, 3.074109054850539556250927e6};
constexpr double lg_q2[8] = {1.830328399370592604055942e2, 7.765049321445005871323047e3,
                             1.331903827966074194402448e5, 1.136705821321969608938755e6,
                             5.267964117437946917577538e6, 1.346701454311101692290052e7,
                             1.782736530353274213975932e7, 9.533095591844353613395747e6};

// Approximation over (4.0, 12.0).
constexpr double lg_d4 = 1.791759469228055000094023e0;
constexpr double lg_p4[8] = {1.474502166059939948905062e4, 2.426813369486704502836312e6,
                             1.214755574045093227939592e8, 2.663432449630976949898078e9,
                             2.940378956634553899906876e10, 1.702665737765398868392998e11,
                             4.926125793377430887588120e11, 5.606251856223951465078242e11};
constexpr double lg_q4[8] = {2.690530175870899333379843e3, 6.393885654300092398984238e5,
                             4.135599930241388052042842e7, 1.120872109616147941376570e9,
                             1.488613728678813811542398e10, 1.016803586272438228077304e11,
                             3.417476345507377132798597e11, 4.463158187419713286462081e11};

// Asymptotic series over (12, infinity).
constexpr double lg_c[7] = {-1.910444077728e-03,          8.4171387781295e-04,
                            -5.952379913043012e-04,       7.93650793500350248e-04,
                            -2.777777777777681622553e-03, 8.333333333333333331554247e-02,
                            5.7083835261e-03};

// digamma: bounds of the argument and of the short forms.
constexpr double ps_xmin1 = 2.23e-308;
constexpr double ps_xmax1 = 4.50e15;
constexpr double ps_xsmall = 5.80e-09;
constexpr double ps_xlarge = 2.71e14;
constexpr double ps_piov4 = 7.8539816339744830962e-01;
// The positive zero of psi, split as x01/x01d + x02.
constexpr double ps_x01 = 187.0;
constexpr double ps_x01d = 128.0;
constexpr double ps_x02 = 6.9464496836234126266e-04;

// psi(x)/(x - x0) over [0.5, 3.0].
constexpr double ps_p1[9] = {4.5104681245762934160e-03, 5.4932855833000385356e+00,
                             3.7646693175929276856e+02, 7.9525490849151998065e+03,
                             7.1451595818951933210e+04, 3.0655976301987365674e+05,
                             6.3606997788964458797e+05, 5.8041312783537569993e+05,
                             1.6585695029761022321e+05};
constexpr double ps_q1[8] = {9.6141654774222358525e+01, 2.6287715790581193330e+03,
                             2.9862497022250277920e+04, 1.6206566091533671639e+05,
                             4.3487880712768329037e+05, 5.4256384537269993733e+05,
                             2.4242185002017985252e+05, 6.4155223783576225996e-08};

// psi(x) - log(x) + 1/(2x) for x > 3.0, in 1/x^2.
constexpr double ps_p2[7] = {-2.7103228277757834192e+00, -1.5166271776896121383e+01,
                             -1.9784554148719218667e+01, -8.8100958828312219821e+00,
                             -1.4479614616899842986e+00, -7.3689600332394549911e-02,
                             -6.5135387732718171306e-21};
constexpr double ps_q2[6] = {4.4992760373789365846e+01, 2.0240955312679931159e+02,
                             2.4736979003315290057e+02, 1.0742543875702278326e+02,
                             1.7463965060678569906e+01, 8.8427520398873480342e-01};

}  // namespace

double lngamma(double x) {
  const double y = x;
  if (!(y > 0.0 && y <= lg_xbig)) return xinf;  // also for a NaN argument

  double res;
  if (y <= lg_eps) {
    res = -std::log(y);
  } else if (y <= 1.5) {
    // eps < x <= 1.5: below pnt68 the approximation is taken at x itself and
    // -log(x) corrects it; between 0.5 and pnt68 the (1.5, 4) form at x - 1.
    double corr;
    double xm1;
    if (y < lg_pnt68) {
      corr = -std::log(y);
      xm1 = y;
    } else {
      corr = 0.0;
      xm1 = (y - 0.5) - 0.5;
    }
    if (y <= 0.5 || y >= lg_pnt68) {
      double xden = 1.0;
      double xnum = 0.0;
      for (int i = 0; i < 8; ++i) {
        xnum = xnum * xm1 + lg_p1[i];
        xden = xden * xm1 + lg_q1[i];
      }
      res = corr + (xm1 * (lg_d1 + xm1 * (xnum / xden)));
    } else {
      const double xm2 = (y - 0.5) - 0.5;
      double xden = 1.0;
      double xnum = 0.0;
      for (int i = 0; i < 8; ++i) {
        xnum = xnum * xm2 + lg_p2[i];
        xden = xden * xm2 + lg_q2[i];
      }
      res = corr + xm2 * (lg_d2 + xm2 * (xnum / xden));
    }
  } else if (y <= 4.0) {
    // 1.5 < x <= 4
    const double xm2 = y - 2.0;
    double xden = 1.0;
    double xnum = 0.0;
    for (int i = 0; i < 8; ++i) {
      xnum = xnum * xm2 + lg_p2[i];
      xden = xden * xm2 + lg_q2[i];
    }
    res = xm2 * (lg_d2 + xm2 * (xnum / xden));
  } else if (y <= 12.0) {
    // 4 < x <= 12
    const double xm4 = y - 4.0;
    double xden = -1.0;
    double xnum = 0.0;
    for (int i = 0; i < 8; ++i) {
      xnum = xnum * xm4 + lg_p4[i];
      xden = xden * xm4 + lg_q4[i];
    }
    res = lg_d4 + xm4 * (xnum / xden);
  } else {
    // x > 12: Stirling's form with the correction series in 1/x^2, which is
    // below the rounding of the result beyond the fourth root of xbig.
    res = 0.0;
    if (y <= lg_frtbig) {
      res = lg_c[6];
      const double ysq = y * y;
      for (int i = 0; i < 6; ++i) res = res / ysq + lg_c[i];
    }
    res = res / y;
    const double corr = std::log(y);
    res = res + lg_sqrtpi - 0.5 * corr;
    res = res + y * (corr - 1.0);
  }
  return res;
}

double digamma(double xx) {
  // A NaN has no place in the argument reduction below (it would be turned
  // into an integer); it is passed through.
  if (xx != xx) return xx;

  double x = xx;
  double w = std::fabs(x);
  double aug = 0.0;

  // Singular or out of range: the sign of the pole or of the limit at 0+.
  if (-x >= ps_xmax1 || w < ps_xmin1) return x > 0.0 ? -xinf : xinf;

  if (x < 0.5) {
    // Reflection psi(1 - x) = psi(x) + pi cot(pi x); near zero pi cot(pi x)
    // is 1/x.
    if (w <= ps_xsmall) {
      aug = -1.0 / x;
    } else {
      // Reduce the argument of the cotangent to the first quadrant: w becomes
      // related to the fractional part of 4x, and the sign follows the
      // quadrant.
      double sgn = x < 0.0 ? ps_piov4 : -ps_piov4;
      w = w - std::trunc(w);
      const int nq = static_cast<int>(w * 4.0);
      w = 4.0 * (w - static_cast<double>(nq) * 0.25);
      int n = nq / 2;
      if (n + n != nq) w = 1.0 - w;
      const double z = ps_piov4 * w;
      if (n % 2 != 0) sgn = -sgn;
      // -pi cot(pi x)
      n = (nq + 1) / 2;
      if (n % 2 == 0) {
        if (z == 0.0) return xinf;  // x a negative integer: a pole
        aug = sgn * (4.0 / std::tan(z));
      } else {
        aug = sgn * (4.0 * std::tan(z));
      }
    }
    x = 1.0 - x;
  }

  if (x <= 3.0) {
    // 0.5 <= x <= 3: psi(x) / (x - x0) by a rational function, times x - x0.
    double den = x;
    double upper = ps_p1[0] * x;
    for (int i = 0; i < 7; ++i) {
      den = (den + ps_q1[i]) * x;
      upper = (upper + ps_p1[i + 1]) * x;
    }
    den = (upper + ps_p1[8]) / (den + ps_q1[7]);
    x = (x - ps_x01 / ps_x01d) - ps_x02;
    return den * x + aug;
  }

  // x > 3: log(x) - 1/(2x) plus a rational function in 1/x^2, which falls
  // below the rounding of log(x) from xlarge on.
  if (x < ps_xlarge) {
    w = 1.0 / (x * x);
    double den = w;
    double upper = ps_p2[0] * w;
    for (int i = 0; i < 5; ++i) {
      den = (den + ps_q2[i]) * w;
      upper = (upper + ps_p2[i + 1]) * w;
    }
    aug = (upper + ps_p2[6]) / (den + ps_q2[5]) - 0.5 / x + aug;
  }
  return aug + std::log(x);
}

double logbinom(std::int32_t n, std::int32_t k) {
  if (n < k) return dnan();
  // A negative k makes its own term 1.79e308. The difference n - k is formed
  // in 64 bits so that it cannot wrap.
  const double nd = static_cast<double>(n);
  const double kd = static_cast<double>(k);
  const double nk = static_cast<double>(static_cast<std::int64_t>(n) - k);
  return lngamma(nd + 1.0) - lngamma(nk + 1.0) - lngamma(kd + 1.0);
}

}  // namespace kez
