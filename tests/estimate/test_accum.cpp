// Tests of the accumulation of the likelihood sums: the digits of the
// derivative-mode code, the zeroing, the cases added by their roles and
// weights, the underflow warnings, the derivatives by a Cholesky factor and
// the chain of a score to the optimiser's coordinates.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/lik/accum.h"
#include "numeric/cholesky.h"

namespace kez {
namespace {

template <class T>
Table<T> tab(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}
template <class T>
Table<const T> ctab(const std::vector<T>& v) {
  return Table<const T>(v.data(), static_cast<std::int64_t>(v.size()));
}

TEST(AccumMode, LnlZeroIsTheLowestArgumentOfTheSmallestSubnormal) {
  const double z = getlnlzero();
  EXPECT_EQ(std::bit_cast<std::uint64_t>(z), 0xC0874910D52D3051ull);
  EXPECT_EQ(z, -745.1332191019411);
  EXPECT_EQ(std::exp(z), 4.9406564584124654e-324);
  EXPECT_EQ(std::exp(std::nextafter(z, -1000.0)), 0.0);
}

// What zeroaccum clears for each code (n = 2), and the derivative flag.
TEST(AccumMode, ZeroaccumClearsWhatTheCodeAsks) {
  struct Row {
    int code;
    bool lnl, g1, g2, m1, m2;
    int deriv;
    bool set2;
  };
  const Row rows[] = {
      {100, true, false, false, false, false, 0, true},
      {-100, true, false, false, false, false, 0, true},
      {111, true, true, true, true, true, 1, true},
      {11, false, true, true, true, true, 1, true},
      {-111, true, true, true, true, true, 1, true},
      {22, false, true, false, true, false, 1, false},
      {110, true, true, true, false, false, 1, true},
      {10, false, true, true, false, false, 1, true},
      {20, false, true, false, false, false, 1, false},
      {120, true, true, false, false, false, 1, false},
      {12, false, true, true, true, false, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    double lnl = 7.0;
    std::vector<double> g1(2, 7.0), g2(2, 7.0), m1(4, 7.0), m2(4, 7.0);
    int flag = -1;
    zeroaccum(r.code, 2, flag, lnl, tab(g1), tab(g2), tab(m1), tab(m2));
    EXPECT_EQ(flag, r.deriv);
    EXPECT_EQ(lnl, r.lnl ? 0.0 : 7.0);
    EXPECT_EQ(g1, std::vector<double>(2, r.g1 ? 0.0 : 7.0));
    EXPECT_EQ(g2, std::vector<double>(2, r.g2 ? 0.0 : 7.0));
    EXPECT_EQ(m1, std::vector<double>(4, r.m1 ? 0.0 : 7.0));
    EXPECT_EQ(m2, std::vector<double>(4, r.m2 ? 0.0 : 7.0));
    const DerivMode m = decodemode(r.code);
    EXPECT_EQ(m.set2(), r.set2);
    EXPECT_EQ(m.repairoff(), r.code < 0);
  }
}

TEST(AccumMode, DigitsOfHessianCodes) {
  const DerivMode a = decodemode(-124);
  EXPECT_TRUE(a.repairoff());
  EXPECT_EQ(a.abscode, 124);
  EXPECT_TRUE(a.lnl());
  EXPECT_EQ(a.tens, 2);
  EXPECT_EQ(a.units, 4);
  EXPECT_TRUE(a.numhess());
  EXPECT_FALSE(a.set2());
  const DerivMode b = decodemode(13);
  EXPECT_FALSE(b.lnl());
  EXPECT_TRUE(b.numhess());
  EXPECT_TRUE(b.set2());
}

TEST(AccumAddscore, WeightedAndPlainSumsOnTheLowerTriangle) {
  const std::vector<double> s = {1.5, -2.0, 0.25};
  for (double w : {1.0, 2.5}) {
    SCOPED_TRACE(w);
    std::vector<double> g = {1.0, 2.0, 3.0}, m(9, 9.0);
    addscore(3, ctab(s), tab(g), tab(m), w, 1, 1);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(g[i - 1], i + w * s[i - 1]);
      for (int j = 1; j <= 3; ++j) {
        const double want = j >= i ? 9.0 - w * s[i - 1] * s[j - 1] : 9.0;
        EXPECT_EQ(m[(j - 1) + (i - 1) * 3], want) << j << "," << i;
      }
    }
  }
  // The flags leave the other storage alone.
  std::vector<double> g(3, 4.0), m(9, 4.0);
  addscore(3, ctab(s), tab(g), tab(m), 2.0, 0, 1);
  EXPECT_EQ(g, std::vector<double>(3, 4.0));
  addscore(3, ctab(s), tab(g), tab(m), 2.0, 1, 0);
  EXPECT_EQ(m[0], 4.0 - 2.0 * 1.5 * 1.5);
}

// Cases of one pass over four parameters, the second of them fixed.
struct AccumWorld {
  std::int32_t nparm = 4, n = 3;
  std::vector<std::int32_t> codes = {0, 0, 0, 0}, freeflag = {1, 0, 1, 1};
  std::vector<double> parval = {0.1, 0.2, 0.3, 0.4};
  std::vector<double> score = std::vector<double>(3, 5.0), g1 = std::vector<double>(3, 5.0),
                      g2 = std::vector<double>(3, 5.0), m1 = std::vector<double>(9, 5.0),
                      m2 = std::vector<double>(9, 5.0), work = std::vector<double>(8);
  double total = 5.0;
  std::int32_t ufcount = 0;
  EvalSums sums() { return EvalSums{tab(score), tab(g1), {}, tab(g2), {}, tab(m1), tab(m2)}; }
  int derivflag = 0;
  void start(int code) { zeroaccum(code, n, derivflag, total, tab(g1), tab(g2), tab(m1), tab(m2)); }
  void add(int code, std::int64_t k, std::int32_t id, float wt, std::int32_t role, double lnl,
           const std::vector<double>& sc, const AccumCtl& ctl) {
    CaseAdd c{k, id, wt, role, lnl, ctab(sc)};
    EvalSums s = sums();
    lnlaccum(decodemode(code), c, ctl,
             ParmScale{nparm, n, ctab(codes), ctab(freeflag), ctab(parval), {}}, s, total, ufcount,
             tab(work));
  }
  void finish(int code) {
    EvalSums s = sums();
    endaccum(code, n, s);
  }
};

// Packs a score over the free parameters 1, 3, 4.
std::vector<double> packed(const std::vector<double>& s) { return {s[0], s[2], s[3]}; }

TEST(AccumRoles, NumeratorDenominatorAndLoneDenominator) {
  // Case A (role 0), numerator B (role 1) with its denominator C (role -1),
  // then D (role -2) after A's score was left in the packed score.
  const std::vector<double> sa = {1.0, 9.0, -0.5, 2.0}, sb = {0.75, 9.0, 1.25, -1.0},
                            sc = {0.25, 9.0, 2.0, 0.5}, sd = {-1.5, 9.0, 0.5, 0.125};
  const double la = -1.25, lb = -0.5, lc = -2.0, ld = -0.75;
  const float fac = 1.5f, wa = 0.5f, wbc = 2.0f, wd = 0.25f;
  for (int code : {111, 22}) {
    SCOPED_TRACE(code);
    AccumWorld w;
    AccumCtl ctl{fac, 0, 0, 1};
    w.start(code);
    w.add(code, 1, 1, wa, 0, la, sa, ctl);
    w.add(code, 2, 2, wbc, 1, lb, sb, ctl);
    w.add(code, 3, 2, wbc, -1, lc, sc, ctl);
    w.add(code, 4, 3, wd, -2, ld, sd, ctl);
    w.finish(code);
    const double a = double(fac) * wa, bc = double(fac) * wbc, d = double(fac) * wd;
    const std::vector<double> pa = packed(sa), pd = packed(sd);
    std::vector<double> pbc = packed(sb);
    const std::vector<double> pc = packed(sc);
    for (int k = 0; k < 3; ++k) pbc[k] -= pc[k];
    if (code == 111) {
      EXPECT_DOUBLE_EQ(w.total, a * la + bc * lb - bc * lc - d * ld);
    } else {
      EXPECT_EQ(w.total, 5.0);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(w.g1[k], a * pa[k] + bc * pbc[k] - d * pd[k]) << k;
      for (int j = 0; j < 3; ++j) {
        const double want = -(a * pa[k] * pa[j] + bc * pbc[k] * pbc[j] + d * pd[k] * pd[j]);
        EXPECT_NEAR(w.m1[k + 3 * j], want, 1e-14) << k << "," << j;
        EXPECT_EQ(w.m1[k + 3 * j], w.m1[j + 3 * k]);
      }
    }
    if (code == 111) {
      // Unrestricted parameters: the second set is the first.
      EXPECT_EQ(w.g2, w.g1);
      EXPECT_EQ(w.m2, w.m1);
    } else {
      EXPECT_EQ(w.g2, std::vector<double>(3, 5.0));
      EXPECT_EQ(w.m2, std::vector<double>(9, 5.0));
    }
  }
}

TEST(AccumRoles, UnitWeightsGiveTheWeightedSums) {
  // Every weight 1.0: the plain branches of addscore give exactly what the
  // weighted products give.
  const std::vector<std::vector<double>> s = {
      {0.3, 1.0, -1.7, 2.2}, {1.1, 1.0, 0.4, -0.9}, {-2.5, 1.0, 0.6, 0.7}};
  AccumWorld w;
  AccumCtl ctl{1.0f, 0, 0, 0};
  w.start(111);
  for (int i = 0; i < 3; ++i) w.add(111, i + 1, i + 1, 1.0f, 0, -1.0 - i, s[i], ctl);
  w.finish(111);
  std::vector<double> g(3, 0.0), m(9, 0.0);
  double total = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double wt = 1.0;
    const std::vector<double> p = packed(s[i]);
    total += wt * (-1.0 - i);
    for (int k = 0; k < 3; ++k) {
      g[k] += wt * p[k];
      for (int j = k; j < 3; ++j) m[j + 3 * k] -= (wt * p[k]) * p[j];
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int j = k + 1; j < 3; ++j) m[k + 3 * j] = m[j + 3 * k];
  EXPECT_EQ(w.total, total);
  EXPECT_EQ(w.g1, g);
  EXPECT_EQ(w.m1, m);
  EXPECT_EQ(w.g2, g);
  EXPECT_EQ(w.m2, m);
}

TEST(AccumRoles, NanCaseFillsWhatTheCodeAsks) {
  AccumWorld w;
  AccumCtl ctl{1.0f, 0, 0, 1};
  w.start(22);
  w.add(22, 1, 1, 1.0f, 0, -1.0, {1.0, 2.0, 3.0, 4.0}, ctl);
  w.add(22, 2, 2, 1.0f, 0, dnan(), {1.0, 2.0, 3.0, 4.0}, ctl);
  EXPECT_TRUE(std::isnan(w.total));
  for (double v : w.g1) EXPECT_TRUE(std::isnan(v));
  for (double v : w.m1) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(w.g2, std::vector<double>(3, 5.0));
  EXPECT_EQ(w.m2, std::vector<double>(9, 5.0));
  // Code 100: only the total.
  AccumWorld v;
  v.start(100);
  v.add(100, 1, 1, 1.0f, 0, dnan(), {1.0, 2.0, 3.0, 4.0}, ctl);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v.total), std::bit_cast<std::uint64_t>(dnan()));
  EXPECT_EQ(v.g1, std::vector<double>(3, 5.0));
  EXPECT_EQ(v.m1, std::vector<double>(9, 5.0));
}

std::string warnline(int id) {
  return "*** WARNING: likelihood underflows to zero for ID = " + std::to_string(id) + " ***\n";
}
const std::string nomore =
    "*** WARNING: no more warnings for likelihood underflows will be printed ***\n";

// One pass of ncase cases with the log-likelihood at the floor (ids from
// 1001), all through the same counter.
void floorpass(AccumWorld& w, int ncase, const AccumCtl& ctl) {
  w.start(100);
  for (int k = 1; k <= ncase; ++k)
    w.add(100, k, 1000 + k, 1.0f, 0, getlnlzero(), {0, 0, 0, 0}, ctl);
}

TEST(AccumUnderflow, TwentyWarningsThenOneClosingLine) {
  AccumWorld w;
  std::string file, screen;
  std::int32_t after1 = -1, after2 = -1, after3 = -1;
  runprogram([&] {
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
    floorpass(w, 25, AccumCtl{1.0f, 3, 3, 1});
    after1 = w.ufcount;
    // A second pass counts from 0 again: one case, one warning.
    floorpass(w, 1, AccumCtl{1.0f, 3, 3, 1});
    after2 = w.ufcount;
    // Switched off: nothing counted, nothing written.
    floorpass(w, 3, AccumCtl{1.0f, 3, 3, 0});
    after3 = w.ufcount;
    return 0;
  });
  resetstdchannels();
  std::string want = "\n";
  for (int k = 1; k <= 20; ++k) want += warnline(1000 + k);
  want += nomore;
  want += "\n" + warnline(1001);
  EXPECT_EQ(file, want);
  EXPECT_EQ(screen, want);
  EXPECT_EQ(after1, 25);
  EXPECT_EQ(after2, 1);
  EXPECT_EQ(after3, 0);
  EXPECT_DOUBLE_EQ(w.total, 3 * getlnlzero());
}

TEST(AccumUnderflow, LevelsAboveTwoOnly) {
  struct Row {
    int fl, sl;
    bool file, screen;
  };
  for (const Row r : {Row{2, 3, false, true}, Row{3, 2, true, false}, Row{0, 0, false, false}}) {
    AccumWorld w;
    std::string file, screen;
    runprogram([&] {
      attachoutput(chout, &file);
      attachoutput(chscreen, &screen);
      // A case just above the floor is no underflow.
      w.start(100);
      w.add(100, 1, 7, 1.0f, 0, std::nextafter(getlnlzero(), 0.0), {0, 0, 0, 0},
            AccumCtl{1.0f, r.fl, r.sl, 1});
      w.add(100, 2, 8, 1.0f, 0, getlnlzero(), {0, 0, 0, 0}, AccumCtl{1.0f, r.fl, r.sl, 1});
      return 0;
    });
    resetstdchannels();
    const std::string want = "\n" + warnline(8);
    EXPECT_EQ(file, r.file ? want : "");
    EXPECT_EQ(screen, r.screen ? want : "");
    EXPECT_EQ(w.ufcount, 1);
  }
}

// Standard deviations and correlations (packed) of the factor L (packed).
std::vector<double> sdrho(int q, const std::vector<double>& l) {
  auto el = [&](int g, int o) { return l[sdcorridx(o, g, q) - 1]; };
  std::vector<double> p(l.size());
  std::vector<double> s(q + 1);
  for (int g = 1; g <= q; ++g) {
    double t = 0;
    for (int o = 1; o <= g; ++o) t += el(g, o) * el(g, o);
    s[g] = std::sqrt(t);
    p[g - 1] = s[g];
  }
  for (int g = 1; g <= q; ++g)
    for (int m = g + 1; m <= q; ++m) {
      double t = 0;
      for (int o = 1; o <= g; ++o) t += el(g, o) * el(m, o);
      p[sdcorridx(g, m, q) - 1] = t / (s[g] * s[m]);
    }
  return p;
}

// A smooth function of the standard deviations and correlations and its
// derivatives.
double fsr(const std::vector<double>& p) {
  double t = 0, e = 0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    t += (0.3 + 0.2 * k) * p[k] + 0.5 * (1.0 + 0.1 * k) * p[k] * p[k];
    e += 0.1 * (k + 1) * p[k];
  }
  return t + std::exp(e);
}
std::vector<double> dfsr(const std::vector<double>& p) {
  double e = 0;
  for (std::size_t k = 0; k < p.size(); ++k) e += 0.1 * (k + 1) * p[k];
  std::vector<double> d(p.size());
  for (std::size_t k = 0; k < p.size(); ++k)
    d[k] = (0.3 + 0.2 * k) + (1.0 + 0.1 * k) * p[k] + 0.1 * (k + 1) * std::exp(e);
  return d;
}

TEST(AccumCholsdrho, MatchesCentralDifferencesThroughTheFactor) {
  // Packed factors: diagonal first, then L(2,1), L(3,1), L(3,2).
  const std::vector<std::vector<double>> factors = {
      {1.3}, {1.2, 0.7, -0.4}, {1.2, 0.9, 1.1, 0.3, -0.4, 0.5}};
  for (const auto& l : factors) {
    const int q = l.size() == 1 ? 1 : l.size() == 3 ? 2 : 3;
    SCOPED_TRACE(q);
    const std::vector<double> p = sdrho(q, l);
    const std::vector<double> din = dfsr(p);
    std::vector<double> dout(l.size(), 99.0);
    cholsdrho(q, ctab(l), ctab(p), ctab(din), tab(dout));
    for (std::size_t k = 0; k < l.size(); ++k) {
      const double h = 1e-5;
      std::vector<double> lp = l, lm = l;
      lp[k] += h;
      lm[k] -= h;
      const double cd = (fsr(sdrho(q, lp)) - fsr(sdrho(q, lm))) / (2 * h);
      EXPECT_NEAR(dout[k], cd, 1e-8 * (1 + std::fabs(cd))) << k;
    }
  }
}

TEST(AccumChain, FixedBlockKeepsItsPlaceInTheFactorArray) {
  // Two 2 x 2 blocks, the first fixed: the free block reads the second
  // factor of the array.
  std::vector<std::int32_t> codes = {5, 5, 0, 5, 5, 0}, freeflag = {0, 0, 0, 1, 1, 1};
  std::vector<double> x = {2.0, 3.0, 0.1, 1.5, 0.5, 0.6};
  std::vector<double> chol(6);
  std::int32_t flag = 0;
  cholpack(2, &x[0], &chol[0], flag);
  cholpack(2, &x[3], &chol[3], flag);
  const std::vector<double> p = {x[3], x[4], x[5]};
  const std::vector<double> din = dfsr(p);
  std::vector<double> g = din, work(chainworklen(6)), want(3);
  cholsdrho(2, Table<const double>(&chol[3], 3), ctab(p), ctab(din), tab(want));
  want[0] *= chol[3];
  want[1] *= chol[4];
  chainset2(ParmScale{6, 3, ctab(codes), ctab(freeflag), ctab(x), ctab(chol)}, tab(g), tab(work),
            InfoLevels{});
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(g[k], want[k]) << k;
}


// ---- the sparse accumulation against the dense one ------------------------

// Twelve parameters: a free one, an increasing vector (41 4 4), a positive
// one, a Cholesky-searched 2 x 2 block (two deviations and a correlation), a
// (0,1) one, a fixed one, and an increasing vector whose first member is
// fixed; the slot after them stands for an inverse element.
struct SparseWorld {
  std::vector<std::int32_t> range{0, 41, 4, 4, 1, 5, 5, 2, 3, 0, 41, 4};
  std::vector<double> val{0.3, -1.0, 0.5, 2.25, 1.7, 1.3, 0.8, 0.4, 0.35, 2.0, 0.1, 0.9};
  std::vector<double> chol;
  SparseWorld() {
    const double s1 = val[5], s2 = val[6], r = val[7];
    chol = {s1, s2 * std::sqrt(1.0 - r * r), r * s2};
  }
};

struct SparseCase {
  std::int32_t role = 0;
  float wt = 1.0f;
  std::vector<std::int32_t> touched;  // ascending slots
  std::vector<double> score;          // over the slots, zero off the list
};

// Cases with every role, each touching a few parameters drawn at random
// (members of the vectors and of the block among them), their scores at
// random, some weights exactly 1.
std::vector<SparseCase> sparsecases(std::int32_t nslots) {
  std::mt19937 gen(20261215);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const std::vector<std::int32_t> roles{0, 1, -1, 0, -2, 1, -1, 0, 0, -2, 0, 1, -1};
  std::vector<SparseCase> out;
  for (std::size_t k = 0; k < roles.size(); ++k) {
    SparseCase c;
    c.role = roles[k];
    c.wt = k % 3 == 0 ? 1.0f : static_cast<float>(0.5 + 0.25 * static_cast<double>(k));
    c.score.assign(static_cast<std::size_t>(nslots), 0.0);
    for (std::int32_t i = 1; i <= nslots; ++i) {
      if (gen() % 4 != 0) continue;
      c.touched.push_back(i);
      c.score[static_cast<std::size_t>(i - 1)] = u(gen);
    }
    out.push_back(c);
  }
  // One case touching nothing, one touching only parameters the chain leaves
  // as they are, one touching only the last vector member.
  out.push_back({0, 1.0f, {}, std::vector<double>(static_cast<std::size_t>(nslots), 0.0)});
  SparseCase fr{0, 1.5f, {1, 10}, std::vector<double>(static_cast<std::size_t>(nslots), 0.0)};
  fr.score[0] = 0.7;
  fr.score[9] = -1.25;
  out.push_back(fr);
  SparseCase last{0, 2.0f, {12}, std::vector<double>(static_cast<std::size_t>(nslots), 0.0)};
  last.score[11] = 1.5;
  out.push_back(last);
  return out;
}

struct SumsOut {
  double lnl = 0.0;
  std::vector<double> score, g1, g2, m1, m2;
  EvalSums sums() {
    EvalSums s;
    s.score = tab(score);
    s.grad1 = tab(g1);
    s.grad2 = tab(g2);
    s.mat1 = tab(m1);
    s.mat2 = tab(m2);
    return s;
  }
};

SumsOut sparseordense(bool sparse, int code, const SparseWorld& sw,
                      const std::vector<std::int32_t>& freeflag, bool withchol,
                      const std::vector<SparseCase>& cases) {
  const std::int32_t nparm = 12;
  std::int32_t n = 0;
  for (std::int32_t f : freeflag) n += f;
  const auto nn = static_cast<std::size_t>(n);
  SumsOut o;
  // Garbage in the score vector: the pass must not rely on it.
  o.score.assign(nn, 7.0);
  o.g1.assign(nn, 0.0);
  o.g2 = o.g1;
  o.m1.assign(nn * nn, 0.0);
  o.m2 = o.m1;
  EvalSums sums = o.sums();
  int derivflag = 0;
  zeroaccum(code, n, derivflag, o.lnl, sums.grad1, sums.grad2, sums.mat1, sums.mat2);
  const Table<const double> chol = withchol ? ctab(sw.chol) : Table<const double>();
  std::vector<double> work(static_cast<std::size_t>(chainworklen(nparm)));
  SparseAcc acc;
  sparseinit(acc, nparm);
  if (sparse) {
    sparsestart(acc, code, ParmScale{nparm, n, ctab(sw.range), ctab(freeflag), ctab(sw.val), chol},
                sums.score, InfoLevels{});
  } else {
    for (auto& v : o.score) v = 0.0;
  }
  AccumCtl ctl;
  ctl.wtfactor = 1.0f;
  std::int32_t uf = 0;
  std::int64_t k = 0;
  for (const SparseCase& c : cases) {
    CaseAdd add;
    add.casenum = ++k;
    add.id = static_cast<std::int32_t>(k);
    add.casewt = c.wt;
    add.role = c.role;
    add.lnl = -0.5 * static_cast<double>(k);
    add.score = Table<const double>(c.score.data(), nparm);
    if (sparse) {
      lnlaccumsparse(decodemode(code), add, ctab(c.touched), ctl, acc, sums, o.lnl, uf);
    } else {
      lnlaccum(decodemode(code), add, ctl,
               ParmScale{nparm, n, ctab(sw.range), ctab(freeflag), ctab(sw.val), chol}, sums,
               o.lnl, uf, tab(work));
    }
  }
  endaccum(code, n, sums);
  return o;
}

void expectsame(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
        << what << " entry " << i + 1 << ": " << a[i] << " vs " << b[i];
  }
}

// The sparse sums equal the dense ones bit for bit, for the codes in use,
// with the block and the vectors free or partly fixed, with and without the
// Cholesky search.
TEST(AccumSparse, EqualsTheDenseSumsBitForBit) {
  const SparseWorld sw;
  const std::vector<SparseCase> cases = sparsecases(13);
  const std::vector<std::vector<std::int32_t>> masks{
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1},
  };
  for (int code : {111, 11, 110, 101, 122, 120, 100, 22}) {
    for (std::size_t mk = 0; mk < masks.size(); ++mk) {
      for (bool withchol : {true, false}) {
        SCOPED_TRACE("code " + std::to_string(code) + " mask " + std::to_string(mk) +
                     (withchol ? " chol" : ""));
        const SumsOut d = sparseordense(false, code, sw, masks[mk], withchol, cases);
        const SumsOut s = sparseordense(true, code, sw, masks[mk], withchol, cases);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d.lnl), std::bit_cast<std::uint64_t>(s.lnl));
        expectsame(d.g1, s.g1, "gradient 1");
        expectsame(d.g2, s.g2, "gradient 2");
        expectsame(d.m1, s.m1, "matrix 1");
        expectsame(d.m2, s.m2, "matrix 2");
      }
    }
  }
}

// A case touching one member of an increasing vector reaches the earlier
// members in set 2, and one touching a correlation reaches its whole block.
TEST(AccumSparse, SetTwoWidensToWhatTheChainMixes) {
  const SparseWorld sw;
  const std::vector<std::int32_t> freeflag(12, 1);
  for (std::int32_t touched : {4, 8}) {
    std::vector<SparseCase> one{{0, 1.0f, {touched}, std::vector<double>(12, 0.0)}};
    one[0].score[static_cast<std::size_t>(touched - 1)] = 1.0;
    const SumsOut d = sparseordense(false, 111, sw, freeflag, true, one);
    const SumsOut s = sparseordense(true, 111, sw, freeflag, true, one);
    expectsame(d.g2, s.g2, "gradient 2");
    expectsame(d.m2, s.m2, "matrix 2");
    // The widened entries are not zero.
    const std::vector<int> reach = touched == 4 ? std::vector<int>{2, 3, 4} : std::vector<int>{6, 7, 8};
    for (int i : reach) EXPECT_NE(s.g2[static_cast<std::size_t>(i - 1)], 0.0) << i;
    EXPECT_EQ(s.g2[0], 0.0);
  }
}

// The outer product over a list of positions is the dense one restricted to
// them, on the lower triangle only.
TEST(AccumSparse, AddscorelistTouchesOnlyTheListedRowsAndColumns) {
  const std::int32_t n = 5;
  std::vector<double> s{0.0, 1.5, 0.0, -2.0, 0.0};
  const std::vector<std::int32_t> pos{2, 4};
  for (double w : {1.0, 0.75}) {
    std::vector<double> g(5, 0.0), m(25, 0.0), gd(5, 0.0), md(25, 0.0);
    addscorelist(n, ctab(pos), ctab(s), tab(g), tab(m), w, 1, 1);
    addscore(n, ctab(s), tab(gd), tab(md), w, 1, 1);
    expectsame(gd, g, "gradient");
    expectsame(md, m, "matrix");
    EXPECT_EQ(m[(2 - 1) * 5 + 4 - 1], -w * 1.5 * -2.0);  // M(4,2)
    EXPECT_EQ(m[(4 - 1) * 5 + 2 - 1], 0.0);               // upper triangle untouched
  }
}

}  // namespace
}  // namespace kez
