// Multinomial probit with residuals drawn independently (DRAW=_IID): the
// chosen alternative's equation enters every comparison of the record with
// the same draw, so the likelihood is the multinomial-probit probability
// (the orthant probability of the comparisons' joint normal), not a product
// of independent probits. The reference log-likelihoods come from
// tests/oracles/mnprobit_oracle.py (mpmath quadrature of the orthant
// probabilities, written from the model, with _IID residuals of different
// equations independent and a DRAW=_id residual one correlated draw).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/likharness.h"
#include "tests/estimate/peerrun.h"
#include "tests/tempdir.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// One record per observation: x and the chosen alternative y.
const char* const mnpdkzp = "LEVEL 1 VAR = x y;\n";

// Three alternatives, base 1: (x, y) records.
const char* const mnpdraw2 =
    "1 0.5 2\n2 -1.25 1\n3 0.75 3\n4 1.5 2\n5 -0.25 3\n6 2.0 1\n";
// Four alternatives and another value, base all but 1, 2, 3.
const char* const mnpdraw3 =
    "1 0.5 2\n2 -1.25 4\n3 0.75 3\n4 1.5 1\n5 -0.25 3\n6 2.0 5\n7 0.0 1\n";

const std::string mnpdpars2 =
    "DEFINE PARAMETER a2;\nDEFINE PARAMETER b2;\nDEFINE PARAMETER a3;\nDEFINE PARAMETER b3;\n";
const std::string mnpdpars3 =
    "DEFINE PARAMETER a1;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a2;\nDEFINE PARAMETER b2;\n"
    "DEFINE PARAMETER a3;\nDEFINE PARAMETER b3;\n";
const std::string mnpdstart2 = "STARTING VALUES;\n  a2 T 0.3 b2 T 0.6 a3 T -0.2 b3 T -0.4\n";
const std::string mnpdstart3 =
    "STARTING VALUES;\n  a1 T 0.2 b1 T 0.5 a2 T -0.3 b2 T -0.4 a3 T 0.1 b3 T 0.3\n";

struct MnpdCase {
  const char* name;
  bool three;           // three equations (else two)
  std::string models;   // the distributions and the model
  std::string values;   // the distributions' starting values
  double lnl;           // the oracle's
};

std::ostream& operator<<(std::ostream& os, const MnpdCase& c) { return os << c.name; }

const std::vector<MnpdCase>& mnpdcases() {
  static const std::vector<MnpdCase> cases = {
      {"TwoOneDimensional", false,
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = v;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_IID, REF=u);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=v);\n",
       "  su T 1 sv T 0.8;\n",
       -8.2603245391561664447},
      // u and v correlated in the distribution, but each drawn for its own
      // equation: independent.
      {"TwoDimensionsIid", false,
       "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; NAME = v;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_IID, REF=u);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=v);\n",
       "  s1 T 1 s2 T 0.8 r12 T 0.5;\n",
       -8.2603245391561664447},
      // One draw of the record: correlated.
      {"TwoDimensionsOneDraw", false,
       "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; NAME = v;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_id, REF=u);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_id, REF=v);\n",
       "  s1 T 1 s2 T 0.8 r12 T 0.5;\n",
       -9.0539125543437561949},
      // Two independent residuals in one equation: both are kept.
      {"TwoResidualsInOneEquation", false,
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = w;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = v;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_IID, REF=u) + RES(DRAW=_IID, REF=w);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=v);\n",
       "  su T 1 sw T 0.6 sv T 0.8;\n",
       -7.9703926423203166975},
      {"ThreeOneDimensional", true,
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u1;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u2;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u3;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 1 = PAR a1 + PAR b1 * x + RES(DRAW=_IID, REF=u1);\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_IID, REF=u2);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=u3);\n",
       "  s1 T 1 s2 T 0.7 s3 T 1.2;\n",
       -11.648205105731442424},
      {"ThreeDimensionsIid", true,
       "DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = u1; NAME = u2; NAME = u3;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 1 = PAR a1 + PAR b1 * x + RES(DRAW=_IID, REF=u1);\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_IID, REF=u2);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_IID, REF=u3);\n",
       "  s1 T 1 s2 T 0.7 s3 T 1.2 r12 T 0.4 r13 T -0.3 r23 T 0.2;\n",
       -11.648205105731442424},
      {"ThreeDimensionsOneDraw", true,
       "DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = u1; NAME = u2; NAME = u3;\n"
       "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
       "  MODEL 1 = PAR a1 + PAR b1 * x + RES(DRAW=_id, REF=u1);\n"
       "  MODEL 2 = PAR a2 + PAR b2 * x + RES(DRAW=_id, REF=u2);\n"
       "  MODEL 3 = PAR a3 + PAR b3 * x + RES(DRAW=_id, REF=u3);\n",
       "  s1 T 1 s2 T 0.7 s3 T 1.2 r12 T 0.4 r13 T -0.3 r23 T 0.2;\n",
       -13.191926206266756656},
  };
  return cases;
}

class MnpDraws : public ::testing::TestWithParam<MnpdCase> {};

// The log-likelihood at non-zero coefficients is the oracle's (chosen base
// and non-base alternatives among the records), and the gradient agrees
// with differences of the log-likelihood.
TEST_P(MnpDraws, LogLikelihoodAndGradient) {
  const MnpdCase& c = GetParam();
  TempDir t;
  const std::string control = "DSN = data;\n" + (c.three ? mnpdpars3 : mnpdpars2) + c.models +
                              (c.three ? mnpdstart3 : mnpdstart2) + c.values;
  LikWorld w(t, "data", mnpdkzp, c.three ? mnpdraw3 : mnpdraw2, control);
  ASSERT_TRUE(w.ready()) << w.messages() << "\n" << control;
  const LikEval e = w.eval(100, w.start());
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, c.lnl, 1e-9 * std::fabs(c.lnl));
  testutil::gradcheck(w, w.start());
}

INSTANTIATE_TEST_SUITE_P(MultinomialProbit, MnpDraws, ::testing::ValuesIn(mnpdcases()),
                         [](const ::testing::TestParamInfo<MnpdCase>& i) { return i.param.name; });

// 400 choices among three alternatives (base 1: 104, 2: 174, 3: 122), the
// two equations' residuals dimensions of one distribution with unit
// deviations and no correlation, all fixed.
std::string mnpdcounts() {
  std::string raw;
  int id = 0;
  for (const auto& [y, n] : {std::pair{1, 104}, std::pair{2, 174}, std::pair{3, 122}})
    for (int i = 0; i < n; ++i) raw += std::to_string(++id) + " 0 " + std::to_string(y) + "\n";
  return raw;
}

const char* const mnpdcountsctl =
    "OPTION CONVERGE = WGN < 1E-7;\n"
    "DSN = data;\n"
    "DEFINE PARAMETER c2;\nDEFINE PARAMETER c3;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; NAME = v;\n"
    "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
    "  MODEL 2 = PAR c2 + RES(DRAW=_IID, REF=u);\n"
    "  MODEL 3 = PAR c3 + RES(DRAW=_IID, REF=v);\n"
    "STARTING VALUES;\n  c2 T 0 c3 T 0 s1 F 1 s2 F 1 r12 F 0;\n";

// At zero coefficients the alternatives have the probabilities 1/4, 3/8
// and 3/8 (the two comparisons of a chosen alternative share its error):
// 104 ln(1/4) + 296 ln(3/8).
TEST(MnpDrawCounts, ZeroCoefficients) {
  TempDir t;
  LikWorld w(t, "data", mnpdkzp, mnpdcounts(), mnpdcountsctl);
  ASSERT_TRUE(w.ready()) << w.messages();
  const LikEval e = w.eval(100, w.start());
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_NEAR(e.lnl, -434.50007244793959047, 1e-9);
}

#ifdef KEZ_EXE

// The fitted constants reproduce the shares: the maximum is
// sum n ln(n / 400), at the constants that solve P(2) = 174/400 and
// P(3) = 122/400 (the oracle's).
TEST(MnpDrawCounts, FittedMaximum) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "data", mnpdkzp, mnpdcounts()), 0);
  testutil::put(t.file("model.kez"), mnpdcountsctl);
  testutil::put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  ASSERT_EQ(status, 0) << testutil::slurp(t.file("screen"));
  const testutil::FitResults r = testutil::fitresults(testutil::slurp(t.file("model.out")));
  ASSERT_TRUE(r.found) << testutil::slurp(t.file("model.out"));
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.lnliter, -429.80297581170468669, 1e-6);
  EXPECT_NEAR(r.lnl, -429.80297581170468669, 5.1e-5);
  ASSERT_GE(r.rows.size(), 2u);
  EXPECT_NEAR(r.rows[0].est, 0.104722968609804, 1e-4);
  EXPECT_NEAR(r.rows[1].est, -0.16954672278986, 1e-4);
}

#endif

}  // namespace
}  // namespace kez
