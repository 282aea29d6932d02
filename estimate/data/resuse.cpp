// Residual-use checks of the data pass and the Gauss-Hermite table.
#include "estimate/data/resuse.h"

#include <initializer_list>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/lik/evalwork.h"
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

void chkcondres(const ScrHead& h, int ndist, Table<const std::int32_t> mapmoel,
                const std::int32_t* distlevel, const std::int32_t* distcode,
                Table<const float> casevals, std::int64_t obsno, std::int64_t id, int filelvl,
                int scrlvl) {
  const std::int64_t Y = h.ncls(clcontin);
  if (Y < 1 || h.nintres() <= 0) return;
  // The residual items of the continuous outcomes and of the probit-family
  // outcomes: (outcome, distribution, draw, integrated).
  using Item = std::tuple<std::int64_t, std::int32_t, std::int32_t, bool>;
  std::vector<Item> cont, prob;
  auto walk = [&](int group, std::int64_t skip, std::vector<Item>& out) {
    const std::int64_t b = h.mapstart(group), e = group < 5 ? h.mapstart(group + 1) : h.nmap() + 1;
    if (b < 1 || e < b || e - 1 > mapmoel.size()) bugstop(filelvl, scrlvl);
    std::int64_t o = 1;
    eachmapentry(
        mapmoel.sub(b, e - b),
        [&](std::int64_t i, std::int32_t w) {
          const Table<const std::int32_t> m = mapmoel.sub(b, e - b);
          if (w == -99) {
            ++o;
          } else if ((w == 4 || w == 7) && m(i + 1) != 9999 && o > skip) {
            const std::int32_t d = m(i + 1);
            if (d < 1 || d > ndist) bugstop(filelvl, scrlvl);
            out.emplace_back(o - skip, d, m(i + 3), w == 4);
          }
        },
        filelvl, scrlvl);
  };
  walk(3, 0, cont);
  walk(2, h.ncls(cllogit), prob);

  // The coupled blocks of the continuous outcomes (union-find): outcomes
  // sharing a draw of a normal residual that is not integrated out of them,
  // or, for an autocorrelated residual, the same group value.
  std::vector<std::int64_t> root(static_cast<std::size_t>(Y + 1));
  for (std::int64_t u = 0; u <= Y; ++u) root[static_cast<std::size_t>(u)] = u;
  auto find = [&](std::int64_t u) {
    while (root[static_cast<std::size_t>(u)] != u) u = root[static_cast<std::size_t>(u)];
    return u;
  };
  auto join = [&](std::int64_t u, std::int64_t v) { root[static_cast<std::size_t>(find(u))] = find(v); };
  const std::int64_t cv0 = h.valstart(3);
  for (std::size_t a = 0; a < cont.size(); ++a) {
    const auto [u, d, r, integ] = cont[a];
    if (integ) continue;
    const int kind = distkind(distcode[d - 1]);
    for (std::size_t b = 0; b < a; ++b) {
      const auto [v, dd, rr, ii] = cont[b];
      if (ii || dd != d) continue;
      if (kind == distarma || kind == distcar) {
        // Which autocorrelated distribution of the run d is: its group
        // values among the continuous outcomes' values.
        std::int64_t k = 0;
        for (std::int32_t j = 1; j <= d; ++j) {
          const int kj = distkind(distcode[j - 1]);
          if (kj == distarma || kj == distcar) ++k;
        }
        const std::int64_t g = cv0 + Y + (k - 1) * 2 * Y;
        if (g + Y - 1 > casevals.size()) bugstop(filelvl, scrlvl);
        const float gu = casevals(g + u - 1), gv = casevals(g + v - 1);
        if (gu != 0.0f && gu == gv) join(u, v);
      } else if (rr == r) {
        join(u, v);
      }
    }
  }
  // Per block: the integrated draw that loads it, and whether a probit
  // residual without integration loads it.
  std::vector<std::int64_t> drawof(static_cast<std::size_t>(Y + 1), 0);
  std::vector<char> probof(static_cast<std::size_t>(Y + 1), 0);
  bool refuse = false;
  for (const auto& [u, d, r, integ] : cont) {
    if (integ) continue;
    const std::int64_t blk = find(u);
    if (distlevel[d - 1] > 0) {
      const std::int64_t key = std::int64_t{d} * 2147483648LL + r;
      std::int64_t& at = drawof[static_cast<std::size_t>(blk)];
      if (at != 0 && at != key) refuse = true;
      at = key;
    } else {
      for (const auto& [p, pd, pr, pint] : prob)
        if (!pint && pd == d && pr == r && distlevel[d - 1] == 0) probof[static_cast<std::size_t>(blk)] = 1;
    }
  }
  for (std::int64_t u = 1; u <= Y; ++u) {
    const std::int64_t blk = find(u);
    if (drawof[static_cast<std::size_t>(blk)] != 0 && probof[static_cast<std::size_t>(blk)] != 0)
      refuse = true;
  }
  if (!refuse) return;
  msgroute(filelvl, scrlvl, [&](int ch) {
    msg2int(ch, 72, true, "ERROR:  the integrated residuals in your model for observation ", obsno,
            " (ID=", id,
            ") are correlated with one another, or with non-integrated probit residuals, "
            "given the continuous outcomes.  This correlation is due to correlation between "
            "residuals in continuous outcomes.  Remove this correlation by integrating out the "
            "higher-level residuals out of continuous models as well.");
  });
  endrun(1);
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
