// The optimiser: Newton iterations with outer products (BHHH) and with
// numerical Hessians, the fallbacks of a singular or failed numerical
// Hessian, the convergence criteria, the iteration log, the gradient check
// and the check of covariance blocks searched through a Cholesky factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/run/estround.h"
#include "estimate/run/gridsearch.h"
#include "estimate/run/optimize.h"
#include "tests/estimate/opttest.h"

namespace kez {
namespace {

using testutil::CaseModel;
using testutil::OptRun;

// Logistic regression of y on x: P(y = 1) = 1 / (1 + exp(-(b0 + b1 x))).
const double lx[] = {-2, -1, -0.5, 0, 0.5, 1, 1.5, 2, 3};
const int ly[] = {0, 0, 1, 0, 1, 0, 1, 1, 1};

// For case i, counted from 1, the callback writes the score into s (s[0] = y - p for b0 and s[1] =
// (y - p) x for b1) and returns the case's log-likelihood. At b = (0, 0) every p is 0.5. Five of
// the nine y are 1, so the b0 score sums to 5 - 4.5 = 0.5. Sum(y x) = 6.5 and sum(x) = 4.5, so the
// b1 score is 6.5 - 2.25 = 4.25. The log-likelihood is 9 ln 0.5 = -6.2383246. The gradient-check
// tests below print these numbers.
CaseModel logit() {
  CaseModel m;
  m.ncase = 9;
  m.lik = [](int i, Table<const double> b, std::vector<double>& s) {
    const double x = lx[i - 1];
    const double p = 1.0 / (1.0 + std::exp(-(b(1) + b(2) * x)));
    const double r = ly[i - 1] - p;
    s[0] = r;
    s[1] = r * x;
    return ly[i - 1] == 1 ? std::log(p) : std::log(1.0 - p);
  };
  return m;
}

// The maximum by Newton's method in 50 digits (tests/estimate/logit_ref.py).
constexpr double refb0 = -0.24643634031631972;
// Near the maximum the log-likelihood changes only quadratically. A parameter error of 1e-6
// therefore moves it by about 1e-12, which is why the log-likelihood is checked to 1e-9 and the
// parameters only to 1e-6.
constexpr double refb1 = 1.2170074404874991;
constexpr double reflnl = -4.2079990098785911;

// A run of the rounds on the logistic surface.
struct LogitRun : OptRun {
  // One entry for each RoundView that estrounds hands to the callback, in the order the rounds
  // report.
  std::vector<RoundView> reports;
  // Names are padded to eight characters each. The model is captured by value, so the evaluator
  // still holds the logit data after the constructor returns.
  explicit LogitRun(std::vector<std::int32_t> masks = {}, double b0 = 0, double b1 = 0)
      : OptRun({b0, b1}, {0, 0}, "b0      b1      ", masks) {
    const CaseModel m = logit();
    ev.fn = [m](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
                EvalSums& s) { testutil::modeleval(m, code, x, f, n, lnl, s); };
  }
  // The rounds run inside run(); the tests then read its status and file text.
  void rounds() {
    run([&] {
      EstRounds e{*c, masks(), GridTabs{}, [&](const RoundView& v) { reports.push_back(v); }};
      estrounds(e);
    });
  }
  // ev.codes records every evaluator call in call order, so this count says how often code was
  // requested.
  int count(int code) const {
    return static_cast<int>(std::count(ev.codes.begin(), ev.codes.end(), code));
  }
};

// Under the default search, the iterations use outer products (code 11) and code 100 for the step
// trials. convcrit[0] is the WGN criterion, as the OPTION test shows, and it is tightened here so
// the result gets near the reference.
TEST(Optimize, BhhhReachesTheMaximum) {
  LogitRun r;
  r.set.convcrit[0] = 1e-7;
  r.set.maxiter = 200;
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_TRUE(r.reports[0].converged);
  EXPECT_NEAR(r.parval[0], refb0, 1e-6);
  EXPECT_NEAR(r.parval[1], refb1, 1e-6);
  EXPECT_NEAR(r.reports[0].lnl, reflnl, 1e-9);
  // 111 first, then trials and one 11 per further iteration; no final
  // variance without HUBER or NUMERICAL STANDARD ERRORS.
  EXPECT_EQ(r.ev.codes.front(), 111);
  EXPECT_EQ(r.ev.codes.back(), 11);
  EXPECT_EQ(r.count(111), 1);
  // Every call is the single 111, a step trial (100) or an outer-product evaluation (11), so these
  // counts add up to the whole record.
  EXPECT_EQ(r.count(100) + r.count(11) + 1, static_cast<int>(r.ev.codes.size()));
  EXPECT_FALSE(r.reports[0].finhess);
}

// searchtype 1 selects the numerical search. outopts[9] is the NUMERICAL STANDARD ERRORS flag that
// the OPTION statement sets.
TEST(Optimize, NumericalSearchReachesTheMaximumAndKeepsItsHessian) {
  LogitRun r;
  r.c->searchtype = 1;
  r.set.outopts[9] = 1;
  r.set.convcrit[0] = 1e-7;
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_TRUE(r.reports[0].converged);
  EXPECT_NEAR(r.parval[0], refb0, 1e-6);
  EXPECT_NEAR(r.parval[1], refb1, 1e-6);
  EXPECT_EQ(r.ev.codes.front(), 113);
  // The last iteration's numerical Hessian is the final one; the outer
  // products of the standard errors come from one 22.
  EXPECT_EQ(r.ev.codes.back(), 22);
  EXPECT_EQ(r.count(24), 0);
  EXPECT_EQ(r.count(11), 0);
  // Only 113, 13, 100 and the one final 22 occur: no outer-product iterations and no separate 24
  // Hessian.
  EXPECT_EQ(r.count(113) + r.count(13) + r.count(100) + 1, static_cast<int>(r.ev.codes.size()));
  EXPECT_TRUE(r.reports[0].finhess);
  // The final Hessian is matrix 1 of the last 13: near the exact Hessian.
  double h11 = 0;
  // The exact element d2 lnL / db0 db0 at the reference maximum is -sum p(1 - p) over the nine
  // cases; finhess(1) must match it.
  for (int i = 0; i < 9; ++i) {
    const double p = 1 / (1 + std::exp(-(refb0 + refb1 * lx[i])));
    h11 -= p * (1 - p);
  }
  EXPECT_NEAR(r.c->a.finhess(1), h11, 1e-5);
}

TEST(Optimize, FinalVarianceCodes) {
  // BHHH with NUMERICAL STANDARD ERRORS: one 24 at the end.
  LogitRun a;
  // The same logit run under BHHH, but with numerical standard errors requested.
  a.set.outopts[9] = 1;
  a.rounds();
  EXPECT_EQ(a.ev.codes.back(), 24);
  EXPECT_EQ(a.count(24), 1);
  EXPECT_TRUE(a.reports.at(0).finhess);
  // Two rounds ("TT" and "FT"): nothing between a converged first round
  // and the second; the last round gets its 24.
  LogitRun b({3, 2});
  b.set.outopts[8] = 1;  // HUBER
  b.rounds();
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(b.reports.size(), 2u);
  // Two maskss give two rounds.
  EXPECT_EQ(b.c->a.nmax, 2);
  EXPECT_EQ(b.count(111), 2);
  EXPECT_EQ(b.count(24), 1);
  // The search starts past the first element to find the second round's 111. The code just before
  // it must be the first round's last 11, so no evaluation happens between the rounds.
  const auto second = std::find(b.ev.codes.begin() + 1, b.ev.codes.end(), 111);
  EXPECT_EQ(*(second - 1), 11);
  EXPECT_EQ(b.ev.codes.back(), 24);
  EXPECT_EQ(b.reports[0].k, 1);
  EXPECT_EQ(b.reports[1].k, 2);
  EXPECT_EQ(b.reports[1].R, 2);
}

TEST(Optimize, GradientCheckUnderNumericalSearchAsksForTheHessian) {
  // Starting at the reference maximum, the first evaluation already meets the criteria. The
  // gradient check is requested with outopts[2].
  LogitRun r({}, refb0, refb1);
  r.c->searchtype = 1;
  r.set.outopts[2] = 1;
  r.set.outopts[9] = 1;
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  // The two 100s are the gradient check's perturbed points, one for each parameter. No 13 follows
  // because no iteration is needed. The final 22 serves the numerical standard errors.
  EXPECT_EQ(r.ev.codes, (std::vector<int>{113, 100, 100, 22}));
  EXPECT_TRUE(r.reports.at(0).converged);
  EXPECT_TRUE(r.reports.at(0).finhess);
  EXPECT_NE(r.file.find("VARIABLE      NUMERICAL       ANALYTICAL      RELATIVE\n"
                        "  NAME         GRADIENT        GRADIENT         ERROR\n\n"
                        "b0      "),
            std::string::npos);
}

// With maxiter 2, the first iteration's numerical Hessian fails and the second iteration's
// succeeds.
TEST(Optimize, FailedNumericalHessianFallsBackToOuterProductsForOneIteration) {
  LogitRun r;
  r.c->searchtype = 1;
  r.set.outopts[9] = 1;
  r.set.maxiter = 2;
  const CaseModel m = logit();
  // The perturbed passes of the first 13 fail.
  r.ev.fn = [&r, m](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n,
                    double& lnl, EvalSums& s) {
    // failing holds only while the record contains exactly one 13, so a later 13 evaluates
    // normally.
    const bool failing = code == 13 && std::count(r.ev.codes.begin(), r.ev.codes.end(), 13) == 1;
    testutil::modeleval(m, code, x, f, n, lnl, s,
                        [&](int pc, Table<const double>) { return failing && pc == 10; });
  };
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  // Only the last four codes are checked; the earlier part depends on the step trials.
  const std::vector<int> tail(r.ev.codes.end() - 4, r.ev.codes.end());
  EXPECT_EQ(tail, (std::vector<int>{13, 11, 24, 22}));
  EXPECT_NE(r.file.find("\nWARNING: the numerical matrix of second derivatives could not be "
                        "computed\nat this point.  For this iteration only, Kez switches to the "
                        "BHHH\napproximation of second derivatives.\n"),
            std::string::npos)
      << r.file;
  // Nothing of the failed matrices reached the eigenvalues or the log.
  EXPECT_EQ(r.file.find("NaN"), std::string::npos) << r.file;
  EXPECT_NE(r.file.find("ERROR:  convergence not achieved after 2 iterations.\n \n"),
            std::string::npos);
  EXPECT_FALSE(r.reports.at(0).converged);
  EXPECT_TRUE(r.reports.at(0).finhess);
  // The fallback lasts a single iteration, so the search type the run chose is unchanged.
  EXPECT_EQ(r.c->searchtype, 1);
}

// A failure inside the final 24 evaluation is reported through hessfailed. The status stays 0, and
// finhess is cleared because no final Hessian exists.
TEST(Optimize, FailedFinalHessianIsFlaggedToTheReport) {
  LogitRun r;
  r.set.outopts[9] = 1;
  const CaseModel m = logit();
  r.ev.fn = [m](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
                EvalSums& s) {
    testutil::modeleval(m, code, x, f, n, lnl, s,
                        [&](int pc, Table<const double>) { return code == 24 && pc == 20; });
  };
  r.rounds();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.ev.codes.back(), 24);
  EXPECT_TRUE(r.reports.at(0).hessfailed);
  EXPECT_FALSE(r.reports.at(0).finhess);
}

// An evaluator that hands out fixed sums: code 113 and 13 a singular,
// non-concave Hessian, code 11 minus the identity.
void fixedsums(int code, double& lnl, EvalSums& s, double m11, double m22) {
  // Only codes in the 100s set the log-likelihood. The gradient is (1, 0) in both gradient tables.
  if (code / 100 == 1) lnl = -5.0;
  s.grad1(1) = s.grad2(1) = 1.0;
  s.grad1(2) = s.grad2(2) = 0.0;
  // A last digit of 1 hands out minus the identity. Any other code gets diag(m11, m22).
  const bool outer = code % 10 == 1;
  const double a = outer ? -1.0 : m11, d = outer ? -1.0 : m22;
  // M(1) and M(4) are the diagonal and M(2), M(3) the off-diagonal. With a last digit of 2 or 4,
  // only mat1 is filled.
  const int u = code % 10;
  for (Table<double> M : {s.mat1, s.mat2}) {
    if (M.size() == 0) continue;  // a matrix the code does not ask for
    M(1) = a;
    M(2) = M(3) = 0.0;
    M(4) = d;
    if (u == 2 || u == 4) break;
  }
}

// diag(1, 0) is both singular (the zero) and not negative definite (the positive 1), so both
// warnings apply at once.
TEST(Optimize, SingularNonConcaveNumericalHessian) {
  OptRun r({1.0, 2.0}, {0, 0}, "b1      b2      ");
  r.c->searchtype = 1;
  r.set.outopts[9] = 1;
  r.set.maxiter = 1;
  r.ev.fn = [](int code, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
               EvalSums& s) { fixedsums(code, lnl, s, 1.0, 0.0); };
  std::vector<RoundView> rep;
  r.run([&] {
    EstRounds e{*r.c, r.masks(), GridTabs{}, [&](const RoundView& v) { rep.push_back(v); }};
    estrounds(e);
  });
  ASSERT_EQ(r.status, 0) << r.file;
  // After the 113, one 11 supplies the outer products for the replacement direction. With maxiter
  // 1 the run then goes on to the final 24 and 22.
  EXPECT_EQ(r.ev.codes, (std::vector<int>{113, 11, 24, 22}));
  EXPECT_NE(r.file.find("\nWARNING: the likelihood surface is not concave.  In addition, the "
                        "matrix\nof second derivatives is singular, i.e., the model is not "
                        "identified (or\nvery far from convergence).  For this iteration only, "
                        "Kez switches to\nthe BHHH approximation of second derivatives.\n"),
            std::string::npos)
      << r.file;
  // The direction came from the outer products: minus the identity.
  EXPECT_EQ(r.c->a.dir(1), 1.0);
  EXPECT_EQ(r.c->a.dir(2), 0.0);
  EXPECT_NE(r.file.find("\nERROR:  convergence not achieved after 1 iterations.\n \n"),
            std::string::npos);
  EXPECT_FALSE(rep.at(0).converged);
  EXPECT_EQ(r.c->searchtype, 1);
}

TEST(Optimize, FailingGeneralisedInverseEndsTheRoundWithAnError) {
  OptRun r({1.0, 2.0}, {0, 0}, "b1      b2      ");
  r.ev.fn = [](int code, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
               EvalSums& s) {
    // Both matrices are overwritten with diag(-1, 1) for every code, outer products included, so
    // no fallback matrix is negative definite either.
    fixedsums(code, lnl, s, 0, 0);
    for (Table<double> M : {s.mat1, s.mat2}) {
      M(1) = -1.0;
      M(4) = 1.0;
    }
  };
  std::vector<RoundView> rep;
  r.run([&] {
    EstRounds e{*r.c, r.masks(), GridTabs{}, [&](const RoundView& v) { rep.push_back(v); }};
    estrounds(e);
  });
  // The failed inversion ends the round unconverged but does not set the run's status.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.file.find("\nERROR:  the matrix of second derivatives could not be inverted;\n"
                        "optimum may not have been reached.\n"),
            std::string::npos)
      << r.file;
  ASSERT_EQ(rep.size(), 1u);
  EXPECT_FALSE(rep[0].converged);
}

TEST(Optimize, NotConcaveFromAnEigenvalueOfOneThousandth) {
  // Each pass builds a fresh run. Only matrix 1 becomes diag(e, -1); matrix 2 keeps -I from the
  // outer-product branch.
  for (const double e : {0.0009, 0.001}) {
    OptRun r({1.0, 2.0}, {0, 0}, "b1      b2      ");
    r.set.maxiter = 1;
    // Outer products that are not negative definite in matrix 1 only.
    r.ev.fn = [e](int code, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
                  EvalSums& s) {
      fixedsums(code, lnl, s, -1.0, -1.0);
      s.mat1(1) = e;
    };
    r.run([&] {
      EstRounds x{*r.c, r.masks(), GridTabs{}, {}};
      estrounds(x);
    });
    EXPECT_EQ(r.status, 0);
    // 0.0009 stays silent and 0.001 prints the remark, so the threshold is reached at one
    // thousandth itself.
    EXPECT_EQ(r.file.find("(not concave)") != std::string::npos, e >= 0.001) << e;
  }
}

// The quadratic -(b1 - 1.5)^2 - 2 (b2 + 0.5)^2 under NUMERICAL SEARCH: the
// first trial lands on the maximum, the doubled one is worse, and the
// second iteration converges.
TEST(Optimize, QuadraticUnderNumericalSearchLog) {
  // At (0, 0) the value is -2.25 - 2 x 0.25 = -2.75 and the gradient is (3, -2). The Hessian
  // diag(-2, -4) gives the direction (3/2, -2/4) = (1.5, -0.5), as in the golden log.
  OptRun r({0.0, 0.0}, {0, 0}, "b1      b2      ");
  r.c->searchtype = 1;
  r.set.outopts[9] = 1;
  CaseModel q;
  // One case is enough; the callback ignores the case index.
  q.ncase = 1;
  q.lik = [](int, Table<const double> b, std::vector<double>& s) {
    s[0] = -2.0 * (b(1) - 1.5);
    s[1] = -4.0 * (b(2) + 0.5);
    return -(b(1) - 1.5) * (b(1) - 1.5) - 2.0 * (b(2) + 0.5) * (b(2) + 0.5);
  };
  r.ev.fn = [q](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n, double& lnl,
                EvalSums& s) { testutil::modeleval(q, code, x, f, n, lnl, s); };
  std::vector<RoundView> rep;
  r.run([&] {
    EstRounds e{*r.c, r.masks(), GridTabs{}, [&](const RoundView& v) { rep.push_back(v); }};
    estrounds(e);
  });
  ASSERT_EQ(r.status, 0);
  // The two 100s are step sizes 1 and 2. Step 2 reaches (3, -1), where the value is -2.75 again,
  // so step 1 is kept. The 13 is the Hessian at the new point and the 22 is the final variance.
  EXPECT_EQ(r.ev.codes, (std::vector<int>{113, 100, 100, 13, 22}));
  EXPECT_TRUE(rep.at(0).converged);
  // WGTD GRAD NORM is sqrt(g' (-H)^-1 g) = sqrt(9/2 + 4/4) = sqrt(5.5) = 2.345208, and GRAD NORM
  // is sqrt(9 + 4) = 3.605551. The tiny gradients of iteration 2 come from numerical
  // differentiation at the exact maximum.
  const std::string golden =
      "\n"
      "======================================================================\n"
      "=                      RESULTS OF OPTIMIZATION                       =\n"
      "======================================================================\n"
      "\n"
      "\n"
      "ITERATION 1            LOG-LIKELIHOOD:  -2.75000000E+00\n"
      "\n"
      "PARAMETER        VALUE     GRADIENT   SEARCH DIR\n"
      "b1                 0.0          3.0          1.5\n"
      "b2                 0.0         -2.0         -0.5\n"
      "\n"
      "SMALLEST EIGENVALUES:\n"
      "         2.0         4.0\n"
      "\n"
      "REL PARAM CHG:  Infinity      WGTD GRAD NORM:  2.345208\n"
      "    GRAD NORM:  3.605551       REL LN-L IMPR:       N/A\n"
      "\n"
      "SEARCHING TO IMPROVE FUNCTION VALUE (OLD LN-L =       -2.750000):\n"
      "                  STEPSIZE:  1       NEW LN-L =        0.000000\n"
      "                  STEPSIZE:  2       NEW LN-L =       -2.750000\n"
      "\n"
      "----------------------------------------------------------------------\n"
      "\n"
      "ITERATION 2            LOG-LIKELIHOOD:  -9.57293230E-17\n"
      "                       ABSOLUTE IMPROVEMENT:  2.7500000E+00\n"
      "\n"
      "PARAMETER        VALUE     GRADIENT   SEARCH DIR\n"
      "b1                 1.5    -1.82E-08    -9.12E-09\n"
      "b2                -0.5    -1.00E-08    -2.51E-09\n"
      "\n"
      "SMALLEST EIGENVALUES:\n"
      "         2.0         4.0\n"
      "\n"
      "REL PARAM CHG:  6.08E-09      WGTD GRAD NORM:  1.38E-08\n"
      "    GRAD NORM:  2.08E-08       REL LN-L IMPR:       1.0\n";
  EXPECT_EQ(r.file, golden);
}

TEST(Optimize, IterationsZeroWithGradientCheck) {
  LogitRun r;
  r.set.outopts[2] = 1;
  r.set.maxiter = 0;
  r.rounds();
  ASSERT_EQ(r.status, 0);
  // With maxiter 0 the gradient check still runs, with one 100 for each parameter, but no round is
  // run and none is reported.
  EXPECT_EQ(r.ev.codes, (std::vector<int>{111, 100, 100}));
  EXPECT_TRUE(r.reports.empty());
  // The relative error is consistent with (numerical - analytical) / analytical: b0 gives 1.3e-7 /
  // 0.5 = 2.6e-7.
  EXPECT_EQ(r.file,
            "\n"
            "======================================================================\n"
            "=                           GRADIENT CHECK                           =\n"
            "======================================================================\n"
            "\n"
            "VARIABLE      NUMERICAL       ANALYTICAL      RELATIVE\n"
            "  NAME         GRADIENT        GRADIENT         ERROR\n"
            "\n"
            "b0           5.0000013E-01   5.0000000E-01   2.6037605E-07\n"
            "b1           4.2500000E+00   4.2500000E+00  -8.5289203E-10\n"
            "\n"
            "======================================================================\n"
            "\n"
            "Log Likelihood:            -6.23832463\n"
            "\n"
            "======================================================================\n");
}

// The log-likelihood at the starting values grown past its 23 columns
// keeps a blank after "Log Likelihood:".
TEST(Optimize, IterationsZeroLogLikelihoodGrownApart) {
  LogitRun r;
  r.set.outopts[2] = 1;
  r.set.maxiter = 0;
  const auto logit = r.ev.fn;
  r.ev.fn = [logit](int code, Table<double> x, Table<const std::int32_t> f, std::int32_t n,
                    double& lnl, EvalSums& s) {
    logit(code, x, f, n, lnl, s);
    // Doubles near 1e15 are spaced 0.125 apart, so -6.2383 - 1e15 is stored as ...6.25. This is
    // what the expected line shows, now wider than 23 columns.
    lnl -= 1e15;
  };
  r.rounds();
  ASSERT_EQ(r.status, 0) << r.file;
  EXPECT_NE(r.file.find("\nLog Likelihood: -1000000000000006.25000000\n"), std::string::npos)
      << r.file;
}

TEST(Optimize, StopsWithoutIterations) {
  LogitRun r;
  // Without the gradient check, zero iterations is an error raised before any evaluation.
  r.set.maxiter = 0;
  r.rounds();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, "\nERROR:  zero iterations specified.\n");
  EXPECT_TRUE(r.ev.codes.empty());
}

TEST(Optimize, FailureAtTheStartingValuesStops) {
  LogitRun r;
  // A NaN log-likelihood at the start stops the run after the single 111.
  r.ev.fn = [](int, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
               EvalSums&) { lnl = dnan(); };
  r.rounds();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ev.codes, (std::vector<int>{111}));
  EXPECT_NE(r.file.find("\nERROR: the log-likelihood cannot be computed at the starting values.\n"),
            std::string::npos)
      << r.file;
  // An infinite log-likelihood cannot be computed either.
  LogitRun inf;
  inf.ev.fn = [](int, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
                 EvalSums&) { lnl = -dinf(); };
  inf.rounds();
  EXPECT_EQ(inf.status, 1);
  EXPECT_NE(inf.file.find("ERROR: the log-likelihood cannot be computed at the starting values."),
            std::string::npos)
      << inf.file;
}

TEST(Optimize, OneIterationOnlyHasNoStepSearch) {
  LogitRun r;
  // A single iteration never reaches a step search. Missing convergence is an error message, not a
  // failed status.
  r.set.maxiter = 1;
  r.rounds();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ev.codes, (std::vector<int>{111}));
  EXPECT_NE(r.file.find("\nERROR:  convergence not achieved after 1 iterations.\n \n"),
            std::string::npos);
  EXPECT_EQ(r.file.find("SEARCHING"), std::string::npos);
}

TEST(GradCheck, ZeroGradientAndAFailedPerturbedPoint) {
  // g = 0 with a forward difference that is not: "Infinity".
  OptRun r({0.0, 0.1}, {0, 0}, "b1      b2      ");
  // Call 1 (code 111) has gradient (0, 1) and value 0. Call 2 is b1's perturbed point, and every
  // later call fails.
  r.allfree();
  int calls = 0;
  r.ev.fn = [&](int code, Table<double> x, Table<const std::int32_t>, std::int32_t, double& lnl,
                EvalSums& s) {
    ++calls;
    if (code == 111) {
      lnl = 0.0;
      s.grad1(1) = 0.0;
      s.grad1(2) = 1.0;
    } else if (calls == 2) {
      // (1e-9 - 0) / 0.1 gives a perturbation of 1e-8 and a forward difference of 0.1 against an
      // analytical 0, hence "Infinity". Call 3, for b2, then fails and the check stops.
      lnl = x(1) * 1e-1;  // 1e-9 at the perturbed point
    } else {
      lnl = dnan();
    }
  };
  double lnl = 1.0;
  r.run([&] { gradcheck(*r.c, lnl); });
  ASSERT_EQ(r.status, 0);
  // lnl receives the value at the starting point, replacing the 1.0 set above.
  EXPECT_EQ(lnl, 0.0);
  EXPECT_NE(r.file.find("\nb1           1.0000000E-01   0.0000000E+00     Infinity\n"),
            std::string::npos)
      << r.file;
  EXPECT_TRUE(r.file.ends_with(
      "\nWARNING:  the function evaluation with your starting values succeeded, but\n"
      "a minute increment in one parameter lead to inability to evaluate the\n"
      "function.  Gradient check skipped.\n"));
  const double tenth = 0.1;
  // The perturbed parameter must come back bit for bit, not merely close.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.parval[1]), std::bit_cast<std::uint64_t>(tenth));
  EXPECT_EQ(r.ev.codes, (std::vector<int>{111, 100, 100}));
}

// A failed evaluation at the starting values ends the run as it does
// without the check: the message of the start, naming the observation the
// evaluation blames.
TEST(GradCheck, FailureAtTheStartingValuesStops) {
  // badcase lets an evaluator name the observation behind a failure; this one always names 17.
  struct Blames : testutil::RecEval {
    std::int32_t badcase() const override { return 17; }
  };
  for (const bool blame : {false, true}) {
    OptRun r({0.0}, {0}, "b1      ");
    r.allfree();
    Blames b;
    // bc repeats r.c's problem, but evaluates through b so the ID line can appear.
    OptCtx bc(*r.ws, b, r.set);
    bc.nparm = r.c->nparm;
    bc.parval = r.c->parval;
    bc.parmrange = r.c->parmrange;
    bc.parname = r.c->parname;
    bc.saverec = r.c->saverec;
    bc.a = r.c->a;
    bc.nfree = r.c->nfree;
    // The NaN function goes to whichever evaluator the chosen context calls.
    testutil::RecEval& ev = blame ? b : r.ev;
    ev.fn = [](int, Table<double>, Table<const std::int32_t>, std::int32_t, double& lnl,
               EvalSums&) { lnl = dnan(); };
    double lnl = 0;
    r.run([&] { gradcheck(blame ? bc : *r.c, lnl); });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.file.ends_with(
        std::string("\nERROR: the log-likelihood cannot be computed at the starting values.\n") +
        (blame ? "The first observation concerned has ID=17.\n" : "")))
        << r.file;
    EXPECT_EQ(ev.codes, (std::vector<int>{111}));
  }
}

TEST(CovPdCheck, BlocksFollowOneAnotherAndAFailingBlockStops) {
  // A block of two standard deviations and their correlation, then a block
  // of one.
  OptRun r({2.0, 3.0, 0.5, 4.0}, {5, 5, 0, 5}, "s1      s2      r12     s3      ", {}, 4);
  // Parameter values are s1 = 2, s2 = 3, r12 = 0.5 and s3 = 4.
  r.run([&] { covpdcheck(*r.c); });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.c->a.chol(1), 2.0);
  EXPECT_EQ(r.c->a.chol(3), 1.5);  // L(2,1) = s2 r12
  // L(2,2) = sqrt(s2^2 - L(2,1)^2) = sqrt(9 - 2.25).
  EXPECT_NEAR(r.c->a.chol(2), std::sqrt(9.0 - 2.25), 1e-15);
  EXPECT_EQ(r.c->a.chol(4), 4.0);  // the second block at 1 + 2 x 3 / 2
  // With r12 = 1.5, s2^2 - (s2 r12)^2 = 9 - 20.25 < 0, so the first block's factorisation fails.
  // The message names the block's first and last parameters.
  r.parval[2] = 1.5;
  r.run([&] { covpdcheck(*r.c); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file,
            "\nERROR: the covariance matrix formed by 's1'\n"
            "through 'r12' is not positive definite.\n");
}

}  // namespace
}  // namespace kez
