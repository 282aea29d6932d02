// The covariance of the continuous residuals of one case.
#include "estimate/lik/contcov.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "estimate/ctl/distcodes.h"
#include "numeric/lu.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kez {

namespace {

// The terms the last contcovgrad on this thread summed for the normal
// distributions' derivatives (contcovgradwork).
thread_local std::int64_t gradterms = 0;

void singular(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the covariance matrix of the");
    writeline(ch, "continuous residual structure is singular.  Include an additional");
    writeline(ch, "residual that has an independent draw for each outcome in continuous");
    writeline(ch, "models.  It may also be that singularity is the result of under-");
    writeline(ch, "or overflows.");
    writeline(ch, "");
  });
}

// rho to the real power D: |rho|^D, negative when rho is and the integer
// part of D is odd.
double rpow(double rho, double D) {
  const double v = std::pow(std::fabs(rho), D);
  return rho < 0.0 && static_cast<std::int64_t>(D) % 2 != 0 ? -v : v;
}

// A value with its derivative in one direction.
struct Dual {
  double v = 0.0, d = 0.0;
};
inline Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
inline Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
inline Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
inline Dual operator/(Dual a, Dual b) {
  return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)};
}

// The work of the psi weights and the right-hand side, up to lag
// max(p, q + 1) - 1 of orders up to maxarmaorder.
constexpr int maxorderwork = maxarmaorder + 1;

// The autocovariances gamma_0 .. gamma_G of an ARMA(p, q) process with
// coefficients phi and theta and innovation variance sigma2 (each with its
// derivative in one direction), into gamma (G + 1 entries). Returns 1 when
// the system for the first p autocovariances is singular, 2 when gamma_0 is
// not positive, else 0.
int armagamma(int p, int q, const Dual* phi, const Dual* theta, Dual sigma2, std::int64_t G,
              Dual* gamma) {
  const int m = std::max(p, q + 1);
  Dual psi[maxorderwork], r[maxorderwork];
  auto ph = [&](int i) { return i >= 1 && i <= p ? phi[i - 1] : Dual{}; };
  auto th = [&](int j) { return j >= 1 && j <= q ? theta[j - 1] : Dual{}; };
  if (p > 0) {
    // Psi weights, the right-hand side and the system for gamma_0 ..
    // gamma_(p-1).
    psi[0] = {1.0, 0.0};
    for (int j = 1; j < std::max(p, q); ++j) {
      Dual v = ph(j) + th(j);
      for (int i = 1; i <= std::min(j - 1, p); ++i) v = v + ph(i) * psi[j - i];
      psi[j] = v;
    }
    for (int h = 0; h < m; ++h) r[h] = {};
    if (q == 0) {
      r[0] = {1.0, 0.0};
    } else {
      Dual r0 = {1.0, 0.0};
      for (int j = 1; j <= q; ++j) r0 = r0 + th(j) * th(j);
      for (int i = 1; i <= std::min(p, q); ++i) {
        Dual sum{};
        for (int j = i; j <= q; ++j) sum = sum + th(j) * psi[j - i];
        r0 = r0 + Dual{2.0, 0.0} * ph(i) * sum;
      }
      r[0] = r0;
      for (int h = 1; h <= q; ++h) {
        Dual sum{};
        for (int j = h; j <= q; ++j) sum = sum + th(j) * psi[j - h];
        r[h] = sum;
      }
    }
    Dual H[9][9];
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < p; ++j) H[i][j] = {};
    Dual h11 = {1.0, 0.0};
    for (int i = 1; i <= p; ++i) h11 = h11 - ph(i) * ph(i);
    H[0][0] = h11;
    for (int h = 1; h < p; ++h) {
      Dual sum{};
      for (int j = 1; j <= p - h; ++j) sum = sum + ph(j) * ph(j + h);
      H[0][h] = Dual{-2.0, 0.0} * sum;
    }
    for (int h = 1; h < p; ++h) {
      H[h][h] = H[h][h] + Dual{1.0, 0.0};
      for (int i = 1; i <= p; ++i) H[h][std::abs(i - h)] = H[h][std::abs(i - h)] - ph(i);
    }
    // H g = r by elimination with partial pivoting.
    Dual b[9];
    for (int i = 0; i < p; ++i) b[i] = r[i];
    for (int c = 0; c < p; ++c) {
      int piv = c;
      for (int i = c + 1; i < p; ++i)
        if (std::fabs(H[i][c].v) > std::fabs(H[piv][c].v)) piv = i;
      if (H[piv][c].v == 0.0 || !std::isfinite(H[piv][c].v)) return 1;
      if (piv != c) {
        for (int j = 0; j < p; ++j) std::swap(H[c][j], H[piv][j]);
        std::swap(b[c], b[piv]);
      }
      for (int i = c + 1; i < p; ++i) {
        const Dual f = H[i][c] / H[c][c];
        for (int j = c; j < p; ++j) H[i][j] = H[i][j] - f * H[c][j];
        b[i] = b[i] - f * b[c];
      }
    }
    for (int c = p - 1; c >= 0; --c) {
      Dual v = b[c];
      for (int j = c + 1; j < p; ++j) v = v - H[c][j] * b[j];
      b[c] = v / H[c][c];
    }
    for (int h = 0; h < p && h <= G; ++h) gamma[h] = sigma2 * b[h];
    // Then the recursion, with sigma2 r_h up to lag max(p, q + 1) - 1 (it
    // starts only where gamma_0 .. gamma_(p-1) are all there).
    for (std::int64_t h = p; h <= G; ++h) {
      Dual v{};
      for (int i = 1; i <= p; ++i) v = v + ph(i) * gamma[h - i];
      if (h < m) v = v + sigma2 * r[h];
      gamma[h] = v;
    }
  } else if (q > 0) {
    Dual g0 = {1.0, 0.0};
    for (int j = 1; j <= q; ++j) g0 = g0 + th(j) * th(j);
    gamma[0] = sigma2 * g0;
    for (std::int64_t h = 1; h <= G; ++h) {
      Dual v{};
      if (h <= q) {
        v = th(static_cast<int>(h));
        for (int j = 1; j <= q - h; ++j) v = v + th(j) * th(j + static_cast<int>(h));
        v = sigma2 * v;
      }
      gamma[h] = v;
    }
  } else {
    gamma[0] = sigma2;
    for (std::int64_t h = 1; h <= G; ++h) gamma[h] = {};
  }
  return gamma[0].v > 0.0 ? 0 : 2;
}

}  // namespace

namespace {

// An ARMA(p, q) residual over its draws: in each run of equal group
// values, the autocovariance at the gap of every pair of outcomes whose
// times differ by a whole positive number, gamma_0 on the diagonal. The
// autocovariances are formed up to the largest such gap of the case (a
// moving average alone up to its order, beyond which they are 0).
class ArmaTerm {
 public:
  ArmaTerm(ArmaCode ac, ContIn in, std::int64_t d, AutoTerm& t, InfoLevels lv)
      : p_(ac.p), q_(ac.q), in_(in), d_(d), t_(t), par1_(in.dv->distpar1(d)) {
    if (p_ > maxarmaorder || q_ > maxarmaorder)
      errstop(lv,
              {"ERROR:  the maximum autoregressive or moving average order of an ARMA process "
               "(9) is exceeded."});
    // The largest gap from an earlier outcome of a run to a later one.
    const std::int64_t n = t.ncont;
    double gap = 0.0;
    for (std::int64_t u = 0; u < n;) {
      std::int64_t len = 1;
      while (u + len < n && t.group[u + len] == t.group[u]) ++len;
      if (t.group[u] != 0.0f) {
        double low = t.time[u];
        for (std::int64_t i = u + 1; i < u + len; ++i) {
          gap = std::max(gap, static_cast<double>(t.time[i]) - low);
          low = std::min(low, static_cast<double>(t.time[i]));
        }
      }
      u += len;
    }
    if (p_ == 0) gap = std::min(gap, static_cast<double>(q_));
    // The data pass refuses a larger gap of the lag recursion.
    if (!(gap <= maxarmagap)) bugstop(lv);
    G_ = static_cast<std::int64_t>(gap);
    g_.resize(static_cast<std::size_t>(G_ + 1));
  }

  // t.A := the covariance. Returns false, after its message, when the
  // process is not a valid one at these values.
  bool cov() {
    const int rc = gammas(-1);
    if (rc != 0) return fail(rc);
    const std::int64_t k = t_.k;
    for (std::int64_t i = 1; i <= k * k; ++i) t_.A(i) = 0.0;
    pairs([&](std::int64_t i, std::int64_t j, std::int64_t L) {
      t_.A(i + (j - 1) * k) = g_[L].v;
      t_.A(j + (i - 1) * k) = g_[L].v;
    });
    return true;
  }

  // The derivatives by A (t.dA) onto the innovation variance and the
  // coefficients, through the autocovariances. Returns as cov.
  bool grad() {
    const std::int64_t k = t_.k;
    const Table<const double> dA = t_.dA;
    // d gamma_h from dA, then each direction's derivative of the gammas.
    std::vector<double> dg(static_cast<std::size_t>(G_ + 1), 0.0);
    pairs([&](std::int64_t i, std::int64_t j, std::int64_t L) {
      dg[L] += i == j ? dA(i + (i - 1) * k) : dA(i + (j - 1) * k) + dA(j + (i - 1) * k);
    });
    for (int dir = 0; dir <= p_ + q_; ++dir) {
      if (gammas(dir) != 0) return fail(gammas(-1));
      double s = 0.0;
      for (std::int64_t h = 0; h <= G_; ++h) s += dg[h] * g_[h].d;
      if (dir == 0)
        in_.cov->dcov(covoffset(*in_.dv, d_) + 1) += s;
      else
        in_.grad(dir <= p_ ? par1_ + dir - 1 : par1_ + dir) += s;
    }
    return true;
  }

 private:
  // Every pair's gap, walked once per use.
  template <class F>
  void pairs(F&& f) const {
    const std::int64_t n = t_.ncont;
    const float* group = t_.group;
    const float* time = t_.time;
    std::int64_t draw = 0;
    for (std::int64_t u = 0; u < n;) {
      std::int64_t len = 1;
      while (u + len < n && group[u + len] == group[u]) ++len;
      if (group[u] != 0.0f) {
        for (std::int64_t i = 1; i <= len; ++i)
          for (std::int64_t j = 1; j <= i; ++j) {
            const double D = static_cast<double>(time[u + i - 1]) - time[u + j - 1];
            if (i == j) {
              f(draw + i, draw + j, 0);
            } else if (D >= 1.0 && D == std::floor(D) && D <= static_cast<double>(G_)) {
              f(draw + i, draw + j, static_cast<std::int64_t>(D));
            }
          }
        draw += len;
      }
      u += len;
    }
  }
  // The autocovariances with the derivative in direction `dir` (0 sigma2,
  // 1 .. p the phi, p + 1 .. p + q the theta; -1 none).
  int gammas(int dir) {
    Dual phi[9], theta[9];
    for (int i = 0; i < p_; ++i) phi[i] = {in_.par(par1_ + i), dir == i + 1 ? 1.0 : 0.0};
    for (int j = 0; j < q_; ++j)
      theta[j] = {in_.par(par1_ + p_ + 1 + j), dir == p_ + 1 + j ? 1.0 : 0.0};
    return armagamma(p_, q_, phi, theta, {t_.sigma2, dir == 0 ? 1.0 : 0.0}, G_, g_.data());
  }
  bool fail(int rc) const {
    const int p = p_;
    if (rc == 1) {
      // The sentence writer puts the empty line before an ERROR sentence.
      msgroute(in_.lv, [&](int ch) {
        msg2int(ch, 72, true, "ERROR:  invalid AR or ARMA process.  The system of ", p,
                " equations to solve for autocovariances 0 through ", p - 1,
                " has multiple solutions.");
      });
    } else {
      msgroute(in_.lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  nonstationary AR or ARMA process.");
      });
    }
    return false;
  }

  int p_, q_;
  ContIn in_;
  std::int64_t d_;
  AutoTerm& t_;
  std::int64_t par1_;
  std::int64_t G_ = 0;  // the largest lag formed
  std::vector<Dual> g_;
};

// An autocorrelated residual d of the continuous outcomes: its term over
// its draws (coefficient, innovation variance, group values and times, and
// the work of A and dA), A not yet formed.
void autoframe(ContIn& in, std::int64_t d, bool car, AutoTerm& t, InfoLevels lv) {
  const DistView& dv = *in.dv;
  const std::int64_t n = in.ncont;
  const ArmaCode ac = decarma(dv.distcode(d));
  if (dv.distdim(d) != 1 || (car && (ac.p != 1 || ac.q != 0))) bugstop(lv);
  // Which autocorrelated distribution of the run d is: its rows of group
  // values and times in the continuous outcomes' fixed block.
  std::int64_t a = 0;
  for (std::int64_t j = 1; j <= d; ++j) {
    const int kj = distkind(dv.distcode(j));
    if (kj == distarma || kj == distcar) ++a;
  }
  t.car = car;
  t.ncont = n;
  t.group = in.cvcont + n + (a - 1) * 2 * n;
  t.time = t.group + n;
  t.k = std::max<std::int32_t>(in.c->distdraws(d), 1);
  const std::int64_t k = t.k;
  if (k > n || in.awork.size() < k * k) bugstop(lv);
  t.rho = in.par(dv.distpar1(d));
  t.sigma2 = in.cov->cov(covoffset(dv, d) + 1);
  t.A = Table<double>(in.awork.data(), k * k);
  t.dA = Table<const double>(in.dawork.data(), k * k);
}

// The term of autocorrelated residual d with the covariance A formed
// (AR(1) and CAR(1) in closed form, ARMA through the autocovariances).
// Returns false, after its message, when the process is not a valid one.
bool autoterm(ContIn& in, std::int64_t d, bool car, AutoTerm& t, InfoLevels lv) {
  autoframe(in, d, car, t, lv);
  const ArmaCode ac = decarma(in.dv->distcode(d));
  if (ac.p == 1 && ac.q == 0) {
    autoregterm(t, lv);
    return true;
  }
  return ArmaTerm(ac, in, d, t, lv).cov();
}

// The covariance A of autocorrelated residual d over its draws added into S
// by the loading form. Returns as autoterm.
bool autocorr(ContIn& in, std::int64_t d, bool car, Table<double> S, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  AutoTerm t;
  if (!autoterm(in, d, car, t, lv)) return false;
  const std::int64_t k = t.k;
  auto av = [&](std::int64_t i, std::int64_t j) { return t.A(i + (j - 1) * k); };
  auto s = [&](std::int64_t u, std::int64_t v) -> double& { return S(u + (v - 1) * n); };
  const LoadView lb = in.lc->block(d);
  // The loading of outcome u on draw column col.
  auto L = [&](std::int64_t u, std::int64_t col) { return lb.at(u, col); };
  if (lb.form() == LoadForm::identity && k != n) bugstop(lv);
  for (std::int64_t v = 1; v <= n; ++v)
    for (std::int64_t u = 1; u <= n; ++u) {
      double x = 0.0;
      for (std::int64_t j = 1; j <= k; ++j) {
        const double lv = L(v, j);
        if (lv == 0.0) continue;
        for (std::int64_t i = 1; i <= k; ++i) x += L(u, i) * av(i, j) * lv;
      }
      s(u, v) += x;
    }
  return true;
}

// The derivatives by S carried onto A of autocorrelated residual d and the
// loadings, and from A onto the innovation variance and the coefficients.
// Returns as autoterm.
bool autocorrgrad(ContIn in, std::int64_t d, bool car, Table<const double> dS,
                  InfoLevels lv) {
  const DistView& dv = *in.dv;
  const std::int64_t n = in.ncont;
  AutoTerm t;
  if (!autoterm(in, d, car, t, lv)) return false;
  const std::int64_t k = t.k;
  Table<double> dA(in.dawork.data(), k * k);
  auto av = [&](std::int64_t i, std::int64_t j) { return t.A(i + (j - 1) * k); };
  auto ds = [&](std::int64_t u, std::int64_t v) { return dS(u + (v - 1) * n); };
  // The symmetric part of dS (the closed form leaves it unsymmetric).
  auto dsym = [&](std::int64_t u, std::int64_t v) { return 0.5 * (ds(u, v) + ds(v, u)); };
  LoadBlock lb = in.lc->block(d);
  auto L = [&](std::int64_t u, std::int64_t col) { return lb.at(u, col); };
  if (lb.form() == LoadForm::identity && k != n) bugstop(lv);
  // dA = L' dS L; the loadings' derivatives 2 dS L A.
  for (std::int64_t j = 1; j <= k; ++j)
    for (std::int64_t i = 1; i <= k; ++i) {
      double x = 0.0;
      for (std::int64_t u = 1; u <= n; ++u) {
        const double lu = L(u, i);
        if (lu == 0.0) continue;
        for (std::int64_t v = 1; v <= n; ++v) x += lu * ds(u, v) * L(v, j);
      }
      dA(i + (j - 1) * k) = x;
    }
  if (lb.form() == LoadForm::general || lb.form() == LoadForm::selection) {
    for (std::int64_t u = 1; u <= n; ++u)
      for (std::int64_t i = 1; i <= k; ++i) {
        double x = 0.0;
        for (std::int64_t v = 1; v <= n; ++v)
          for (std::int64_t j = 1; j <= k; ++j) x += dsym(u, v) * L(v, j) * av(i, j);
        if (x != 0.0) lb.addgrad(u, i, 2.0 * x);
      }
  }
  const ArmaCode ac = decarma(dv.distcode(d));
  if (ac.p != 1 || ac.q != 0) return ArmaTerm(ac, in, d, t, lv).grad();
  double dsig = 0.0, drho = 0.0;
  autoreggrad(t, dsig, drho, lv);
  in.cov->dcov(covoffset(dv, d) + 1) += dsig;
  in.grad(dv.distpar1(d)) += drho;
  return true;
}

// Calls f(first, n, time) for every run of n outcomes with one non-zero
// group value: its draws first + 1 .. first + n and their times.
template <class F>
void eachrun(const AutoTerm& t, F&& f, InfoLevels lv) {
  std::int64_t first = 0;  // draws before the run
  std::int64_t u = 0;
  while (u < t.ncont) {
    // A run of equal group values.
    std::int64_t n = 1;
    while (u + n < t.ncont && t.group[u + n] == t.group[u]) ++n;
    if (t.group[u] == 0.0f) {
      u += n;
      continue;
    }
    if (first + n > t.k) bugstop(lv);
    f(first, n, t.time + u);
    first += n;
    u += n;
  }
}

// Near the unit root the closed forms' 1 - rho^2 and, in the cumulative
// form, 1 - |rho|^(2t) are differences of nearly equal numbers, and the
// derivatives of the variance in rho differences of terms of order
// 1/(1 - |rho|) that cancel: there they are formed from 1 - |rho| and
// L = log|rho| instead.
bool nearunitroot(double rho) {
  const double a = std::fabs(rho);
  return a > 0.9 && a < 1.0;
}

// log|rho| near 1, exact in 1 - |rho|.
double lnabs(double rho) { return std::log1p(std::fabs(rho) - 1.0); }

// 1 - rho^2 as (1 - |rho|)(1 + |rho|), exact in its first factor.
double oneminussq(double rho) {
  const double a = std::fabs(rho);
  return (1.0 - a) * (1.0 + a);
}

// x / (1 - e^-x) - 1 - x/2, by its series (Bernoulli numbers) where it is
// small beside the terms it leaves out.
double bernexcess(double x) {
  if (std::fabs(x) < 1e-2) {
    const double x2 = x * x;
    return x2 * (1.0 / 12.0 + x2 * (-1.0 / 720.0 + x2 * (1.0 / 30240.0 - x2 / 1209600.0)));
  }
  return x / -std::expm1(-x) - 1.0 - 0.5 * x;
}

// The cumulative form's variance at time t over sigma2,
// g = (1 - |rho|^(2t)) / (1 - rho^2) = expm1(2tL) / expm1(2L), and
// d log g / d rho = ((t - 1) + (e(2tL) - e(2L)) / L) / rho with e =
// bernexcess: d log g / dL = (m(2tL) - m(2L)) / L, m(x) = x / (1 - e^-x).
struct CarVariance {
  double g = 0.0, dlog = 0.0;
};
CarVariance carvariance(double rho, double L, double t) {
  CarVariance c;
  c.g = std::expm1(2.0 * t * L) / std::expm1(2.0 * L);
  c.dlog = ((t - 1.0) + (bernexcess(2.0 * t * L) - bernexcess(2.0 * L)) / L) / rho;
  return c;
}

}  // namespace

void autoregterm(AutoTerm& t, InfoLevels lv) {
  const std::int64_t k = t.k;
  const bool car = t.car;
  const double rho = t.rho;
  auto a = [&](std::int64_t i, std::int64_t j) -> double& { return t.A(i + (j - 1) * k); };
  const bool near = nearunitroot(rho);
  const double Q = t.sigma2 / (near ? oneminussq(rho) : 1.0 - rho * rho);
  const double L = near ? lnabs(rho) : 0.0;
  for (std::int64_t i = 1; i <= k * k; ++i) t.A(i) = 0.0;
  eachrun(
      t,
      [&](std::int64_t f, std::int64_t n, const float* tm) {
        for (std::int64_t i = 1; i <= n; ++i) {
          const double ti = tm[i - 1];
          if (!car)
            a(f + i, f + i) = Q;
          else if (near)
            a(f + i, f + i) = t.sigma2 * carvariance(rho, L, ti).g;
          else
            a(f + i, f + i) = (1.0 - std::pow(std::fabs(rho), 2.0 * ti)) * Q;
          for (std::int64_t j = 1; j < i; ++j) {
            const double tj = tm[j - 1];
            const double D = std::fabs(ti - tj);
            double v = 0.0;
            if (car)
              v = ti > tj ? rpow(rho, D) * a(f + j, f + j)
                          : (tj > ti ? rpow(rho, D) * a(f + i, f + i) : a(f + j, f + j));
            else
              v = D == 0.0 ? Q : rpow(rho, D) * Q;
            a(f + i, f + j) = v;
            a(f + j, f + i) = v;
          }
        }
      },
      lv);
}

void autoreggrad(const AutoTerm& t, double& dsigma2, double& drho, InfoLevels lv) {
  const std::int64_t k = t.k;
  const bool car = t.car;
  const double rho = t.rho, sigma2 = t.sigma2;
  auto a = [&](std::int64_t i, std::int64_t j) { return t.A(i + (j - 1) * k); };
  auto da = [&](std::int64_t i, std::int64_t j) { return t.dA(i + (j - 1) * k); };
  double ds = 0.0;
  const bool near = nearunitroot(rho);
  const double L = near ? lnabs(rho) : 0.0;
  // d log Q / d rho, near the unit root.
  const double dlogq = near ? 2.0 * rho / oneminussq(rho) : 0.0;
  eachrun(
      t,
      [&](std::int64_t f, std::int64_t n, const float* tm) {
        for (std::int64_t i = 1; i <= n; ++i) {
          const double ti = tm[i - 1];
          ds += da(f + i, f + i) * a(f + i, f + i);
          if (car && near) {
            drho += a(f + i, f + i) * carvariance(rho, L, ti).dlog * da(f + i, f + i);
          } else if (car) {
            if (rho != 0.0) {
              const double R = 2.0 * rho / (1.0 - rho * rho), W = 2.0 / (rho * (1.0 - rho * rho));
              drho += ((2.0 * ti / rho + R) * a(f + i, f + i) - ti * W * sigma2) * da(f + i, f + i);
            }
          } else if (near) {
            drho += da(f + i, f + i) * a(f + i, f + i) * dlogq;
          } else {
            drho += da(f + i, f + i) * a(f + i, f + i) * 2.0 * rho / (1.0 - rho * rho);
          }
          for (std::int64_t j = 1; j < i; ++j) {
            const double tj = tm[j - 1];
            const double D = std::fabs(ti - tj);
            const double both = da(f + i, f + j) + da(f + j, f + i);
            ds += both * a(f + i, f + j);
            if (car && near) {
              // rho^D times the variance at the earlier time.
              const double dlog = carvariance(rho, L, std::min(ti, tj)).dlog;
              drho += (D / rho + dlog) * a(f + i, f + j) * both;
            } else if (car) {
              if (rho != 0.0) {
                const double R = 2.0 * rho / (1.0 - rho * rho), W = 2.0 / (rho * (1.0 - rho * rho));
                drho += (((ti + tj) / rho + R) * a(f + i, f + j) -
                         rpow(rho, D) * W * sigma2 * std::min(ti, tj)) *
                        both;
              } else if (D == 1.0) {
                drho += both * sigma2;
              }
            } else if (near) {
              drho += (D / rho + dlogq) * both * a(f + i, f + j);
            } else if (rho != 0.0) {
              drho += (D / rho + 2.0 * rho / (1.0 - rho * rho)) * both * a(f + i, f + j);
            } else if (D == 1.0) {
              drho += both * sigma2;
            }
          }
        }
      },
      lv);
  dsigma2 += ds / sigma2;
}

namespace {

// The covariance (or its derivative) of a normal distribution d's draws,
// whose loadings on the continuous outcomes lb are of the identity, general
// or selection form.
struct NormalTerm {
  std::int64_t m = 0, k = 0, off = 0;
  LoadBlock lb;
};
NormalTerm normalterm(const ContIn& in, std::int64_t d) {
  NormalTerm t;
  t.m = in.dv->distdim(d);
  t.k = std::max<std::int64_t>(in.c->distdraws(d), 1);
  t.off = covoffset(*in.dv, d);
  t.lb = in.lc->block(d);
  return t;
}

// S += L (I_k (x) Sigma_d) L' for normal distribution d.
void addnormal(const ContIn& in, std::int64_t d, Table<double> S, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  const NormalTerm t = normalterm(in, d);
  const std::int64_t m = t.m, k = t.k;
  const CovStore& cs = *in.cov;
  auto sig = [&](std::int64_t i, std::int64_t j) { return cs.cov(t.off + i + (j - 1) * m); };
  auto s = [&](std::int64_t u, std::int64_t v) -> double& { return S(u + (v - 1) * n); };
  const LoadBlock& lb = t.lb;
  if (lb.form() == LoadForm::identity) {
    // Each outcome has its own draw: Sigma_d on each diagonal block.
    if (m * k != n) bugstop(lv);
    for (std::int64_t b = 0; b < k; ++b)
      for (std::int64_t j = 1; j <= m; ++j)
        for (std::int64_t i = 1; i <= m; ++i) s(b * m + i, b * m + j) += sig(i, j);
  } else if (lb.form() == LoadForm::general) {
    for (std::int64_t b = 0; b < k; ++b)
      for (std::int64_t u = 1; u <= n; ++u)
        for (std::int64_t i = 1; i <= m; ++i) {
          const double lui = lb.at(u, b * m + i);
          if (lui == 0.0) continue;
          for (std::int64_t v = 1; v <= n; ++v)
            for (std::int64_t j = 1; j <= m; ++j) s(u, v) += lui * sig(i, j) * lb.at(v, b * m + j);
        }
  } else if (lb.form() == LoadForm::selection) {
    // One element per outcome: its position in the stacked draws and its
    // loading.
    for (std::int64_t u = 1; u <= n; ++u) {
      const std::int64_t pu = lb.column(u);
      if (pu == 0) continue;
      const double vu = lb.coef(u);
      for (std::int64_t v = 1; v <= n; ++v) {
        const std::int64_t pv = lb.column(v);
        if (pv == 0 || (pu - 1) / m != (pv - 1) / m) continue;
        const std::int64_t i = (pu - 1) % m + 1, j = (pv - 1) % m + 1;
        s(u, v) += vu * sig(i, j) * lb.coef(v);
      }
    }
  }
}

// The derivatives by S onto Sigma_d and the loadings of normal
// distribution d.
void normalgrad(const ContIn& in, std::int64_t d, Table<const double> dS, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  NormalTerm t = normalterm(in, d);
  const std::int64_t m = t.m, k = t.k;
  CovStore& cs = *in.cov;
  auto sig = [&](std::int64_t i, std::int64_t j) { return cs.cov(t.off + i + (j - 1) * m); };
  auto dsig = [&](std::int64_t i, std::int64_t j) -> double& {
    return cs.dcov(t.off + i + (j - 1) * m);
  };
  auto ds = [&](std::int64_t u, std::int64_t v) { return dS(u + (v - 1) * n); };
  LoadBlock& lb = t.lb;
  if (lb.form() == LoadForm::identity) {
    if (m * k != n) bugstop(lv);
    for (std::int64_t b = 0; b < k; ++b)
      for (std::int64_t j = 1; j <= m; ++j)
        for (std::int64_t i = 1; i <= m; ++i) dsig(i, j) += ds(b * m + i, b * m + j);
  } else if (lb.form() == LoadForm::general) {
    // Per draw b: only the outcomes that load it (nz) enter the sums, so
    // the work is n times the number of non-zero loadings, not n^2 per
    // draw (a draw per outcome made it n^3).
    std::vector<std::int64_t> nz;
    std::vector<double> t(static_cast<std::size_t>(m));
    for (std::int64_t b = 0; b < k; ++b) {
      nz.clear();
      for (std::int64_t v = 1; v <= n; ++v)
        for (std::int64_t j = 1; j <= m; ++j)
          if (lb.at(v, b * m + j) != 0.0) {
            nz.push_back(v);
            break;
          }
      if (nz.empty()) continue;
      // By Sigma_d: L_b' dS L_b over the loading outcomes.
      for (const std::int64_t u : nz)
        for (std::int64_t i = 1; i <= m; ++i) {
          const double lui = lb.at(u, b * m + i);
          if (lui == 0.0) continue;
          for (const std::int64_t v : nz)
            for (std::int64_t j = 1; j <= m; ++j) dsig(i, j) += lui * ds(u, v) * lb.at(v, b * m + j);
          gradterms += static_cast<std::int64_t>(nz.size()) * m;
        }
      // By every loading on the draw, zero ones included: both factors of
      // the product, the loading of u as the first and as the second (dS
      // need not be symmetric: the closed form adds S^-1 (dw e') S^-1 to
      // it), (dS + dS') L_b Sigma_d.
      for (std::int64_t u = 1; u <= n; ++u) {
        for (std::int64_t j = 1; j <= m; ++j) {
          double x = 0.0;
          for (const std::int64_t v : nz) x += (ds(u, v) + ds(v, u)) * lb.at(v, b * m + j);
          t[static_cast<std::size_t>(j - 1)] = x;
          gradterms += static_cast<std::int64_t>(nz.size());
        }
        for (std::int64_t i = 1; i <= m; ++i) {
          double x = 0.0;
          for (std::int64_t j = 1; j <= m; ++j) x += sig(i, j) * t[static_cast<std::size_t>(j - 1)];
          lb.addgrad(u, b * m + i, x);
        }
      }
    }
  } else if (lb.form() == LoadForm::selection) {
    for (std::int64_t u = 1; u <= n; ++u) {
      const std::int64_t pu = lb.column(u);
      if (pu == 0) continue;
      const double vu = lb.coef(u);
      for (std::int64_t v = 1; v <= n; ++v) {
        const std::int64_t pv = lb.column(v);
        if (pv == 0 || (pu - 1) / m != (pv - 1) / m) continue;
        const std::int64_t i = (pu - 1) % m + 1, j = (pv - 1) % m + 1;
        const double vv = lb.coef(v);
        dsig(i, j) += vu * ds(u, v) * vv;
        lb.addgrad(u, pu, (ds(u, v) + ds(v, u)) * sig(i, j) * vv);
      }
    }
  }
}

// Whether distribution d enters S: used by the continuous outcomes and not
// integrated out of them (or, with in.condint, integrated without being
// integrated out of them). Its kind is returned in kind.
bool entersS(const ContIn& in, std::int64_t d, int& kind) {
  if (!in.lc->uses(d) || (in.c->distlevel(d) > 0 && !in.condint)) return false;
  kind = distkind(in.dv->distcode(d));
  return kind != distmixture;
}

// The inverse of S (n x n, column-major) through the LU factors of
// ludecomp, every element computed by the very operations of lusolve (the
// same terms in the same order), so that it equals luinvdet's inverse bit
// for bit; but the n right-hand sides of the identity are carried together,
// row by row, so that the innermost loops run along contiguous memory
// instead of striding across the factor's columns. After the row exchanges
// the right-hand side of column v has its one non-zero element (the 1) in
// row pos(v), and lusolve's sums for that column start there: with the
// columns taken in the order of pos, the forward solution is lower
// triangular, and row i takes from row j < i only its first j columns. LU
// holds the factors, pivots their exchanges; S receives the inverse.
void luinverse(const double* LU, std::int64_t n, const std::int32_t* pivots, Table<double> S) {
  const auto un = static_cast<std::size_t>(n);
  // Which column's 1 ends in each row.
  std::vector<std::int64_t> holds(un);
  for (std::int64_t r = 0; r < n; ++r) holds[static_cast<std::size_t>(r)] = r;
  for (std::int64_t i = 1; i <= n; ++i) std::swap(holds[static_cast<std::size_t>(i - 1)], holds[static_cast<std::size_t>(pivots[i - 1] - 1)]);
  // B(i, c), row-major: row i of the solutions, column c the one whose 1
  // ends in row c.
  std::vector<double> Bv(un * un, 0.0);
  double* B = Bv.data();
  auto lu = [&](std::int64_t i, std::int64_t j) { return LU[(i - 1) + (j - 1) * n]; };
  auto row = [&](std::int64_t i) { return B + (i - 1) * n; };
  for (std::int64_t i = 1; i <= n; ++i) {
    double* bi = row(i);
    bi[i - 1] = 1.0;
    for (std::int64_t j = 1; j < i; ++j) {
      const double l = lu(i, j);
      const double* bj = row(j);
      for (std::int64_t c = 0; c < j; ++c) bi[c] -= l * bj[c];
    }
  }
  for (std::int64_t i = n; i >= 1; --i) {
    double* bi = row(i);
    for (std::int64_t j = i + 1; j <= n; ++j) {
      const double l = lu(i, j);
      const double* bj = row(j);
      for (std::int64_t c = 0; c < n; ++c) bi[c] -= l * bj[c];
    }
    const double u = lu(i, i);
    for (std::int64_t c = 0; c < n; ++c) bi[c] /= u;
  }
  // Element (i, v) of the inverse is B(i, c) for the c where v's 1 ended.
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int64_t v = holds[static_cast<std::size_t>(c)];
    for (std::int64_t i = 0; i < n; ++i) S(1 + i + v * n) = B[i * n + c];
  }
}

// Factors A (n x n, column-major) in place and writes its inverse into inv
// (luinverse) and the log of its determinant into logdet. False, with
// neither written, when A is singular or its determinant not positive.
bool luinvlogdet(double* A, std::int64_t n, Table<double> inv, double& logdet) {
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
  std::vector<double> scale(static_cast<std::size_t>(n));
  double sign = 1.0;
  std::int32_t flag = 0;
  ludecomp(A, static_cast<int>(n), pivots.data(), sign, scale.data(), flag);
  if (flag != 0) return false;
  double ld = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double u = A[i + i * n];
    if (u < 0.0) sign = -sign;
    ld = ld + std::log(std::fabs(u));
  }
  if (!(sign > 0.0)) return false;
  luinverse(A, n, pivots.data(), inv);
  logdet = ld;
  return true;
}

// One stationary AR(1) residual of S, one draw per outcome, near its unit
// root: its covariance is Q C with Q = sigma2 / (1 - rho^2) and C the
// correlations rho^|ti - tj| of each run, nearly singular there (its
// largest eigenvalue grows like 1 / (1 - |rho|)), so that a general
// factorisation of S loses eps / (1 - |rho|) of its pivots and its inverse,
// and the coefficient's derivative eps / (1 - |rho|)^2. Ordered by time a
// run is a Markov chain: x1 ~ N(0, 1), x(k+1) = r_k x_k + sqrt(c_k) e with
// r_k = rho^D_k over the gap D_k and c_k = 1 - r_k^2, so C^-1 = P is
// tridiagonal with 1 / c_(k-1) + r_k^2 / c_k on its diagonal and -r_k / c_k
// beside it, and log det C is the sum of log c_k; each c_k is formed from
// log|rho| without cancelling. With R the covariance the other residuals
// of S add, S = C (Q I + P R), whose second factor stays well conditioned
// as |rho| approaches 1 (its eigenvalues are Q plus those of R^1/2 P R^1/2,
// which stay within a fixed multiple of Q): S^-1 = (I + P R / Q)^-1 P / Q.
struct Ar1Chain {
  std::vector<double> P;  // n x n, column-major
  double logdetc = 0.0;
};

// Which distribution is the one AR(1) residual of S that this form takes,
// or 0.
std::int64_t ar1near(const ContIn& in) {
  std::int64_t which = 0;
  const std::int64_t nd = in.dv->distdim.size();
  for (std::int64_t d = 1; d <= nd; ++d) {
    int kind = 0;
    if (!entersS(in, d, kind) || kind == distnormal) continue;
    if (which != 0 || kind != distarma) return 0;
    which = d;
  }
  if (which == 0) return 0;
  const ArmaCode ac = decarma(in.dv->distcode(which));
  const bool fits = ac.p == 1 && ac.q == 0 && in.dv->distdim(which) == 1 &&
                    in.lc->block(which).form() == LoadForm::identity &&
                    std::max<std::int64_t>(in.c->distdraws(which), 1) == in.ncont &&
                    nearunitroot(in.par(in.dv->distpar1(which)));
  return fits ? which : 0;
}

// P and log det C of AR(1) residual t over its runs. Returns false where a
// run's times do not all differ or the outcomes are not all drawn.
bool ar1chain(const AutoTerm& t, Ar1Chain& ch, InfoLevels lv) {
  const std::int64_t n = t.ncont;
  const double rho = t.rho;
  const double L = lnabs(rho);
  ch.P.assign(static_cast<std::size_t>(n * n), 0.0);
  ch.logdetc = 0.0;
  std::int64_t drawn = 0;
  bool ok = true;
  std::vector<std::int64_t> order;
  eachrun(
      t,
      [&](std::int64_t f, std::int64_t m, const float* tm) {
        drawn += m;
        order.resize(static_cast<std::size_t>(m));
        for (std::int64_t i = 0; i < m; ++i) order[static_cast<std::size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int64_t a, std::int64_t b) { return tm[a] < tm[b]; });
        auto at = [&](std::int64_t k) { return order[static_cast<std::size_t>(k)]; };
        auto p = [&](std::int64_t i, std::int64_t j) -> double& {
          return ch.P[static_cast<std::size_t>((f + at(i)) + (f + at(j)) * n)];
        };
        p(0, 0) = 1.0;
        for (std::int64_t k = 0; k + 1 < m; ++k) {
          const double D = static_cast<double>(tm[at(k + 1)]) - static_cast<double>(tm[at(k)]);
          const double c = -std::expm1(2.0 * D * L);
          if (!(D > 0.0) || !(c > 0.0) || !std::isfinite(c)) {
            ok = false;
            return;
          }
          const double r = rpow(rho, D);
          ch.logdetc += std::log(c);
          p(k, k) += r * r / c;
          p(k + 1, k + 1) += 1.0 / c;
          p(k, k + 1) = -r / c;
          p(k + 1, k) = -r / c;
        }
      },
      lv);
  return ok && drawn == n;
}

// The covariance R that the residuals of S other than AR(1) residual d
// add (n x n, column-major).
std::vector<double> restofs(const ContIn& in, std::int64_t d, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  std::vector<double> R(static_cast<std::size_t>(n * n), 0.0);
  const std::int64_t nd = in.dv->distdim.size();
  for (std::int64_t j = 1; j <= nd; ++j) {
    int kind = 0;
    if (j != d && entersS(in, j, kind)) addnormal(in, j, Table<double>(R.data(), n * n), lv);
  }
  return R;
}

// S := the inverse of the covariance of AR(1) residual d and the rest,
// logdet its log-determinant. Returns false, leaving S to the general
// factorisation, where the form does not apply.
bool ar1inverse(ContIn& in, std::int64_t d, Table<double> S, double& logdet, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  AutoTerm t;
  autoframe(in, d, false, t, lv);
  Ar1Chain ch;
  if (!ar1chain(t, ch, lv)) return false;
  const std::vector<double> R = restofs(in, d, lv);
  const double invq = oneminussq(t.rho) / t.sigma2;
  const double logq = std::log(t.sigma2) - std::log(oneminussq(t.rho));
  const auto at = [n](std::int64_t u, std::int64_t v) { return static_cast<std::size_t>(u + v * n); };
  if (std::all_of(R.begin(), R.end(), [](double x) { return x == 0.0; })) {
    for (std::int64_t i = 0; i < n * n; ++i) S(i + 1) = ch.P[static_cast<std::size_t>(i)] * invq;
    logdet = static_cast<double>(n) * logq + ch.logdetc;
    return std::isfinite(logdet);
  }
  // K = I + P R / Q, factored; S^-1 = K^-1 P / Q, made symmetric. P has at
  // most three elements in a column.
  std::vector<double> K(static_cast<std::size_t>(n * n), 0.0);
  for (std::int64_t u = 0; u < n; ++u) K[at(u, u)] = 1.0;
  for (std::int64_t k = 0; k < n; ++k)
    for (std::int64_t u = 0; u < n; ++u) {
      const double puk = ch.P[at(u, k)];
      if (puk == 0.0) continue;
      for (std::int64_t v = 0; v < n; ++v) K[at(u, v)] += puk * R[at(k, v)] * invq;
    }
  std::vector<double> Kinv(static_cast<std::size_t>(n * n));
  double logdetk = 0.0;
  if (!luinvlogdet(K.data(), n, Table<double>(Kinv.data(), n * n), logdetk)) return false;
  std::vector<double> X(static_cast<std::size_t>(n * n), 0.0);
  for (std::int64_t v = 0; v < n; ++v)
    for (std::int64_t k = 0; k < n; ++k) {
      const double pkv = ch.P[at(k, v)];
      if (pkv == 0.0) continue;
      for (std::int64_t u = 0; u < n; ++u) X[at(u, v)] += Kinv[at(u, k)] * pkv;
    }
  for (std::int64_t v = 0; v < n; ++v)
    for (std::int64_t u = 0; u < n; ++u) S(1 + at(u, v)) = 0.5 * (X[at(u, v)] + X[at(v, u)]) * invq;
  logdet = static_cast<double>(n) * logq + ch.logdetc + logdetk;
  return std::isfinite(logdet);
}

}  // namespace

bool contcov(ContIn& in, Table<double> S, double& logdet, Table<double> work, InfoLevels lv) {
  const std::int64_t n = in.ncont;
  const std::int64_t nd = in.dv->distdim.size();
  if (n < 1 || S.size() < n * n || work.size() < n * n) bugstop(lv);
  // An AR(1) residual near its unit root: the inverse from its runs' chain.
  if (const std::int64_t ar1 = ar1near(in); ar1 != 0 && ar1inverse(in, ar1, S, logdet, lv))
    return false;
  for (std::int64_t i = 1; i <= n * n; ++i) S(i) = 0.0;
  for (std::int64_t d = 1; d <= nd; ++d) {
    int kind = 0;
    if (!entersS(in, d, kind)) continue;
    if (kind == distarma || kind == distcar) {
      if (!autocorr(in, d, kind == distcar, S, lv)) return true;
      continue;
    }
    if (kind != distnormal) bugstop(lv);
    addnormal(in, d, S, lv);
  }
  // The inverse and the log-determinant, from one LU factorisation.
  if (n > lumaxorder) bugstop({1, 1});
  for (std::int64_t i = 1; i <= n * n; ++i) work(i) = S(i);
  if (!luinvlogdet(work.data(), n, S, logdet)) {
    singular(lv);
    return true;
  }
  return false;
}

std::int64_t contcovgradwork() { return gradterms; }

bool contcovgrad(ContIn in, Table<const double> dS, InfoLevels lv) {
  gradterms = 0;
  const std::int64_t n = in.ncont;
  const std::int64_t nd = in.dv->distdim.size();
  if (n < 1) bugstop(lv);
  for (std::int64_t d = 1; d <= nd; ++d) {
    int kind = 0;
    if (!entersS(in, d, kind)) continue;
    if (kind == distarma || kind == distcar) {
      if (!autocorrgrad(in, d, kind == distcar, dS, lv)) return true;
      continue;
    }
    if (kind != distnormal) bugstop(lv);
    normalgrad(in, d, dS, lv);
  }
  return false;
}

}  // namespace kez
