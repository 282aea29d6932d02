// Autocorrelated residuals of continuous outcomes: the AR(1) and CAR(1)
// covariances of a group's draws element by element (integer and real time
// gaps, a negative coefficient, outcomes without a draw, two groups) with
// their derivatives against central differences; the ARMA autocovariances
// placed by time gaps and their derivatives against an independent
// computation by psi-weight sums (tests/oracles/arma_oracle.py); the
// innovation variance reaching the covariance from the standard deviation
// parameter after the AR coefficients; and the evaluations that fail on an
// invalid process, with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/ctl/distcodes.h"
#include "estimate/lik/contcov.h"
#include "tests/estimate/contworld.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;
using Floats = std::vector<float>;

template <class T>
Table<T> view(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// ---- AR(1) and CAR(1) closed forms ------------------------------------------

// The k x k covariance (column-major) of an AR(1) residual's draws over the
// outcomes with the given group values and times; every element preset to
// -99 so that the zeros outside the blocks are the routine's own.
Dbls ar1(bool car, double rho, double sigma2, const Floats& group, const Floats& time,
         std::int64_t k) {
  Dbls A(static_cast<std::size_t>(k * k), -99.0);
  AutoTerm t;
  t.car = car;
  t.k = k;
  t.ncont = static_cast<std::int64_t>(group.size());
  t.rho = rho;
  t.sigma2 = sigma2;
  t.group = group.data();
  t.time = time.data();
  t.A = view(A);
  autoregterm(t, InfoLevels{1, 1});
  return A;
}

struct Elem {
  int i, j;
  double v;
};

void expectelems(const Dbls& A, std::int64_t k, const std::vector<Elem>& want,
                 const std::string& what) {
  for (const Elem& e : want) {
    const double a = A[static_cast<std::size_t>(e.i - 1 + (e.j - 1) * k)];
    const double b = A[static_cast<std::size_t>(e.j - 1 + (e.i - 1) * k)];
    EXPECT_NEAR(a, e.v, 1e-15 * std::fabs(e.v)) << what << " A(" << e.i << "," << e.j << ")";
    EXPECT_EQ(a, b) << what << " symmetric at (" << e.i << "," << e.j << ")";
  }
}

TEST(Autoregterm, StationaryAr1OverTimesOneTwoFour) {
  const double rho = 0.6, sigma2 = 1.5, Q = sigma2 / (1 - rho * rho);
  const Dbls A = ar1(false, rho, sigma2, {1, 1, 1}, {1, 2, 4}, 3);
  expectelems(A, 3,
              {{1, 1, Q},
               {2, 2, Q},
               {3, 3, Q},
               {2, 1, rho * Q},
               {3, 1, rho * rho * rho * Q},
               {3, 2, rho * rho * Q}},
              "AR(1)");
}

TEST(Autoregterm, CumulativeAr1OverTimesOneTwoFour) {
  const double rho = 0.6, sigma2 = 1.5, Q = sigma2 / (1 - rho * rho);
  const Dbls A = ar1(true, rho, sigma2, {1, 1, 1}, {1, 2, 4}, 3);
  const double a11 = (1 - rho * rho) * Q, a22 = (1 - std::pow(rho, 4)) * Q;
  EXPECT_NEAR(a11, sigma2, 1e-15);
  expectelems(A, 3,
              {{1, 1, sigma2},
               {2, 2, a22},
               {3, 3, (1 - std::pow(rho, 8)) * Q},
               {2, 1, rho * a11},
               {3, 1, rho * rho * rho * a11},
               {3, 2, rho * rho * a22}},
              "CAR(1)");
}

// rho = -0.5 and sigma2 = 0.75 make Q = 1: the powers are exact.
TEST(Autoregterm, NegativeCoefficientAlternatesWithTheGap) {
  const Dbls A = ar1(false, -0.5, 0.75, {1, 1, 1}, {1, 3, 4}, 3);
  EXPECT_EQ(A[0], 1.0);
  EXPECT_EQ(A[1], 0.25);    // gap 2
  EXPECT_EQ(A[2], -0.125);  // gap 3
  EXPECT_EQ(A[5], -0.5);    // gap 1
  EXPECT_EQ(A[3], A[1]);
  EXPECT_EQ(A[6], A[2]);
  EXPECT_EQ(A[7], A[5]);
}

// Real gaps: |rho|^D, negative for rho < 0 when the whole part of D is odd.
TEST(Autoregterm, RealTimeGaps) {
  const Floats t = {1.0f, 2.5f, 3.5f, 4.25f};
  for (const double rho : {0.6, -0.5}) {
    const double sigma2 = 0.8, Q = sigma2 / (1 - rho * rho), r = std::fabs(rho);
    const double s = rho < 0 ? -1.0 : 1.0;
    const Dbls A = ar1(false, rho, sigma2, {4, 4, 4, 4}, t, 4);
    expectelems(A, 4,
                {{2, 1, s * std::pow(r, 1.5) * Q},
                 {3, 1, std::pow(r, 2.5) * Q},
                 {4, 1, s * std::pow(r, 3.25) * Q},
                 {3, 2, s * r * Q},
                 {4, 2, s * std::pow(r, 1.75) * Q},
                 {4, 3, std::pow(r, 0.75) * Q}},
                "AR(1) rho " + std::to_string(rho));
    const Dbls C = ar1(true, rho, sigma2, {4, 4, 4, 4}, t, 4);
    const double c1 = (1 - r * r) * Q, c2 = (1 - std::pow(r, 5.0)) * Q,
                 c3 = (1 - std::pow(r, 7.0)) * Q;
    expectelems(C, 4,
                {{1, 1, c1},
                 {2, 2, c2},
                 {3, 3, c3},
                 {4, 4, (1 - std::pow(r, 8.5)) * Q},
                 {2, 1, s * std::pow(r, 1.5) * c1},
                 {4, 1, s * std::pow(r, 3.25) * c1},
                 {4, 2, s * std::pow(r, 1.75) * c2},
                 {4, 3, std::pow(r, 0.75) * c3}},
                "CAR(1) rho " + std::to_string(rho));
  }
}

// An outcome whose group value is 0 takes no draw; two groups give two
// blocks with nothing between them.
TEST(Autoregterm, OutcomesWithoutADrawAndTwoGroups) {
  const double rho = 0.6, sigma2 = 1.5, Q = sigma2 / (1 - rho * rho);
  for (const bool car : {false, true}) {
    const Dbls A = ar1(car, rho, sigma2, {5, 5, 0, 7, 7, 7}, {1, 2, 9, 1, 3, 4}, 5);
    const Dbls one = ar1(car, rho, sigma2, {5, 5}, {1, 2}, 2);
    const Dbls two = ar1(car, rho, sigma2, {7, 7, 7}, {1, 3, 4}, 3);
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i) {
        const double a = A[static_cast<std::size_t>(i - 1 + (j - 1) * 5)];
        if (i <= 2 && j <= 2)
          EXPECT_EQ(a, one[static_cast<std::size_t>(i - 1 + (j - 1) * 2)]) << i << j;
        else if (i >= 3 && j >= 3)
          EXPECT_EQ(a, two[static_cast<std::size_t>(i - 3 + (j - 3) * 3)]) << i << j;
        else
          EXPECT_EQ(a, 0.0) << car << " A(" << i << "," << j << ")";
      }
    if (!car) {
      EXPECT_NEAR(A[static_cast<std::size_t>(3 + 2 * 5)], rho * rho * Q, 1e-15);
    }
  }
}

// Mode 2 adds the derivatives of f(A) = sum W(i,j) A(i,j) (W not symmetric)
// by sigma2 and rho; against central differences of f.
TEST(Autoregterm, DerivativesAgainstDifferences) {
  struct Case {
    bool car;
    double rho;
    Floats group, time;
    std::int64_t k;
  };
  const Case cases[] = {
      {false, 0.6, {1, 1, 1}, {1, 2, 4}, 3},
      {false, -0.5, {1, 1, 1, 1}, {1, 2.5f, 3.5f, 4.25f}, 4},
      {false, 0.0, {1, 1, 1, 1}, {1, 2, 4, 5}, 4},
      {false, 0.3, {1, 1, 1}, {2, 2, 3}, 3},
      {false, -0.7, {5, 5, 0, 7, 7, 7}, {1, 2, 9, 1, 3, 4}, 5},
      {true, 0.6, {1, 1, 1}, {1, 2, 4}, 3},
      {true, -0.5, {1, 1, 1, 1}, {1, 2.5f, 3.5f, 4.25f}, 4},
      {true, 0.0, {1, 1, 1, 1}, {1, 2, 4, 5}, 4},
      {true, 0.45, {1, 1, 1}, {1, 1, 2}, 3},
      {true, -0.7, {5, 5, 0, 7, 7, 7}, {1, 2, 9, 1, 3, 4}, 5},
      // Near the unit root, where the closed forms take 1 - |rho| and log|rho|.
      {false, -0.97, {5, 5, 0, 7, 7, 7}, {1, 2, 9, 1, 3, 4}, 5},
      {true, 0.95, {1, 1, 1, 1}, {1, 2.5f, 3.5f, 4.25f}, 4},
      {true, -0.97, {5, 5, 0, 7, 7, 7}, {1, 2, 9, 1, 3, 4}, 5},
  };
  const double sigma2 = 1.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.car ? "CAR(1)" : "AR(1)") << " rho " << c.rho
                                      << " k " << c.k);
    Dbls W(static_cast<std::size_t>(c.k * c.k));
    for (std::int64_t j = 1; j <= c.k; ++j)
      for (std::int64_t i = 1; i <= c.k; ++i)
        W[static_cast<std::size_t>(i - 1 + (j - 1) * c.k)] =
            0.3 + 0.11 * static_cast<double>(i) - 0.07 * static_cast<double>(j * i) +
            0.05 * static_cast<double>(j);
    auto f = [&](double rho, double s2) {
      const Dbls A = ar1(c.car, rho, s2, c.group, c.time, c.k);
      double v = 0.0;
      for (std::size_t e = 0; e < A.size(); ++e) v += W[e] * A[e];
      return v;
    };
    Dbls A = ar1(c.car, c.rho, sigma2, c.group, c.time, c.k);
    // The derivatives are added to what the accumulators hold.
    double ds = 0.25, dr = -0.5;
    AutoTerm t;
    t.car = c.car;
    t.k = c.k;
    t.ncont = static_cast<std::int64_t>(c.group.size());
    t.rho = c.rho;
    t.sigma2 = sigma2;
    t.group = c.group.data();
    t.time = c.time.data();
    t.A = view(A);
    t.dA = Table<const double>(W.data(), c.k * c.k);
    autoreggrad(t, ds, dr, InfoLevels{1, 1});
    const double h = 1e-6;
    const double nr = (f(c.rho + h, sigma2) - f(c.rho - h, sigma2)) / (2 * h);
    const double ns = (f(c.rho, sigma2 + h) - f(c.rho, sigma2 - h)) / (2 * h);
    EXPECT_NEAR(dr + 0.5, nr, 1e-8 * std::max(1.0, std::fabs(nr)));
    EXPECT_NEAR(ds - 0.25, ns, 1e-8 * std::max(1.0, std::fabs(ns)));
  }
}

// ---- ARMA autocovariances -----------------------------------------------------

// One case whose only continuous residual is an ARMA(p, q) distribution,
// each outcome with its own draw, so that S is the draws' covariance A.
struct ArmaWorld : testutil::ContViews {
  std::int64_t n = 0;
  std::vector<std::int32_t> distcode, distdim{1}, distpar1{1}, distrestr{0}, restrmap;
  std::vector<std::int32_t> distlevel{0, 0}, distdraws, lcode{1};
  std::vector<std::int64_t> lstart{0};
  Dbls load{0.0}, dload{0.0}, cov, dcov{0.0}, covwork{0.0}, par, grad;
  Floats cv;
  Dbls awork, dawork, S, work;

  ArmaWorld(int p, int q, const Dbls& phi, const Dbls& theta, double sigma2, const Floats& group,
            const Floats& time)
      : n(static_cast<std::int64_t>(group.size())) {
    std::int32_t code = 0;
    ArmaCode a;
    a.p = p;
    a.q = q;
    EXPECT_TRUE(encarma(a, code));
    distcode = {code};
    distdraws = {static_cast<std::int32_t>(n)};
    cov = {sigma2};
    // phi_1 .. phi_p, the innovation's standard deviation, theta_1 .. theta_q.
    par = phi;
    par.push_back(std::sqrt(sigma2));
    par.insert(par.end(), theta.begin(), theta.end());
    grad.assign(par.size(), 0.0);
    // The continuous block: the outcomes' values, then the group values and
    // times of the one autocorrelated distribution.
    cv.assign(static_cast<std::size_t>(n), 0.0f);
    cv.insert(cv.end(), group.begin(), group.end());
    cv.insert(cv.end(), time.begin(), time.end());
    awork.assign(static_cast<std::size_t>(n * n), 0.0);
    dawork = awork;
    S = awork;
    work = awork;
    testutil::bindcontworld(*this);
  }

  // Mode 1: whether it failed, with S^-1 in S.
  testutil::CtlRun mode1(bool& failed) {
    double logdet = 0.0;
    return testutil::runctl(
        "", [&] { failed = contcov(in, view(S), logdet, view(work), InfoLevels{1, 1}); });
  }
  // Mode 2 with dS = W.
  void mode2(Dbls& W) {
    const testutil::CtlRun r = testutil::runctl("", [&] {
      contcovgrad(in, Table<const double>(W.data(), n * n), InfoLevels{1, 1});
    });
    EXPECT_EQ(r.status, 0) << r.screen;
  }
};

// The inverse of a small matrix (column-major) by Gauss-Jordan elimination
// with partial pivoting.
Dbls inverse(Dbls a, std::int64_t n) {
  Dbls b(static_cast<std::size_t>(n * n), 0.0);
  auto at = [n](Dbls& m, std::int64_t i, std::int64_t j) -> double& {
    return m[static_cast<std::size_t>(i + j * n)];
  };
  for (std::int64_t i = 0; i < n; ++i) at(b, i, i) = 1.0;
  for (std::int64_t c = 0; c < n; ++c) {
    std::int64_t piv = c;
    for (std::int64_t i = c + 1; i < n; ++i)
      if (std::fabs(at(a, i, c)) > std::fabs(at(a, piv, c))) piv = i;
    for (std::int64_t j = 0; j < n; ++j) {
      std::swap(at(a, c, j), at(a, piv, j));
      std::swap(at(b, c, j), at(b, piv, j));
    }
    const double d = at(a, c, c);
    for (std::int64_t j = 0; j < n; ++j) {
      at(a, c, j) /= d;
      at(b, c, j) /= d;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (i == c) continue;
      const double f = at(a, i, c);
      for (std::int64_t j = 0; j < n; ++j) {
        at(a, i, j) -= f * at(a, c, j);
        at(b, i, j) -= f * at(b, c, j);
      }
    }
  }
  return b;
}

// An MA(1) group over times 1, 2, 3: sigma2 (1 + theta^2) on the diagonal,
// sigma2 theta at gap 1, nothing at gap 2.
TEST(ArmaCovariance, Ma1OverTimesOneTwoThree) {
  ArmaWorld w(0, 1, {}, {0.5}, 2.0, {1, 1, 1}, {1, 2, 3});
  bool failed = true;
  const testutil::CtlRun r = w.mode1(failed);
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_FALSE(failed) << r.screen;
  EXPECT_EQ(r.screen, "");
  const Dbls A = inverse(w.S, 3);
  const double want[9] = {2.5, 1.0, 0.0, 1.0, 2.5, 1.0, 0.0, 1.0, 2.5};
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(A[static_cast<std::size_t>(e)], want[e], 1e-14) << e;
}

// The autocovariances gamma_0 .. gamma_7 and their derivatives by sigma2,
// phi_1 .. phi_p and theta_1 .. theta_q, from tests/oracles/arma_oracle.py.
struct ArmaRef {
  int p, q;
  Dbls phi, theta;
  double sigma2;
  Dbls gamma;
  std::vector<Dbls> dgamma;
};

const ArmaRef kArma[] = {
    // AR(2): phi 0.5 -0.3, theta -, sigma2 1.44
    {2, 0, {0.5, -0.3}, {}, 1.44,
     {1.857142857142857, 0.7142857142857143, -0.19999999999999996, -0.3142857142857143, -0.09714285714285714, 0.0457142857142857, 0.05199999999999999, 0.012285714285714285},
     {{1.2896825396825398, 0.49603174603174605, -0.13888888888888887, -0.21825396825396823, -0.06746031746031746, 0.03174603174603174, 0.03611111111111111, 0.008531746031746033},
      {1.2896825396825398, 1.9246031746031746, 1.2896825396825398, -0.13253968253968249, -0.7674603174603174, -0.44111111111111106, 0.05539682539682537, 0.212031746031746},
      {-0.7284580498866212, 0.26927437641723356, 2.21031746031746, 1.7386621315192743, 0.006235827664399141, -0.832766439909297, -0.5153968253968254, 0.0378458049886621}}},
    // MA(2): phi -, theta 0.4 -0.25, sigma2 0.81
    {0, 2, {}, {0.4, -0.25}, 0.81,
     {0.9902250000000001, 0.24300000000000002, -0.2025, 0.0, 0.0, 0.0, 0.0, 0.0},
     {{1.2225, 0.30000000000000004, -0.25, 0.0, 0.0, 0.0, 0.0, 0.0},
      {0.6480000000000001, 0.6075, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {-0.405, 0.32400000000000007, 0.81, 0.0, 0.0, 0.0, 0.0, 0.0}}},
    // ARMA(2,1): phi 0.6 0.2, theta -0.35, sigma2 1.21
    {2, 1, {0.6, 0.2}, {-0.35}, 1.21,
     {1.7213690476190475, 0.7616517857142857, 0.8012648809523809, 0.6330892857142857, 0.5401065476190476, 0.4506817857142857, 0.3784303809523809, 0.3171945857142857},
     {{1.4226190476190477, 0.6294642857142857, 0.6622023809523809, 0.5232142857142857, 0.4463690476190476, 0.3724642857142857, 0.31275238095238095, 0.2621442857142857},
      {4.856462585034013, 5.7940582482993195, 5.20937925170068, 5.085704081632652, 4.726387585034013, 4.393079914965986, 4.0318072517006796, 3.676130714965986},
      {4.359584041950113, 4.2217527636054415, 5.126337514172335, 4.681804846938775, 4.635615291950113, 4.350819430272108, 4.077721264172335, 3.7674784302721083},
      {2.3047619047619046, 3.2410714285714284, 2.405595238095238, 2.091571428571428, 1.7360619047619046, 1.4599514285714283, 1.2231832380952379, 1.0259002285714285}}},
    // ARMA(3,4): phi 0.4 -0.2 0.15, theta 0.3 -0.2 0.1 0.25, sigma2 0.64
    {3, 4, {0.4, -0.2, 0.15}, {0.3, -0.2, 0.1, 0.25}, 0.64,
     {1.0821028046580285, 0.4381727406921437, -0.0778255535509267, 0.21955065113990488, 0.32911128226996883, 0.07606054964736757, -0.002465438924061016, 0.03316840684139741},
     {{1.6907856322781696, 0.6846449073314745, -0.12160242742332296, 0.34304789240610134, 0.5142363785468264, 0.11884460882401182, -0.0038522483188453372, 0.051825635689683444},
      {0.8459435580739986, 1.3050808342274984, 1.2267784879024681, 0.4387612084756607, 0.34546156208380024, 0.5635604385937271, 0.29820659393944743, 0.05592434524554259},
      {0.002660662819490124, 0.7744721312161604, 1.6675303442630187, 0.9506895515770427, 0.08511501790971068, 0.3135882996278334, 0.5801270312757165, 0.25816095491854407},
      {0.7030007043583224, 0.3651101728550104, 0.49838319489073496, 1.313884153697069, 0.9188162891210758, 0.10168161059170011, 0.27354266060693005, 0.5560144677625622},
      {0.8742292930949648, 0.7819819583401674, 0.3832442184680991, 0.2880356896834509, 0.15586272593078562, 0.062224585205838935, 0.03692264234869608, 0.02570354878792849},
      {-0.13503296703296705, 0.5781098901098901, 1.144967032967033, 0.32210989010989016, -0.013432967032967036, 0.1019498901098901, 0.09178303296703297, 0.014308290109890114},
      {0.2819904871248155, 0.22795210759389864, 0.5169755617516811, 0.8434983762506151, 0.2681970542889946, 0.016125480728226997, 0.07933553787108413, 0.06873867714613745},
      {0.5909371822207643, 0.22085615876660653, -0.07351654912251927, 0.4630627259307856, 0.8730568240118091, 0.24558270205018864, -0.006918875092668527, 0.07907443315466622}}},
};

// Two groups: times 1, 2, 3, 5, 8 (every gap from 1 to 7) and 1, 2.
const Floats kGroup = {3, 3, 3, 3, 3, 9, 9};
const Floats kTime = {1, 2, 3, 5, 8, 1, 2};

TEST(ArmaCovariance, AutocovariancesByTimeGapAgainstPsiWeightSums) {
  for (const ArmaRef& ref : kArma) {
    SCOPED_TRACE(::testing::Message() << "ARMA(" << ref.p << "," << ref.q << ")");
    ArmaWorld w(ref.p, ref.q, ref.phi, ref.theta, ref.sigma2, kGroup, kTime);
    bool failed = true;
    const testutil::CtlRun r = w.mode1(failed);
    ASSERT_EQ(r.status, 0) << r.screen;
    ASSERT_FALSE(failed) << r.screen;
    const std::int64_t n = w.n;
    const Dbls A = inverse(w.S, n);
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < n; ++i) {
        const double a = A[static_cast<std::size_t>(i + j * n)];
        const std::size_t ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
        if (kGroup[ui] != kGroup[uj]) {
          EXPECT_NEAR(a, 0.0, 1e-13) << "A(" << i + 1 << "," << j + 1 << ")";
          continue;
        }
        const auto gap = static_cast<std::size_t>(std::fabs(kTime[ui] - kTime[uj]));
        EXPECT_NEAR(a, ref.gamma[gap], 1e-13 * std::max(1.0, std::fabs(ref.gamma[gap])))
            << "A(" << i + 1 << "," << j + 1 << ") gap " << gap;
      }
  }
}

// Mode 2 with dS = W: the derivative by sigma2 goes to the covariance's
// score, those by the coefficients to the gradient (the standard deviation's
// slot, between the phi and the theta, untouched); each equals the sum over
// the pairs of W times the oracle's derivative of the pair's gamma.
TEST(ArmaCovariance, DerivativesAgainstPsiWeightSums) {
  for (const ArmaRef& ref : kArma) {
    SCOPED_TRACE(::testing::Message() << "ARMA(" << ref.p << "," << ref.q << ")");
    ArmaWorld w(ref.p, ref.q, ref.phi, ref.theta, ref.sigma2, kGroup, kTime);
    bool failed = true;
    ASSERT_EQ(w.mode1(failed).status, 0);
    ASSERT_FALSE(failed);
    const std::int64_t n = w.n;
    Dbls W(static_cast<std::size_t>(n * n));
    for (std::int64_t j = 0; j < n; ++j)
      for (std::int64_t i = 0; i < n; ++i)
        W[static_cast<std::size_t>(i + j * n)] =
            0.2 - 0.05 * static_cast<double>(i) + 0.09 * static_cast<double>(j) -
            0.013 * static_cast<double>(i * j);
    w.mode2(W);
    // Expected: direction 0 sigma2, then the phi, then the theta.
    Dbls want(ref.dgamma.size(), 0.0);
    for (std::size_t d = 0; d < want.size(); ++d)
      for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
          const std::size_t ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
          if (kGroup[ui] != kGroup[uj]) continue;
          const auto gap = static_cast<std::size_t>(std::fabs(kTime[ui] - kTime[uj]));
          want[d] += W[static_cast<std::size_t>(i + j * n)] * ref.dgamma[d][gap];
        }
    auto near = [](double got, double x) {
      return std::fabs(got - x) <= 1e-12 * std::max(1.0, std::fabs(x));
    };
    EXPECT_PRED2(near, w.dcov[0], want[0]) << "sigma2";
    for (int i = 0; i < ref.p; ++i)
      EXPECT_PRED2(near, w.grad[static_cast<std::size_t>(i)],
                   want[static_cast<std::size_t>(1 + i)])
          << "phi " << i + 1;
    EXPECT_EQ(w.grad[static_cast<std::size_t>(ref.p)], 0.0) << "standard deviation";
    for (int j = 0; j < ref.q; ++j)
      EXPECT_PRED2(near, w.grad[static_cast<std::size_t>(ref.p + 1 + j)],
                   want[static_cast<std::size_t>(1 + ref.p + j)])
          << "theta " << j + 1;
  }
}

// ---- through the evaluation -----------------------------------------------

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// Records of two units at the process's level: times 1, 2, 3, 5, 8 and 1, 2.
const char* const kArmaRaw =
    "1 0 1 3.5\n1 0 2 4.25\n1 0 3 2.75\n1 0 5 5.5\n1 0 8 3\n2 0 1 5\n2 0 2 4.5\n";
const double kY[7] = {3.5, 4.25, 2.75, 5.5, 3, 5, 4.5};

LikWorld armaworld(const TempDir& t, const std::string& def, const std::string& start) {
  EXPECT_EQ(
      testutil::makedataset(t, "arm", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = tm y;\n", kArmaRaw), 0);
  return LikWorld(t, "arm",
                  "DSN = arm;\nDEFINE PARAMETER b0;\n" + def +
                      " TIMEVAR = tm; NAME = a;\n"
                      "CONTINUOUS MODEL; OUTCOME = y; MODEL = PAR b0 + RES(DRAW=_IID, REF=a);\n"
                      "STARTING VALUES; b0 T 4 " + start + ";\n");
}

// The log-density of y under N(b0, S) with S the covariance of kGroup's two
// groups at gamma, by the test's own Cholesky factor and inverse.
double armalnl(const Dbls& gamma, double b0) {
  const std::int64_t n = 7;
  Dbls S(49);
  for (std::size_t j = 0; j < 7; ++j)
    for (std::size_t i = 0; i < 7; ++i)
      S[i + j * 7] = kGroup[i] == kGroup[j]
                         ? gamma[static_cast<std::size_t>(std::fabs(kTime[i] - kTime[j]))]
                         : 0.0;
  Dbls L(49, 0.0);
  double logdet = 0.0;
  for (std::size_t j = 0; j < 7; ++j) {
    double d = S[j + j * 7];
    for (std::size_t k = 0; k < j; ++k) d -= L[j + k * 7] * L[j + k * 7];
    L[j + j * 7] = std::sqrt(d);
    logdet += 2 * std::log(L[j + j * 7]);
    for (std::size_t i = j + 1; i < 7; ++i) {
      double v = S[i + j * 7];
      for (std::size_t k = 0; k < j; ++k) v -= L[i + k * 7] * L[j + k * 7];
      L[i + j * 7] = v / L[j + j * 7];
    }
  }
  const Dbls Si = inverse(S, n);
  double q = 0.0;
  for (std::size_t j = 0; j < 7; ++j)
    for (std::size_t i = 0; i < 7; ++i) q += (kY[i] - b0) * Si[i + j * 7] * (kY[j] - b0);
  return -0.5 * (7 * std::log(2 * M_PI) + logdet + q);
}

// The innovation variance of an AR(2) and an ARMA(2,1) residual is the
// square of the standard deviation parameter that follows the AR
// coefficients (not of the first coefficient).
TEST(ArmaCovariance, InnovationVarianceFromTheParameterAfterTheCoefficients) {
  struct Case {
    const char* def;
    const char* start;
    std::vector<double> x;
    const ArmaRef* ref;
  };
  const Case cases[] = {
      {"DEFINE AR(2) DISTRIBUTION;", "p1 T 0.5 p2 T -0.3 s T 1.2", {4, 0.5, -0.3, 1.2}, &kArma[0]},
      {"DEFINE ARMA(2,1) DISTRIBUTION;", "p1 T 0.6 p2 T 0.2 s T 1.1 t1 T -0.35",
       {4, 0.6, 0.2, 1.1, -0.35}, &kArma[2]},
  };
  for (const Case& c : cases) {
    TempDir t;
    LikWorld w = armaworld(t, c.def, c.start);
    ASSERT_TRUE(w.ready()) << c.def << "\n" << w.messages();
    const LikEval e = w.eval(100, c.x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const double want = armalnl(c.ref->gamma, 4.0);
    EXPECT_NEAR(e.lnl, want, 1e-12 * std::fabs(want)) << c.def;
    testutil::gradcheck(w, c.x);
  }
}

// A process for which the autocovariances cannot be solved for, and one
// whose variance comes out negative: the evaluation fails (NaN) after the
// message, on the output file and the screen, and the run goes on.
TEST(ArmaCovariance, InvalidProcessesFailTheEvaluation) {
  struct Case {
    const char* def;
    const char* start;
    std::vector<double> x;
    const char* msg;
  };
  const Case cases[] = {
      // phi 0.5 0.5 lies on the unit root: the system is singular.
      {"DEFINE AR(2) DISTRIBUTION;", "p1 T 0.5 p2 T -0.3 s T 1.2", {4, 0.5, 0.5, 1.2},
       "\n"
       "ERROR:  invalid AR or ARMA process.  The system of 2 equations to solve\n"
       "for autocovariances 0 through 1 has multiple solutions.\n"},
      // phi 0.5 0.5 0: the first two equations are the same.
      {"DEFINE ARMA(3,1) DISTRIBUTION;", "p1 T 0.1 p2 T 0.1 p3 T 0.1 s T 1.2 t1 T 0.3",
       {4, 0.5, 0.5, 0.0, 1.2, 0.3},
       "\n"
       "ERROR:  invalid AR or ARMA process.  The system of 3 equations to solve\n"
       "for autocovariances 0 through 2 has multiple solutions.\n"},
      // phi 0.9 0.5: gamma_0 = 1.44 x 0.5 / -0.84.
      {"DEFINE AR(2) DISTRIBUTION;", "p1 T 0.5 p2 T -0.3 s T 1.2", {4, 0.9, 0.5, 1.2},
       "\n"
       "ERROR:  nonstationary AR or ARMA process.\n"},
  };
  for (const Case& c : cases) {
    TempDir t;
    LikWorld w = armaworld(t, c.def, c.start);
    ASSERT_TRUE(w.ready()) << c.def << "\n" << w.messages();
    for (const int code : {100, 120}) {
      const LikEval e = w.eval(code, c.x);
      EXPECT_EQ(e.run.status, 0) << e.run.screen;
      EXPECT_TRUE(std::isnan(e.lnl)) << c.def << " " << e.lnl;
      EXPECT_EQ(e.run.file, c.msg) << c.def;
      EXPECT_EQ(e.run.screen, c.msg) << c.def;
    }
  }
}

}  // namespace
}  // namespace kez
