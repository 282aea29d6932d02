// Residual-use checks of the data pass and the Gauss-Hermite table.
#include "estimate/data/resuse.h"

#include <initializer_list>
#include <limits>
#include <string_view>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "numeric/gausshermite.h"

namespace kez {

namespace {

// The largest number of points a Gauss-Hermite rule is made for; only a
// finite mixture's support can have more points, and it has its own nodes.
constexpr int maxrule = 171;

}  // namespace

void chkprobres(int ndist, const std::int32_t* distprobuse, const std::int32_t* distcontuse,
                const std::int32_t* distlevel, int filelvl, int scrlvl) {
  std::int32_t maxcont = std::numeric_limits<std::int32_t>::min();
  std::int32_t maxprob = std::numeric_limits<std::int32_t>::min();
  for (int j = 0; j < ndist; ++j) {
    if (distcontuse[j] > maxcont) maxcont = distcontuse[j];
    if (distprobuse[j] > maxprob) maxprob = distprobuse[j];
  }
  for (int j = 0; j < ndist; ++j) {
    if (distprobuse[j] != -1) continue;
    if (distcontuse[j] == 1) {
      errstop(filelvl, scrlvl,
              {"ERROR:  your model contains a non-integrated probit residual which is",
               "correlated with an integrated residual in a continuous model.  No closed",
               "form solution of the likelihood exists.  Solution: either",
               "do not integrate-out the continuous residual or do integrate-out the probit",
               "residual (but be aware that probits need at least one non-integrated",
               "residual which Kez will add if it is not explicitly specified)."});
    }
    if (distlevel[j] > 0) {
      errstop(filelvl, scrlvl,
              {"ERROR:  your model contains a non-integrated probit residual which is",
               "correlated with a residual in another model type.  No closed form",
               "solution of the likelihood exists.  Consider integrating-out the probit",
               "residual (but be aware that probits need at least one non-integrated",
               "residual which Kez will add if it is not explicitly specified)."});
    }
    if (distcontuse[j] == -1 && maxcont == 1 && maxprob != 1) {
      errstop(filelvl, scrlvl,
              {"ERROR:  your model contains continuous outcomes with integrated",
               "residuals that are correlated with probit outcomes without integrated",
               "residuals.  This is probably conceptually fine, but not allowed for",
               "internal technical reasons.  (Probit residuals need to be conditioned on",
               "continuous outcomes, but probit outcomes are evaluated outside the",
               "numerical integral that evaluates continuous outcomes.)  Equivalently,", "please",
               "", "(1) change the integrated residuals in the continuous models into non-",
               "integrated residuals; or", "",
               "(2) include a dummy integrated residual in the probit models.  For",
               "example, a newly defined integrated residual with one integration point",
               "and a standard deviation that is not estimated (fixed).  (A residual",
               "with one integration point is approximated by zero and has no effect.)"});
    }
  }
}

int chkcontres(int ndist, const std::int32_t* distdim, const std::int32_t* intpoints,
               const std::int32_t* distcontuse, int filelvl, int scrlvl) {
  int flag = 0;
  std::int64_t p = 1;  // first residual dimension of distribution j
  for (int j = 0; j < ndist; p += distdim[j], ++j) {
    if (intpoints[p - 1] <= 0) continue;
    const std::int32_t use = distcontuse[j];
    if ((use == -1 && flag == 1) || (use == 1 && flag == -1)) {
      errstop(filelvl, scrlvl,
              {"ERROR:  in continuous models, residuals may or may not be integrated",
               "out.  However, residuals from \"integratable\" distributions (i.e., which",
               "were defined with integration points) must either all or none be",
               "integrated out of continuous modules."});
    }
    if (flag == 0) flag = use;
  }
  return flag;
}

void ghqtables(int ndim, const std::int32_t* intpoints, Table<double> nodes, Table<double> weights,
               Table<std::int32_t> offset, int filelvl, int scrlvl) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t P = nodes.size();
  if (weights.size() != P || offset.size() < ndim) bugstop(filelvl, scrlvl);
  for (std::int64_t s = 1; s <= P; ++s) nodes(s) = inf;
  for (int i = 1; i <= ndim; ++i) {
    // 1. No points, no rule.
    const int n = intpoints[i - 1];
    if (n <= 0) continue;
    // 2. The rule of an earlier dimension with as many points.
    int k = 1;
    while (k < i && intpoints[k - 1] != n) ++k;
    if (k < i) {
      offset(i) = offset(k);
      continue;
    }
    // 3. A new rule in the first free slots.
    std::int64_t s = 1;
    while (s <= P && nodes(s) != inf) ++s;
    if (s > P || s + n - 1 > P) bugstop(filelvl, scrlvl);
    if (n <= maxrule) {
      ghnodes(1, n, &nodes(s), &weights(s));
    } else {
      // A finite mixture's support: its slots are taken but hold no rule.
      for (std::int64_t t = s; t < s + n; ++t) nodes(t) = weights(t) = 0.0;
    }
    offset(i) = static_cast<std::int32_t>(s - 1);
  }
}

}  // namespace kez
