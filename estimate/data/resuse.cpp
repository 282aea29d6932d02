// Residual-use checks of the data pass and the Gauss-Hermite table.
#include "estimate/data/resuse.h"

#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/mapcode.h"
#include "numeric/gausshermite.h"

namespace kez {

namespace {

// The largest number of points a Gauss-Hermite rule is made for; only a
// finite mixture's support can have more points, and it has its own nodes.
constexpr int maxrule = 171;

}  // namespace

void chkprobres(int ndist, const std::int32_t* distprobuse, const std::int32_t* distcontuse,
                const std::int32_t* distlevel, InfoLevels lv) {
  std::int32_t maxcont = std::numeric_limits<std::int32_t>::min();
  std::int32_t maxprob = std::numeric_limits<std::int32_t>::min();
  for (int j = 0; j < ndist; ++j) {
    if (distcontuse[j] > maxcont) maxcont = distcontuse[j];
    if (distprobuse[j] > maxprob) maxprob = distprobuse[j];
  }
  for (int j = 0; j < ndist; ++j) {
    if (distprobuse[j] != -1) continue;
    if (distcontuse[j] == 1) {
      errstop(lv,
              {"ERROR:  your model contains a non-integrated probit residual which is",
               "correlated with an integrated residual in a continuous model.  No closed",
               "form solution of the likelihood exists.  Solution: either",
               "do not integrate-out the continuous residual or do integrate-out the probit",
               "residual (but be aware that probits need at least one non-integrated",
               "residual which Kez will add if it is not explicitly specified)."});
    }
    if (distlevel[j] > 0) {
      errstop(lv,
              {"ERROR:  your model contains a non-integrated probit residual which is",
               "correlated with a residual in another model type.  No closed form",
               "solution of the likelihood exists.  Consider integrating-out the probit",
               "residual (but be aware that probits need at least one non-integrated",
               "residual which Kez will add if it is not explicitly specified)."});
    }
    if (distcontuse[j] == -1 && maxcont == 1 && maxprob != 1) {
      errstop(lv,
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

void chkcondres(const CondCase& c, CondScratch& sc, InfoLevels lv) {
  const ScrHead& h = c.h;
  const Table<const std::int32_t> mapmoel = c.mapmoel;
  const Table<const float> casevals = c.casevals;
  const auto ndist = static_cast<int>(c.distcode.size());
  if (c.distlevel.size() != ndist || c.distdraws.size() != ndist) bugstop(lv);
  const std::int32_t* distlevel = c.distlevel.data();
  const std::int32_t* distcode = c.distcode.data();
  const std::int32_t* distdraws = c.distdraws.data();
  const std::int64_t Y = h.ncls(clcontin);
  if (Y < 1 || h.nintres() <= 0) return;
  auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
  // The draws of every distribution in the case, one slot each (draw 0
  // unused): slot off(d) + r.
  sc.off.assign(at(ndist + 1), 0);
  auto draws = [&](std::int32_t d) { return std::abs(std::int64_t{distdraws[d - 1]}); };
  for (int d = 1; d <= ndist; ++d) sc.off[at(d)] = sc.off[at(d - 1)] + draws(d) + 1;
  const std::int64_t nslot = sc.off[at(ndist)];
  // Calls f(outcome, distribution, draw, integrated) for every residual item
  // of the outcomes of storage group `group` after the first `skip`.
  auto walk = [&](int group, std::int64_t skip, auto&& f) {
    const std::int64_t b = h.mapstart(group), e = h.mapstart(group + 1);
    if (b < 1 || e < b || e - 1 > mapmoel.size()) bugstop(lv);
    const Table<const std::int32_t> m = mapmoel.sub(b, e - b);
    std::int64_t o = 1;
    mapwalk(
        m,
        [&](const MapEntry& e) {
          if (e.kind == MapKind::end) {
            ++o;
          } else if (e.kind == MapKind::resid && o > skip) {
            const std::int32_t d = e.dist(), r = e.draw();
            if (d < 1 || d > ndist || r < 1 || r > draws(d)) bugstop(lv);
            f(o - skip, d, r, e.integrated());
          }
        },
        lv);
  };
  // The draws of probit residuals that are not integrated.
  sc.probdraw.assign(at(nslot), 0);
  walk(2, h.ncls(cllogit), [&](std::int64_t, std::int32_t d, std::int32_t r, bool integ) {
    if (!integ && distlevel[d - 1] == 0) sc.probdraw[at(sc.off[at(d - 1)] + r)] = 1;
  });
  // The coupled blocks of the continuous outcomes (union-find): outcomes
  // sharing a draw of a residual that is not integrated out of them, or
  // following one another with the same group value of an autocorrelated
  // residual.
  sc.root.resize(at(Y + 1));
  for (std::int64_t u = 0; u <= Y; ++u) sc.root[at(u)] = u;
  auto find = [&](std::int64_t u) {
    while (sc.root[at(u)] != u) u = sc.root[at(u)] = sc.root[at(sc.root[at(u)])];
    return u;
  };
  auto join = [&](std::int64_t u, std::int64_t v) { sc.root[at(find(u))] = find(v); };
  sc.first.assign(at(nslot), 0);
  sc.prevar.assign(at(ndist + 1), 0);
  const std::int64_t cv0 = h.valstart(3);
  walk(3, 0, [&](std::int64_t u, std::int32_t d, std::int32_t r, bool integ) {
    if (integ) return;
    const int kind = distkind(distcode[d - 1]);
    if (kind == distarma || kind == distcar) {
      // Which autocorrelated distribution of the run d is: its group values
      // among the continuous outcomes' values.
      std::int64_t k = 0;
      for (std::int32_t j = 1; j <= d; ++j) {
        const int kj = distkind(distcode[j - 1]);
        if (kj == distarma || kj == distcar) ++k;
      }
      const std::int64_t g = cv0 + Y + (k - 1) * 2 * Y;
      if (g < 1 || g + Y - 1 > casevals.size()) bugstop(lv);
      const std::int64_t v = sc.prevar[at(d)];
      if (v > 0 && casevals(g + u - 1) != 0.0f && casevals(g + u - 1) == casevals(g + v - 1))
        join(u, v);
      sc.prevar[at(d)] = u;
      return;
    }
    std::int64_t& f = sc.first[at(sc.off[at(d - 1)] + r)];
    if (f == 0)
      f = u;
    else
      join(u, f);
  });
  // Per block: the integrated draw that loads it (its slot + 1), and whether
  // a probit residual without integration loads it.
  // Whether a continuous outcome takes a draw other than the first of an
  // integrated distribution: integrated out of the continuous models too,
  // that draw is refused (one draw of an integrated distribution per case in
  // continuous models), so no form of the model is left to advise.
  sc.drawof.assign(at(Y + 1), 0);
  sc.probof.assign(at(Y + 1), 0);
  bool refuse = false, laterdraw = false;
  walk(3, 0, [&](std::int64_t u, std::int32_t d, std::int32_t r, bool integ) {
    if (integ) return;
    const std::int64_t blk = find(u);
    const std::int64_t slot = sc.off[at(d - 1)] + r;
    if (distlevel[d - 1] > 0) {
      std::int64_t& w = sc.drawof[at(blk)];
      if (w != 0 && w != slot + 1) refuse = true;
      w = slot + 1;
      laterdraw = laterdraw || r != 1;
    } else if (sc.probdraw[at(slot)] != 0) {
      sc.probof[at(blk)] = 1;
    }
  });
  for (std::int64_t u = 1; u <= Y && !refuse; ++u)
    refuse = sc.drawof[at(find(u))] != 0 && sc.probof[at(find(u))] != 0;
  if (!refuse) return;
  const std::string remedy =
      laterdraw
          ? "This model cannot be estimated in any form: integrating these residuals out of "
            "the continuous models as well would give a continuous model more than one draw "
            "of an integrated distribution in this observation, and multiple draws of "
            "integrated residuals are not allowed for continuous models."
          : "Remove this correlation by integrating out the higher-level residuals out of "
            "continuous models as well.";
  msgroute(lv, [&](int ch) {
    msg2int(ch, 72, true, "ERROR:  the integrated residuals in your model for observation ",
            c.obsno, " (ID=", c.id,
            ") are correlated with one another, or with non-integrated probit residuals, "
            "given the continuous outcomes.  This correlation is due to correlation between "
            "residuals in continuous outcomes.  " + remedy);
  });
  endrun(1);
}

int chkcontres(int ndist, const std::int32_t* distdim, const std::int32_t* intpoints,
               const std::int32_t* distcontuse, InfoLevels lv) {
  int flag = 0;
  std::int64_t p = 1;  // first residual dimension of distribution j
  for (int j = 0; j < ndist; p += distdim[j], ++j) {
    bool points = false;
    for (std::int64_t i = 0; i < distdim[j]; ++i) points = points || intpoints[p - 1 + i] > 0;
    if (!points) continue;
    const std::int32_t use = distcontuse[j];
    if ((use == -1 && flag == 1) || (use == 1 && flag == -1)) {
      errstop(lv,
              {"ERROR:  in continuous models, residuals may or may not be integrated",
               "out.  However, residuals from \"integratable\" distributions (i.e., which",
               "were defined with integration points) must either all or none be",
               "integrated out of continuous modules.  Where neither is accepted, this",
               "model cannot be estimated in any form."});
    }
    if (flag == 0) flag = use;
  }
  return flag;
}

void ghqtables(int ndim, const std::int32_t* intpoints, Table<double> nodes, Table<double> weights,
               Table<std::int32_t> offset, InfoLevels lv) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t P = nodes.size();
  if (weights.size() != P || offset.size() < ndim) bugstop(lv);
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
    if (s > P || s + n - 1 > P) bugstop(lv);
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
