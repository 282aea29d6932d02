// Integration nodes: residual values and weights at the odometer's digits,
// the Cholesky factor of an integrated normal distribution's covariance once
// per draw, the chains of both back onto the factor, the covariance and the
// mixture parameters, and the offsets of a distribution's per-case blocks.
#include "estimate/lik/nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/vecutil.h"
#include "estimate/ctl/distcodes.h"
#include "numeric/cholesky.h"
#include "numeric/normal.h"
#include "numeric/normtail.h"

namespace kez {

namespace {

inline std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t ld) {
  return (i - 1) + (j - 1) * ld;
}

constexpr double mixinf = std::numeric_limits<double>::infinity();

// The distribution function's tail below z <= 0 from Cody's form, right to a
// few units in the last place wherever it is a normal double.
inline double lowertail(double z) { return normcdfpdf(z, nullptr); }

}  // namespace

double mixclassweight(double lo, double hi) {
  // The error-function form keeps about 1.2e-16 in absolute terms, so a
  // difference of two of its values of 1e-3 or more is right to 1e-12
  // relative: those weights keep the form they have always had.
  const double upper = hi == mixinf ? 1.0 : normcdf(hi);
  const double lower = lo == -mixinf ? 0.0 : normcdf(lo);
  const double w = upper - lower;
  if (w >= 1e-3 || !(lo < hi)) return w;
  // A small weight: a tail, or an interval on one side of 0 whose nearer
  // end carries at least twice the farther one's tail (the difference then
  // loses at most a bit), from Cody's tail form; else (a narrow interval)
  // from the log of the interval's probability.
  if (lo == -mixinf && hi <= 0.0) return lowertail(hi);
  if (hi == mixinf && lo >= 0.0) return lowertail(-lo);
  if (hi <= 0.0 || lo >= 0.0) {
    const double nearer = lowertail(hi <= 0.0 ? hi : -lo);
    const double farther = lowertail(hi <= 0.0 ? lo : -hi);
    if (farther <= 0.5 * nearer) return nearer - farther;
  }
  return std::exp(lnnorminterval(lo, hi).lnp);
}

NodeDist nodedist(std::int32_t distcode, std::int32_t dim, std::int32_t par1, std::int32_t pos) {
  NodeDist d;
  d.n = dim;
  d.pos = pos;
  if (distkind(distcode) == distmixture) {
    const MixPar1 mp = decmixpar1(par1);
    d.mixture = true;
    d.points = mp.points;
    d.thresh = mp.weights;
  }
  return d;
}

std::int32_t nactive(std::int32_t n, const std::int32_t* active) {
  std::int32_t m = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (active[i] == 1) ++m;
  return m;
}

void nodegrad(const NodeDist& d, const Odometer& od, const GhqTab& gh, Table<const double> par,
              NodeIO& io) {
  const std::int32_t n = d.n;
  const std::int32_t p = d.pos;
  const bool pseudo = n < 1 || od.digit(p) == 0;
  if (pseudo) return;
  if (d.mixture) {
    const std::int32_t k = od.digit(p);
    const std::int32_t K = od.limit(p);
    io.dpar(d.points + k - 1) += io.g[0];
    if (k < K) io.dpar(d.thresh + k - 1) += normpdf(par(d.thresh + k - 1)) * io.h;
    if (k > 1) io.dpar(d.thresh + k - 2) -= normpdf(par(d.thresh + k - 2)) * io.h;
    return;
  }
  // The mean enters every residual as it is.
  if (io.dmean != nullptr)
    for (std::int32_t i = 0; i < n; ++i) io.dmean[i] += io.g[i];
  // dR(j, i) += g_i z_j over the active pairs j <= i, in active ranks.
  if (n == 1) {
    if (od.active(p) == 1) io.dR[0] += onedimgrad(gh, p, od.digit(p), io.g[0]);
    return;
  }
  const std::int32_t m = nactive(n, &od.active(p));
  std::int32_t ri = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t pi = p + i - 1;
    if (od.active(pi) != 1) continue;
    ++ri;
    const double gi = io.g[i - 1];
    std::int32_t rj = 0;
    for (std::int32_t j = 1; j <= i; ++j) {
      const std::int32_t pj = p + j - 1;
      if (od.active(pj) != 1) continue;
      ++rj;
      const double zj = gh.nodes(gh.offset(pj) + od.digit(pj));
      io.dR[at(rj, ri, m)] += gi * zj;
    }
  }
}

void nodevalue(const NodeDist& d, const Odometer& od, const GhqTab& gh, Table<const double> par,
               NodeIO& io) {
  const std::int32_t n = d.n;
  const std::int32_t p = d.pos;
  const bool pseudo = n < 1 || od.digit(p) == 0;
  io.w = 1.0;
  for (std::int32_t i = 0; i < n; ++i) io.e[i] = 0.0;
  if (pseudo) return;

  if (n == 1 && !d.mixture && od.active(p) == 1) {
    // One dimension: its node times the factor's one element.
    io.w *= onedimweight(gh, p, od.digit(p));
    io.e[0] = onedimvalue(gh, p, od.digit(p), io.R[0]);
  } else if (d.mixture) {
    const std::int32_t k = od.digit(p);
    const std::int32_t K = od.limit(p);
    io.e[0] = par(d.points + k - 1);
    io.w = mixclassweight(k > 1 ? par(d.thresh + k - 2) : -mixinf,
                          k < K ? par(d.thresh + k - 1) : mixinf);
  } else {
    const std::int32_t m = nactive(n, &od.active(p));
    std::int32_t ri = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t pi = p + i - 1;
      if (od.active(pi) != 1) continue;
      ++ri;
      io.w *= gh.weights(gh.offset(pi) + od.digit(pi));
      double s = 0.0;
      std::int32_t rj = 0;
      for (std::int32_t j = 1; j <= i; ++j) {
        const std::int32_t pj = p + j - 1;
        if (od.active(pj) != 1) continue;
        ++rj;
        s += io.R[at(rj, ri, m)] * gh.nodes(gh.offset(pj) + od.digit(pj));
      }
      io.e[i - 1] = s;
    }
  }
  if (io.cmean != nullptr)
    for (std::int32_t i = 0; i < n; ++i) io.e[i] += io.cmean[i];
}

void covfacmsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the covariance matrix of an");
    writeline(ch, "integrated distribution is not strictly positive definite.  There are");
    writeline(ch, "two possibilities:");
    writeline(ch, "");
    writeline(ch, "(1) A standard deviation became so small or a correlation so close");
    writeline(ch, "    to -1 or 1 that machine imprecision set them to 0, -1, or 1");
    writeline(ch, "    (respectively), i.e., the resulting covariance matrix became");
    writeline(ch, "    invalid.  This indicates that your model may be underidentified.");
    writeline(ch, "    (If a residual from the integrated distribution appears as");
    writeline(ch, "    non-integrated residual in a continuous model, the conditional");
    writeline(ch, "    covariance matrix may not be full-rank, with the same result.)");
    writeline(ch, "");
    writeline(ch, "(2) By default, standard deviations are restricted to be strictly");
    writeline(ch, "    positive and correlations to be strictly between -1 and 1.  This");
    writeline(ch, "    is a necessary, but not sufficient condition for a valid (positive");
    writeline(ch, "    definite) covariance matrix.  The search path may have resulted in");
    writeline(ch, "    an invalid covariance matrix.  If the program continues searching,");
    writeline(ch, "    there is no problem.  Otherwise, try the \"SEARCH=CHOLESKY;\" option");
    writeline(ch, "    as part of the distributions definition.");
  });
}

void intcovgrad(std::int32_t n, const std::int32_t* active, std::int64_t ld, const FacWork& f,
                const double* dR, double* dcov) {
  const std::int32_t m = nactive(n, active);
  if (m == 0) return;
  // H (m x m) at the front of work, then spread over the n x n block.
  std::int32_t flag = 0;
  cholderiv(2, nullptr, nullptr, m, 1, f.D, dR, f.work, flag);
  if (m < n) packfree(2, n, m, nullptr, nullptr, f.work, f.work, active);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) dcov[at(i, j, ld)] += f.work[at(i, j, n)];
}

bool intcovfac(std::int32_t n, const std::int32_t* active, const double* cov, std::int64_t ld,
               bool deriv, const FacWork& f, InfoLevels lv) {
  const std::int32_t m = nactive(n, active);
  // The block, then its active rows and columns, packed in place.
  copysubmat(cov, static_cast<int>(ld), n, 1, 1, f.work, n, n, 1, 1, n, n);
  if (m < n) packfree(1, n, m, f.work, f.work, nullptr, nullptr, active);
  std::int32_t flag = 0;
  cholderiv(1, f.work, f.R, m, deriv ? 1 : 0, f.D, nullptr, nullptr, flag);
  if (flag != 0) {
    covfacmsg(lv);
    return true;
  }
  return false;
}

std::int32_t lvlsize(std::int64_t d, Table<const std::int32_t> distdim,
                     Table<const std::int32_t> intflag) {
  std::int64_t pos = 1;
  for (std::int64_t k = 1; k < d; ++k)
    if (intflag(k) >= 1) pos += distdim(k);
  return static_cast<std::int32_t>(pos);
}

LvlBlocks lvloffsets(std::int64_t d, Table<const std::int32_t> distdim,
                     Table<const std::int32_t> intflag, Table<const std::int32_t> distlevel,
                     Table<const std::int32_t> distdraws, std::int32_t j) {
  LvlBlocks b;
  for (std::int64_t k = 1; k < d; ++k) {
    if (distlevel(k) <= 0) continue;
    const std::int64_t n = distdim(k);
    const std::int64_t K = n * distdraws(k);
    b.dims += n;
    b.squares += n * n;
    b.fourths += n * n * n * n;
    b.stack += K;
    b.stacksq += K * K;
  }
  b.n = distdim(d);
  b.pos = lvlsize(d, distdim, intflag);
  b.ld = static_cast<std::int64_t>(b.n) * distdraws(d);
  const std::int64_t jj = std::max<std::int64_t>(j, 1) - 1;
  b.drawmean = b.stack + jj * b.n;
  b.drawcov = b.stacksq + jj * b.n * (b.ld + 1);
  return b;
}

}  // namespace kez
