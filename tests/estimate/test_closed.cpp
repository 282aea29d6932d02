// Probit outcomes whose residuals are not integrated: a probit with a
// residual of its own, two probits sharing a correlated residual (a joint
// bivariate probability), and a probit beside a continuous outcome that
// share one (the probit conditional on the continuous residual). Each
// against its formula computed here, and every gradient against
// differences of the log-likelihood.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;
using testutil::gradcheck;

double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
double phi(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); }

// P(X < a, Y < b) for standard normals of correlation rho, by Simpson's
// rule over x of phi(x) Phi((b - rho x) / sqrt(1 - rho^2)).
double Phi2(double a, double b, double rho) {
  const double lo = -12.0;
  const int n = 20000;
  const double h = (a - lo) / n;
  const double s = std::sqrt(1 - rho * rho);
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = lo + i * h;
    const double f = phi(x) * Phi((b - rho * x) / s);
    sum += (i == 0 || i == n) ? f : (i % 2 == 1 ? 4 * f : 2 * f);
  }
  return sum * h / 3;
}

// The families data set: visits (month, weight) (3, 12), (3, 18) of a girl
// aged 4, (5, 20) of a boy aged 6, (7, 11) of a girl aged 2. The same
// visits as observations of one level each, for residuals drawn once per
// observation and shared by its outcomes.
const double month[4] = {3, 3, 5, 7}, weight[4] = {12, 18, 20, 11};
int visits(const TempDir& t) {
  return testutil::makedataset(t, "vis", "LEVEL 1 VAR = month weight;\n",
                               "1 3 12\n2 3 18\n3 5 20\n4 7 11\n");
}

TEST(ClosedForm, ProbitWithAResidualOfItsOwn) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "PROBIT MODEL; OUTCOME = weight > 15;\n"
             "  MODEL = PAR b0 + PAR b1 * month + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 0.5 b1 T -0.1 s T 1.7;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {0.5, -0.1, 1.7};
  const LikEval e = w.eval(120, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  double lnl = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double z = (x[0] + x[1] * month[i]) / x[2];
    lnl += std::log(weight[i] > 15 ? Phi(z) : Phi(-z));
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-13 * std::fabs(lnl));
  gradcheck(w, x);
}

TEST(ClosedForm, TwoProbitsSharingACorrelatedResidual) {
  TempDir t;
  ASSERT_EQ(visits(t), 0);
  LikWorld w(t, "vis",
             "DSN = vis;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
             "PROBIT MODEL; OUTCOME = weight > 15;\n"
             "  MODEL = PAR b0 + RES(DRAW=_id, REF=u1);\n"
             "PROBIT MODEL; OUTCOME = month > 4;\n"
             "  MODEL = PAR b1 + RES(DRAW=_id, REF=u2);\n"
             "STARTING VALUES; b0 T 0.3 b1 T -0.2 s1 T 1.2 s2 T 0.8 r T 0.45;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {0.3, -0.2, 1.2, 0.8, 0.45};
  const LikEval e = w.eval(120, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // Each visit: P(sign1 z1 > 0, sign2 z2 > 0) with z the standardised
  // latent variables.
  double lnl = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double a = x[0] / x[2], b = x[1] / x[3];
    const double s1 = weight[i] > 15 ? 1 : -1, s2 = month[i] > 4 ? 1 : -1;
    lnl += std::log(Phi2(s1 * a, s2 * b, s1 * s2 * x[4]));
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-9 * std::fabs(lnl));
  gradcheck(w, x);
}

TEST(ClosedForm, ProbitConditionalOnAContinuousResidual) {
  TempDir t;
  ASSERT_EQ(visits(t), 0);
  LikWorld w(t, "vis",
             "DSN = vis;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + RES(DRAW=_id, REF=u1);\n"
             "PROBIT MODEL; OUTCOME = month > 4;\n"
             "  MODEL = PAR b1 + RES(DRAW=_id, REF=u2);\n"
             "STARTING VALUES; b0 T 15 b1 T -0.2 s1 T 4 s2 T 1.3 r T -0.35;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {15, -0.2, 4, 1.3, -0.35};
  const LikEval e = w.eval(120, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  // The weight's density times the probit's probability given the
  // weight's residual: mean b1 + r s2 / s1 u1, deviation s2 sqrt(1 - r^2).
  double lnl = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double u1 = weight[i] - x[0];
    lnl += -0.5 * std::log(2 * M_PI) - std::log(x[2]) - 0.5 * u1 * u1 / (x[2] * x[2]);
    const double z = (x[1] + x[4] * x[3] / x[2] * u1) / (x[3] * std::sqrt(1 - x[4] * x[4]));
    lnl += std::log(month[i] > 4 ? Phi(z) : Phi(-z));
  }
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// The log-density of y under N(mu, S) for a small S, by its Cholesky
// factor.
double mvn(const std::vector<double>& y, const std::vector<double>& mu,
           std::vector<double> S) {
  const std::size_t n = y.size();
  std::vector<double> L(n * n, 0.0);
  double logdet = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    double d = S[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= L[j * n + k] * L[j * n + k];
    L[j * n + j] = std::sqrt(d);
    logdet += 2 * std::log(L[j * n + j]);
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = S[i * n + j];
      for (std::size_t k = 0; k < j; ++k) v -= L[i * n + k] * L[j * n + k];
      L[i * n + j] = v / L[j * n + j];
    }
  }
  std::vector<double> z(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = y[i] - mu[i];
    for (std::size_t k = 0; k < i; ++k) v -= L[i * n + k] * z[k];
    z[i] = v / L[i * n + i];
  }
  double q = 0.0;
  for (double v : z) q += v * v;
  return -0.5 * (static_cast<double>(n) * std::log(2 * M_PI) + logdet + q);
}

// Visits' weights with an AR(1) residual over the months within each
// family and a residual of each visit's own: the joint normal density of a
// family's weights with covariance Q rho^|gap| + se^2 I, Q = s^2/(1-rho^2).
TEST(ClosedForm, AutoregressiveResidualOverTheMonths) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE AR(1) DISTRIBUTION; TIMEVAR = month; INCREASING=NO; NAME = a;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=a) + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 15 rho T 0.6 s T 2 se T 1.5;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const std::vector<double>& x :
       {std::vector<double>{15, 0.6, 2, 1.5}, std::vector<double>{14, -0.4, 3, 0.8}}) {
    const LikEval e = w.eval(100, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const double rho = x[1], Q = x[2] * x[2] / (1 - rho * rho), se2 = x[3] * x[3];
    auto cov = [&](const std::vector<double>& m) {
      std::vector<double> S(m.size() * m.size());
      for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m.size(); ++j)
          S[i * m.size() + j] = Q * std::pow(rho, std::fabs(m[i] - m[j])) + (i == j ? se2 : 0.0);
      return S;
    };
    // Family 1001: months 3, 3, 5 with weights 12, 18, 20; 1002: month 7,
    // weight 11.
    const double lnl = mvn({12, 18, 20}, {x[0], x[0], x[0]}, cov({3, 3, 5})) +
                       mvn({11}, {x[0]}, cov({7}));
    EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
    gradcheck(w, x);
  }
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// A CAR(1) residual over times 1, 2 and 4 within a group: the process starts
// from 0 before time 1, so A(i,i) = (1 - rho^(2 t_i)) Q and A(i,j) =
// rho^(t_i - t_j) A(j,j) for t_j < t_i.
TEST(ClosedForm, CumulativeAutoregressiveResidual) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "car", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = tm y;\n",
                                  "1 0 1 3.5\n1 0 2 4.25\n1 0 4 2.75\n2 0 1 5\n2 0 2 4.5\n"),
            0);
  LikWorld w(t, "car",
             "DSN = car;\nDEFINE PARAMETER b0;\n"
             "DEFINE CAR(1) DISTRIBUTION; TIMEVAR = tm; NAME = a;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = y;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=a) + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 4 rho T 0.5 s T 1.2 se T 0.7;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const std::vector<double> x = {4, 0.5, 1.2, 0.7};
  const LikEval e = w.eval(100, x);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  const double rho = x[1], Q = x[2] * x[2] / (1 - rho * rho), se2 = x[3] * x[3];
  auto cov = [&](const std::vector<double>& tm) {
    const std::size_t n = tm.size();
    std::vector<double> S(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const double lo = std::min(tm[i], tm[j]);
        S[i * n + j] = std::pow(rho, std::fabs(tm[i] - tm[j])) * (1 - std::pow(rho, 2 * lo)) * Q +
                       (i == j ? se2 : 0.0);
      }
    return S;
  };
  const double lnl = mvn({3.5, 4.25, 2.75}, {4, 4, 4}, cov({1, 2, 4})) +
                     mvn({5, 4.5}, {4, 4}, cov({1, 2}));
  EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl));
  gradcheck(w, x);
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

// The autocovariances of an ARMA(p, q) process by its psi weights (an MA of
// infinite order, truncated where the weights have died out): an
// independent statement of what the linear system gives.
std::vector<double> psigamma(const std::vector<double>& phi, const std::vector<double>& theta,
                             double sigma2, int G) {
  const int n = 4000;
  std::vector<double> psi(n, 0.0);
  psi[0] = 1.0;
  for (int j = 1; j < n; ++j) {
    double v = j <= static_cast<int>(theta.size()) ? theta[static_cast<std::size_t>(j - 1)] : 0.0;
    for (int i = 1; i <= static_cast<int>(phi.size()) && i <= j; ++i)
      v += phi[static_cast<std::size_t>(i - 1)] * psi[static_cast<std::size_t>(j - i)];
    psi[static_cast<std::size_t>(j)] = v;
  }
  std::vector<double> g(static_cast<std::size_t>(G + 1), 0.0);
  for (int h = 0; h <= G; ++h)
    for (int j = 0; j + h < n; ++j)
      g[static_cast<std::size_t>(h)] += sigma2 * psi[static_cast<std::size_t>(j)] *
                                        psi[static_cast<std::size_t>(j + h)];
  return g;
}

// AR(2), MA(1) and ARMA(1,1) residuals over times 1, 2, 4 and 1, 2 within
// two groups, beside a residual of each record's own.
TEST(ClosedForm, ArmaResiduals) {
  struct Case {
    const char* def;
    const char* start;
    std::vector<double> phi, theta;
  };
  const Case cases[] = {
      {"DEFINE AR(2) DISTRIBUTION;", "p1 T 0.5 p2 T -0.3 s T 1.2", {0.5, -0.3}, {}},
      {"DEFINE MA(1) DISTRIBUTION;", "s T 1.2 t1 T 0.4", {}, {0.4}},
      {"DEFINE ARMA(1,1) DISTRIBUTION;", "p1 T 0.6 s T 1.2 t1 T -0.35", {0.6}, {-0.35}},
  };
  for (const Case& k : cases) {
    TempDir t;
    ASSERT_EQ(testutil::makedataset(t, "arm", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = tm y;\n",
                                    "1 0 1 3.5\n1 0 2 4.25\n1 0 4 2.75\n2 0 1 5\n2 0 2 4.5\n"),
              0);
    LikWorld w(t, "arm",
               std::string("DSN = arm;\nDEFINE PARAMETER b0;\n") + k.def +
                   " TIMEVAR = tm; NAME = a;\n"
                   "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
                   "CONTINUOUS MODEL; OUTCOME = y;\n"
                   "  MODEL = PAR b0 + RES(DRAW=_IID, REF=a) + RES(DRAW=_IID, REF=e);\n"
                   "STARTING VALUES; b0 T 4 " + k.start + " se T 0.7;\n");
    ASSERT_TRUE(w.ready()) << k.def << "\n" << w.messages();
    std::vector<double> x = {4};
    for (double v : k.phi) x.push_back(v);
    x.push_back(1.2);
    for (double v : k.theta) x.push_back(v);
    x.push_back(0.7);
    const LikEval e = w.eval(100, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    const std::vector<double> g = psigamma(k.phi, k.theta, 1.44, 3);
    auto cov = [&](const std::vector<double>& tm) {
      const std::size_t n = tm.size();
      std::vector<double> S(n * n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          S[i * n + j] = g[static_cast<std::size_t>(std::fabs(tm[i] - tm[j]))] + (i == j ? 0.49 : 0.0);
      return S;
    };
    const double lnl = mvn({3.5, 4.25, 2.75}, {4, 4, 4}, cov({1, 2, 4})) +
                       mvn({5, 4.5}, {4, 4}, cov({1, 2}));
    EXPECT_NEAR(e.lnl, lnl, 1e-12 * std::fabs(lnl)) << k.def;
    gradcheck(w, x);
  }
}

}  // namespace
}  // namespace kez
