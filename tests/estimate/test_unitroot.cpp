// The AR(1) and CAR(1) residuals of continuous outcomes near their unit
// root: the log-likelihood and its gradient (the coefficient's derivative
// of order 1/(1 - |phi|) among them) against a 50-digit evaluation of the
// same normal density (tests/estimate/ref/unitroot_ref.py), on a ladder of
// coefficients from +-0.9 towards +-1. The cumulative form's variance and
// its derivative were differences of nearly equal numbers (its coefficient
// derivative 6% off at 1 - 1e-8), and the stationary form's coefficient
// derivative lost 2.7e-5 of itself at -0.999999. The stationary form is
// held down to 1 - |phi| = 1e-6: beyond it the general inverse of the
// outcomes' covariance, nearly singular there, limits its accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/estimate/likharness.h"

namespace kez {
namespace {

struct UnitRootRef {
  double phi, lnl, grad[3];  // gradient by b0, phi, s
};

// AR(1), b0 = 4, s = 1.2.
const UnitRootRef kAr1[] = {
    {0.9, -13.009192591352306, {0.0077695478247964407, -12.856127853052116, -1.0139027430146459}},
    {-0.9, -12.471466652623139, {0.52555319406785233, 12.067807917770623, -1.9101126408965919}},
    {0.99, -15.584269935464751, {7.8121054669306793e-5, -103.19535725838599, -0.70413843622004927}},
    {-0.99, -14.982800017926207, {0.57296392690085064, 102.56920391345568, -1.7065882987842892}},
    {0.999, -17.915760356834804, {7.8124960898435509e-7, -1003.2280116935356, -0.67091399719503818}},
    {-0.999, -17.308730032759726, {0.57812547260796841, 1002.6185209568123, -1.6826312039868352}},
    {0.9999, -20.221252124433889, {7.8124999609318735e-9, -10003.231264835923, -0.66756905750667078}},
    {-0.9999, -19.613674008693148, {0.57864583805941362, 10002.623440761853, -1.6801992504079056}},
    {0.99999, -22.524128045901297, {7.8124999995382619e-11, -100003.23159048149, -0.66723433857853841}},
    {-0.99999, -21.91649523349389, {0.57869791671392754, 100002.62393307408, -1.6799556925908842}},
    {0.999999, -24.826742223318604, {7.8125000004454016e-13, -1000003.2315937887, -0.66720086443613236}},
    {-0.999999, -24.21910394206953, {0.57870312500047263, 1000002.6239530479, -1.6799313331845892}},
};

// CAR(1), b0 = 4, s = 1.2.
const UnitRootRef kCar1[] = {
    {0.9, -11.700023884530655, {0.28901954782479648, -4.1636936425257982, -0.42796524301464583}},
    {-0.9, -11.162297945801488, {0.80680319406785237, 3.375373707244305, -1.3241751408965918}},
    {0.99, -12.092625013213061, {0.34039062105466933, -4.5572448212001484, 0.0048459387799507918}},
    {-0.99, -11.491155095674517, {0.91327642690085066, 3.9310914762698435, -0.99760392378428911}},
    {0.999, -12.133812289620931, {0.34652890624960901, -4.5954493185990516, 0.051019596554961903}},
    {-0.999, -11.526781965545852, {0.92465359760796844, 3.9859585818756717, -0.96069761023683515}},
    {0.9999, -12.13794990833, {0.34715278906249999, -4.5992585860720709, 0.055665903430829313}},
    {-0.9999, -11.530371792589259, {0.92579861930941366, 3.9914345120020096, -0.95696428947040555}},
    {0.99999, -12.138363858739588, {0.34721527789062506, -4.5996394013989197, 0.056130823530836739}},
    {-0.99999, -11.530731046332181, {0.9259131945264276, 3.9919819939915164, -0.9565905304815091}},
    {0.999999, -12.138405255665562, {0.34722152777890626, -4.5996774818178087, 0.056177318434961428}},
    {-0.999999, -11.530766974416488, {0.92592465277859764, 3.9920367410770679, -0.95655315031349545}},
    {0.9999999, -12.13840939537701, {0.34722215277778912, -4.5996812898485605, 0.056181967954315599}},
    {-0.9999999, -11.530770567252019, {0.92592579861111944, 3.9920422157744865, -0.95654941225400247}},
    {0.99999999, -12.138409809348343, {0.34722221527777788, -4.5996816706515238, 0.056182432906539855}},
    {-0.99999999, -11.530770926535843, {0.92592591319444453, 3.9920427632441163, -0.95654903844762672}},
};

// Unit 1 at times 1, 2, 3, 5, 8, unit 2 at times 1, 2.
void checkladder(const char* def, const UnitRootRef* refs, std::size_t n) {
  testutil::TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "ur", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = tm y;\n",
                                  "1 0 1 3.5\n1 0 2 4.25\n1 0 3 2.75\n1 0 5 5.5\n1 0 8 3\n"
                                  "2 0 1 5\n2 0 2 4.5\n"),
            0);
  testutil::LikWorld w(
      t, "ur",
      std::string("DSN = ur;\nDEFINE PARAMETER b0;\n") + def +
          " TIMEVAR = tm; NAME = a;\n"
          "CONTINUOUS MODEL; OUTCOME = y; MODEL = PAR b0 + RES(DRAW=_IID, REF=a);\n"
          "STARTING VALUES; b0 T 4 p1 T 0.5 s T 1.2;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  for (std::size_t c = 0; c < n; ++c) {
    const UnitRootRef& r = refs[c];
    SCOPED_TRACE(::testing::Message() << def << " phi " << r.phi);
    testutil::expectnear(w.eval(120, {4.0, r.phi, 1.2}), r.lnl, 1e-10, r.grad, 3);
  }
}

TEST(UnitRoot, Ar1TowardsTheUnitRoot) {
  checkladder("DEFINE AR(1) DISTRIBUTION;", kAr1, std::size(kAr1));
}

TEST(UnitRoot, Car1TowardsTheUnitRoot) {
  checkladder("DEFINE CAR(1) DISTRIBUTION;", kCar1, std::size(kCar1));
}

}  // namespace
}  // namespace kez
