// The class probabilities of a finite mixture, Phi(q1), Phi(qk) - Phi(qk-1)
// and 1 - Phi(qK-1), right in relative terms far into the tails where the
// difference of two distribution functions keeps no digit, and a logit with
// a two-point mixture whose first class weighs Phi(-8.5) = 9.5e-18: its
// log-likelihood and gradient end to end. References in 40-digit
// arithmetic by tests/estimate/ref/mixweight_ref.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "estimate/lik/nodes.h"
#include "numeric/normal.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ClassRef {
  double lo, hi, p;
};

// lo, hi, Phi(hi) - Phi(lo).
const ClassRef kClasses[] = {
    {-kInf, -38.0, 2.8854283600687843e-316},
    {-38.0, kInf, 1.0},
    {-kInf, -37.5, 4.6053530095819548e-308},
    {-37.5, kInf, 1.0},
    {-kInf, -37.0, 5.7255712225245768e-300},
    {-37.0, kInf, 1.0},
    {-kInf, -30.0, 4.9067139271481871e-198},
    {-30.0, kInf, 1.0},
    {-kInf, -25.5, 9.8562365189639288e-144},
    {-25.5, kInf, 1.0},
    {-kInf, -20.0, 2.7536241186062337e-89},
    {-20.0, kInf, 1.0},
    {-kInf, -12.0, 1.776482112077679e-33},
    {-12.0, kInf, 1.0},
    {-kInf, -9.0, 1.1285884059538406e-19},
    {-9.0, kInf, 1.0},
    {-kInf, -8.5, 9.4795348222033184e-18},
    {-8.5, kInf, 0.99999999999999999},
    {-kInf, -8.25, 7.9197263146424773e-17},
    {-8.25, kInf, 0.99999999999999992},
    {-kInf, -8.0, 6.2209605742717841e-16},
    {-8.0, kInf, 0.99999999999999938},
    {-kInf, -7.0, 1.279812543885835e-12},
    {-7.0, kInf, 0.99999999999872019},
    {-kInf, -6.0, 9.8658764503769814e-10},
    {-6.0, kInf, 0.99999999901341235},
    {-kInf, -5.0, 2.8665157187919391e-7},
    {-5.0, kInf, 0.99999971334842812},
    {-kInf, -4.0, 3.1671241833119921e-5},
    {-4.0, kInf, 0.99996832875816688},
    {-kInf, -3.0, 0.0013498980316300945},
    {-3.0, kInf, 0.99865010196836991},
    {-kInf, -2.5, 0.0062096653257761352},
    {-2.5, kInf, 0.99379033467422386},
    {-kInf, -1.0, 0.15865525393145705},
    {-1.0, kInf, 0.84134474606854295},
    {-kInf, -0.25, 0.40129367431707628},
    {-0.25, kInf, 0.59870632568292372},
    {-kInf, 0.0, 0.5},
    {0.0, kInf, 0.5},
    {-kInf, 0.5, 0.6914624612740131},
    {0.5, kInf, 0.3085375387259869},
    {-kInf, 1.5, 0.93319279873114193},
    {1.5, kInf, 0.066807201268858066},
    {-kInf, 3.0, 0.99865010196836991},
    {3.0, kInf, 0.0013498980316300945},
    {-kInf, 5.0, 0.99999971334842812},
    {5.0, kInf, 2.8665157187919391e-7},
    {-kInf, 6.5, 0.99999999995983999},
    {6.5, kInf, 4.0160005838591178e-11},
    {-kInf, 7.0, 0.99999999999872019},
    {7.0, kInf, 1.279812543885835e-12},
    {-kInf, 8.0, 0.99999999999999938},
    {8.0, kInf, 6.2209605742717841e-16},
    {-38.0, -37.5, 4.6053529807276712e-308},
    {-30.0, -29.9, 9.3482969396757398e-197},
    {-12.0, -11.5, 6.5780066249928983e-31},
    {-8.5, -8.0, 6.1261652260497509e-16},
    {-8.0, -7.999999, 5.0522912933804772e-21},
    {-5.0, -4.9, 1.9253170471112508e-7},
    {-3.0, -2.999, 4.4385020970116349e-6},
    {-1e-05, 1e-05, 7.9788456078956735e-6},
    {-0.5, 0.5, 0.38292492254802621},
    {-2.0, 1.0, 0.81859461412036374},
    {0.25, 0.2500001, 3.8666811198061604e-8},
    {2.0, 3.0, 0.021400233916549113},
    {7.0, 8.0, 1.2791904478284078e-12},
    {7.5, 7.5000001, 2.4343196269856262e-20},
    {20.0, 21.0, 2.7536241153269557e-89},
    {37.0, 37.5, 5.7255711764710467e-300},
};

TEST(MixClassWeight, RightInRelativeTermsOverTheTails) {
  for (const ClassRef& c : kClasses) {
    const double w = mixclassweight(c.lo, c.hi);
    // Subnormal weights (below Phi(-37.5)) keep what their few bits allow.
    const double tol = c.p >= 2.3e-308 ? 1e-12 * c.p : 1e-321;
    EXPECT_NEAR(w, c.p, tol) << "(" << c.lo << ", " << c.hi << "]";
  }
}

// A weight of 1e-3 or more is the difference of the two distribution
// functions, to the bit, as it always was.
TEST(MixClassWeight, OrdinaryWeightsKeepTheirBits) {
  const double qs[] = {-3.0, -1.7, -0.6, 0.0, 0.2, 0.7, 1.3, 2.9};
  for (double lo : qs)
    for (double hi : qs) {
      if (!(lo < hi)) continue;
      const double w = normcdf(hi) - normcdf(lo);
      if (w >= 1e-3) EXPECT_EQ(mixclassweight(lo, hi), w) << lo << " " << hi;
    }
  for (double q : qs) {
    if (normcdf(q) >= 1e-3) EXPECT_EQ(mixclassweight(-kInf, q), normcdf(q)) << q;
    if (1.0 - normcdf(q) >= 1e-3) EXPECT_EQ(mixclassweight(q, kInf), 1.0 - normcdf(q)) << q;
  }
}

struct MixLogitRef {
  double q1, lnl, grad[4];
};

// q1, the log-likelihood and its gradient by b0, p1, p2, q1 at b0 = 0.3,
// points -40 and 40.
const MixLogitRef kMixLogit[] = {
    {-8.5, -38.910710684068708, {-0.2492523813979438, -4.3052961591617914e-18, -0.24925238139794379, 6.4673869218344214}},
    {-8.0, -35.008390794848123, {-0.0050336535575293802, -5.7058120248325408e-18, -0.0050336535575293745, 8.0804879587459446}},
    {-12.0, -40.299999999999999, {-0.99999999999999943, -3.2369614549741763e-33, -0.99999999999999943, 6.8198526203738266e-15}},
    {-30.0, -40.3, {-0.99999999999999999, 0.0, -0.99999999999999999, 0.0}},
    {-1.0, -2.0137754240327134, {-1.8195842063645759e-17, -4.653270504208992e-18, -1.3542571559436767e-17, 1.2375353052218028}},
};

// A logit with the intercept b0 + u, u the points -40 and 40 with weights
// Phi(q1) and 1 - Phi(q1); observation 1 has y = 0, observation 2 y = 1.
// At q1 = -8.5 the first weight was lost (ln-L -40.3 for -38.9107106841),
// at -8 it kept a few digits (the q1 derivative 8.23 for 8.08).
TEST(MixClassWeight, TwoPointMixtureLogitFarInTheTail) {
  using testutil::LikWorld;
  testutil::TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "mix", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = y;\n",
                                  "1 0 0\n2 0 1\n"),
            0);
  LikWorld w(t, "mix",
             "DSN = mix;\n"
             "DEFINE PARAMETER b0;\n"
             "DEFINE VECTOR pts; DIM = 2; INCREASING;\n"
             "DEFINE VECTOR wts; DIM = 1; INCREASING;\n"
             "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts; NAME = u;\n"
             "LOGIT MODEL; OUTCOME = y; MODEL = PAR b0 + INTRES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 0.3 p1 T -40 p2 T 40 q1 T -8.5;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.nparm(), 4);
  for (const MixLogitRef& r : kMixLogit) {
    SCOPED_TRACE(::testing::Message() << "q1 " << r.q1);
    testutil::expectnear(w.eval(120, {0.3, -40.0, 40.0, r.q1}), r.lnl, 1e-12, r.grad, 4);
  }
}

}  // namespace
}  // namespace kez
