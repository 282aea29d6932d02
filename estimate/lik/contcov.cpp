// The covariance of the continuous residuals of one case.
#include "estimate/lik/contcov.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "estimate/ctl/distcodes.h"
#include "numeric/lu.h"

#include <cmath>

namespace kez {

namespace {

void singular(int filelvl, int scrlvl) {
  msgroute(filelvl, scrlvl, [](int ch) {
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

}  // namespace

namespace {

// An AR(1) or CAR(1) residual of the continuous outcomes: its covariance A
// over its draws added into S by the loading form (mode 1), or the
// derivatives by S carried onto A and from there onto the innovation
// variance and the coefficient (mode 2).
void autocorr(int mode, const ContIn& in, std::int64_t d, bool car, Table<double> S,
              Table<const double> dS, int filelvl, int scrlvl) {
  const CaseView& c = *in.c;
  const ClassLoads& lc = *in.lc;
  const DistView& dv = *in.dv;
  CovStore& cs = *in.cov;
  const std::int64_t n = in.ncont;
  const ArmaCode ac = decarma(dv.distcode(d));
  if (ac.p != 1 || ac.q != 0 || dv.distdim(d) != 1) bugstop(filelvl, scrlvl);
  // Which autocorrelated distribution of the run d is: its rows of group
  // values and times in the continuous outcomes' fixed block.
  std::int64_t a = 0;
  for (std::int64_t j = 1; j <= d; ++j) {
    const int kj = distkind(dv.distcode(j));
    if (kj == distarma || kj == distcar) ++a;
  }
  const float* group = in.cvcont + n + (a - 1) * 2 * n;
  const float* time = group + n;
  const std::int64_t k = std::max<std::int32_t>(c.distdraws(d), 1);
  if (k > n || in.awork.size() < k * k) bugstop(filelvl, scrlvl);
  const double rho = in.par(dv.distpar1(d));
  const std::int64_t off = covoffset(dv, d);
  const double sigma2 = cs.cov(off + 1);
  Table<double> A(in.awork.data(), k * k), dA(in.dawork.data(), k * k);
  double dsig = 0.0, drho = 0.0;
  autoregterm(1, car, k, n, rho, sigma2, A, Table<const double>(), dsig, drho, group, time,
              filelvl, scrlvl);
  auto av = [&](std::int64_t i, std::int64_t j) { return A(i + (j - 1) * k); };
  auto s = [&](std::int64_t u, std::int64_t v) -> double& { return S(u + (v - 1) * n); };
  auto ds = [&](std::int64_t u, std::int64_t v) { return dS(u + (v - 1) * n); };
  const std::int64_t st = lc.start(d);
  const std::int32_t code = lc.code(d);
  // The loading of outcome u on draw column col.
  auto L = [&](std::int64_t u, std::int64_t col) -> double {
    if (code == 0) return lc.load(st + (col - 1) * n + u);
    if (code == 1) return u == col ? 1.0 : 0.0;
    const auto p = static_cast<std::int64_t>(lc.load(st + u));
    return p == col ? lc.load(st + n + u) : 0.0;
  };
  if (code == 1 && k != n) bugstop(filelvl, scrlvl);
  if (mode == 1) {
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
    return;
  }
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
  if (code == 0 || code == 4) {
    for (std::int64_t u = 1; u <= n; ++u)
      for (std::int64_t i = 1; i <= k; ++i) {
        double x = 0.0;
        for (std::int64_t v = 1; v <= n; ++v)
          for (std::int64_t j = 1; j <= k; ++j) x += ds(u, v) * L(v, j) * av(i, j);
        if (x == 0.0) continue;
        if (code == 0) {
          lc.dload(st + (i - 1) * n + u) += 2.0 * x;
        } else if (static_cast<std::int64_t>(lc.load(st + u)) == i) {
          lc.dload(st + n + u) += 2.0 * x;
        }
      }
  }
  autoregterm(2, car, k, n, rho, sigma2, A, Table<const double>(dA.data(), k * k), dsig, drho,
              group, time, filelvl, scrlvl);
  cs.dcov(off + 1) += dsig;
  in.grad(dv.distpar1(d)) += drho;
}

}  // namespace

void autoregterm(int mode, bool car, std::int64_t k, std::int64_t ncont, double rho,
                 double sigma2, Table<double> A, Table<const double> dA, double& dsigma2,
                 double& drho, const float* group, const float* time, int filelvl, int scrlvl) {
  auto a = [&](std::int64_t i, std::int64_t j) -> double& { return A(i + (j - 1) * k); };
  auto da = [&](std::int64_t i, std::int64_t j) { return dA(i + (j - 1) * k); };
  const double Q = sigma2 / (1.0 - rho * rho);
  if (mode == 1)
    for (std::int64_t i = 1; i <= k * k; ++i) A(i) = 0.0;
  double ds = 0.0;
  std::int64_t f = 0;  // draws before the run
  std::int64_t u = 0;
  while (u < ncont) {
    // A run of equal group values.
    std::int64_t n = 1;
    while (u + n < ncont && group[u + n] == group[u]) ++n;
    if (group[u] == 0.0f) {
      u += n;
      continue;
    }
    if (f + n > k) bugstop(filelvl, scrlvl);
    const float* t = time + u;
    for (std::int64_t i = 1; i <= n; ++i) {
      const double ti = t[i - 1];
      if (mode == 1) {
        a(f + i, f + i) = car ? (1.0 - std::pow(std::fabs(rho), 2.0 * ti)) * Q : Q;
      } else {
        ds += da(f + i, f + i) * a(f + i, f + i);
        if (car) {
          if (rho != 0.0) {
            const double R = 2.0 * rho / (1.0 - rho * rho), W = 2.0 / (rho * (1.0 - rho * rho));
            drho += ((2.0 * ti / rho + R) * a(f + i, f + i) - ti * W * sigma2) * da(f + i, f + i);
          }
        } else {
          drho += da(f + i, f + i) * a(f + i, f + i) * 2.0 * rho / (1.0 - rho * rho);
        }
      }
      for (std::int64_t j = 1; j < i; ++j) {
        const double tj = t[j - 1];
        const double D = std::fabs(ti - tj);
        const double both = mode == 2 ? da(f + i, f + j) + da(f + j, f + i) : 0.0;
        if (mode == 1) {
          double v = 0.0;
          if (car)
            v = ti > tj ? rpow(rho, D) * a(f + j, f + j)
                        : (tj > ti ? rpow(rho, D) * a(f + i, f + i) : a(f + j, f + j));
          else
            v = D == 0.0 ? Q : rpow(rho, D) * Q;
          a(f + i, f + j) = v;
          a(f + j, f + i) = v;
          continue;
        }
        ds += both * a(f + i, f + j);
        if (car) {
          if (rho != 0.0) {
            const double R = 2.0 * rho / (1.0 - rho * rho), W = 2.0 / (rho * (1.0 - rho * rho));
            drho += (((ti + tj) / rho + R) * a(f + i, f + j) -
                     rpow(rho, D) * W * sigma2 * std::min(ti, tj)) *
                    both;
          } else if (D == 1.0) {
            drho += both * sigma2;
          }
        } else if (rho != 0.0) {
          drho += (D / rho + 2.0 * rho / (1.0 - rho * rho)) * both * a(f + i, f + j);
        } else if (D == 1.0) {
          drho += both * sigma2;
        }
      }
    }
    f += n;
    u += n;
  }
  if (mode == 2) dsigma2 += ds / sigma2;
}

bool contcov(int mode, const ContIn& in, Table<double> S, Table<const double> dS, double& logdet,
             Table<double> work, int filelvl, int scrlvl) {
  const CaseView& c = *in.c;
  const ClassLoads& lc = *in.lc;
  const DistView& dv = *in.dv;
  CovStore& cs = *in.cov;
  const std::int64_t n = in.ncont;
  const std::int64_t nd = dv.distdim.size();
  if (n < 1 || S.size() < n * n || (mode == 1 && work.size() < n * n)) bugstop(filelvl, scrlvl);
  auto s = [&](std::int64_t u, std::int64_t v) -> double& { return S(u + (v - 1) * n); };
  auto ds = [&](std::int64_t u, std::int64_t v) { return dS(u + (v - 1) * n); };
  if (mode == 1) {
    for (std::int64_t i = 1; i <= n * n; ++i) S(i) = 0.0;
  }
  for (std::int64_t d = 1; d <= nd; ++d) {
    const std::int32_t code = lc.code(d);
    // Used by the continuous outcomes and not integrated in the case.
    if (code == -1 || c.distlevel(d) > 0) continue;
    const int kind = distkind(dv.distcode(d));
    if (kind == distmixture) continue;
    if (kind == distarma || kind == distcar) {
      autocorr(mode, in, d, kind == distcar, S, dS, filelvl, scrlvl);
      continue;
    }
    if (kind != distnormal) bugstop(filelvl, scrlvl);
    const std::int64_t m = dv.distdim(d);
    const std::int64_t k = std::max<std::int64_t>(c.distdraws(d), 1);
    const std::int64_t off = covoffset(dv, d);
    auto sig = [&](std::int64_t i, std::int64_t j) { return cs.cov(off + i + (j - 1) * m); };
    auto dsig = [&](std::int64_t i, std::int64_t j) -> double& {
      return cs.dcov(off + i + (j - 1) * m);
    };
    const std::int64_t st = lc.start(d);
    if (code == 1) {
      // Each outcome has its own draw: Sigma_d on each diagonal block.
      if (m * k != n) bugstop(filelvl, scrlvl);
      for (std::int64_t b = 0; b < k; ++b)
        for (std::int64_t j = 1; j <= m; ++j)
          for (std::int64_t i = 1; i <= m; ++i) {
            if (mode == 1)
              s(b * m + i, b * m + j) += sig(i, j);
            else
              dsig(i, j) += ds(b * m + i, b * m + j);
          }
    } else if (code == 0) {
      // General loadings: L (n x m k) column-major from st + 1.
      auto L = [&](std::int64_t u, std::int64_t col) { return lc.load(st + (col - 1) * n + u); };
      for (std::int64_t b = 0; b < k; ++b) {
        for (std::int64_t u = 1; u <= n; ++u) {
          for (std::int64_t i = 1; i <= m; ++i) {
            const double lui = L(u, b * m + i);
            if (mode == 1 && lui == 0.0) continue;
            for (std::int64_t v = 1; v <= n; ++v) {
              for (std::int64_t j = 1; j <= m; ++j) {
                const double lvj = L(v, b * m + j);
                if (mode == 1) {
                  s(u, v) += lui * sig(i, j) * lvj;
                } else {
                  dsig(i, j) += lui * ds(u, v) * lvj;
                  // Both factors of the product: the loading of u and, by
                  // symmetry, that of v.
                  lc.dload(st + (b * m + i - 1) * n + u) += 2.0 * ds(u, v) * sig(i, j) * lvj;
                }
              }
            }
          }
        }
      }
    } else if (code == 4) {
      // One element per outcome: its position in the stacked draws and its
      // loading.
      for (std::int64_t u = 1; u <= n; ++u) {
        const auto pu = static_cast<std::int64_t>(lc.load(st + u));
        if (pu == 0) continue;
        const double vu = lc.load(st + n + u);
        for (std::int64_t v = 1; v <= n; ++v) {
          const auto pv = static_cast<std::int64_t>(lc.load(st + v));
          if (pv == 0 || (pu - 1) / m != (pv - 1) / m) continue;
          const std::int64_t i = (pu - 1) % m + 1, j = (pv - 1) % m + 1;
          const double vv = lc.load(st + n + v);
          if (mode == 1) {
            s(u, v) += vu * sig(i, j) * vv;
          } else {
            dsig(i, j) += vu * ds(u, v) * vv;
            lc.dload(st + n + u) += 2.0 * ds(u, v) * sig(i, j) * vv;
          }
        }
      }
    }
  }
  if (mode != 1) return false;
  // The inverse and the log-determinant.
  for (std::int64_t i = 1; i <= n * n; ++i) work(i) = S(i);
  double sign = 0.0;
  std::int32_t flag = 0;
  luinvdet(2, work.data(), S.data(), static_cast<int>(n), sign, logdet, flag);
  if (flag != 0 || !(sign > 0.0)) {
    singular(filelvl, scrlvl);
    return true;
  }
  return false;
}

}  // namespace kez
