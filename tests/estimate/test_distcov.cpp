// Distribution covariances and DEFINE MATRIX inverses, on the tables that
// real DEFINE statements leave: the covariance blocks, the repair of
// correlation matrices that are not positive definite with its messages at
// each info level, the near-zero warning, the run's end after the last
// shrink, the chains of mode 2 against central differences, and the
// inverse slots with their singular and near-singular messages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/specials.h"
#include "estimate/ctl/defarma.h"
#include "estimate/ctl/defmixture.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/stmtkinds.h"
#include "estimate/lik/distcov.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;

// A specification read from DEFINE statements (distributions, parameters,
// vectors and matrices), its parameters set by hand, and the covariance
// storage laid out after the tables.
struct CovSpec : testutil::SpecFixture {
  CovStore store;
  std::int64_t nobj = 0;

  // nstart model parameters and `slots` inverse slots after them.
  explicit CovSpec(const std::string& text, std::int64_t nstart = 20, std::int64_t slots = 0) {
    sz.ndist = 4;
    sz.sumdim = 10;
    sz.sumdim2 = 40;
    sz.nstartval = nstart;
    sz.nparext = nstart + slots;
    sz.nparname = 6;
    lim.maxref = 20;
    lim.maxxnode = 4;
    lim.maxmeno = 4;
    lim.maxstatvar = 2;
    ds.head.nlev = 3;
    carve(2000000);
    const testutil::CtlRun r = testutil::runctl(text, [&] {
      CtlLine c(chctl);
      nextline(c);
      Pass2 p{c, set, lim, sz, ds, t, n};
      while (kwmatch(c, "DEFINE")) {
        switch (matchdefine2(c)) {
          case DefKind::normal:
            defnormal(p);
            break;
          case DefKind::mixture:
            defmixture(p);
            break;
          case DefKind::ar:
            defarma(p, armaar);
            break;
          case DefKind::arma:
            defarma(p, armaarma);
            break;
          case DefKind::cumar:
            defarma(p, armacumar);
            break;
          case DefKind::parameter:
            defparm(p, pvmparameter);
            break;
          case DefKind::vector:
            defparm(p, pvmvector);
            break;
          case DefKind::matrix:
            defparm(p, pvmmatrix);
            break;
          default:
            return;
        }
      }
    });
    EXPECT_EQ(r.status, 0) << r.screen;
    nobj = n.pardefs;
  }

  // Parameter values from `first` on, and names p1, p2, ... for all.
  void values(std::int64_t first, const Dbls& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      t.parval(first + static_cast<std::int64_t>(i)) = v[i];
    for (std::int64_t k = 1; k <= t.parval.size(); ++k) name(k, "p" + std::to_string(k));
  }
  void name(std::int64_t k, const std::string& s) {
    std::string b = s;
    b.resize(8, ' ');
    std::copy(b.begin(), b.end(), t.parname.data() + 8 * (k - 1));
  }
  // Marks DEFINE object k as a matrix whose inverse is used.
  void useinverse(std::int64_t k) { t.pvmdim(k) = std::abs(t.pvmdim(k)); }

  DistView dv() const { return distview(t); }
  MatView mv() const { return matview(t, nobj, sz.nstartval); }
  void lay() {
    store.dims = covdims(dv(), mv());
    carvepieces(
        *ws, wscarverule, [&](auto&& piece) { covpieces(store, piece); }, {1, 1});
  }
  // Element (i, j) of distribution k's block.
  double cov(std::int64_t k, std::int64_t i, std::int64_t j) const {
    const std::int64_t d = t.distdim(k);
    return store.cov(covoffset(dv(), k) + i + (j - 1) * d);
  }
  double& dcov(std::int64_t k, std::int64_t i, std::int64_t j) {
    const std::int64_t d = t.distdim(k);
    return store.dcov(covoffset(dv(), k) + i + (j - 1) * d);
  }
  Table<double> par() { return t.parval; }
};

// One call of mode 1 with the channels captured: its failure flag, the run's
// status and the two channels.
struct Mode1 {
  bool fail = false;
  testutil::CtlRun run;
};
Mode1 mode1(CovSpec& s, CovSwitch sw, int filelvl, int scrlvl) {
  Mode1 m;
  m.run = testutil::runctl(
      "", [&] { m.fail = distcov(s.dv(), s.par(), s.store, sw, InfoLevels{filelvl, scrlvl}); });
  return m;
}

const char* const two = "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b;\n";
const char* const three = "DEFINE NORMAL DISTRIBUTION; DIM=3; NAME=a; NAME=b; NAME=c;\n";

const std::string warnpd =
    "\nWARNING: the following correlation matrix is not positive definite:\n\n";
const std::string note =
    "All correlations are reduced proportionally to ensure that the\n"
    "correlation matrix is positive definite.  (See the Reference\n"
    "Manual under OPTION ENSURE POSITIVE DEFINITE for alternatives.)\n\n";

// ---- mode 1 ----------------------------------------------------------------

TEST(DistcovBlocks, CovarianceOfEveryKind) {
  // A mixture's block is kept but not filled; an AR(2) residual's 1 x 1 block
  // is the square of its innovation standard deviation, the parameter after
  // its two AR coefficients.
  CovSpec s(
      "DEFINE VECTOR pts; DIM=2;\nDEFINE PARAMETER w;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=3; NAME=a; NAME=b; NAME=c;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = w;\nNAME = u;\n"
      "DEFINE AR(2) DISTRIBUTION; TIMEVAR = t; NAME = e;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=f;\n");
  ASSERT_EQ(s.t.distpar1(1), 4);
  ASSERT_EQ(s.t.distpar1(3), 10);
  ASSERT_EQ(s.t.distpar1(4), 13);
  s.values(1, {-1.0, 1.0, 0.5, 1.0, 2.0, 3.0, 0.5, -0.25, 0.1, 0.3, -0.2, 1.5, 0.7});
  s.lay();
  EXPECT_EQ(s.store.dims.ncov, 9 + 1 + 1 + 1);
  EXPECT_EQ(s.store.dims.maxdim, 3);
  for (std::int64_t e = 1; e <= s.store.cov.size(); ++e) s.store.cov(e) = 99.0;
  const Mode1 m = mode1(s, {}, 5, 5);
  EXPECT_FALSE(m.fail);
  EXPECT_EQ(m.run.file, "");
  const double sd[] = {1.0, 2.0, 3.0};
  const double r[3][3] = {{1.0, 0.5, -0.25}, {0.5, 1.0, 0.1}, {-0.25, 0.1, 1.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_DOUBLE_EQ(s.cov(1, i, j), sd[i - 1] * r[i - 1][j - 1] * sd[j - 1]) << i << j;
  EXPECT_EQ(s.cov(2, 1, 1), 99.0);
  EXPECT_DOUBLE_EQ(s.cov(3, 1, 1), 1.5 * 1.5);
  EXPECT_DOUBLE_EQ(s.cov(4, 1, 1), 0.7 * 0.7);
}

TEST(DistcovBlocks, RestrictionsSupplyTiedElements) {
  // r_13 takes r_12's value; the standard deviation of b takes a's, and in
  // the second map r_12 takes r_23's, which comes after it in parameter
  // order.
  struct {
    const char* text;
    Dbls par;
    double sd[3];
    double r12, r13, r23;
  } const cases[] = {
      {"RESTRICTIONS RHO(1,2)=RHO(1,3);",
       {1.0, 2.0, 3.0, 0.4, -0.3},
       {1.0, 2.0, 3.0},
       0.4,
       0.4,
       -0.3},
      {"RESTRICTIONS SIGMA(1)=SIGMA(2) RHO(2,3)=RHO(1,2);",
       {1.5, 3.0, 0.2, -0.1},
       {1.5, 1.5, 3.0},
       -0.1,
       0.2,
       -0.1},
      {"RESTRICTIONS;", {1.0, 2.0, 3.0, 0.1, 0.2, 0.3}, {1.0, 2.0, 3.0}, 0.1, 0.2, 0.3},
  };
  for (const auto& c : cases) {
    CovSpec s(std::string(three) + c.text + "\n");
    s.values(1, c.par);
    s.lay();
    ASSERT_FALSE(mode1(s, {}, 1, 1).fail);
    const double r[3][3] = {{1.0, c.r12, c.r13}, {c.r12, 1.0, c.r23}, {c.r13, c.r23, 1.0}};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        EXPECT_DOUBLE_EQ(s.cov(1, i, j), c.sd[i - 1] * r[i - 1][j - 1] * c.sd[j - 1])
            << c.text << " " << i << j;
  }
}

// ---- the repair ------------------------------------------------------------

TEST(DistcovRepair, CorrelationOneShrinksOnce) {
  // Each level shows what lies above it: at 2 the warning, the matrix and
  // the note; at 1 the matrix alone; at 0 nothing.
  struct {
    int level;
    std::string text;
  } const cases[] = {
      {2, warnpd + "    1.0000\n    1.0000    1.0000\n\n" + note},
      {1, "    1.0000\n    1.0000    1.0000\n\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    CovSpec s(two);
    s.values(1, {1.5, 2.0, 1.0});
    s.lay();
    const Mode1 m = mode1(s, {}, c.level, c.level);
    EXPECT_FALSE(m.fail);
    EXPECT_EQ(m.run.status, 0);
    EXPECT_EQ(m.run.file, c.text) << c.level;
    EXPECT_EQ(m.run.screen, c.text) << c.level;
    EXPECT_EQ(s.t.parval(3), 0.999);
    EXPECT_EQ(s.t.parval(1), 1.5);
    EXPECT_DOUBLE_EQ(s.cov(1, 2, 1), 1.5 * 0.999 * 2.0);
    EXPECT_DOUBLE_EQ(s.cov(1, 2, 2), 4.0);
  }
  // The file and the screen each by their own level.
  CovSpec s(two);
  s.values(1, {1.5, 2.0, 1.0});
  s.lay();
  const Mode1 m = mode1(s, {}, 3, 0);
  EXPECT_EQ(m.run.file, warnpd + "    1.0000\n    1.0000    1.0000\n\n" + note);
  EXPECT_EQ(m.run.screen, "");
}

TEST(DistcovRepair, SwitchOffFailsAndKeepsTheVector) {
  CovSpec s(two);
  s.values(1, {1.5, 2.0, 1.0});
  s.lay();
  CovSwitch off;
  off.repair = false;
  const Mode1 m = mode1(s, off, 2, 2);
  EXPECT_TRUE(m.fail);
  EXPECT_EQ(m.run.status, 0);
  EXPECT_EQ(m.run.file, warnpd + "    1.0000\n    1.0000    1.0000\n\n");
  EXPECT_EQ(s.t.parval(3), 1.0);
  // A quiet pass fails the same way and writes nothing.
  off.quiet = true;
  const Mode1 q = mode1(s, off, 5, 5);
  EXPECT_TRUE(q.fail);
  EXPECT_EQ(q.run.file, "");
  EXPECT_EQ(q.run.screen, "");
  EXPECT_EQ(s.t.parval(3), 1.0);
}

TEST(DistcovRepair, IndefiniteThreeByThreeShrinksAllByOneFactor) {
  // k: the fewest shrinks by 0.999 after which the smallest eigenvalue
  // exceeds 1e-12 (tests/oracles/distcov_oracle.py, with the eigenvalues of
  // k - 1 and k shrinks far from the cut).
  struct {
    double r12, r13, r23;
    int k;
  } const cases[] = {
      {0.9, 0.9, 0.5, 47},
      {0.8, -0.7, 0.6, 339},
      {-0.6, -0.6, -0.6, 183},
  };
  for (const auto& c : cases) {
    CovSpec s(three);
    s.values(1, {1.0, 2.0, 0.5, c.r12, c.r13, c.r23});
    s.lay();
    const Mode1 m = mode1(s, {}, 2, 0);
    EXPECT_FALSE(m.fail);
    // The warning and the note once each, the matrix as it was.
    EXPECT_EQ(m.run.file.find(warnpd), 0u);
    EXPECT_EQ(m.run.file.find(warnpd, 1), std::string::npos);
    EXPECT_EQ(m.run.file.size() - m.run.file.rfind(note), note.size());
    EXPECT_EQ(m.run.file.find(note), m.run.file.rfind(note));
    const double f = std::pow(0.999, c.k);
    const double got[] = {s.t.parval(4) / c.r12, s.t.parval(5) / c.r13, s.t.parval(6) / c.r23};
    for (double g : got) EXPECT_NEAR(g, f, 1e-12 * f) << c.r12 << " " << c.k;
    EXPECT_EQ(s.t.parval(1), 1.0);
    EXPECT_EQ(s.t.parval(2), 2.0);
    EXPECT_EQ(s.t.parval(3), 0.5);
    EXPECT_DOUBLE_EQ(s.cov(1, 3, 2), 0.5 * s.t.parval(6) * 2.0);
  }
}

TEST(DistcovRepair, MatrixPrintWithFourDecimals) {
  // The lower triangle as it stands before the first shrink.
  CovSpec s(three);
  s.values(1, {1.0, 1.0, 1.0, 0.9, 0.9, -0.81234});
  s.lay();
  const Mode1 m = mode1(s, {}, 1, 0);
  EXPECT_EQ(m.run.file,
            "    1.0000\n"
            "    0.9000    1.0000\n"
            "    0.9000   -0.8123    1.0000\n"
            "\n");
}

TEST(DistcovRepair, TiedCorrelationsShrinkThroughTheirParameter) {
  // r_12 = r_13 = r_23 by the map: one correlation parameter, shrunk until
  // the matrix with all three equal to it is positive definite. At -0.6
  // that takes the 183 shrinks of the unrestricted case.
  CovSpec s(std::string(three) + "RESTRICTIONS RHO(1,2)=RHO(1,3)=RHO(2,3);\n");
  s.values(1, {1.0, 1.0, 1.0, -0.6});
  s.lay();
  EXPECT_FALSE(mode1(s, {}, 0, 0).fail);
  EXPECT_NEAR(s.t.parval(4) / -0.6, std::pow(0.999, 183), 1e-12);
  EXPECT_EQ(s.t.parval(5), 0.0);  // the next slot is not the distribution's
}

TEST(DistcovRepair, RunEndsAtTheLastShrink) {
  // A correlation of 1e6 needs more than 10000 shrinks; the 10000th ends the
  // run.
  CovSpec s(two);
  s.values(1, {1.0, 1.0, 1e6});
  s.lay();
  const Mode1 m = mode1(s, {}, 1, 1);
  EXPECT_EQ(m.run.status, 1);
  const std::string stop =
      "\n"
      "ERROR:  the correlation matrix above is still not positive definite\n"
      "after its correlations were reduced proportionally 10000 times.  Such\n"
      "correlations cannot be repaired; check their values and the RESTRICTIONS\n"
      "of the distribution, or set OPTION ENSURE POSITIVE DEFINITE = NO.\n";
  EXPECT_EQ(m.run.file, "    1.0000\n**********    1.0000\n\n" + stop);
  EXPECT_EQ(m.run.screen, m.run.file);
  double r = 1e6;
  for (int k = 0; k < 10000; ++k) r *= 0.999;
  EXPECT_EQ(s.t.parval(3), r);
}

// ---- the near-zero warning ---------------------------------------------------

TEST(DistcovNearZero, ListsEveryFreeStandardDeviation) {
  struct {
    std::string text;
    std::int64_t first;
    Dbls par;
    std::string lines;
  } const cases[] = {
      {three,
       1,
       {1.0, 1e-13, 2.5, 0.0, 0.0, 0.0},
       "      p1      1.000000E+00\n"
       "      p2      1.000000E-13\n"
       "      p3      2.500000E+00\n"},
      // Only the free ones: sigma(3) is sigma(1)'s.
      {std::string(three) + "RESTRICTIONS SIGMA(1)=SIGMA(3);\n",
       1,
       {1e-13, 3.0, 0.0, 0.0, 0.0},
       "      p1      1.000000E-13\n"
       "      p2      3.000000E+00\n"},
      // A negative value keeps its digits.
      {two,
       1,
       {-0.5, 2.0, 0.0},
       "      p1      -5.000000E-01\n"
       "      p2      2.000000E+00\n"},
      // AR(1): the innovation's standard deviation follows the coefficient.
      {"DEFINE AR(1) DISTRIBUTION; TIMEVAR = t; NAME = e;\n",
       1,
       {0.5, 1e-13},
       "      p2      1.000000E-13\n"},
      {"DEFINE CAR(1) DISTRIBUTION; TIMEVAR = t; NAME = e;\n",
       1,
       {0.0, 0.0},
       "      p2      0.000000E+00\n"},
  };
  for (const auto& c : cases) {
    CovSpec s(c.text);
    s.values(c.first, c.par);
    s.lay();
    const Mode1 m = mode1(s, {}, 2, 0);
    EXPECT_FALSE(m.fail);
    EXPECT_EQ(m.run.file,
              "\nWARNING:  one or more standard deviations are (near) zero:\n" + c.lines + "\n")
        << c.text;
    for (std::size_t i = 0; i < c.par.size(); ++i) EXPECT_EQ(s.t.parval(1 + i), c.par[i]);
  }
  // Level 1 keeps only the empty line; a standard deviation of 1e-12 is not
  // near zero.
  CovSpec s(two);
  s.values(1, {1e-13, 1.0, 0.0});
  s.lay();
  EXPECT_EQ(mode1(s, {}, 1, 0).run.file, "\n");
  s.t.parval(1) = 1e-12;
  EXPECT_EQ(mode1(s, {}, 5, 0).run.file, "");
  s.t.parval(1) = 1e-13;
  CovSwitch quiet;
  quiet.quiet = true;
  EXPECT_EQ(mode1(s, quiet, 5, 0).run.file, "");
}

// ---- mode 2 ------------------------------------------------------------------

// f(par) = sum over the distributions and their elements of G(i, j)
// cov(i, j), with G fixed and not symmetric.
double gofcov(CovSpec& s, const Dbls& g) {
  CovSwitch quiet;
  quiet.quiet = true;
  EXPECT_FALSE(distcov(s.dv(), s.par(), s.store, quiet, InfoLevels{}));
  double f = 0.0;
  for (std::int64_t e = 1; e <= s.store.cov.size(); ++e)
    f += g[static_cast<std::size_t>(e - 1)] * s.store.cov(e);
  return f;
}

TEST(DistcovChain, MatchesCentralDifferences) {
  struct {
    std::string text;
    Dbls par;
  } const cases[] = {
      {"DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=a;\n", {1.3}},
      {two, {1.3, 0.7, -0.4}},
      {three, {1.3, 0.7, 2.1, -0.4, 0.25, 0.3}},
      {std::string(three) + "RESTRICTIONS RHO(1,2)=RHO(1,3);\n", {1.3, 0.7, 2.1, 0.35, -0.2}},
      {std::string(three) + "RESTRICTIONS SIGMA(1)=SIGMA(2) RHO(2,3)=RHO(1,2);\n",
       {1.3, 2.1, 0.3, -0.45}},
      {std::string(two) + "RESTRICTIONS SIGMA(2)=SIGMA(1);\n", {0.8, 0.6}},
      // Two distributions: the second block's offset; an ARMA(1,1) between.
      {std::string(two) + "DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = t; NAME = e;\n" +
           "DEFINE NORMAL DISTRIBUTION; DIM=3; NAME=x; NAME=y; NAME=z;\n",
       {1.3, 0.7, -0.4, 0.5, 1.7, 0.2, 0.9, 1.1, 1.4, 0.1, -0.3, 0.2}},
  };
  for (const auto& c : cases) {
    CovSpec s(c.text);
    s.values(1, c.par);
    s.lay();
    const std::int64_t nc = s.store.cov.size();
    Dbls g(static_cast<std::size_t>(nc));
    for (std::int64_t e = 1; e <= nc; ++e)
      g[static_cast<std::size_t>(e - 1)] = std::sin(1.7 * e + 0.3);
    // The chain of G.
    const Dbls base(c.par);
    gofcov(s, g);
    for (std::int64_t e = 1; e <= nc; ++e) s.store.dcov(e) = g[static_cast<std::size_t>(e - 1)];
    Dbls grad(s.t.parval.size() + 1, 0.0);
    Table<double> gt(grad.data(), static_cast<std::int64_t>(grad.size()));
    distcovderiv(s.dv(), s.store, gt, InfoLevels{});
    for (std::int64_t e = 1; e <= nc; ++e)
      EXPECT_EQ(s.store.dcov(e), g[static_cast<std::size_t>(e - 1)]);
    // The differences.
    for (std::size_t p = 0; p < base.size(); ++p) {
      const double h = 1e-5;
      s.values(1, base);
      s.t.parval(1 + p) = base[p] + h;
      const double up = gofcov(s, g);
      s.t.parval(1 + p) = base[p] - h;
      const double down = gofcov(s, g);
      const double num = (up - down) / (2 * h);
      EXPECT_NEAR(grad[p], num, 1e-7 * (1.0 + std::fabs(num))) << c.text << " parameter " << p + 1;
    }
    EXPECT_EQ(grad[base.size()], 0.0);
  }
}

TEST(DistcovChain, TiedCorrelationSumsFourElements) {
  // With r_13 = r_12 the one correlation gets the derivatives of (1,2),
  // (2,1), (1,3) and (3,1) by the correlation matrix: s_i s_j G(i,j) each.
  CovSpec s(std::string(three) + "RESTRICTIONS RHO(1,2)=RHO(1,3);\n");
  s.values(1, {2.0, 3.0, 5.0, 0.1, 0.2});
  s.lay();
  ASSERT_FALSE(mode1(s, {}, 0, 0).fail);
  s.dcov(1, 1, 2) = 1.0;
  s.dcov(1, 2, 1) = 10.0;
  s.dcov(1, 1, 3) = 100.0;
  s.dcov(1, 3, 1) = 1000.0;
  s.dcov(1, 2, 3) = 7.0;  // r_23's own
  Dbls grad(21, 0.0);
  Table<double> gt(grad.data(), 21);
  distcovderiv(s.dv(), s.store, gt, InfoLevels{});
  EXPECT_DOUBLE_EQ(grad[3], 2.0 * 3.0 * 11.0 + 2.0 * 5.0 * 1100.0);
  EXPECT_DOUBLE_EQ(grad[4], 3.0 * 5.0 * 7.0);
}

TEST(DistcovChain, SdrhoOfAZeroVariance) {
  // The derivative by a standard deviation whose variance is 0 is 0.
  double a[4] = {0.0, 0.0, 0.0, 4.0};
  const double g[4] = {1.0, 2.0, 3.0, 4.0};
  double d[4] = {};
  sdrho2covderiv(2, Table<const double>(a, 4), Table<const double>(g, 4), Table<double>(d, 4));
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[3], 2.0 * 4.0 * 4.0 / 2.0);
  EXPECT_EQ(d[1], 0.0);
}

// ---- DEFINE MATRIX inverses ------------------------------------------------

// A VECTOR (no slot), a 2 x 3 MATRIX whose inverse is not used (a slot of
// 6 left alone), then the matrix m of the test.
const char* const mats =
    "DEFINE VECTOR v; DIM=2; INCREASING=NO;\n"
    "DEFINE MATRIX skip; DIM=(2,3);\n"
    "DEFINE MATRIX m; DIM=(2,2);\n";

testutil::CtlRun invert(CovSpec& s, int filelvl, int scrlvl, bool quiet = false) {
  return testutil::runctl(
      "", [&] { matparinv(s.mv(), s.par(), s.store.work, quiet, InfoLevels{filelvl, scrlvl}); });
}

TEST(DistcovInverse, NearSingularWarnsAboveLevelTwo) {
  // det = 1e-5: log about -11.5. The inverse from tests/oracles.
  const std::string warn =
      "\nWARNING:  the determinant of matrix 'm' is  1.0000E-05, i.e., the\n"
      "matrix is very close to singular.  Your model may be underidentified.\n";
  for (int level : {3, 2}) {
    CovSpec s(mats, 20, 10);
    s.useinverse(3);
    s.values(1, {1.0, 2.0, 0, 0, 0, 0, 0, 0, 2.0, 1.0, 1.0, 0.500005});
    for (std::int64_t k = 21; k <= 30; ++k) s.t.parval(k) = -7.0;
    s.lay();
    EXPECT_EQ(s.store.dims.maxinv, 2);
    const testutil::CtlRun r = invert(s, level, level);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, level == 3 ? warn : "");
    EXPECT_EQ(r.screen, r.file);
    for (std::int64_t k = 21; k <= 26; ++k) EXPECT_EQ(s.t.parval(k), -7.0);
    const double inv[] = {50000.5, -100000.0, -100000.0, 200000.0};
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(s.t.parval(27 + e), inv[e], 1e-9 * std::fabs(inv[e]));
    EXPECT_EQ(s.t.parval(9), 2.0);  // the matrix itself is untouched
  }
  CovSpec s(mats, 20, 10);
  s.useinverse(3);
  s.values(9, {2.0, 1.0, 1.0, 0.500005});
  s.lay();
  EXPECT_EQ(invert(s, 5, 5, true).file, "");
}

TEST(DistcovInverse, SingularEndsTheRun) {
  CovSpec s("DEFINE MATRIX sing; DIM=(2,2);\n", 20, 4);
  s.useinverse(1);
  s.values(1, {1.0, 2.0, 2.0, 4.0});
  s.lay();
  const testutil::CtlRun r = invert(s, 1, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, "\nERROR:  matrix 'sing' is singular and cannot be inverted.\n");
  EXPECT_EQ(r.screen, r.file);
}

TEST(DistcovInverse, ChainMatchesDifferencesOfTheInverse) {
  // f(A) = sum G(i, j) inv(A)(i, j) for a 3 x 3 matrix placed after other
  // parameters and another matrix's slot.
  const Dbls a = {2.0, 0.3, -0.5, 0.4, 1.5, 0.2, -0.1, 0.6, 3.0};
  const auto setup = [&](CovSpec& s) {
    s.useinverse(3);
    s.values(9, a);
    s.lay();
  };
  const char* text =
      "DEFINE VECTOR v; DIM=2; INCREASING=NO;\n"
      "DEFINE MATRIX skip; DIM=(2,3);\n"
      "DEFINE MATRIX m; DIM=(3,3);\n";
  CovSpec s(text, 20, 15);
  setup(s);
  ASSERT_EQ(s.t.pvmpar1(3), 9);
  Dbls g(9);
  for (int e = 0; e < 9; ++e) g[static_cast<std::size_t>(e)] = std::cos(0.9 * e + 0.2);
  const auto f = [&]() {
    matparinv(s.mv(), s.par(), s.store.work, true, InfoLevels{});
    double v = 0.0;
    for (int e = 0; e < 9; ++e) v += g[static_cast<std::size_t>(e)] * s.t.parval(27 + e);
    return v;
  };
  f();
  Dbls grad(36, 0.0);
  for (int e = 0; e < 9; ++e)
    grad[static_cast<std::size_t>(26 + e)] = g[static_cast<std::size_t>(e)];
  Table<double> gt(grad.data(), 36);
  matparinvderiv(s.mv(), s.par(), gt, s.store.work, InfoLevels{});
  for (int e = 0; e < 9; ++e) {
    const double h = 1e-6;
    s.t.parval(9 + e) = a[static_cast<std::size_t>(e)] + h;
    const double up = f();
    s.t.parval(9 + e) = a[static_cast<std::size_t>(e)] - h;
    const double down = f();
    s.t.parval(9 + e) = a[static_cast<std::size_t>(e)];
    EXPECT_NEAR(grad[static_cast<std::size_t>(8 + e)], (up - down) / (2 * h), 1e-7) << e;
  }
  // Nothing else moved; the scores at the slots stay.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(grad[static_cast<std::size_t>(k)], 0.0);
  for (int k = 17; k < 26; ++k) EXPECT_EQ(grad[static_cast<std::size_t>(k)], 0.0);
  for (int e = 0; e < 9; ++e)
    EXPECT_EQ(grad[static_cast<std::size_t>(26 + e)], g[static_cast<std::size_t>(e)]);
}

}  // namespace
}  // namespace kez
