// The covariance of the continuous residuals of one case.
#include "estimate/lik/contcov.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "estimate/ctl/distcodes.h"
#include "numeric/lu.h"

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

}  // namespace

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
