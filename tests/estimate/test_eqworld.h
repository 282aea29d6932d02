// Test support for the equation evaluators: a whole case built by hand (the
// mapped lists, the values with their fixed blocks and running numbers, the
// loading blocks of three distributions under class codes 0, 4 and 1, the
// predictor matrices and the hazard arrays), and a builder of randomised
// equations over every item and term kind.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/specials.h"
#include "estimate/lik/eqeval.h"
#include "tests/estimate/test_eqfixture.h"

namespace kez::testutil {

// The loading blocks of one class over the distributions: code 0 blocks of
// rows x dim x maxdraw, code 4 blocks of 2 x rows, none for codes 1 and -1.
struct Loads {
  // One distribution code per distribution, as passed to setup. Only codes 0 and 4 get blocks;
  // every other code gets none.
  std::vector<std::int32_t> code;
  // Offset of each distribution's block within load. A distribution without a block gets the
  // offset where the next block would begin.
  std::vector<std::int64_t> start;
  std::vector<double> load, dload;
  std::int64_t rows = 0;

  // Lays the blocks end to end in distribution order. For n = 3, codes {0, 4, 1}, dims {2, 1, 1}
  // and maxdraw 2 the starts are 0, 12 and 18: the code-0 block holds 3 x 2 x 2 = 12 entries, the
  // code-4 block 2 x 3 = 6, and code 1 adds nothing.
  void setup(std::int64_t n, const std::vector<std::int32_t>& codes,
             const std::vector<std::int32_t>& dims, int maxdraw) {
    rows = n;
    code = codes;
    start.clear();
    std::int64_t at = 0;
    for (std::size_t d = 0; d < codes.size(); ++d) {
      start.push_back(at);
      if (codes[d] == 0) at += n * dims[d] * maxdraw;
      if (codes[d] == 4) at += 2 * n;
    }
    // One entry beyond the blocks, so a class with no rows still gets non-empty vectors. With 18
    // entries of blocks the vectors hold 19, and dload always matches load in length.
    load.assign(static_cast<std::size_t>(at) + 1, 0.0);
    dload.assign(load.size(), 0.0);
  }
  // The tables point into load and dload, so a view taken before another setup call refers to
  // storage that setup has reassigned.
  ClassLoads view() {
    ClassLoads c;
    c.rows = rows;
    const auto nd = static_cast<std::int64_t>(code.size());
    c.code = Table<const std::int32_t>(code.data(), nd);
    c.start = Table<const std::int64_t>(start.data(), nd);
    c.load = Table<double>(load.data(), static_cast<std::int64_t>(load.size()));
    c.dload = Table<double>(dload.data(), static_cast<std::int64_t>(dload.size()));
    return c;
  }
  // The entries that are functions of the parameters (not the element
  // numbers of code-4 blocks).
  bool isvalue(std::size_t i) const {
    // Only the first rows entries of a code-4 block give false. With start 12 and 3 rows, entries
    // 12 to 14 give false, while 15 to 17 and every entry of a code-0 block give true.
    for (std::size_t d = 0; d < code.size(); ++d) {
      if (code[d] != 4) continue;
      const auto s = static_cast<std::size_t>(start[d]);
      if (i >= s && i < s + static_cast<std::size_t>(rows)) return false;
    }
    return true;
  }
};

// Two matrices p and w, each of rows x (cols + 1) entries, read with a stride of the row count.
struct Mat {
  std::vector<double> p, w;
  std::int64_t rows = 0;
  static constexpr int cols = 40;
  void setup(std::int64_t n) {
    rows = n;
    // At least one row, so with n = 0 each matrix still holds 41 entries; view uses the same floor
    // of 1 for its stride.
    p.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 1) * (cols + 1)), 0.0);
    w.assign(p.size(), 0.0);
  }
  PredMat view() {
    PredMat m;
    m.stride = std::max<std::int64_t>(rows, 1);
    m.p = Table<double>(p.data(), static_cast<std::int64_t>(p.size()));
    m.w = Table<double>(w.data(), static_cast<std::int64_t>(w.size()));
    return m;
  }
};

// A case of every class, built by hand.
struct World {
  // Parameters: 1 .. 30 general, 31 .. 38 duration-spline coefficients, 39
  // a positive dispersion.
  static constexpr int npar = 39;
  std::vector<double> par, grad;
  // Distribution 1 is two-dimensional, which is why equation draws the component of a
  // distribution-1 residual from 1 and 2, and 1 for the others.
  std::vector<std::int32_t> dim = {2, 1, 1};
  std::vector<std::int32_t> map;
  std::vector<float> cv;
  Splines spl;
  // One loading set per class, sized by layout from the counts below; lhaz alone has a single
  // block.
  Loads lhaz, llogit, lprobit, lcont, lbinom, lnegbin, lpois, lmnl;
  Mat lp, cont, binom, nbdisp, nbinc, pois, mnl;
  std::vector<double> bounds, dbounds, n01;
  std::vector<double> hi1, hi2, hdi1, hdi2;
  std::vector<std::int32_t> distflag = {1, 1, 1};
  // Made by layout, whose hazard dimensions depend on nhaz.
  std::unique_ptr<HazSpace> hs;
  SplineView splview;
  // Reaches the evaluators by address through a.caselnl; caseinit resets it to 0.
  double caselnl = 0.0;
  EqArrays a;
  // Outcome counts per class. Set them before layout, which sizes every array from them, and
  // before build, which writes that many equations.
  std::int64_t nhaz = 0, nlogit = 0, nprobit = 0, ncont = 0, nbinom = 0, nnegbin = 0,
               npois = 0;
  std::vector<int> mnleqs;  // equations of each multinomial-logit model
  // Used by layout for a.narma, and by build to size the continuous fixed part at ncont x (2 narma
  // + 1) values.
  std::int64_t narma = 1;

  // Each spline's coefficients follow the previous one's, so parameters 31 to 38 are exactly the
  // spline coefficients. Type 2 with 2 nodes gives 2 + 1 + 1 = 4 (31 to 34), type 1 with no nodes
  // gives 1 (35), and type 4 with 1 node gives 3 (36 to 38).
  World() {
    par.assign(npar, 0.0);
    grad.assign(npar, 0.0);
    spl.add(2, {0.5f, 1.25f}, 31);  // 4 coefficients
    spl.add(1, {}, 35);             // 1
    spl.add(4, {0.25f}, 36);        // 3
  }

  // Lays out the arrays for the counts set.
  void layout() {
    // Codes of the three distributions in every class but the hazard. The hazard's only block is
    // distribution 1 with code 0 and draws up to 2.
    const std::vector<std::int32_t> gen = {0, 4, 1};
    std::int64_t nmnleq = 0;
    for (int j : mnleqs) nmnleq += j;
    // Each maxdraw given here is at least the largest draw number build writes for that class: 2
    // for hazard, logit and the counts, 3 for probit and continuous, 5 against 2 for multinomial
    // logit.
    lhaz.setup(nhaz, {0, -1, -1}, dim, 2);
    llogit.setup(nlogit, gen, dim, 2);
    lprobit.setup(nprobit, gen, dim, 3);
    lcont.setup(ncont, gen, dim, 3);
    lbinom.setup(nbinom, gen, dim, 2);
    lnegbin.setup(nnegbin, gen, dim, 2);
    lpois.setup(npois, gen, dim, 2);
    lmnl.setup(nmnleq, gen, dim, 5);
    // Logit and probit share one predictor matrix of nlogit + nprobit rows, and the bounds hold
    // two entries per row of it.
    lp.setup(nlogit + nprobit);
    cont.setup(ncont);
    binom.setup(nbinom);
    nbdisp.setup(nnegbin);
    nbinc.setup(nnegbin);
    pois.setup(npois);
    mnl.setup(nmnleq);
    // r and h are floored at 1, so these arrays stay non-empty when a class has no outcomes.
    const std::int64_t r = std::max<std::int64_t>(nlogit + nprobit, 1);
    bounds.assign(2 * r, 0.0);
    dbounds.assign(2 * r, 0.0);
    n01.assign(std::max<std::int64_t>(nprobit, 1), 0.0);
    const std::int64_t h = std::max<std::int64_t>(nhaz, 1);
    hi1.assign(h, 0.0);
    hi2.assign(h, 0.0);
    // npar derivative entries per hazard outcome.
    hdi1.assign(h * npar, 0.0);
    hdi2.assign(h * npar, 0.0);
    // Fixed upper limits for the hazard work space; only maxhaz follows the counts.
    HazDims d;
    d.maxsub = 4;
    d.maxmarks = 6;
    d.maxcols = 16;
    d.maxresf = 16;
    d.maxdurf = 16;
    d.maxhaz = h;
    d.maxrefs = 8;
    d.maxcoef = 32;
    d.maxnodes = 16;
    // A fresh work space on every layout, with the hazard arrays carved from it.
    hs = std::make_unique<HazSpace>(d);
    // splview holds the spline vectors' data pointers, so splines added to spl after this point
    // could leave it pointing at old storage.
    splview = spl.view();

    // a gets the counts and views of every array laid out above. map and cv are not in it; they
    // reach the evaluators through eqcase.
    a.nhaz = nhaz;
    a.nlogit = nlogit;
    a.nprobit = nprobit;
    a.ncont = ncont;
    a.nbinom = nbinom;
    a.nnegbin = nnegbin;
    a.npois = npois;
    a.nmnl = static_cast<std::int64_t>(mnleqs.size());
    a.nmnleq = nmnleq;
    a.narma = narma;
    a.lp = lp.view();
    a.bounds = Table<double>(bounds.data(), static_cast<std::int64_t>(bounds.size()));
    a.dbounds = Table<double>(dbounds.data(), static_cast<std::int64_t>(dbounds.size()));
    a.n01 = Table<double>(n01.data(), static_cast<std::int64_t>(n01.size()));
    a.cont = cont.view();
    a.binom = binom.view();
    a.nbdisp = nbdisp.view();
    a.nbinc = nbinc.view();
    a.pois = pois.view();
    a.mnl = mnl.view();
    a.lhaz = lhaz.view();
    a.llogit = llogit.view();
    a.lprobit = lprobit.view();
    a.lcont = lcont.view();
    a.lbinom = lbinom.view();
    a.lnegbin = lnegbin.view();
    a.lpois = lpois.view();
    a.lmnl = lmnl.view();
    a.spl = &splview;
    a.hw = &hs->w;
    a.haz.i1 = Table<double>(hi1.data(), h);
    a.haz.i2 = Table<double>(hi2.data(), h);
    a.haz.di1 = Table<double>(hdi1.data(), h * npar);
    a.haz.di2 = Table<double>(hdi2.data(), h * npar);
    // a refers to caselnl, splview and the hazard space by address, so they must outlive every use
    // of a.
    a.caselnl = &caselnl;
    a.distflag = Table<const std::int32_t>(distflag.data(), 3);
  }

  // Records where group g begins, as 1-based positions of the next entry appended to map and to
  // cv. An empty group therefore starts where the following group does.
  void group(int g) {
    a.mapgroup[g] = static_cast<std::int64_t>(map.size()) + 1;
    a.cvgroup[g] = static_cast<std::int64_t>(cv.size()) + 1;
  }
  // Called once build or negbincase has appended everything, so the lengths cover group 4 too.
  void close() {
    a.maplen = static_cast<std::int64_t>(map.size());
    a.cvlen = static_cast<std::int64_t>(cv.size());
  }

  // Views map and cv as they stand now. Call it after build, since later appends can move their
  // storage.
  EqCase eqcase(int filelvl = 5, int scrlvl = 3) {
    EqCase q;
    q.map = Table<const std::int32_t>(map.data(), static_cast<std::int64_t>(map.size()));
    q.cv = Table<const float>(cv.data(), static_cast<std::int64_t>(cv.size()));
    q.par = Table<const double>(par.data(), npar);
    q.grad = Table<double>(grad.data(), npar);
    q.dim = Table<const std::int32_t>(dim.data(), 3);
    q.npar = npar;
    q.lv = InfoLevels{filelvl, scrlvl};
    return q;
  }

  // Clears what a case set-up clears: loadings, the count constants, the
  // gradient.
  void caseinit() {
    // Predictor matrices, bounds and hazard arrays are left as they are.
    for (Loads* l : {&lhaz, &llogit, &lprobit, &lcont, &lbinom, &lnegbin, &lpois, &lmnl})
      std::fill(l->load.begin(), l->load.end(), 0.0);
    caselnl = 0.0;
    std::fill(grad.begin(), grad.end(), 0.0);
  }
};

// Randomised equations over every item and term kind.
struct Builder {
  // One generator per builder, so a seed reproduces the same case for the same counts.
  std::mt19937 rng;
  // Writes straight into the world's map, cv and par.
  World& w;
  Builder(World& world, unsigned seed) : rng(seed), w(world) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int sign() { return pick(0, 1) ? 1 : -1; }
  // Appends one covariate value in [-1, 1) as a float.
  void value() { w.cv.push_back(static_cast<float>(real(-1.0, 1.0))); }

  // One building block; `rows` values per regressor for an ordinary term of
  // a hazard equation.
  void block(int rows = 1) {
    // Three kinds at even odds: item 2 with one general parameter; item 3 with n consecutive
    // parameters and n x rows values; item 9 with one value.
    switch (pick(0, 2)) {
      case 0:
        w.map.insert(w.map.end(), {2, pick(1, 30)});
        break;
      case 1: {
        const int n = pick(1, 3);
        // The first parameter is at most 31 - n, so the last, first + n - 1, never passes 30; for
        // example, n = 3 allows a first parameter up to 28.
        w.map.insert(w.map.end(), {3, pick(1, 31 - n), n});
        for (int i = 0; i < n * rows; ++i) value();
        break;
      }
      default:
        w.map.push_back(9);
        value();
    }
  }

  // An equation of outcome u of a class with residuals (distribution 1 code
  // 0, 2 code 4, 3 code 1 with its own draw u); N(0,1) where allowed.
  void equation(int u, bool residuals, bool n01, int maxdraw) {
    const int nterms = pick(1, 4);
    bool used2 = false, used3 = false;
    for (int t = 0; t < nterms; ++t) {
      // Without residuals every term is ordinary; with them a term is ordinary at odds 2 in 4. The
      // header gives the block count with a random sign.
      if (!residuals || pick(0, 3) < 2) {
        const int m = pick(1, 3);
        w.map.insert(w.map.end(), {-3, sign() * m});
        for (int i = 0; i < m; ++i) block();
        continue;
      }
      // Distributions 2 and 3 appear at most once per equation. A repeat falls back to
      // distribution 1, which may recur.
      int d = pick(1, 3);
      if ((d == 2 && used2) || (d == 3 && used3)) d = 1;
      // A distribution-3 term has no blocks, so its header count is 1, the residual item alone.
      // The others have 0 to 3 blocks before it, giving counts of 1 to 4.
      const int m = d == 3 ? 0 : pick(0, 3);
      const bool integ = pick(0, 1) == 1;
      // An integrated term (header -4, item 4) or the other kind (header -7, item 7), chosen at
      // even odds.
      w.map.insert(w.map.end(), {integ ? -4 : -7, sign() * (m + 1)});
      for (int i = 0; i < m; ++i) block();
      // Component 1 or 2 for distribution 1, else 1. The draw is the outcome's own number u for
      // distribution 3, and 1 to maxdraw otherwise.
      const int k = d == 1 ? pick(1, 2) : 1;
      const int r = d == 3 ? u : pick(1, maxdraw);
      w.map.insert(w.map.end(), {integ ? 4 : 7, d, k, r});
      if (d == 2) used2 = true;
      if (d == 3) used3 = true;
    }
    // When allowed, an N(0,1) term one time in three: a single-item -7 term with draw 9999.
    if (n01 && pick(0, 2) == 0) w.map.insert(w.map.end(), {-7, sign(), 7, 9999});
    // -99 closes every equation.
    w.map.push_back(-99);
  }

  // A hazard equation over t intervals; returns the origins of its splines.
  std::vector<float> hazequation(int t) {
    // One origin per duration term, in the order the terms are written; build appends them to cv
    // after the marks.
    std::vector<float> origins;
    // A duration term: header -5 with count m + 1, then m blocks, then item 5 naming spline s.
    auto durterm = [&](int s, float origin) {
      const int m = pick(0, 3);
      w.map.insert(w.map.end(), {-5, sign() * (m + 1)});
      for (int i = 0; i < m; ++i) block();
      w.map.insert(w.map.end(), {5, s});
      origins.push_back(origin);
    };
    // A full-effect spline operates from the start.
    durterm(2, 0.5f);
    const int more = pick(1, 4);
    for (int k = 0; k < more; ++k) {
      // Four kinds at even odds. Ordinary terms here take t values per regressor in their item-3
      // blocks, one per interval.
      switch (pick(0, 3)) {
        case 0: {
          const int m = pick(1, 3);
          w.map.insert(w.map.end(), {-3, sign() * m});
          for (int i = 0; i < m; ++i) block(t);
          break;
        }
        case 1: {
          const int m = pick(0, 3);
          w.map.insert(w.map.end(), {-4, sign() * (m + 1)});
          for (int i = 0; i < m; ++i) block();
          // A distribution-1 residual term with component 1 or 2 and draw 1 or 2, within the
          // hazard loadings' maxdraw of 2.
          w.map.insert(w.map.end(), {4, 1, pick(1, 2), pick(1, 2)});
          break;
        }
        case 2:
          // Spline 1 with origin -0.25, 0 or 0.25; the default case uses spline 3 with 0.5 or
          // -0.25.
          durterm(1, pick(0, 2) * 0.25f - 0.25f);
          break;
        default:
          durterm(3, pick(0, 1) ? 0.5f : -0.25f);
      }
    }
    w.map.push_back(-99);
    return origins;
  }

  // The whole case for the counts set in the world.
  void build() {
    World& x = w;
    // General parameters in [-1.2, 1.2), spline coefficients in [-0.4, 0.4), and parameter 39, the
    // dispersion, at 1.3.
    for (int p = 1; p <= 30; ++p) x.par[p - 1] = real(-1.2, 1.2);
    for (int p = 31; p <= 38; ++p) x.par[p - 1] = real(-0.4, 0.4);
    x.par[38] = 1.3;
    // Hazard.
    x.group(0);
    // The fixed blocks of all hazard outcomes come first, four values each, filled in as each
    // outcome is built. Each outcome's running number, marks and origins follow after the whole
    // fixed part.
    const std::size_t fixed = x.cv.size();
    x.cv.resize(fixed + 4 * x.nhaz);
    for (int u = 1; u <= x.nhaz; ++u) {
      const int n = pick(1, 3);
      // Two or more intervals allow all three kinds. One interval allows censored or inserted
      // only, at even odds.
      const int kind = n >= 2 ? pick(0, 2) : pick(0, 1) * 2;  // 0 censored, 1 event, 2 inserted
      std::vector<float> marks = {0.0f};
      // Marks 0, 0.75, ..., 0.75n: n intervals of 0.75 each.
      for (int k = 1; k <= n; ++k) marks.push_back(0.75f * k);
      int s = n, e = n, censor = 1;
      if (kind == 1) {
        censor = 0;
        s = n - 1;
      } else if (kind == 2) {
        censor = 0;
        // The inserted mark lies halfway through the last interval. For n = 2 this gives marks 0,
        // 0.75, 1.125 and 1.5, with e = 3 and s = -2.
        marks.insert(marks.end() - 1, 0.75f * n - 0.375f);
        e = n + 1;
        s = -n;
      }
      // The pointer is used before this iteration appends to cv, because any append may move cv's
      // storage.
      float* blk = &x.cv[fixed + 4 * (u - 1)];
      blk[0] = static_cast<float>(censor);
      blk[1] = static_cast<float>(n);
      blk[2] = static_cast<float>(s);
      blk[3] = static_cast<float>(e);
      x.cv.push_back(static_cast<float>(u));
      x.cv.insert(x.cv.end(), marks.begin(), marks.end());
      // The equation gets n, the interval count before any insertion, as its values per regressor.
      const std::vector<float> origins = hazequation(n);
      x.cv.insert(x.cv.end(), origins.begin(), origins.end());
    }
    // Logit and probit.
    x.group(1);
    // Either a -61 entry with two parameter numbers, where 0 may take the first place and npar + 1
    // the second, or a -62 entry with two values. The lower bound is minus infinity or in [-2, 0),
    // the upper plus infinity or in [0, 2), each infinite one time in three.
    auto entry = [&]() {
      if (pick(0, 1)) {
        x.map.insert(x.map.end(), {-61, pick(0, 1) ? 0 : pick(1, 30), pick(0, 1) ? World::npar + 1 : pick(1, 30)});
      } else {
        x.map.push_back(-62);
        x.cv.push_back(pick(0, 2) == 0 ? -realinf() : static_cast<float>(real(-2.0, 0.0)));
        x.cv.push_back(pick(0, 2) == 0 ? realinf() : static_cast<float>(real(0.0, 2.0)));
      }
    };
    for (int u = 1; u <= x.nlogit; ++u) {
      x.cv.push_back(static_cast<float>(u));
      entry();
      equation(u, true, false, 2);
    }
    // Probit equations alone may get the N(0,1) term, and their draws go up to 3.
    for (int u = 1; u <= x.nprobit; ++u) {
      x.cv.push_back(static_cast<float>(u));
      entry();
      equation(u, true, true, 3);
    }
    // Continuous.
    x.group(2);
    if (x.ncont > 0) {
      // ncont x (2 narma + 1) NaN values, then the outcome count.
      for (int i = 0; i < x.ncont * (2 * x.narma + 1); ++i) x.cv.push_back(realnan());
      x.cv.push_back(static_cast<float>(x.ncont));
      for (int u = 1; u <= x.ncont; ++u) equation(u, true, false, 3);
    }
    // Counts.
    x.group(3);
    if (x.nbinom > 0) {
      const std::size_t b = x.cv.size();
      // Three rows of nbinom values, with outcome u at position u - 1 of each row: the count in 0
      // to tr, then 1, then tr, with tr in 1 to 9.
      x.cv.resize(b + 3 * x.nbinom);
      for (int u = 1; u <= x.nbinom; ++u) {
        const int tr = pick(1, 9);
        x.cv[b + u - 1] = static_cast<float>(pick(0, tr));
        x.cv[b + x.nbinom + u - 1] = 1.0f;
        x.cv[b + 2 * x.nbinom + u - 1] = static_cast<float>(tr);
      }
      for (int u = 1; u <= x.nbinom; ++u) {
        x.cv.push_back(static_cast<float>(u));
        equation(u, true, false, 2);
      }
    }
    if (x.nnegbin > 0) {
      const std::size_t b = x.cv.size();
      // Four rows of nnegbin values: the count from {0, 1, 2, 5, 11}, then 4, the form 1 to 3, and
      // 1.
      x.cv.resize(b + 4 * x.nnegbin);
      std::vector<int> forms;
      for (int u = 1; u <= x.nnegbin; ++u) {
        const int ys[] = {0, 1, 2, 5, 11};
        x.cv[b + u - 1] = static_cast<float>(ys[pick(0, 4)]);
        x.cv[b + x.nnegbin + u - 1] = 4.0f;
        forms.push_back(pick(1, 3));
        x.cv[b + 2 * x.nnegbin + u - 1] = static_cast<float>(forms.back());
        x.cv[b + 3 * x.nnegbin + u - 1] = 1.0f;
      }
      for (int u = 1; u <= x.nnegbin; ++u) {
        x.cv.push_back(static_cast<float>(u));
        // Form 1 gets a fixed first equation of parameter 39 alone; the other forms get a random
        // one without residuals and with draws up to 1. The second equation always has residuals.
        if (forms[u - 1] == 1) {
          x.map.insert(x.map.end(), {-3, 1, 2, 39, -99});
        } else {
          equation(u, false, false, 1);
        }
        equation(u, true, false, 2);
      }
    }
    if (x.npois > 0) {
      // Two rows of ones, then each outcome's running number and equation.
      for (int i = 0; i < 2 * x.npois; ++i) x.cv.push_back(1.0f);
      for (int u = 1; u <= x.npois; ++u) {
        x.cv.push_back(static_cast<float>(u));
        equation(u, true, false, 2);
      }
    }
    // Multinomial logit.
    x.group(4);
    if (!x.mnleqs.empty()) {
      // First a pair (equation count, 1) for each model, then each model's number followed by its
      // equations, numbered across all models by e.
      for (int j : x.mnleqs) x.cv.insert(x.cv.end(), {static_cast<float>(j), 1.0f});
      int e = 0;
      for (std::size_t k = 0; k < x.mnleqs.size(); ++k) {
        x.cv.push_back(static_cast<float>(k + 1));
        for (int i = 0; i < x.mnleqs[k]; ++i) equation(++e, true, false, 2);
      }
    }
    // Must come last, so maplen and cvlen cover group 4.
    x.close();
  }
};

// A negative binomial case of one outcome: y, the dispersion form and the
// dispersion predictor (parameter 39).
inline World negbincase(double y, int form, double disp) {
  // Layout comes before the groups, since it sizes every array from nnegbin.
  World x;
  x.nnegbin = 1;
  x.layout();
  // Groups 0 to 3 all start at the first entry, leaving the hazard, logit-probit and continuous
  // groups empty.
  for (int g = 0; g < 4; ++g) x.group(g);
  // The four fixed values of the single outcome (y, 4, form, 1), then its running number 1.
  x.cv.insert(x.cv.end(), {static_cast<float>(y), 4.0f, static_cast<float>(form), 1.0f, 1.0f});
  // A first equation of parameter 39 alone and a second of parameter 1 alone, whatever the form.
  x.map.insert(x.map.end(), {-3, 1, 2, 39, -99, -3, 1, 2, 1, -99});
  x.group(4);
  x.close();
  // Index 38 holds parameter 39.
  x.par[38] = disp;
  return x;
}

}  // namespace kez::testutil
