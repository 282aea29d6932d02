// Two probits sharing a correlated residual, one record far in the tails:
// the record's log-likelihood is the log of a bivariate normal probability
// of about 1e-21 to 1e-114, which a double holds; it is neither the log-zero
// floor nor a number off in its leading digits. References by mpmath
// (tests/numeric/ref/tailref.py).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

TEST(ProbitTail, CorrelatedPairFarInTheTail) {
  // Outcome 1 is weight > 15, outcome 2 month > 4; the latent variables
  // are b + u with u of deviations 1 and correlation r.
  const struct {
    const char* rec;  // month weight
    double b0, b1, r, want;
  } cases[] = {
      {"5 20", -8, -8, 0.5, -47.772819910013143},       // y = (1, 1)
      {"5 20", -8, -8, 0.999, -35.169083220758828},     // y = (1, 1)
      {"5 12", 0.5, -0.5, 0.999, -261.16549868037604},  // y = (0, 1)
  };
  for (const auto& c : cases) {
    TempDir t;
    ASSERT_EQ(testutil::makedataset(t, "one", "LEVEL 1 VAR = month weight;\n",
                                    std::string("1 ") + c.rec + "\n"),
              0);
    LikWorld w(t, "one",
               "DSN = one;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
               "PROBIT MODEL; OUTCOME = weight > 15;\n"
               "  MODEL = PAR b0 + RES(DRAW=_id, REF=u1);\n"
               "PROBIT MODEL; OUTCOME = month > 4;\n"
               "  MODEL = PAR b1 + RES(DRAW=_id, REF=u2);\n"
               "STARTING VALUES; b0 T 0 b1 T 0 s1 T 1 s2 T 1 r T 0.2;\n");
    ASSERT_TRUE(w.ready()) << w.messages();
    const std::vector<double> x = {c.b0, c.b1, 1.0, 1.0, c.r};
    const LikEval e = w.eval(120, x);
    ASSERT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_EQ(e.run.screen.find("underflow"), std::string::npos) << e.run.screen;
    EXPECT_NEAR(e.lnl, c.want, 1e-10 * std::fabs(c.want)) << c.rec << " " << c.r;
  }
}

}  // namespace
}  // namespace kez
