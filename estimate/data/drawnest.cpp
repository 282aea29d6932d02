// Nesting of the residual draws of a case. An outcome draws each integrated
// residual from a numbered draw of its distribution; the integration can only
// go level by level when every inner draw lies within one draw of the outer
// distribution. drawnest finds that order (or stops with the draw matrix when
// there is none) and rowcodes numbers each outcome's combination of draws.
#include "estimate/data/drawnest.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"
#include "estimate/data/loadblock.h"
#include "estimate/data/scratch.h"

namespace kez {

namespace {

constexpr std::int64_t maxint = 2147483647;

// The case's arrays as drawnest sees them, indexed from 1.
struct Nest {
  int nd;
  std::int64_t T;
  Table<std::int32_t> draws, distdraws, level, nest, cls;
  std::int64_t cum[9];  // outcomes of classes 1..k: cum[k]
  InfoLevels lv;  // the info levels of the case's messages

  std::int32_t draw(std::int64_t j, int i) const { return draws((j - 1) * nd + i); }
  std::int32_t& draw(std::int64_t j, int i) { return draws((j - 1) * nd + i); }
  std::int32_t lev(int i) const { return level(i); }
  std::int32_t& lev(int i) { return level(i); }
  std::int32_t parent(int i) const { return level(nd + i); }
  std::int32_t& parent(int i) { return level(nd + i); }
  std::int32_t outer(int i, int k) const { return nest(static_cast<std::int64_t>(k - 1) * nd + i); }
  std::int32_t& outer(int i, int k) { return nest(static_cast<std::int64_t>(k - 1) * nd + i); }
  std::int32_t code(int i, int k) const { return cls(static_cast<std::int64_t>(k - 1) * nd + i); }
  std::int32_t& code(int i, int k) { return cls(static_cast<std::int64_t>(k - 1) * nd + i); }
  // The equation class of outcome j.
  int classof(std::int64_t j) const {
    int k = 1;
    while (k < 8 && j > cum[k]) ++k;
    return k;
  }
  bool used(int i) const {
    for (std::int64_t j = 1; j <= T; ++j)
      if (draw(j, i) > 0) return true;
    return false;
  }
};

// The draws are not nested: the sentence, the draw matrix and, when two
// outcomes contradict each other (hint[0] > 0), the hint naming them and the
// two distributions. The run ends.
[[noreturn]] void notnested(const Nest& c, const std::int64_t hint[4], std::int64_t obsno,
                            std::int64_t id, InfoLevels lv) {
  msgroute(lv, [&](int ch) {
    msg4int(ch, 72, true, "ERROR:  the integrated distributions in your model for observation ",
            obsno, " (ID=", id,
            ") are not nested.  The following matrix shows the draw numbers for all ", c.T,
            " outcomes (horizontally) and all ", c.nd, " distributions (vertically).");
  });
  msgroute(lv, [](int ch) {
    writeline(ch, "Note that the draws may deviate from your \"intres(draw=...\"");
    writeline(ch, "specifications; new contiguous numbers have been assigned based on");
    writeline(ch, "first occurrence in the data.  Draws for distributions that are not");
    writeline(ch, "integrated out have been suppressed and shown with a period.");
    writeline(ch, "");
  });

  std::int32_t largest = 0;
  for (std::int64_t e = 1; e <= c.T * c.nd; ++e) largest = std::max(largest, c.draws(e));
  const int w = std::max(3, 1 + ndigits(largest));
  for (int i = 1; i <= c.nd; ++i) {
    const bool used = c.used(i);
    msgroute(lv, [&](int ch) {
      writetext(ch, "   (", false);
      for (std::int64_t j = 1; j <= c.T; ++j) {
        if (used)
          writeint(ch, c.draw(j, i), w - ndigits(c.draw(j, i)), false);
        else
          writetext(ch, std::string(static_cast<std::size_t>(w - 1), ' ') + ".", false);
      }
      writeline(ch, " )");
    });
  }

  if (hint[0] > 0) {
    msgroute(lv, [&](int ch) {
      writeline(ch, " ");
      msg4int(ch, 72, true, "Hint: the ", hint[0], "-th and ", hint[1],
              "-th outcome modules appear to have draws for the ", hint[2], "-th and ", hint[3],
              "-th distribution which are logically impossible.");
    });
  }
  endrun(1);
}

[[noreturn]] void probcontstop(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR.  You defined at least two distributions that are integrated out");
    writeline(ch, "in probit and continuous outcomes, such that the distributions are not");
    writeline(ch, "nested.  Since probit residuals are conditional on continuous outcomes,");
    writeline(ch, "probit and continuous outcomes must be evaluated at the same time.");
    writeline(ch, "This requires that the distributions be nested or may be treated as-if");
    writeline(ch, "they are nested.  Kez does not know how to do the latter, because at");
    writeline(ch, "least one distribution has multiple draws.  Remedy 1: re-define the two");
    writeline(ch, "distributions as a single multivariate distribution.  Remedy 2:");
    writeline(ch, "re-specify your models such that the distributions are nested.  This");
    writeline(ch, "message should only arise in extraordinarily complex models.");
  });
  endrun(1);
}

// Whether m lies below k: k is on m's chain of parents. The chain is
// followed at most nd steps, so a damaged parent list cannot hold us.
bool below(const Nest& c, int m, int k) {
  int p = c.parent(m);
  for (int s = 0; s < c.nd && p > 0 && p <= c.nd; ++s) {
    if (p == k) return true;
    p = c.parent(p);
  }
  return false;
}

// The draw of a that outcome j has through its draw of m, with a outer to m:
// its own, else that of the first outcome that draws from a with the same
// draw of m (the one it would inherit), else 0.
std::int32_t drawvia(const Nest& c, std::int64_t j, int a, int m) {
  if (c.draw(j, a) > 0) return c.draw(j, a);
  for (std::int64_t jp = 1; jp <= c.T; ++jp)
    if (c.draw(jp, a) > 0 && c.draw(jp, m) == c.draw(j, m)) return c.draw(jp, a);
  return 0;
}

// Which of a and b is outer, two distributions that no outcome draws
// together but that are both outer to some third distribution m. The
// outcomes of m inherit the draws of both, so every draw of m pairs a draw
// of a with a draw of b, and these pairs decide as the outcomes of a pair
// drawn together do: when a varies within one draw of b, b is outer, and
// the other way round. Returns -1 when nothing decides and 0 when the pairs
// decide both ways: the draws are not nested.
int outervia(const Nest& c, int a, int b) {
  // The pair of draws of a and b through the draw of m of outcome j, only
  // for the first outcome with that draw of m.
  auto through = [&](int m, std::int64_t j, std::int32_t& da, std::int32_t& db) {
    if (m == a || m == b || c.outer(m, a) != a || c.outer(m, b) != b || c.draw(j, m) <= 0)
      return false;
    for (std::int64_t jp = 1; jp < j; ++jp)
      if (c.draw(jp, m) == c.draw(j, m)) return false;
    da = drawvia(c, j, a, m);
    db = drawvia(c, j, b, m);
    return da > 0 && db > 0;
  };
  int outer = 0;
  for (int m = 1; m <= c.nd; ++m) {
    for (std::int64_t j = 1; j <= c.T; ++j) {
      std::int32_t da = 0, db = 0;
      if (!through(m, j, da, db)) continue;
      for (int mp = 1; mp <= m; ++mp) {
        for (std::int64_t jp = 1; jp <= (mp == m ? j - 1 : c.T); ++jp) {
          std::int32_t pa = 0, pb = 0;
          if (!through(mp, jp, pa, pb)) continue;
          int out = 0;
          if (pa != da && pb == db) out = b;
          if (pa == da && pb != db) out = a;
          if (out == 0) continue;
          if (outer == 0)
            outer = out;
          else if (outer != out)
            return 0;
        }
      }
    }
  }
  return outer != 0 ? outer : -1;
}

// The choices made where the draws leave open which of two distributions is
// outer, one after the other as they come up: 0 puts the lower number
// outside, 1 the higher. Choices not yet made are 0; after an order that
// fails, the last 0 among the choices it made becomes 1 and the choices
// after it are dropped. The sets are thus tried with the earliest choices
// kept at the lower number longest, and each set once.
struct Orders {
  std::vector<unsigned char> pick;
  std::size_t next = 0;
  std::int64_t tried = 1;

  bool higher() {
    if (next == pick.size()) pick.push_back(0);
    return pick[next++] != 0;
  }
  bool advance() {
    pick.resize(next);
    while (!pick.empty() && pick.back() != 0) pick.pop_back();
    if (pick.empty()) return false;
    pick.back() = 1;
    next = 0;
    ++tried;
    return true;
  }
};

// The orders tried for one case at most: 2^12, every set of choices when
// twelve pairs are open. Beyond that the draws count as not nested.
constexpr std::int64_t maxorders = 4096;

// Whether the integration can take the final table as it stands: every
// outcome draws only from distributions on one chain of parents, and each
// draw of a distribution lies within one draw of every distribution above
// it on its chain (0, the pseudo-draw of the outcomes without a draw there,
// counting as one). Otherwise an inner draw would be integrated once under
// each outer draw it meets, and counted as often in the likelihood.
bool nestedok(const Nest& c, std::vector<std::pair<std::int32_t, std::int32_t>>& work) {
  for (std::int64_t j = 1; j <= c.T; ++j)
    for (int a = 1; a <= c.nd; ++a) {
      if (c.draw(j, a) <= 0) continue;
      for (int b = a + 1; b <= c.nd; ++b)
        if (c.draw(j, b) > 0 && !below(c, a, b) && !below(c, b, a)) return false;
    }
  for (int b = 1; b <= c.nd; ++b) {
    if (c.lev(b) <= 1) continue;
    int a = c.parent(b);
    for (int s = 0; s < c.nd && a > 0 && a <= c.nd; ++s, a = c.parent(a)) {
      work.clear();
      for (std::int64_t j = 1; j <= c.T; ++j)
        if (c.draw(j, b) > 0) work.emplace_back(c.draw(j, b), c.draw(j, a));
      std::sort(work.begin(), work.end());
      for (std::size_t e = 1; e < work.size(); ++e)
        if (work[e].first == work[e - 1].first && work[e].second != work[e - 1].second)
          return false;
    }
  }
  return true;
}

// One order of the case: the open pairs drawn together as the choices say,
// then the levels, the pairs settled through a common inner distribution
// (open ones again by the choices), and the draws that outcomes inherit,
// until nothing more is inherited. Returns false, with the inherited draws
// taken back, when the order runs in a circle or leaves the final table
// unfit for the integration (nestedok). base: the outer relation of the
// pairs drawn together, open pairs 0; taken: out, the draws inherited, by
// their position in the draw table.
bool tryorder(Nest& c, int nused, const std::vector<std::int32_t>& base,
              const std::vector<std::pair<int, int>>& open, Orders& ord,
              std::vector<std::int64_t>& taken,
              std::vector<std::pair<std::int32_t, std::int32_t>>& work, int& n) {
  const int nd = c.nd;
  const InfoLevels lv = c.lv;
  for (std::int64_t e = 1; e <= std::int64_t{nd} * nd; ++e)
    c.nest(e) = base[static_cast<std::size_t>(e - 1)];
  for (const auto& [i, k] : open) c.outer(i, k) = c.outer(k, i) = ord.higher() ? i : k;

  // Levels from the outside in: a distribution takes the first level at
  // which every distribution outer to it already has a lower one, and hangs
  // below the first distribution outer to it one level up. Outer relations
  // that run in a circle leave some distribution without a level however
  // deep we go; no level can usefully pass nd.
  //
  // The integration only reaches a distribution through its chain of
  // parents, so every distribution outer to it must lie on that chain. Two
  // outers of one distribution that no outcome draws together end up side by
  // side; its outcomes inherit the draws of both, so the two are in effect
  // drawn together through it and are settled like such a pair (outervia).
  // The levels are then found again; every round settles one more pair, so
  // this ends.
  for (;;) {
    for (std::int64_t e = 1; e <= 2 * std::int64_t{nd}; ++e) c.level(e) = 0;
    n = 0;
    int placed = 0;
    while (placed < nused) {
      ++n;
      if (n > nd) return false;
      for (int i = 1; i <= nd; ++i) {
        if (c.lev(i) != 0 || !c.used(i)) continue;
        bool ready = true;
        for (int k = 1; k <= nd && ready; ++k)
          if (k != i && c.outer(i, k) == k && (c.lev(k) == 0 || c.lev(k) == n)) ready = false;
        if (!ready) continue;
        c.lev(i) = n;
        ++placed;
        if (n > 1) {
          int k = 1;
          while (k <= nd && !(c.lev(k) == n - 1 && c.outer(i, k) != 0)) ++k;
          if (k > nd || c.outer(i, k) != k) bugstop(lv);
          c.parent(i) = k;
        }
      }
    }
    // The shallowest distribution with an outer off its chain. Every
    // shallower one has all its outers on its chain, so that outer and the
    // parent are unrelated: neither is outer to the other, not even through
    // others.
    int inner = 0, off = 0;
    for (int l = 2; l <= n && inner == 0; ++l)
      for (int i = 1; i <= nd && inner == 0; ++i) {
        if (c.lev(i) != l) continue;
        for (int k = 1; k <= nd && inner == 0; ++k)
          if (k != i && c.outer(i, k) == k && !below(c, i, k)) {
            inner = i;
            off = k;
          }
      }
    if (inner == 0) break;
    const int p = c.parent(inner);
    if (c.outer(off, p) != 0) bugstop(lv);
    int o = outervia(c, off, p);
    if (o == 0) return false;
    if (o < 0) o = ord.higher() ? std::max(off, p) : std::min(off, p);
    c.outer(off, p) = c.outer(p, off) = o;
  }
  const int D = std::max(n, 1);

  // An outcome that draws from an inner distribution but not from an outer
  // one on its chain lies within the outer draw of any outcome that shares
  // its inner draw; it takes that draw too. A draw taken late can link an
  // outcome to an outer draw that an earlier round passed over, so the
  // rounds go on until nothing more is taken.
  taken.clear();
  for (bool more = true; more;) {
    more = false;
    for (int a = 1; a <= nd; ++a) {
      if (c.lev(a) == 0 || c.lev(a) == D) continue;
      for (int b = 1; b <= nd; ++b) {
        if (c.lev(b) <= c.lev(a) || !below(c, b, a)) continue;
        for (std::int64_t j = 1; j <= c.T; ++j) {
          if (c.draw(j, b) <= 0 || c.draw(j, a) != 0) continue;
          std::int64_t jp = 1;
          while (jp <= c.T &&
                 (jp == j || c.draw(jp, a) <= 0 || c.draw(jp, b) != c.draw(j, b)))
            ++jp;
          if (jp > c.T) continue;
          c.draw(j, a) = c.draw(jp, a);
          taken.push_back((j - 1) * nd + a);
          more = true;
        }
      }
    }
  }
  if (nestedok(c, work)) return true;
  for (const std::int64_t e : taken) c.draws(e) = 0;
  taken.clear();
  return false;
}

}  // namespace

void drawnest(const NestCase& nc, Table<std::int32_t> draws, Table<std::int32_t> distdraws,
              Table<std::int32_t> distlevel, Table<std::int32_t> nest, Table<std::int32_t> clscode,
              std::int32_t& depth) {
  const int ndist = nc.ndist;
  const std::int64_t T = nc.T, obsno = nc.obsno, id = nc.id;
  const std::int32_t* ncls = nc.ncls;
  const InfoLevels lv{nc.filelvl, nc.scrlvl};
  if (ncls == nullptr) bugstop(lv);
  const std::int64_t nd = ndist;
  Nest c{ndist, T, draws, distdraws, distlevel, nest, clscode, {}, lv};
  c.cum[0] = 0;
  bool neg = false;
  for (int k = 1; k <= 8; ++k) {
    c.cum[k] = c.cum[k - 1] + ncls[k - 1];
    neg = neg || ncls[k - 1] < 0;
  }
  if (neg || ndist < 0 || T < 0 || c.cum[8] != T || draws.size() < nd * T ||
      distdraws.size() < nd || distlevel.size() < 2 * nd || nest.size() < nd * nd ||
      clscode.size() < 8 * nd)
    bugstop(lv);
  const std::int64_t P = ncls[clprobit - 1], Y = ncls[clcontin - 1];
  const std::int64_t p0 = c.cum[clprobit - 1], y0 = c.cum[clcontin - 1];  // before the first

  // 1. Nothing is nested yet.
  for (std::int64_t e = 1; e <= nd * nd; ++e) nest(e) = 0;
  for (std::int64_t e = 1; e <= 2 * nd; ++e) distlevel(e) = 0;

  // 2. Negative draws mean no integrated draw. A distribution that no outcome
  // draws from keeps its count negated until it is checked below.
  int nused = 0;
  for (int i = 1; i <= ndist; ++i) {
    bool used = false;
    for (std::int64_t j = 1; j <= T; ++j) {
      if (c.draw(j, i) < 0) c.draw(j, i) = 0;
      if (c.draw(j, i) > 0) used = true;
    }
    if (used)
      ++nused;
    else
      distdraws(i) = -distdraws(i);
  }
  std::int64_t hint[4] = {0, 0, 0, 0};

  // 3. Which of two distributions drawn together is outer: when two outcomes
  // share the draw of one and not of the other, the shared one is outer.
  // Pairs that no two outcomes decide stay open for the orders below.
  std::vector<std::pair<int, int>> open;
  for (int i = 2; i <= ndist; ++i) {
    if (!c.used(i)) continue;
    for (int k = 1; k < i; ++k) {
      if (!c.used(k)) continue;
      std::int32_t& e = c.outer(i, k);
      bool together = false;
      for (std::int64_t j = 1; j <= T; ++j) {
        if (c.draw(j, i) <= 0 || c.draw(j, k) <= 0) continue;
        together = true;
        for (std::int64_t jp = 1; jp < j; ++jp) {
          if (c.draw(jp, i) <= 0 || c.draw(jp, k) <= 0) continue;
          const bool samei = c.draw(jp, i) == c.draw(j, i);
          const bool samek = c.draw(jp, k) == c.draw(j, k);
          int out = 0;
          if (!samei && samek) out = k;
          if (samei && !samek) out = i;
          if (out == 0) continue;
          if (e == 0) {
            e = out;
          } else if (e != out) {
            hint[0] = jp;
            hint[1] = j;
            hint[2] = i;
            hint[3] = k;
            notnested(c, hint, obsno, id, lv);
          }
        }
      }
      if (together && e == 0) open.emplace_back(i, k);
      c.outer(k, i) = e;
    }
  }

  // 4. The levels, the parents and the inherited draws. Where the draws
  // leave open which of two distributions is outer, the lower number goes
  // outside first; when that leaves some inner draw within two draws of an
  // outer distribution, or an outcome off one chain, the other orders of the
  // open pairs are tried until one fits. None fits: the draws are not
  // nested.
  const std::vector<std::int32_t> base(nest.data(), nest.data() + nd * nd);
  std::vector<std::int64_t> taken;
  std::vector<std::pair<std::int32_t, std::int32_t>> work;
  Orders ord;
  int n = 0;
  while (!tryorder(c, nused, base, open, ord, taken, work, n))
    if (ord.tried >= maxorders || !ord.advance()) notnested(c, hint, obsno, id, lv);
  std::int32_t D = std::max(n, 1);

  // 5. The levels must agree with the draws and with one another.
  for (int i = 1; i <= ndist; ++i) {
    const std::int32_t l = c.lev(i);
    if (l > 0 && distdraws(i) <= 0) bugstop(lv);
    if (l > 1) {
      const std::int32_t p = c.parent(i);
      if (p < 1 || p > ndist || c.lev(p) != l - 1) bugstop(lv);
    }
    if (l == 0) {
      if (distdraws(i) > 0) bugstop(lv);
      distdraws(i) = -distdraws(i);
    }
  }

  // 6. The class of an outcome that inherited a draw uses that distribution.
  for (const std::int64_t e : taken) {
    std::int32_t& code = c.code(static_cast<int>((e - 1) % nd) + 1, c.classof((e - 1) / nd + 1));
    if (code == encodeload(LoadForm::unused)) code = encodeload(LoadForm::selection);
  }

  // 7. Probit residuals are conditioned on the continuous outcomes, so both
  // must be evaluated at one node: two distributions side by side that they
  // use are put one below the other, which needs each to have one draw.
  if (P > 0 && Y > 0) {
    auto drawnby = [&](std::int64_t first, std::int64_t cnt, int i, int k) {
      for (std::int64_t j = first + 1; j <= first + cnt; ++j)
        if (c.draw(j, i) > 0 || c.draw(j, k) > 0) return true;
      return false;
    };
    for (int i = 1; i <= ndist; ++i) {
      for (int k = i + 1; k <= ndist; ++k) {
        if (c.lev(i) == 0 || c.lev(i) != c.lev(k) || c.parent(i) != c.parent(k)) continue;
        if (!drawnby(p0, P, i, k) || !drawnby(y0, Y, i, k)) continue;
        if (distdraws(i) > 1 || distdraws(k) > 1) probcontstop(lv);
        // Everything below k moves one level down with it.
        for (int m = 1; m <= ndist; ++m)
          if (m != k && c.lev(m) > 0 && below(c, m, k)) ++c.lev(m);
        c.lev(k) = c.lev(i) + 1;
        c.parent(k) = i;
        for (std::int64_t j = p0 + 1; j <= y0 + Y; ++j) c.draw(j, i) = c.draw(j, k) = 1;
        for (int cl : {int(clprobit), int(clcontin)}) {
          for (int j : {i, k})
            if (c.code(j, cl) == encodeload(LoadForm::unused))
              c.code(j, cl) = encodeload(LoadForm::selection);
        }
        for (int m = 1; m <= ndist; ++m) D = std::max(D, c.lev(m));
      }
    }
  }
  depth = D;
}

void drawgroups(int ndist, std::int64_t T, Table<const std::int32_t> draws,
                const std::int32_t* ncls, Table<std::int32_t> group, InfoLevels lv,
                const std::int32_t* contuse) {
  std::int64_t cum[9] = {};
  for (int k = 1; k <= 8; ++k) cum[k] = cum[k - 1] + ncls[k - 1];
  if (ndist < 0 || T < 0 || cum[8] != T || group.size() < T ||
      draws.size() < std::int64_t{ndist} * T)
    bugstop(lv);
  const std::int64_t p0 = cum[clprobit - 1], P = ncls[clprobit - 1];
  const std::int64_t y0 = cum[clcontin - 1], Y = ncls[clcontin - 1];
  auto at = [&](std::int64_t j, int i) { return draws((j - 1) * ndist + i); };
  // Groups as trees over the outcomes, each pointing at a smaller outcome
  // of its group or at itself; 0 outside every group.
  for (std::int64_t j = 1; j <= T; ++j) group(j) = 0;
  auto root = [&](std::int64_t j) {
    while (group(j) != j) j = group(j);
    return j;
  };
  auto join = [&](std::int64_t j, std::int64_t k) {
    if (j == k) return;
    if (group(j) == 0) group(j) = static_cast<std::int32_t>(j);
    if (group(k) == 0) group(k) = static_cast<std::int32_t>(k);
    const std::int64_t a = root(j), b = root(k);
    if (a < b) group(b) = static_cast<std::int32_t>(a);
    if (b < a) group(a) = static_cast<std::int32_t>(b);
  };
  // Continuous densities at the nodes: all continuous outcomes at one.
  bool contnodes = false;
  for (std::int64_t j = y0 + 1; j <= y0 + Y && !contnodes; ++j)
    for (int i = 1; i <= ndist && !contnodes; ++i)
      contnodes = at(j, i) > 0 && (contuse == nullptr || contuse[i - 1] == 1);
  if (contnodes)
    for (std::int64_t j = y0 + 2; j <= y0 + Y; ++j) join(y0 + 1, j);
  // A probit outcome linked through a draw that is not integrated: to the
  // probit outcomes with the same draw, and to every probit outcome that
  // also shares one with the continuous outcomes (and to those when their
  // densities are formed at the nodes).
  std::int64_t firstcross = 0;
  for (std::int64_t j = p0 + 1; j <= p0 + P; ++j)
    for (int i = 1; i <= ndist; ++i) {
      const std::int32_t r = at(j, i);
      if (r >= 0) continue;
      for (std::int64_t k = j + 1; k <= p0 + P; ++k)
        if (at(k, i) == r) join(j, k);
      bool cross = false;
      for (std::int64_t k = y0 + 1; k <= y0 + Y && !cross; ++k) cross = at(k, i) == r;
      if (!cross) continue;
      if (firstcross == 0) firstcross = j;
      join(firstcross, j);
      if (contnodes) join(y0 + 1, j);
    }
  for (std::int64_t j = 1; j <= T; ++j)
    if (group(j) != 0) group(j) = static_cast<std::int32_t>(root(j));
}

void joindraws(const NestCase& nc, Table<std::int32_t> draws, Table<const std::int32_t> distlevel,
               Table<const std::int32_t> group) {
  const int ndist = nc.ndist;
  const std::int64_t T = nc.T, obsno = nc.obsno, id = nc.id;
  const InfoLevels lv{nc.filelvl, nc.scrlvl};
  if (ndist < 0 || T < 0 || group.size() < T || distlevel.size() < 2 * std::int64_t{ndist} ||
      draws.size() < std::int64_t{ndist} * T)
    bugstop(lv);
  auto at = [&](std::int64_t j, int i) -> std::int32_t& { return draws((j - 1) * ndist + i); };
  // Whether m lies below k on the chain of parents.
  auto below = [&](int m, int k) {
    int p = distlevel(ndist + m);
    for (int s = 0; s < ndist && p > 0 && p <= ndist; ++s) {
      if (p == k) return true;
      p = distlevel(ndist + p);
    }
    return false;
  };
  for (std::int64_t g = 1; g <= T; ++g) {
    if (group(g) != g) continue;
    bool onepath = true;
    for (int i = 1; i <= ndist && onepath; ++i) {
      if (distlevel(i) <= 0) continue;
      // The group's draw of i: every outcome that has one has the same.
      std::int32_t r = 0;
      for (std::int64_t j = g; j <= T && onepath; ++j) {
        if (group(j) != g || at(j, i) <= 0) continue;
        if (r == 0) r = at(j, i);
        if (at(j, i) != r) onepath = false;
      }
      if (r == 0 || !onepath) continue;
      // Every other distribution the group draws from lies on i's chain.
      for (int k = i + 1; k <= ndist && onepath; ++k) {
        if (distlevel(k) <= 0) continue;
        bool drawn = false;
        for (std::int64_t j = g; j <= T && !drawn; ++j) drawn = group(j) == g && at(j, k) > 0;
        if (drawn && !below(i, k) && !below(k, i)) onepath = false;
      }
      if (!onepath) break;
      for (std::int64_t j = g; j <= T; ++j)
        if (group(j) == g) at(j, i) = r;
    }
    if (!onepath) {
      msgroute(lv, [&](int ch) {
        msg2int(ch, 72, true,
                "ERROR:  in your model for observation ", obsno, " (ID=", id,
                ") outcomes that must be evaluated together (probit outcomes with correlated "
                "residuals, or continuous outcomes with residuals integrated out and the probit "
                "outcomes whose residuals are conditional on them) use integrated draws that do "
                "not lie on one path of nested distributions.  Re-specify the draws of these "
                "outcomes such that they are nested.");
      });
      endrun(1);
    }
  }
}

void rowcodes(const NestCase& nc, Table<const std::int32_t> draws, Table<std::int32_t> drawcode,
              Table<const std::int32_t> distdraws, Table<const std::int32_t> distlevel) {
  const int ndist = nc.ndist;
  const std::int64_t T = nc.T, obsno = nc.obsno, id = nc.id;
  const InfoLevels lv{nc.filelvl, nc.scrlvl};
  if (nc.ncls == nullptr) bugstop(lv);
  // The outcomes of the hazard, logit, probit and continuous classes.
  const std::int64_t H = nc.ncls[clhazard - 1], L = nc.ncls[cllogit - 1],
                     P = nc.ncls[clprobit - 1], Y = nc.ncls[clcontin - 1];
  const std::int64_t nd = ndist;
  if (ndist < 0 || T < 0 || H < 0 || L < 0 || P < 0 || Y < 0 || H + L + P + Y > T ||
      draws.size() < nd * T || drawcode.size() < T || distdraws.size() < nd ||
      distlevel.size() < 2 * nd)
    bugstop(lv);
  for (std::int64_t j = 1; j <= T; ++j) {
    std::int64_t code = 0;
    for (int i = 1; i <= ndist; ++i) {
      if (distlevel(i) <= 0) continue;
      code = code * (std::int64_t{distdraws(i)} + 1) + draws((j - 1) * nd + i);
      // The code only grows from here; with it kept below 2^31 the next step
      // stays well inside 64 bits.
      if (code > maxint) {
        msgroute(lv, [&](int ch) {
          msg2int(ch, 72, true,
                  "ERROR:  the integrated distributions in your model for observation ", obsno,
                  " (ID=", id, ") have more combinations of draws than can be numbered.");
        });
        endrun(1);
      }
    }
    drawcode(j) = static_cast<std::int32_t>(code);
  }
  for (std::int64_t j = H + L + P + 1; j <= H + L + P + Y; ++j)
    if (drawcode(j) == 0) drawcode(j) = -1;
}

}  // namespace kez
