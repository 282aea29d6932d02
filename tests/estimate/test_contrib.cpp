// Contributions per class at one node: log probabilities and their
// derivatives against an independent computation at 600 digits
// (tests/oracles/contrib_oracle.py), including linear predictors of +-40;
// correlated probit blocks against the bivariate and trivariate routine
// called directly and against central differences; the failure codes, their
// messages and the internal-error stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "estimate/lik/contrib.h"
#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"

namespace kez {
namespace {

constexpr double kInf = HUGE_VAL;
constexpr double kLnlZero = -745.1332191019411;

// Within 1e-12 relative, or 1e-30 absolute for values that are zero to
// double precision (a log probability of -1e-205 is 0 here).
::testing::AssertionResult close(double got, double want) {
  const double tol = std::fmax(1e-12 * std::fabs(want), 1e-30);
  if (got == want || std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got << ", want " << want << " (diff " << got - want << ")";
}

// Channels 8 and 6 captured for one call.
struct Capture {
  std::string file, screen;
  Capture() {
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
  }
  ~Capture() {
    closech(chout);
    resetstdchannels();
  }
};

const std::int32_t kDraw0[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// The cases below give each routine's inputs positionally, n outcomes at a
// time; these forms pass them on as the routines' views (a null pointer as
// an empty view).
template <class T>
Table<const T> inview(const T* p, std::int64_t n) {
  return Table<const T>(p, p != nullptr ? n : 0);
}
template <class T>
Table<T> outview(T* p, std::int64_t n) {
  return Table<T>(p, p != nullptr ? n : 0);
}
ContribCtl ctlof(bool deriv, int fl, int sl) { return ContribCtl{deriv, InfoLevels{fl, sl}}; }
ClassDraws drawsof(std::int32_t n, const std::int32_t* draw, std::int32_t cur) {
  return ClassDraws{inview(draw, n), cur};
}

void ologitprob(double& p, double& lnp, double r, double lower, double upper, double& dlower,
                double& dupper, double& dr, bool deriv, int fl, int sl, std::int32_t& code) {
  LogitIntervalDeriv d{dlower, dupper, dr};
  kez::ologitprob(p, lnp, LogitInterval{r, lower, upper}, d, ctlof(deriv, fl, sl), code);
  dlower = d.dlower;
  dupper = d.dupper;
  dr = d.dr;
}

void likologit(std::int32_t n, const std::int32_t* draw, std::int32_t cur, double& lnl,
               const double* lower, const double* upper, double* dlower, double* dupper,
               double* dr, const double* r, bool deriv, int fl, int sl, std::int32_t& code) {
  kez::likologit(drawsof(n, draw, cur), LogitIn{inview(lower, n), inview(upper, n), inview(r, n)},
                 LogitOut{outview(dlower, n), outview(dupper, n), outview(dr, n)},
                 ctlof(deriv, fl, sl), false, lnl, code);
}

void lnlprobit(std::int32_t n, const std::int32_t* draw, std::int32_t cur,
               const std::int32_t* block, double& lnl, const double* lower, const double* upper,
               double* dlower, double* dupper, double* dmean, const double* S, double* dS,
               const double* shift, const double* r, bool deriv, bool indep, int fl, int sl,
               std::int32_t& code, const std::int32_t* next = nullptr) {
  const std::int64_t nn = std::int64_t{n} * n;
  kez::lnlprobit(drawsof(n, draw, cur),
                 ProbitIn{inview(lower, n), inview(upper, n), inview(S, nn), inview(shift, n),
                          inview(r, n), inview(block, n), inview(next, n), indep},
                 ProbitOut{outview(dlower, n), outview(dupper, n), outview(dmean, n),
                           outview(dS, nn)},
                 ctlof(deriv, fl, sl), lnl, code);
}

void likhazard(std::int64_t npar, std::int32_t n, const std::int32_t* draw, std::int32_t cur,
               double& lnl, const double* r, double* dr, const double* i1, const double* i2,
               const double* di1, const double* di2, double* grad, const float* cv, bool deriv,
               std::int32_t& code) {
  kez::likhazard(drawsof(n, draw, cur),
                 HazardIn{npar, inview(r, n), inview(i1, n), inview(i2, n), inview(di1, npar * n),
                          inview(di2, npar * n), inview(cv, 4 * std::int64_t{n})},
                 HazardOut{outview(dr, n), outview(grad, npar)}, deriv, lnl, code);
}

void likbinom(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
              const double* r, double& lnl, const float* cv, double* dxb, bool deriv, int fl,
              int sl, std::int32_t& code) {
  kez::likbinom(drawsof(n, draw, cur), CountIn{inview(xb, n), inview(r, n), inview(cv, 3 * n)},
                outview(dxb, n), ctlof(deriv, fl, sl), lnl, code);
}

void liknegbin(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
               const double* r, const double* disp, double& lnl, const float* cv, double* dxb,
               double* ddisp, bool deriv, int fl, int sl, std::int32_t& code) {
  kez::liknegbin(drawsof(n, draw, cur), CountIn{inview(xb, n), inview(r, n), inview(cv, 4 * n)},
                 inview(disp, n), NegbinOut{outview(dxb, n), outview(ddisp, n)},
                 ctlof(deriv, fl, sl), lnl, code);
}

void lnlpoisson(std::int32_t n, const std::int32_t* draw, std::int32_t cur, const double* xb,
                const double* r, double& lnl, const float* cv, double* dxb, bool deriv) {
  kez::lnlpoisson(drawsof(n, draw, cur), CountIn{inview(xb, n), inview(r, n), inview(cv, 2 * n)},
                  outview(dxb, n), deriv, lnl);
}

// xb, r and dxb hold neq equations over the nmod models.
void likmnlogit(std::int32_t nmod, const std::int32_t* draw, std::int32_t cur, const double* xb,
                const double* r, double& lnl, const float* cv, double* dxb, bool deriv, int fl,
                int sl, std::int32_t& code, std::int64_t neq) {
  kez::likmnlogit(drawsof(nmod, draw, cur),
                  CountIn{inview(xb, neq), inview(r, neq), inview(cv, 2 * nmod)},
                  outview(dxb, neq), ctlof(deriv, fl, sl), lnl, code);
}

// ---- logit family ----------------------------------------------------------

struct LogitRow {
  double r, lower, upper, lnp, dl, du, dr;
};
// Binary outcomes (y = 1 and y = 0) at xb = 0.7, 40, -40, then the four
// categories of an ordered outcome with thresholds -1, 0.5, 2 at xb = 0.4,
// 40, -40; bounds relative to xb.
const LogitRow kLogit[] = {
    {0.25, -0.7, kInf, -0.32695640685095206, -0.27888482197713693, 0.0, 0.27888482197713693},
    {0.25, -kInf, -0.7, -1.276956406850952, 0.0, 0.7211151780228631, -0.7211151780228631},
    {0.25, -40.0, kInf, -3.3086216207858244e-18, -3.3086216207858244e-18, 0.0, 3.3086216207858244e-18},
    {0.25, -kInf, -40.0, -40.25, 0.0, 1.0, -1.0},
    {0.25, 40.0, kInf, -39.75, -1.0, 0.0, 1.0},
    {0.25, -kInf, 40.0, -5.454994842887922e-18, 0.0, 5.454994842887922e-18, -5.454994842887922e-18},
    {0.25, -kInf, -1.4, -1.8256744374149323, 0.0, 0.8388910504234147, -0.8388910504234147},
    {0.25, -1.4, 0.09999999999999998, -1.1991139441299186, -0.4483258663654535, 0.8246467621326179, -0.3763208957671643},
    {0.25, 0.09999999999999998, 1.6, -1.1039480780788613, -0.7497870714451187, 0.49308728858981554, 0.25669978285530315},
    {0.25, 1.6, kInf, -1.5805085713638753, -0.7941296281990526, 0.0, 0.7941296281990526},
    {0.25, -kInf, -41.0, -41.25, 0.0, 1.0, -1.0},
    {0.25, -41.0, -39.5, -40.002482458925456, -0.28721691678886824, 1.2872169167888683, -1.0},
    {0.25, -39.5, -38.0, -38.502482458925456, -0.28721691678886824, 1.2872169167888683, -1.0},
    {0.25, -38.0, kInf, -2.444759076612131e-17, -2.444759076612131e-17, 0.0, 2.444759076612131e-17},
    {0.25, -kInf, 39.0, -1.4828213355760042e-17, 0.0, 1.4828213355760042e-17, -1.4828213355760042e-17},
    {0.25, 39.0, 40.5, -39.002482458925456, -1.2872169167888683, 0.28721691678886824, 1.0},
    {0.25, 40.5, 42.0, -40.502482458925456, -1.2872169167888683, 0.28721691678886824, 1.0},
    {0.25, 42.0, kInf, -41.75, -1.0, 0.0, 1.0},
};

TEST(ContribLogit, LogProbabilityAndDerivativesMatchTheOracle) {
  for (const LogitRow& c : kLogit) {
    SCOPED_TRACE(::testing::Message() << "bounds " << c.lower << " " << c.upper);
    double lnl = 0.0, dl = 7.0, du = 7.0, dr = 7.0;
    std::int32_t code = 9;
    likologit(1, kDraw0, 0, lnl, &c.lower, &c.upper, &dl, &du, &dr, &c.r, true, 0, 0, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnp));
    EXPECT_TRUE(close(dl, c.dl));
    EXPECT_TRUE(close(du, c.du));
    EXPECT_TRUE(close(dr, c.dr));
    // The probability itself, and nothing written without the flag.
    double p = 0.0, lnp = 0.0, a = 5.0, b = 5.0, d = 5.0;
    ologitprob(p, lnp, c.r, c.lower, c.upper, a, b, d, false, 0, 0, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(p, std::exp(c.lnp)));
    EXPECT_TRUE(close(lnp, c.lnp));
    EXPECT_EQ(a + b + d, 15.0);
  }
}

TEST(ContribLogit, OnlyOutcomesOfTheCurrentDrawAreAdded) {
  const std::int32_t draw[3] = {4, 2, 4};
  const double lo[3] = {kLogit[0].lower, 0.0, kLogit[7].lower};
  const double hi[3] = {kLogit[0].upper, -5.0, kLogit[7].upper};  // outcome 2 would fail
  const double r[3] = {0.25, 0.0, 0.25};
  double dl[3] = {9, 9, 9}, du[3] = {9, 9, 9}, dr[3] = {9, 9, 9};
  double lnl = -1.0;
  std::int32_t code = 9;
  likologit(3, draw, 4, lnl, lo, hi, dl, du, dr, r, true, 0, 0, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, -1.0 + kLogit[0].lnp + kLogit[7].lnp));
  EXPECT_TRUE(close(dr[2], kLogit[7].dr));
  EXPECT_EQ(dl[1], 9.0);
  EXPECT_EQ(du[1], 9.0);
  EXPECT_EQ(dr[1], 9.0);
}

TEST(ContribLogit, UnorderedBoundsFailWithTheMessage) {
  const std::string msg =
      "\nThe function evaluation failed because ordered logit thresholds are not ordered.\n";
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {3, 2}};
  for (const double hi : {0.5, 1.0}) {
    for (const auto& lv : levels) {
      Capture cap;
      const double lo = 1.0, r = 0.0;
      double lnl = 0.0, dl = 0, du = 0, dr = 0;
      std::int32_t code = 0;
      likologit(1, kDraw0, 0, lnl, &lo, &hi, &dl, &du, &dr, &r, true, lv[0], lv[1], code);
      EXPECT_EQ(code, 2);
      EXPECT_EQ(lnl, 0.0);
      EXPECT_EQ(cap.file, lv[0] > 0 ? msg : "");
      EXPECT_EQ(cap.screen, lv[1] > 0 ? msg : "");
    }
  }
}

TEST(ContribLogit, AnEmptyOpenIntervalIsAZeroProbability) {
  const double lo = -kInf, hi = -kInf, r = 0.0;
  double lnl = 0.0, dl = 0, du = 0, dr = 0;
  std::int32_t code = 0;
  likologit(1, kDraw0, 0, lnl, &lo, &hi, &dl, &du, &dr, &r, true, 0, 0, code);
  EXPECT_EQ(code, -1);
  // Far below the floor the log-sigmoid still gives the log probability.
  const double hi2 = -800.0;
  lnl = 0.0;
  likologit(1, kDraw0, 0, lnl, &lo, &hi2, &dl, &du, &dr, &r, true, 0, 0, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lnl, -800.0);
  EXPECT_EQ(du, 1.0);
}

// ---- probit family ---------------------------------------------------------

constexpr double kShift = 0.1, kR = 0.2, kSd = 1.3;
struct ProbitRow {
  double lower, upper, lnp, dl, du, dm, ds;
};
// Mean 0.1 + 0.2, deviation 1.3; the outcomes of kLogit's layout.
const ProbitRow kProbit[] = {
    {-0.7, kInf, -0.24958784445813834, -0.2930028504893772, 0.0, 0.2930028504893772, -0.22538680806875167},
    {-kInf, -0.7, -1.510144024902312, 0.0, 1.0335332161125241, -1.0335332161125241, 0.7950255508557879},
    {-40.0, kInf, -2.695250081200586e-211, -6.433808927582097e-210, 0.0, 6.433808927582097e-210, -1.9944807675504503e-208},
    {-kInf, -40.0, -484.85396362717927, 0.0, 23.870916366752095, -23.870916366752095, 739.9984073693149},
    {40.0, kInf, -470.63781143893124, -23.516259445740857, 0.0, 23.516259445740857, 718.15038461224},
    {-kInf, 40.0, -4.023421358419508e-205, 0.0, 9.46158205241283e-204, -9.46158205241283e-204, -2.8894215960060716e-202},
    {-kInf, -1.4, -2.3487458264421175, 0.0, 1.3667196368627803, -1.3667196368627803, 1.7872487558974819},
    {-1.4, 0.09999999999999998, -1.0689272593927677, -0.3800679889112283, 0.8831944761782533, -0.503126487267025, -0.36113591224110564},
    {0.09999999999999998, 1.6, -0.9101117975731263, -0.7535007092622902, 0.4624619479583573, 0.29103876130393286, -0.5783851339987097},
    {1.6, kInf, -1.8410216450092636, -1.1731809816622931, 0.0, 1.1731809816622931, 1.1731809816622931},
    {-kInf, -41.0, -509.02043696209364, 0.0, 24.462035152819748, -24.462035152819748, 777.1400398549658},
    {-41.0, -39.5, -472.9923928164589, -5.517112244990427e-15, 23.5753681572125, -23.575368157212495, 721.7689635823517},
    {-39.5, -38.0, -438.2942972229591, -2.010328523492587e-14, 22.68877173596527, -22.68877173596525, 668.4461211442069},
    {-38.0, kInf, -4.479249629144128e-191, -1.0162867238405812e-189, 0.0, 1.0162867238405812e-189, -2.99413704023802e-188},
    {-kInf, 39.0, -4.889077964842177e-195, 0.0, 1.1208304169969952e-193, -1.1208304169969952e-193, -3.33662593367567e-192},
    {39.0, 40.5, -447.41708940337793, -22.925190088131004, 1.424234836059317e-14, 22.92519008813099, 682.4652741620532},
    {40.5, 42.0, -482.4698275057558, -23.811806112204387, 3.9071337994645805e-15, 23.81180611220438, 736.3343120850893},
    {42.0, kInf, -518.852541973171, -24.698490640105444, 0.0, 24.698490640105444, 792.2515843787669},
};

TEST(ContribProbit, SingleOutcomesMatchTheOracle) {
  for (const ProbitRow& c : kProbit) {
    SCOPED_TRACE(::testing::Message() << "bounds " << c.lower << " " << c.upper);
    double lnl = 0.0, dl = 7, du = 7, dm = 7, ds = 7;
    std::int32_t code = 9;
    lnlprobit(1, kDraw0, 0, nullptr, lnl, &c.lower, &c.upper, &dl, &du, &dm, &kSd, &ds, &kShift,
              &kR, true, false, 0, 0, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnp));
    EXPECT_TRUE(close(dl, c.dl));
    EXPECT_TRUE(close(du, c.du));
    EXPECT_TRUE(close(dm, c.dm));
    EXPECT_TRUE(close(ds, c.ds));
  }
}

// The dispatch itself: an interval whose probability is a normal double
// that has not cancelled comes back as P, one below the smallest normal
// double or cancelled as log P, with the derivatives of log P either way
// and the same value without derivatives. The implicit unit deviation (the
// quick roads' form) gives the same bits as a deviation of 1 given.
TEST(ContribProbit, ProbittermTakesEachIntervalOnItsForm) {
  const InfoLevels quiet{0, 0};
  const double m = kShift + kR;
  for (const ProbitRow& c : kProbit) {
    SCOPED_TRACE(::testing::Message() << "bounds " << c.lower << " " << c.upper);
    ProbitTerm t, v;
    ASSERT_EQ(probitterm(NormInterval{m, kSd, c.lower, c.upper}, true, quiet, t), 0);
    ASSERT_EQ(probitterm(NormInterval{m, kSd, c.lower, c.upper}, false, quiet, v), 0);
    // Every one of these is a normal double (P from 1e-221 up).
    EXPECT_FALSE(t.tail);
    EXPECT_FALSE(v.tail);
    EXPECT_TRUE(close(std::log(t.p), c.lnp));
    EXPECT_EQ(v.p, t.p);
    EXPECT_TRUE(close(t.d.dlower, c.dl));
    EXPECT_TRUE(close(t.d.dupper, c.du));
    EXPECT_TRUE(close(t.d.dmean, c.dm));
    EXPECT_TRUE(close(t.d.dsd, c.ds));
  }
  // Below -38 P is subnormal, and a narrow interval at 1 has cancelled by
  // more than 2^20 although P is about 1e-10: both on the tail form.
  struct Tail {
    NormInterval x;
    double lnp, dl, du, ds;
  };
  const Tail tails[] = {
      {{0.0, 1.0, -kInf, -38.0}, -726.5572160188201301, 0.0, 38.026279466575868988,
       1444.9986197298830215},
      {{0.0, 1.0, 1.0, 1.0 + 0x1p-30}, -22.213353950468693312, -1073741824.5000000002,
       1073741823.4999999998, 9.3132257476003880516e-10},
  };
  for (const Tail& c : tails) {
    ProbitTerm t, v;
    ASSERT_EQ(probitterm(c.x, true, quiet, t), 0);
    ASSERT_EQ(probitterm(c.x, false, quiet, v), 0);
    EXPECT_TRUE(t.tail && v.tail);
    EXPECT_EQ(v.lnp, t.lnp);
    EXPECT_NEAR(t.lnp, c.lnp, 1e-13 * std::fabs(c.lnp));
    EXPECT_NEAR(t.d.dlower, c.dl, 1e-11 * std::fabs(c.dl));
    EXPECT_NEAR(t.d.dupper, c.du, 1e-11 * std::fabs(c.du));
    EXPECT_NEAR(t.d.dmean, -(c.dl + c.du), 1e-15 * (std::fabs(c.dl) + std::fabs(c.du)));
    EXPECT_NEAR(t.d.dsd, c.ds, 1e-10 * std::fabs(c.ds) + 1e-15 * std::fabs(c.dl));
  }
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const ProbitRow& c : kProbit)
    for (const double mean : {0.0, -0.3, 38.5}) {
      ProbitTerm a, u;
      const NormInterval x{mean, 1.0, c.lower, c.upper};
      ASSERT_EQ(probitterm<false>(x, true, quiet, a), probitterm<true>(x, true, quiet, u));
      EXPECT_EQ(a.tail, u.tail);
      EXPECT_TRUE(same(a.p, u.p) && same(a.lnp, u.lnp) && same(a.d.dlower, u.d.dlower) &&
                  same(a.d.dupper, u.d.dupper) && same(a.d.dmean, u.d.dmean) &&
                  same(a.d.dsd, u.d.dsd))
          << mean << " [" << c.lower << ", " << c.upper << "]";
    }
}

TEST(ContribProbit, ProbabilityZeroBelowTheSmallestDouble) {
  const double lo = -kInf, hi = -60.0;
  double lnl = 0.0, dl = 0, du = 0, dm = 0, ds = 0;
  std::int32_t code = 9;
  lnlprobit(1, kDraw0, 0, nullptr, lnl, &lo, &hi, &dl, &du, &dm, &kSd, &ds, &kShift, &kR, true,
            false, 0, 0, code);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(lnl, 0.0);
}

TEST(ContribProbit, IndependentOutcomesConsultNoBlockNumbers) {
  // The four categories at xb = 0.4 as four outcomes; the correlations in
  // the matrix are not used and the block numbers are absent.
  const int n = 4;
  double lo[n], hi[n], S[n * n], shift[n], r[n];
  for (int i = 0; i < n; ++i) {
    lo[i] = kProbit[6 + i].lower;
    hi[i] = kProbit[6 + i].upper;
    shift[i] = kShift;
    r[i] = kR;
    for (int j = 0; j < n; ++j) S[i + n * j] = i == j ? kSd : 0.9;
  }
  double dl[n], du[n], dm[n], dS[n * n];
  for (double& x : dS) x = 5.0;
  double lnl = 0.0;
  std::int32_t code = 9;
  lnlprobit(n, kDraw0, 0, nullptr, lnl, lo, hi, dl, du, dm, S, dS, shift, r, true, true, 0, 0,
            code);
  ASSERT_EQ(code, 0);
  double want = 0.0;
  for (int i = 0; i < n; ++i) {
    want += kProbit[6 + i].lnp;
    EXPECT_TRUE(close(dm[i], kProbit[6 + i].dm));
    EXPECT_TRUE(close(dl[i], kProbit[6 + i].dl));
    EXPECT_TRUE(close(du[i], kProbit[6 + i].du));
    EXPECT_TRUE(close(dS[i + n * i], kProbit[6 + i].ds));
    for (int j = 0; j < n; ++j)
      if (j != i) {
        EXPECT_EQ(dS[i + n * j], 5.0);
      }
  }
  EXPECT_TRUE(close(lnl, want));
}

const std::string kContribZeroSdMsg =
    "\nThe function evaluation failed because the standard deviation of a probit\n"
    "residual is zero.\n";
const std::string kProbitOrderMsg =
    "\nThe function evaluation failed because ordered probit thresholds\n"
    "are not ordered.\n";

TEST(ContribProbit, FailuresWriteTheirMessages) {
  struct Case {
    double lo, hi, sd;
    std::int32_t code;
    const std::string* msg;
  };
  const Case cases[] = {
      {0.5, 0.5, 1.0, 2, &kProbitOrderMsg},
      {0.7, 0.2, 1.0, 2, &kProbitOrderMsg},
      {-kInf, 0.2, 0.0, 1, &kContribZeroSdMsg},
      {0.5, 0.5, 0.0, 1, &kContribZeroSdMsg},
  };
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 5}};
  for (const Case& c : cases)
    for (const auto& lv : levels) {
      Capture cap;
      double lnl = 0.0, dl = 0, du = 0, dm = 0, ds = 0;
      std::int32_t code = 0;
      lnlprobit(1, kDraw0, 0, nullptr, lnl, &c.lo, &c.hi, &dl, &du, &dm, &c.sd, &ds, &kShift,
                &kR, true, false, lv[0], lv[1], code);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(lnl, 0.0);
      EXPECT_EQ(cap.file, lv[0] > 0 ? *c.msg : "");
      EXPECT_EQ(cap.screen, lv[1] > 0 ? *c.msg : "");
    }
}

// A probit class: n outcomes, a full matrix and the block numbers.
struct ProbitClass {
  int n;
  std::vector<double> lo, hi, S, shift, r;
  std::vector<std::int32_t> draw, block;
  double lnl(bool indep = false) const {
    std::vector<double> dl(n), du(n), dm(n), dS(n * n);
    double v = 0.0;
    std::int32_t code = 9;
    lnlprobit(n, draw.data(), 0, block.data(), v, lo.data(), hi.data(), dl.data(), du.data(),
              dm.data(), S.data(), dS.data(), shift.data(), r.data(), false, indep, 0, 0, code);
    EXPECT_EQ(code, 0);
    return v;
  }
};

// log of mvprobit over outcomes f .. f + m - 1 of the class, with its
// derivatives of the probability.
struct Direct {
  double p;
  double dlim[6];
  double dloc[3];
  double dS[9];
};
Direct direct(const ProbitClass& c, int f, int m) {
  Direct d{};
  double lim[6], s[9];
  for (int j = 0; j < m; ++j) {
    lim[2 * j] = c.lo[f + j];
    lim[2 * j + 1] = c.hi[f + j];
    for (int k = 0; k < m; ++k) s[j + m * k] = c.S[(f + j) + c.n * (f + k)];
  }
  std::int32_t status = 9;
  mvprobit(m, &c.shift[f], &c.r[f], lim, s, d.p, 1, d.dlim, d.dloc, d.dS, status);
  EXPECT_EQ(status, 0);
  return d;
}

ProbitClass twoblocks() {
  // Blocks {1, 2}, {3}, {4, 5, 6}; the cross-block correlations are 0.
  ProbitClass c;
  c.n = 6;
  c.lo = {-0.3, -kInf, 0.2, -1.1, 0.4, -kInf};
  c.hi = {kInf, 0.8, 1.7, 0.6, kInf, 0.1};
  c.shift = {0.1, -0.2, 0.05, 0.3, -0.1, 0.2};
  c.r = {0.2, 0.1, -0.3, 0.15, 0.05, -0.25};
  c.draw = {0, 0, 0, 0, 0, 0};
  c.block = {1, 1, 3, 4, 4, 4};
  c.S.assign(36, 0.0);
  const double sd[6] = {1.2, 0.8, 1.5, 1.1, 0.9, 1.3};
  for (int i = 0; i < 6; ++i) c.S[i + 6 * i] = sd[i];
  auto corr = [&](int i, int j, double v) {
    c.S[i + 6 * j] = v;
    c.S[j + 6 * i] = v;
  };
  corr(0, 1, 0.45);
  corr(3, 4, -0.3);
  corr(3, 5, 0.55);
  corr(4, 5, 0.2);
  return c;
}

TEST(ContribProbit, JointBlocksOfTwoAndThreeAgreeWithMvprobit) {
  for (const int m : {2, 3}) {
    ProbitClass c = twoblocks();
    // The trivariate block alone, or the first two outcomes.
    const int f = m == 3 ? 3 : 0;
    ProbitClass b;
    b.n = m;
    for (int j = 0; j < m; ++j) {
      b.lo.push_back(c.lo[f + j]);
      b.hi.push_back(c.hi[f + j]);
      b.shift.push_back(c.shift[f + j]);
      b.r.push_back(c.r[f + j]);
      b.draw.push_back(0);
      for (int k = 0; k < m; ++k) b.S.push_back(c.S[(f + k) + 6 * (f + j)]);
    }
    const Direct d = direct(b, 0, m);
    std::vector<double> dl(m, 7), du(m, 7), dm(m, 7), dS(m * m, 7);
    double lnl = 0.25;
    std::int32_t code = 9;
    lnlprobit(m, b.draw.data(), 0, nullptr, lnl, b.lo.data(), b.hi.data(), dl.data(), du.data(),
              dm.data(), b.S.data(), dS.data(), b.shift.data(), b.r.data(), true, false, 0, 0,
              code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, 0.25 + std::log(d.p)));
    for (int j = 0; j < m; ++j) {
      EXPECT_TRUE(close(dm[j], d.dloc[j] / d.p));
      if (b.lo[j] != -kInf) {
        EXPECT_TRUE(close(dl[j], d.dlim[2 * j] / d.p));
      }
      if (b.hi[j] != kInf) {
        EXPECT_TRUE(close(du[j], d.dlim[2 * j + 1] / d.p));
      }
    }
    for (int e = 0; e < m * m; ++e) EXPECT_TRUE(close(dS[e], d.dS[e] / d.p));
    // A block whose first outcome belongs to another draw is not evaluated.
    b.draw[0] = 3;
    lnl = 0.25;
    lnlprobit(m, b.draw.data(), 0, nullptr, lnl, b.lo.data(), b.hi.data(), dl.data(), du.data(),
              dm.data(), b.S.data(), dS.data(), b.shift.data(), b.r.data(), true, false, 0, 0,
              code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lnl, 0.25);
  }
}

TEST(ContribProbit, BlockWalkSumsTheBlocks) {
  const ProbitClass c = twoblocks();
  const Direct b1 = direct(c, 0, 2);
  const Direct b3 = direct(c, 3, 3);
  ProbitTerm t2;
  std::int32_t code =
      probitterm(NormInterval{c.shift[2] + c.r[2], c.S[2 + 6 * 2], c.lo[2], c.hi[2]}, false,
                 InfoLevels{0, 0}, t2);
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(t2.tail);
  const double p2 = t2.p;
  std::vector<double> dl(6), du(6), dm(6), dS(36, 5.0);
  double lnl = 0.0;
  lnlprobit(6, c.draw.data(), 0, c.block.data(), lnl, c.lo.data(), c.hi.data(), dl.data(),
            du.data(), dm.data(), c.S.data(), dS.data(), c.shift.data(), c.r.data(), true, false,
            0, 0, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, std::log(b1.p) + std::log(p2) + std::log(b3.p)));
  // The block derivatives land in the block's place; entries between the
  // blocks are left alone.
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(close(dS[j + 6 * k], b1.dS[j + 2 * k] / b1.p));
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(close(dS[(3 + j) + 6 * (3 + k)], b3.dS[j + 3 * k] / b3.p));
  EXPECT_EQ(dS[0 + 6 * 2], 5.0);
  EXPECT_EQ(dS[2 + 6 * 3], 5.0);
  EXPECT_EQ(dS[5 + 6 * 0], 5.0);

  // Every derivative against central differences of the class's log
  // likelihood.
  const double h = 1e-6;
  auto cd = [&](auto set) {
    ProbitClass a = c, b = c;
    set(a, h);
    set(b, -h);
    return (a.lnl() - b.lnl()) / (2 * h);
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(dm[i], cd([&](ProbitClass& q, double s) { q.r[i] += s; }), 1e-7);
    if (c.lo[i] != -kInf) {
      EXPECT_NEAR(dl[i], cd([&](ProbitClass& q, double s) { q.lo[i] += s; }), 1e-7);
    }
    if (c.hi[i] != kInf) {
      EXPECT_NEAR(du[i], cd([&](ProbitClass& q, double s) { q.hi[i] += s; }), 1e-7);
    }
    EXPECT_NEAR(dS[i + 6 * i], cd([&](ProbitClass& q, double s) { q.S[i + 6 * i] += s; }), 1e-7);
  }
  // A correlation: both triangles hold half its derivative.
  const std::pair<int, int> corrs[] = {{1, 0}, {4, 3}, {5, 3}, {5, 4}};
  for (const auto& [i, j] : corrs) {
    const double want = cd([&](ProbitClass& q, double s) {
      q.S[i + 6 * j] += s;
      q.S[j + 6 * i] += s;
    });
    EXPECT_NEAR(dS[i + 6 * j] + dS[j + 6 * i], want, 1e-7);
    EXPECT_DOUBLE_EQ(dS[i + 6 * j], dS[j + 6 * i]);
  }
}

TEST(ContribProbit, BlockWalkEvaluatesTheBlocksOfTheCurrentCode) {
  ProbitClass c = twoblocks();
  c.draw = {0, 0, 5, 5, 5, 5};  // block 1 at draw 0, blocks 2 and 3 at draw 5
  const Direct b1 = direct(c, 0, 2);
  std::vector<double> dl(6), du(6), dm(6, 8.0), dS(36);
  double lnl = 0.0;
  std::int32_t code = 9;
  lnlprobit(6, c.draw.data(), 0, c.block.data(), lnl, c.lo.data(), c.hi.data(), dl.data(),
            du.data(), dm.data(), c.S.data(), dS.data(), c.shift.data(), c.r.data(), true, false,
            0, 0, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, std::log(b1.p)));
  EXPECT_EQ(dm[2], 8.0);
  EXPECT_EQ(dm[3], 8.0);
}

// A block whose tail method reached its bound on work fails the case (a
// code above 0, which fails the evaluation), without a message, instead of
// adding a value to the log-likelihood.
TEST(ContribProbit, ABlockThatReachedItsBoundFailsTheCase) {
  ProbitClass c = twoblocks();
  // The first block far in the tail, where the tail method integrates it.
  c.lo[0] = -kInf;
  c.hi[0] = -8.0 * 1.2;
  c.hi[1] = -8.0 * 0.8;
  c.shift[0] = c.shift[1] = c.r[0] = c.r[1] = 0.0;
  for (const bool deriv : {false, true}) {
    std::vector<double> d(36);
    double lnl = 0.0;
    std::int32_t code = 0;
    const std::int64_t old = mvntailbound(50);
    Capture cap;
    lnlprobit(6, c.draw.data(), 0, c.block.data(), lnl, c.lo.data(), c.hi.data(), d.data(),
              d.data(), d.data(), c.S.data(), d.data(), c.shift.data(), c.r.data(), deriv, false,
              1, 1, code);
    mvntailbound(old);
    EXPECT_EQ(code, mvpbound) << deriv;
    EXPECT_EQ(lnl, 0.0) << deriv;
    EXPECT_EQ(cap.file, "") << deriv;
    EXPECT_EQ(cap.screen, "") << deriv;
    // With the bound back the case has its value.
    lnlprobit(6, c.draw.data(), 0, c.block.data(), lnl, c.lo.data(), c.hi.data(), d.data(),
              d.data(), d.data(), c.S.data(), d.data(), c.shift.data(), c.r.data(), deriv, false,
              0, 0, code);
    EXPECT_EQ(code, 0) << deriv;
    EXPECT_TRUE(std::isfinite(lnl)) << deriv;
  }
}

TEST(ContribProbit, ABadBlockLayoutIsAnInternalError) {
  const std::vector<std::int32_t> layouts[] = {
      {1, 1, 2, 4, 4, 4},  // outcome 3 carries another block's number
      {1, 1, 1, 1, 5, 6},  // a block of four
      {2, 2, 3, 4, 5, 6},  // the first block does not start at its number
      {1, 1, 3, 4, 4, 4},  // (with the draws below) a block over two draw codes
  };
  for (const auto& blk : layouts) {
    ProbitClass c = twoblocks();
    c.block = blk;
    if (&blk == &layouts[3]) c.draw = {0, 0, 0, 0, 5, 0};
    std::vector<double> d(36);
    double lnl = 0.0;
    std::int32_t code = 0;
    EXPECT_THROW(lnlprobit(6, c.draw.data(), 0, c.block.data(), lnl, c.lo.data(), c.hi.data(),
                           d.data(), d.data(), d.data(), c.S.data(), d.data(), c.shift.data(),
                           c.r.data(), true, false, 0, 0, code),
                 RunEnd);
  }
}

// ---- binomial --------------------------------------------------------------

struct BinomRow {
  int probcode;
  double xb, r;
  int k, n;
  double lnl, dxb;
};
const BinomRow kBinom[] = {
    {1, 0.3, 0.2, 3, 7, -5.318538889260747, -1.357215318412982},
    {1, 40.0, 0.2, 3, 7, -160.8, -4.0},
    {1, -40.0, 0.2, 3, 7, -119.4, 3.0},
    {2, 0.3, 0.2, 3, 7, -5.810486292240443, -3.0368297799611574},
    {2, 40.0, 0.0, 7, 7, -0.0, 0.0},
    {2, -40.0, 0.0, 0, 5, -0.0, 0.0},
    {2, -30.0, 0.5, 2, 5, -878.8589492183005, 59.06764168833597},
    {2, 30.0, 0.5, 3, 5, -938.9254746458242, -61.06543354132032},
    {3, 0.3, 0.0, 3, 7, -5.0386181887327375, 4.2857142857142865},
    {3, 0.999, 0.0, 6, 7, -6.913758280983638, -993.9939939939931},
    {3, 1e-06, 0.0, 1, 7, -13.815516557967275, 999993.9999940001},
};

// One outcome's block: successes, probcode, trials.
void binom1(int probcode, double xb, double r, int k, int n, double& lnl, double& d,
            std::int32_t& code, int fl = 0, int sl = 0) {
  const float cv[3] = {static_cast<float>(k), static_cast<float>(probcode),
                       static_cast<float>(n)};
  likbinom(1, kDraw0, 0, &xb, &r, lnl, cv, &d, true, fl, sl, code);
}

TEST(ContribBinom, ThreeLinksMatchTheOracle) {
  for (const BinomRow& c : kBinom) {
    SCOPED_TRACE(::testing::Message() << c.probcode << " " << c.xb << " " << c.k);
    double lnl = 0.0, d = 9.0;
    std::int32_t code = 9;
    binom1(c.probcode, c.xb, c.r, c.k, c.n, lnl, d, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(d, c.dxb));
  }
}

TEST(ContribBinom, ProbabilityAtTheEnds) {
  struct Case {
    int probcode;
    double xb;
    int k, n;
    std::int32_t code;
  };
  const Case cases[] = {
      {3, 0.0, 0, 4, 0},    // p = 0, no success: nothing, derivative 0
      {3, 0.0, 1, 4, -1},   // p = 0 and a success
      {3, 1.0, 4, 4, 0},    // p = 1, every trial a success
      {3, 1.0, 3, 4, -1},
      {2, -40.0, 0, 4, 0},  // p below the smallest double
      {2, -40.0, 1, 4, -1},
      {1, -kInf, 0, 4, 0},
      {1, -kInf, 1, 4, -1},
  };
  for (const Case& c : cases) {
    double lnl = -2.5, d = 9.0;
    std::int32_t code = 9;
    binom1(c.probcode, c.xb, 0.0, c.k, c.n, lnl, d, code);
    EXPECT_EQ(code, c.code) << c.probcode << " " << c.xb << " " << c.k;
    if (c.code == 0) {
      EXPECT_EQ(lnl, -2.5);
      EXPECT_EQ(d, 0.0);
    }
  }
  // A logistic success probability below the smallest double still has its
  // log.
  double lnl = 0.0, d = 0.0;
  std::int32_t code = 9;
  binom1(1, -800.0, 0.0, 1, 3, lnl, d, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lnl, -800.0);
  EXPECT_EQ(d, 1.0);
}

const std::string kBinomMsg =
    "\nERROR: The function evaluation failed because of an illegitimate\n"
    "binomial probability.  Use the LOGISTIC or PROBIT\n"
    "probability transformation, or restrict the range of the probability\n"
    "parameter to be in (0,1).\n";
const std::string kNegbinMsg =
    "\nERROR: The function evaluation failed because of an illegitimate\n"
    "negative binomial probability.  Use the LOGISTIC or NORMPROB\n"
    "probability transformation, or restrict the range of the probability\n"
    "parameter to be in (0,1).\n";

TEST(ContribBinom, IllegitimateLinearProbabilityFails) {
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {4, 4}};
  for (const double p : {-0.25, 1.5})
    for (const auto& lv : levels) {
      Capture cap;
      double lnl = 0.0, d = 0.0;
      std::int32_t code = 0;
      binom1(3, p, 0.0, 1, 2, lnl, d, code, lv[0], lv[1]);
      EXPECT_EQ(code, 3);
      EXPECT_EQ(lnl, 0.0);
      EXPECT_EQ(cap.file, lv[0] > 0 ? kBinomMsg : "");
      EXPECT_EQ(cap.screen, lv[1] > 0 ? kBinomMsg : "");
    }
}

TEST(ContribBinom, ColumnsOfTheBlockAndTheDrawCodes) {
  // Three outcomes stored column-wise; the second belongs to another draw.
  const std::int32_t draw[3] = {1, 2, 1};
  const float cv[9] = {3, 0, 3, 1, 3, 3, 7, 1, 7};  // k | probcode | N
  const double xb[3] = {kBinom[0].xb, 55.0, kBinom[8].xb};
  const double r[3] = {kBinom[0].r, 0.0, kBinom[8].r};
  double d[3] = {0, 9, 0};
  double lnl = 0.0;
  std::int32_t code = 9;
  likbinom(3, draw, 1, xb, r, lnl, cv, d, true, 0, 0, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, kBinom[0].lnl + kBinom[8].lnl));
  EXPECT_TRUE(close(d[0], kBinom[0].dxb));
  EXPECT_TRUE(close(d[2], kBinom[8].dxb));
  EXPECT_EQ(d[1], 9.0);
}

// ---- negative binomial -----------------------------------------------------

struct Nb4Row {
  double xb, r, ex, a, y, lnl, dxb, da;
};
const Nb4Row kNb4[] = {
    {0.5, 0.1, 2.5, 0.7, 3.0, -2.864604292333431, -0.371307104208084, 2.3928108908270227},
    {40.0, 0.0, 2.5, 0.7, 3.0, -57.94230826847918, -1.4285714285714286, 80.7339097712968},
    {-40.0, 0.0, 2.5, 0.7, 3.0, -118.32115263619373, 3.0, 4.285714285714286},
    {-40.0, 0.0, 2.5, 0.7, 0.0, -1.0620885638228972e-17, -1.0620885638228972e-17, 5.640160587016922e-35},
};
struct NbpRow {
  int probcode;
  double xb, r, w, y, lnl, dxb, dw;
};
const NbpRow kNbp[] = {
    {1, 0.2, 0.1, 2.3, 4.0, -4.692438040151721, -1.3189878559134518, -0.5543552444685271},
    {1, 40.0, 0.0, 2.3, 4.0, -160.0, -4.0, -4.248354255291589e-18},
    {1, -40.0, 0.0, 2.3, 4.0, -92.0, 2.3, -40.0},
    {2, 0.3, 0.1, 2.3, 4.0, -5.2334318482821915, -2.982694468249469, -0.42247637022777607},
    {3, 0.35, 0.0, 2.3, 4.0, -4.137722550716775, 0.4175824175824177, -1.0498221244986778},
};

// One outcome's block: count, probcode, dispersion form, exposure.
void negbin1(int probcode, double xb, double r, double disp, double y, double ex, double& lnl,
             double& dxb, double& dd, std::int32_t& code, int fl = 0, int sl = 0) {
  const float cv[4] = {static_cast<float>(y), static_cast<float>(probcode), 2.0f,
                       static_cast<float>(ex)};
  liknegbin(1, kDraw0, 0, &xb, &r, &disp, lnl, cv, &dxb, &dd, true, fl, sl, code);
}

TEST(ContribNegbin, IncidenceFormMatchesTheOracle) {
  for (const Nb4Row& c : kNb4) {
    SCOPED_TRACE(::testing::Message() << c.xb << " " << c.y);
    double lnl = 0.0, dxb = 9, da = 9;
    std::int32_t code = 9;
    negbin1(4, c.xb, c.r, c.a, c.y, c.ex, lnl, dxb, da, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(dxb, c.dxb));
    EXPECT_TRUE(close(da, c.da));
  }
}

TEST(ContribNegbin, ProbabilityFormsMatchTheOracle) {
  for (const NbpRow& c : kNbp) {
    SCOPED_TRACE(::testing::Message() << c.probcode << " " << c.xb);
    double lnl = 0.0, dxb = 9, dw = 9;
    std::int32_t code = 9;
    negbin1(c.probcode, c.xb, c.r, c.w, c.y, 1.0, lnl, dxb, dw, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(dxb, c.dxb));
    EXPECT_TRUE(close(dw, c.dw));
  }
}

TEST(ContribNegbin, TheFirstOutcomeChoosesTheForm) {
  // Outcome 2 says LOGISTIC but is taken in the incidence form of outcome 1.
  const float cv[8] = {3, 3, 4, 1, 2, 2, 2.5f, 2.5f};
  const double xb[2] = {kNb4[0].xb, kNb4[2].xb};
  const double r[2] = {kNb4[0].r, kNb4[2].r};
  const double a[2] = {kNb4[0].a, kNb4[2].a};
  double dxb[2], da[2], lnl = 0.0;
  std::int32_t code = 9;
  liknegbin(2, kDraw0, 0, xb, r, a, lnl, cv, dxb, da, true, 0, 0, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, kNb4[0].lnl + kNb4[2].lnl));
  EXPECT_TRUE(close(da[1], kNb4[2].da));
}

TEST(ContribNegbin, FailuresAndEnds) {
  const int levels[][2] = {{0, 0}, {1, 0}, {0, 1}, {4, 4}};
  for (const auto& lv : levels) {
    // A LINEAR probability outside (0, 1), and a negative dispersion.
    for (const int form : {3, 4}) {
      Capture cap;
      double lnl = 0.0, d = 0, dd = 0;
      std::int32_t code = 0;
      if (form == 3)
        negbin1(3, 1.25, 0.0, 2.0, 1.0, 1.0, lnl, d, dd, code, lv[0], lv[1]);
      else
        negbin1(4, 0.0, 0.0, -0.5, 1.0, 1.0, lnl, d, dd, code, lv[0], lv[1]);
      EXPECT_EQ(code, 3);
      EXPECT_EQ(cap.file, lv[0] > 0 ? kNegbinMsg : "");
      EXPECT_EQ(cap.screen, lv[1] > 0 ? kNegbinMsg : "");
    }
  }
  double lnl = 0.0, d = 0, dd = 0;
  std::int32_t code = 0;
  negbin1(3, 0.0, 0.0, 2.0, 1.0, 1.0, lnl, d, dd, code);  // p = 0
  EXPECT_EQ(code, -1);
  negbin1(3, 1.0, 0.0, 2.0, 0.0, 1.0, lnl, d, dd, code);  // p = 1
  EXPECT_EQ(code, -1);
  negbin1(2, -40.0, 0.0, 2.0, 0.0, 1.0, lnl, d, dd, code);  // p below the smallest double
  EXPECT_EQ(code, -1);
  // A mean of zero (no exposure): a count of 0 is certain, any other count
  // impossible.
  lnl = -1.5;
  negbin1(4, 0.3, 0.0, 0.7, 0.0, 0.0, lnl, d, dd, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lnl, -1.5);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(dd, 0.0);
  negbin1(4, 0.3, 0.0, 0.7, 2.0, 0.0, lnl, d, dd, code);
  EXPECT_EQ(code, -1);
}

TEST(ContribNegbin, NoOutcomesOrAnUnknownFormIsAnInternalError) {
  double lnl = 0.0, d = 0, dd = 0;
  std::int32_t code = 0;
  const float cv[4] = {1, 4, 2, 1};
  const double x = 0.0;
  EXPECT_THROW(liknegbin(0, kDraw0, 0, &x, &x, &x, lnl, cv, &d, &dd, true, 0, 0, code), RunEnd);
  for (const int form : {0, 5})
    EXPECT_THROW(negbin1(form, 0.0, 0.0, 1.0, 1.0, 1.0, lnl, d, dd, code), RunEnd);
}

// ---- Poisson ---------------------------------------------------------------

struct PoisRow {
  double xb, r, ex, y, lnl, dxb;
};
const PoisRow kPois[] = {
    {0.5, 0.1, 1.75, 3.0, -1.5016200061051777, -0.18870790068339072},
    {40.0, 0.0, 1.75, 3.0, -4.1192421696478483e+17, -4.1192421696478496e+17},
    {-40.0, 0.0, 1.75, 0.0, -7.434619946760281e-18, -7.434619946760281e-18},
    {-40.0, 0.0, 1.75, 2.0, -79.5739156046891, 2.0},
};

TEST(ContribPoisson, WithExposureMatchesTheOracle) {
  for (const PoisRow& c : kPois) {
    SCOPED_TRACE(::testing::Message() << c.xb << " " << c.y);
    const float cv[2] = {static_cast<float>(c.y), static_cast<float>(c.ex)};
    double lnl = 0.0, d = 9.0;
    lnlpoisson(1, kDraw0, 0, &c.xb, &c.r, lnl, cv, &d, true);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(d, c.dxb));
  }
  // Two outcomes stored column-wise, the first at another draw.
  const std::int32_t draw[2] = {3, 0};
  const float cv[4] = {9, 3, 5, 1.75f};
  const double xb[2] = {2.0, kPois[0].xb}, r[2] = {0.0, kPois[0].r};
  double d[2] = {4.0, 0.0}, lnl = 0.0;
  lnlpoisson(2, draw, 0, xb, r, lnl, cv, d, true);
  EXPECT_TRUE(close(lnl, kPois[0].lnl));
  EXPECT_TRUE(close(d[1], kPois[0].dxb));
  EXPECT_EQ(d[0], 4.0);
}

// A count's mean that overflows (exp(720), or exp(709) times an exposure
// of 10) fails the evaluation in both count classes: the negative
// binomial with contribnan and no message (it used to put the outcome at
// the log-zero floor), the Poisson with a NaN log-likelihood. A mean just
// below the largest double still counts.
TEST(ContribCounts, AMeanThatOverflowsFailsInEveryCountClass) {
  struct Mean {
    double xb, r, ex;
    bool overflows;
  };
  const Mean means[] = {{720.0, 0.0, 1.0, true},   {700.0, 10.0, 1.0, true},
                        {709.0, 0.0, 10.0, true},  {-5.0, 800.0, 1.0, true},
                        {709.0, 0.0, 1.0, false},  {709.78, 0.0, 1.0, false}};
  for (const Mean& m : means) {
    for (const double y : {0.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << m.xb << " + " << m.r << " x " << m.ex << ", y " << y);
      Capture cap;
      double lnl = -1.0, d = 9, dd = 9;
      std::int32_t code = 9;
      negbin1(4, m.xb, m.r, 0.5, y, m.ex, lnl, d, dd, code, 4, 4);
      EXPECT_EQ(code, m.overflows ? contribnan : 0);
      if (!m.overflows) {
        EXPECT_TRUE(std::isfinite(lnl));
      }
      const float cv[2] = {static_cast<float>(y), static_cast<float>(m.ex)};
      double pl = -1.0, pd = 9;
      lnlpoisson(1, kDraw0, 0, &m.xb, &m.r, pl, cv, &pd, true);
      EXPECT_EQ(std::isnan(pl), m.overflows) << pl;
      if (!m.overflows) {
        EXPECT_TRUE(std::isfinite(pl));
      }
      EXPECT_EQ(cap.screen, "");
      EXPECT_EQ(cap.file, "");
    }
  }
}

// ---- multinomial logit -----------------------------------------------------

struct MnlRow {
  double xb1, xb2, r1, r2;
  int chosen;
  double lnl, d1, d2;
};
const MnlRow kMnl[] = {
    {0.3, -0.5, 0.1, 0.2, 1, -0.7733000436247918, 0.5385123766112743, -0.22916797165646594},
    {40.0, -40.0, 0.0, 0.0, 0, -40.0, -1.0, -1.804851387845415e-35},
    {-40.0, 40.0, 0.0, 0.0, 2, -4.248354255291589e-18, -1.804851387845415e-35, 4.248354255291589e-18},
    {-40.0, 40.0, 0.0, 0.0, 1, -80.0, 1.0, -1.0},
    {709.782712893384, 1.0, 0.0, 0.0, 1, -2.068362923766694e-308, 2.068362923766694e-308, -1.512094459139881e-308},
    {709.782712893384, 1.0, 0.0, 0.0, 0, -709.782712893384, -1.0, -1.512094459139881e-308},
};

TEST(ContribMnlogit, ThreeAlternativesMatchTheOracle) {
  for (const MnlRow& c : kMnl) {
    SCOPED_TRACE(::testing::Message() << c.xb1 << " " << c.xb2 << " " << c.chosen);
    const float cv[2] = {2.0f, static_cast<float>(c.chosen)};
    const double xb[2] = {c.xb1, c.xb2}, r[2] = {c.r1, c.r2};
    double d[2] = {9, 9}, lnl = 0.0;
    std::int32_t code = 9;
    likmnlogit(1, kDraw0, 0, xb, r, lnl, cv, d, true, 0, 0, code, 2);
    // An equation value at the exponential's limit is no failure.
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(d[0], c.d1));
    EXPECT_TRUE(close(d[1], c.d2));
  }
}

TEST(ContribMnlogit, ModelsOfOtherDrawsAreSkippedWithTheirEquations) {
  // Model 1 (three equations) at draw 7, model 2 (two) at draw 1, model 3
  // (one, chosen) at draw 1.
  const std::int32_t draw[3] = {7, 1, 1};
  const float cv[6] = {3, 2, 2, 1, 1, 1};
  const double xb[6] = {1.0, 2.0, 3.0, kMnl[0].xb1, kMnl[0].xb2, 0.5};
  const double r[6] = {0.0, 0.0, 0.0, kMnl[0].r1, kMnl[0].r2, 0.0};
  double d[6] = {9, 9, 9, 0, 0, 0};
  double lnl = 0.0;
  std::int32_t code = 9;
  likmnlogit(3, draw, 1, xb, r, lnl, cv, d, true, 0, 0, code, 6);
  ASSERT_EQ(code, 0);
  // Model 3: log(exp(0.5) / (1 + exp(0.5))).
  const double m3 = 0.5 - std::log1p(std::exp(0.5));
  EXPECT_TRUE(close(lnl, kMnl[0].lnl + m3));
  EXPECT_TRUE(close(d[3], kMnl[0].d1));
  EXPECT_TRUE(close(d[4], kMnl[0].d2));
  EXPECT_TRUE(close(d[5], 1.0 - std::exp(0.5) / (1.0 + std::exp(0.5))));
  EXPECT_EQ(d[0] + d[1] + d[2], 27.0);
}

// ---- hazard ----------------------------------------------------------------

struct HazRow {
  int censor;
  double i1, i2, r, lnl, c1, c2, dr;
  int code = 0;
};
// c1, c2: derivatives of the contribution by the two integrals; code -1
// marks an event spell whose contribution lies below the log-zero floor.
const HazRow kHaz[] = {
    {1, -0.4, 0.0, 0.2, -0.488561103264068, 1.2214027581601699, 0.0, -0.488561103264068},
    {0, -0.4, -1.1, 0.2, -1.0424523402552914, 2.125253813713312, -0.9038510555531423, 0.14413463562313167},
    {0, -0.4, -0.9, -40.0, -40.69314718055995, 2.0, -2.0, 1.0},
    {0, -1e-20, -3e-20, 40.0, -5.363261461220815, 5.01177849770908e+19, -4.988239971025378e+19, 0.9952941415367056},
    {1, -1e-20, 0.0, 40.0, -0.0023538526683702, 2.3538526683702e+17, 0.0, -0.0023538526683702},
    {1, -800.0, 0.0, 0.0, -800.0, 1.0, 0.0, -800.0},
    {0, -2.5, -900.0, 0.0, -2.5, 1.0, -0.0, -2.5},
    // Near and below the floor: windows integrated over themselves (I2
    // positive), then differences of two survivals. Each is its own
    // log(S1 - S2), the floor (code -1) where that is below lnlzero, never
    // the survival to the window's start alone.
    {0, -745.0, 0.5, 0.0, -745.9327521295672, 1.0, 1.5414940825367982, -744.2292529587316, -1},
    {0, -745.0, 0.2, 0.0, -746.7077718009705, 1.0, 4.516655566126994, -744.0966688867746, -1},
    {0, -745.1, 0.01, 0.0, -749.7101660193249, 1.0, 99.50083333194445, -744.1049916666806, -1},
    {0, -700.0, 0.3, 0.05, -737.1972899708381, 1.0512710963760241, 2.835281363695527, -735.0391830541082},
    {0, -2.5, 0.001, 0.2, -9.76187281360228, 1.2214027581601699, 999.3894229396416, -2.054117472460783},
    {0, -745.0, -745.8, 0.0, -745.596617679189, 1.8159662209161616, -0.8159662209161616, -744.3472270232671, -1},
    {0, -800.0, -801.0, 0.0, -800.4586751453871, 1.5819767068693265, -0.5819767068693265, -799.4180232931307, -1},
    {0, -745.0, -746.0, -0.5, -452.65332522461637, 1.33373561567801, -0.7272049559653765, -451.1381365299465},
    // Either side of the floor, by the window and by the difference.
    {0, -745.0, 2.1, 0.0, -745.1306286704623, 1.0, 0.13954455618562053, -744.7069564320102},
    {0, -745.0, 2.0, 0.0, -745.1454134578688, 1.0, 0.15651764274966565, -744.6869647145006, -1},
    {0, -745.0, -747.1, 0.0, -745.1306286704623, 1.139544556185617, -0.13954455618561695, -744.7069564320102},
    {0, -745.0, -747.0, 0.0, -745.1454134578688, 1.1565176427496657, -0.15651764274966565, -744.6869647145006, -1},
    {0, -800.0, -900.0, 0.0, -800.0, 1.0, -3.720075976020836e-44, -800.0, -1},
    {0, -744.0, -745.0, 0.0, -744.4586751453871, 1.5819767068693265, -0.5819767068693265, -743.4180232931307},
    // No survival to the window's end (I2 E = -Infinity) or a window
    // hazard without bound (I2 E = +Infinity): log S1 and its derivatives.
    {0, -3.0, -kInf, 1.0, -8.154845485377136, 2.718281828459045, 0.0, -8.154845485377136},
    {0, -3.0, kInf, 1.0, -8.154845485377136, 2.718281828459045, 0.0, -8.154845485377136},
    {0, -3e-304, -1000000.0, 700.0, -3.0426961642050134, 1.0142320547350045e+304, 0.0, -3.0426961642050134},
    {0, -3e-304, 1000000.0, 700.0, -3.0426961642050134, 1.0142320547350045e+304, 0.0, -3.0426961642050134},
    {0, -0.25, -kInf, -0.5, -0.15163266492815836, 0.6065306597126334, 0.0, -0.15163266492815836},
    {0, -800.0, kInf, 0.0, -800.0, 1.0, 0.0, -800.0, -1},
};

TEST(ContribHazard, SpellsMatchTheOracle) {
  const double di1[3] = {1.0, 0.0, 0.5}, di2[3] = {0.0, 1.0, -0.25};
  for (const HazRow& c : kHaz) {
    SCOPED_TRACE(::testing::Message() << c.censor << " " << c.i1 << " " << c.i2 << " " << c.r);
    const float cv[4] = {static_cast<float>(c.censor), 1, 1, 1};
    double grad[3] = {0.5, -1.0, 2.0};
    double dr = 9.0, lnl = 0.0;
    std::int32_t code = 9;
    likhazard(3, 1, kDraw0, 0, lnl, &c.r, &dr, &c.i1, &c.i2, di1, di2, grad, cv, true, code);
    ASSERT_EQ(code, c.code);
    if (code == -1) {
      EXPECT_LT(c.lnl, kLnlZero);
      EXPECT_EQ(lnl, 0.0);  // nothing added: the case is at the floor
      continue;
    }
    if (c.censor == 0) EXPECT_GE(c.lnl, kLnlZero);
    EXPECT_TRUE(close(lnl, c.lnl));
    EXPECT_TRUE(close(dr, c.dr));
    // The parameter derivatives are added to the case gradient.
    EXPECT_TRUE(close(grad[0] - 0.5, c.c1));
    EXPECT_TRUE(close(grad[1] + 1.0, c.c2));
    EXPECT_TRUE(close(grad[2], 2.0 + 0.5 * c.c1 - 0.25 * c.c2));
  }
}

TEST(ContribHazard, BelowTheFloor) {
  const double di[2] = {1.0, 1.0};
  double grad[2] = {0, 0};
  double dr[2], lnl = 0.0;
  std::int32_t code = 9;
  // A censored spell contributes its log-survival below the floor or not;
  // an event spell whose log(S1 - S2) is below it (here S2 is nothing
  // against S1) is the floor, alone or beside a censored spell.
  const double i1[2] = {-800.0, -800.0}, i2[2] = {0.0, -900.0}, r[2] = {0.0, 0.0};
  const float cv[8] = {1, 1, 1, 1, 0, 1, 1, 1};
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, i1, i2, di, di, grad, cv, true, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lnl, -800.0);
  lnl = 0.0;
  likhazard(2, 1, kDraw0, 0, lnl, r + 1, dr, i1 + 1, i2 + 1, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, -1);
  lnl = 0.0;
  const double di4[4] = {1.0, 1.0, 1.0, 1.0};
  likhazard(2, 2, kDraw0, 0, lnl, r, dr, i1, i2, di4, di4, grad, cv, true, code);
  EXPECT_EQ(code, -1);
  // The floor itself is a value; the step below it is the floor.
  const double f1 = kLnlZero, f2 = -900.0, below = std::nextafter(kLnlZero, -kInf);
  lnl = 0.0;
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, &f1, &f2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lnl, kLnlZero);
  lnl = 0.0;
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, &below, &f2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(lnl, 0.0);
  // No time between the two survivals, or a survival to the window's start
  // that is nil (-1e300 e^20 overflows): probability zero. A window whose
  // hazard is the smallest subnormal adds about -744.44 to the log: the
  // floor from a survival of 1/e to its start, a value from 1.
  const double j1 = -0.3, j2 = -0.3, w2 = 0x1p-1074, nbig = -1e300, r20 = 20.0;
  const double half = -1.0, whole = 0.0;
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, &j1, &j2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, -1);
  likhazard(2, 1, kDraw0, 0, lnl, &r20, dr, &nbig, &w2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, -1);
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, &half, &w2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, -1);
  lnl = 0.0;
  likhazard(2, 1, kDraw0, 0, lnl, r, dr, &whole, &w2, di, di, grad, cv + 4, true, code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, -1074 * std::log(2.0)));
}

// A censored spell's log-survival is a log computed as one: finite, it is
// the contribution however far below the floor it lies. Only a survival of
// exactly zero (an infinite integral, an exponential of the residual that
// overflows, or their product beyond the largest double) is a probability
// of zero: the floor, code -1, with nothing added, as for an event spell.
TEST(ContribHazard, ACensoredSpellOfSurvivalZeroIsTheFloor) {
  struct Case {
    double i1, r;
    int code;
  };
  const Case cases[] = {
      {-kInf, 0.0, -1},     {-kInf, -2.0, -1},     {-1.0, 710.0, -1},
      {-1e300, 20.0, -1},   {-800.0, 0.0, 0},      {std::nextafter(kLnlZero, -kInf), 0.0, 0},
      {-1e-300, 700.0, 0},  {-1.0, 709.0, 0},
  };
  const double di[2] = {1.0, -0.5}, zero = 0.0;
  const float censored[4] = {1, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.i1 << " " << c.r);
    double grad[2] = {0.5, 2.0}, dr = 9.0, lnl = 0.0;
    std::int32_t code = 9;
    likhazard(2, 1, kDraw0, 0, lnl, &c.r, &dr, &c.i1, &zero, di, di, grad, censored, true, code);
    ASSERT_EQ(code, c.code);
    if (code == -1) {
      EXPECT_EQ(lnl, 0.0);
      EXPECT_EQ(dr, 9.0);
      EXPECT_EQ(grad[0], 0.5);
      continue;
    }
    const double e = std::exp(c.r), l1 = c.i1 * e;
    ASSERT_TRUE(std::isfinite(l1));
    EXPECT_EQ(lnl, l1);
    EXPECT_EQ(dr, l1);
    EXPECT_EQ(grad[0], 0.5 + e);
    EXPECT_EQ(grad[1], 2.0 - 0.5 * e);
  }
  // Behind an ordinary spell of the same case the floor still ends the
  // class: the node is at the floor, whatever the first spell added.
  const double i1[2] = {-0.4, -kInf}, i2[2] = {0.0, 0.0}, r[2] = {0.2, 0.0};
  const float two[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const double di4[4] = {1.0, 0.0, 0.0, 1.0};
  double grad[2] = {0, 0}, dr[2], lnl = 0.0;
  std::int32_t code = 9;
  likhazard(2, 2, kDraw0, 0, lnl, r, dr, i1, i2, di4, di4, grad, two, true, code);
  EXPECT_EQ(code, -1);
}

// Where no survival is left at the window's end, the spell's derivatives
// are those of log S1: the end's derivative column, infinite or not a
// number as the integral behind it may leave it, is not read.
TEST(ContribHazard, NilSurvivalAtTheEndLeavesItsColumnUnread) {
  const double nan = std::nan("");
  const double di1[3] = {1.0, 0.0, 0.5}, di2[3] = {-kInf, kInf, nan};
  const float event[4] = {0, 1, 1, 1};
  struct Case {
    double i1, i2, r;
  };
  for (const Case& c : {Case{-3.0, -kInf, 1.0}, Case{-3.0, kInf, 1.0},
                        Case{-3e-304, -1e6, 700.0}, Case{-2.5, -900.0, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << c.i1 << " " << c.i2 << " " << c.r);
    double grad[3] = {0.5, -1.0, 2.0}, dr = 9.0, lnl = 0.0;
    std::int32_t code = 9;
    likhazard(3, 1, kDraw0, 0, lnl, &c.r, &dr, &c.i1, &c.i2, di1, di2, grad, event, true, code);
    ASSERT_EQ(code, 0);
    const double e = std::exp(c.r), l1 = c.i1 * e;
    EXPECT_TRUE(close(lnl, l1));
    EXPECT_TRUE(close(dr, l1));
    EXPECT_TRUE(close(grad[0], 0.5 + e));
    EXPECT_EQ(grad[1], -1.0);
    EXPECT_TRUE(close(grad[2], 2.0 + 0.5 * e));
  }
}

// The contribution of an event at log survival -745 to the window's start
// grows with the window's hazard h without a step, where the window is
// integrated over itself (I2 = h) and beyond, where it is the difference
// of two survivals (I2 = I1 - h); both forms agree where they meet. Below
// the log-zero floor (small h) the spell is the floor, and the value
// leaves it continuously.
TEST(ContribHazard, MonotoneInTheWindowsHazard) {
  const double di[1] = {0.0}, r = 0.0, i1 = -745.0;
  const float event[4] = {0, 1, 1, 1};
  double grad[1] = {0}, dr = 0.0;
  auto contribution = [&](double i2) {
    double lnl = 0.0;
    std::int32_t code = 9;
    likhazard(1, 1, kDraw0, 0, lnl, &r, &dr, &i1, &i2, di, di, grad, event, true, code);
    EXPECT_TRUE(code == 0 || code == -1) << i2;
    return code == -1 ? kLnlZero : lnl;
  };
  double last = -kInf;
  int floored = 0;
  for (double h = 1e-6; h < 60.0; h *= 1.25) {
    SCOPED_TRACE(h);
    const double win = contribution(h);
    const double dif = contribution(i1 - h);
    // Beyond h = 38 the window's share rounds to nothing.
    if (h < 30.0 && win > kLnlZero) {
      EXPECT_GT(win, last);
    } else {
      EXPECT_GE(win, last);
    }
    if (win == kLnlZero) {
      ++floored;
      EXPECT_EQ(dif, kLnlZero);
    } else {
      // I1 - h keeps h to about 1e-13 absolute.
      EXPECT_NEAR(win, dif, 1e-12 * std::fabs(win) + 2e-13 / h);
    }
    last = win;
  }
  EXPECT_GT(floored, 10);
  EXPECT_EQ(last, i1);  // the window certain: S2 is nothing against S1
  // Bisected to where it leaves the floor, the value starts at the floor.
  double lo = 1.0, hi = 4.0;
  ASSERT_EQ(contribution(lo), kLnlZero);
  ASSERT_GT(contribution(hi), kLnlZero);
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (contribution(mid) == kLnlZero ? lo : hi) = mid;
  }
  EXPECT_LT(contribution(hi) - kLnlZero, 1e-12);
  EXPECT_LT(contribution(i1 - hi) - kLnlZero, 1e-12);
}

// Generated event spells against log(S1 - S2) and its derivatives taken
// from the definitions in extended precision, where exp(-800) is an
// ordinary number: spells up to 25 below the floor, windows integrated over
// themselves (hazards 1e-6 to 60) and differences of survivals (1 to 60).
// The spell is the floor exactly where its value lies below lnlzero, and
// its value is right on either side of it.
TEST(ContribHazard, GeneratedSpellsAgainstExtendedPrecision) {
  if constexpr (std::numeric_limits<long double>::digits < 64) GTEST_SKIP();
  std::mt19937 gen(5150);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const float event[4] = {0, 1, 1, 1};
  const double di1[2] = {1.0, 0.0}, di2[2] = {0.0, 1.0};
  int floored = 0, valued = 0;
  for (int k = 0; k < 4000; ++k) {
    const bool window = k % 2 == 0;
    const double r = k % 7 == 0 ? 0.0 : -3.0 + 6.0 * u(gen);
    const double e = std::exp(r);
    const double l1 = -770.0 * std::pow(u(gen), 0.2);  // most near the floor
    const double h = window ? std::exp(std::log(1e-6) + u(gen) * std::log(6e7))
                            : std::exp(u(gen) * std::log(60.0));
    const double i1 = l1 / e, i2 = window ? h / e : (l1 - h) / e;
    SCOPED_TRACE(::testing::Message() << i1 << " " << i2 << " " << r);
    // The definitions, from the doubles given.
    const long double E = std::exp(static_cast<long double>(r));
    const long double L1 = i1 * E, S1 = std::exp(L1);
    const long double L2 = window ? L1 - i2 * E : i2 * E, S2 = std::exp(L2);
    const long double D = S1 - S2, want = std::log(D);
    const long double wdr = (S1 * L1 - S2 * L2) / D;
    const long double wc1 = window ? E : E * S1 / D, wc2 = window ? E * S2 / D : -E * S2 / D;
    const long double hh = static_cast<long double>(h);
    double grad[2] = {0.0, 0.0}, dr = 0.0, lnl = 0.0;
    std::int32_t code = 9;
    likhazard(2, 1, kDraw0, 0, lnl, &r, &dr, &i1, &i2, di1, di2, grad, event, true, code);
    // Cancellation in S1 - S2 limits the extended value to about 1e-19 / h.
    const double vtol = static_cast<double>(1e-13L * std::fabs(want) + 1e-18L / hh);
    if (std::fabs(static_cast<double>(want) - kLnlZero) <= vtol) continue;
    if (want < kLnlZero) {
      ++floored;
      EXPECT_EQ(code, -1);
      continue;
    }
    ++valued;
    ASSERT_EQ(code, 0);
    EXPECT_NEAR(lnl, static_cast<double>(want), vtol);
    if (h < 1e-3) continue;
    const auto near = [&](double got, long double w) {
      EXPECT_NEAR(got, static_cast<double>(w),
                  static_cast<double>(1e-11L * std::fabs(w) + 1e-16L * std::fabs(L1) / hh));
    };
    near(dr, wdr);
    near(grad[0], wc1);
    near(grad[1], wc2);
  }
  EXPECT_GT(floored, 500);
  EXPECT_GT(valued, 2000);
}

TEST(ContribHazard, SpellsOfOtherDrawsAndTheirColumns) {
  // Spell 2 of 3 at another draw; the derivative columns are npar apart.
  const std::int32_t draw[3] = {2, 6, 2};
  const double i1[3] = {kHaz[0].i1, -5.0, kHaz[1].i1};
  const double i2[3] = {kHaz[0].i2, -6.0, kHaz[1].i2};
  const double r[3] = {kHaz[0].r, 0.0, kHaz[1].r};
  const double di1[6] = {1, 0, 7, 7, 0, 1};
  const double di2[6] = {0, 0, 7, 7, 1, 0};
  const float cv[12] = {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1};
  double grad[2] = {0, 0}, dr[3] = {0, 9, 0}, lnl = 0.0;
  std::int32_t code = 9;
  likhazard(2, 3, draw, 2, lnl, r, dr, i1, i2, di1, di2, grad, cv, true, code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(close(lnl, kHaz[0].lnl + kHaz[1].lnl));
  EXPECT_TRUE(close(grad[0], kHaz[0].c1 + kHaz[1].c2));
  EXPECT_TRUE(close(grad[1], kHaz[1].c1));
  EXPECT_EQ(dr[1], 9.0);
}

// ---- probabilities that are not numbers ----------------------------------

// ---- probit family far in the tails and on narrow intervals ------------

// One probit-family outcome alone through the general road: the log P it
// adds, its derivatives and its code.
struct ProbitOne {
  double lnl = 0.0, dl = 0.0, du = 0.0, dm = 0.0, ds = 0.0;
  std::int32_t code = 9;
};
ProbitOne probitalone(double mean, double sd, double lower, double upper, bool deriv) {
  ProbitOne o;
  const double shift = 0.0;
  lnlprobit(1, kDraw0, 0, nullptr, o.lnl, &lower, &upper, &o.dl, &o.du, &o.dm, &sd, &o.ds,
            &shift, &mean, deriv, false, 0, 0, o.code);
  return o;
}

// Intervals whose difference of distribution functions cancels (narrow
// beside their distance from 0) or lies far out, wide ones among them whose
// far limit dwarfs the near one (the deviation derivative must keep the
// near limit), against mpmath at 800 digits
// (tests/oracles/normtail_oracle.py contrib): mean, deviation,
// bounds, log P, then its derivatives by the bounds, the mean and the
// deviation. The standardised bounds are exact in double.
struct NarrowRow {
  double mean, sd, lower, upper, lnp, dl, du, dm, ds;
};
const NarrowRow kNarrow[] = {
    {0.0, 1.0, 1.0, 1.0000000009313226, -22.213353950468693312, -1073741824.5000000002, 1073741823.4999999998, 1.0000000004656612872, 9.3132257476003880516e-10},
    {0.0, 1.0, 30.0, 30.000000000116415, -473.79279549342909778, -8589934607.0000000088, 8589934577.0000000087, 30.000000000058207661, 899.00000000349245965},
    {0.0, 1.0, -9.313225746154785e-10, 9.313225746154785e-10, -21.020206769443086715, -536870911.99999999984, 536870911.99999999984, 0.0, -0.99999999999999999971},
    {0.25, 1.0, 1.25, 1.2500000000001137, -31.22426729728237789, -8796093022208.5, 8796093022207.5, 1.0000000000000568434, 1.1368683772161818386e-13},
    {-0.5, 2.0, -70.5, -70.49999999999909, -641.83797293615447235, -1099511627767.25, 1099511627784.75, -17.499999999999886313, 611.99999999999204192},
    {0.0, 1.0, -38.0, -37.5, -707.66898932377257043, -2.3824906724831023985e-7, 37.526629110002220334, -37.526628871753153085, 1407.2485825716187071},
    {0.0, 0.5, -1.0, -0.9999999999999991, -36.883150380641991127, -1125899906842622.0, 1125899906842626.0, -3.9999999999999982236, 5.9999999999999928946},
    {0.0, 2.0, 76.0, 2e+17, -726.5572160188201301, -19.013139733287934494, 0.0, 19.013139733287934494, 722.49930986494151076},
    {0.0, 1.0, 38.0, 1e+308, -726.5572160188201301, -38.026279466575868988, 0.0, 38.026279466575868988, 1444.9986197298830215},
    {1.0, 0.5, 20.0, 10000000000.0, -726.5572160188201301, -76.052558933151737975, 0.0, 76.052558933151737975, 2889.9972394597660431},
    {0.0, 4.0, -1e+300, -150.0, -707.66898931750719107, 0.0, 9.3816572187209133998, -9.3816572187209133998, 351.81214570203425249},
};

TEST(ContribProbitTail, NarrowAndFarIntervalsMatchTheReference) {
  for (const NarrowRow& c : kNarrow) {
    SCOPED_TRACE(::testing::Message() << c.mean << " " << c.sd << " [" << c.lower << ", "
                                      << c.upper << "]");
    const ProbitOne o = probitalone(c.mean, c.sd, c.lower, c.upper, true);
    ASSERT_EQ(o.code, 0);
    EXPECT_NEAR(o.lnl, c.lnp, 1e-12 * std::fabs(c.lnp));
    // The bound derivatives are each the density over P (a density that
    // is subnormal, at -38, keeps 1e-10 of itself); the mean and deviation
    // ones their (nearly cancelling) sums.
    const double scale = std::fabs(c.dl) + std::fabs(c.du);
    EXPECT_NEAR(o.dl, c.dl, 1e-11 * std::fabs(c.dl) + 1e-16 * scale);
    EXPECT_NEAR(o.du, c.du, 1e-11 * std::fabs(c.du) + 1e-16 * scale);
    EXPECT_NEAR(o.dm, c.dm, 1e-10 * std::fabs(c.dm) + 1e-16 * scale);
    EXPECT_NEAR(o.ds, c.ds, 1e-10 * std::fabs(c.ds) + 1e-15 * scale);
    // Without derivatives the same log.
    EXPECT_EQ(probitalone(c.mean, c.sd, c.lower, c.upper, false).lnl, o.lnl);
  }
}

// An interval of subnormal width: its log without derivatives; with them,
// whose values (about 1e310) no double holds, the evaluation fails, never a
// finite log beside derivatives that are not numbers. Width 0 of the bounds
// is the unordered-thresholds failure, of the standardised bounds alone a
// probability of zero; far beyond the smallest double, zero too.
TEST(ContribProbitTail, SubnormalAndZeroWidths) {
  const ProbitOne v = probitalone(0.0, 0.5, 0.0, 1e-310, false);
  EXPECT_EQ(v.code, 0);
  EXPECT_NEAR(v.lnl, -714.027170181, 1e-9);
  const ProbitOne d = probitalone(0.0, 0.5, 0.0, 1e-310, true);
  EXPECT_EQ(d.code, contribnan);
  EXPECT_EQ(probitalone(0.0, 1.0, 2.0, 2.0, false).code, 2);
  EXPECT_EQ(probitalone(0.0, 1e300, 1e-300, 2e-300, true).code, -1);
  EXPECT_EQ(probitalone(0.0, 1.0, 40.0, 40.0 + 1e-12, true).code, -1);
  EXPECT_EQ(probitalone(0.0, 1.0, -41.0, -40.0, true).code, -1);
}

// Every ordinary outcome (probability a normal double whose difference has
// not cancelled by 2^20 or more) gives the bits it gave before the far-tail
// forms moved to the numerical library, on a generated table of open and
// finite intervals, narrow ones among them, and the NORMPROB link.
struct OrdProbitRow {
  double mean, sd, lower, upper, lnl, dl, du, dm, ds;
};
struct OrdBinomRow {
  double eta;
  int k, n;
  double lnl, dxb;
};
constexpr double ntInf = kInf;
#include "ref/probitord.inc"

TEST(ContribProbitTail, OrdinaryOutcomesKeepTheirBits) {
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const OrdProbitRow& c : kOrdProbit) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.mean << " " << c.sd << " ["
                                      << c.lower << ", " << c.upper << "]");
    const ProbitOne o = probitalone(c.mean, c.sd, c.lower, c.upper, true);
    ASSERT_EQ(o.code, 0);
    EXPECT_TRUE(same(o.lnl, c.lnl) && same(o.dl, c.dl) && same(o.du, c.du) &&
                same(o.dm, c.dm) && same(o.ds, c.ds))
        << o.lnl << " " << o.dl << " " << o.du << " " << o.dm << " " << o.ds;
  }
  for (const OrdBinomRow& c : kOrdBinom) {
    double lnl = 0.0, d = 0.0;
    std::int32_t code = 9;
    binom1(2, c.eta, 0.0, c.k, c.n, lnl, d, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(same(lnl, c.lnl) && same(d, c.dxb)) << c.eta << " " << c.k << " " << c.n;
  }
}

// A residual part that is not a number (an integrated residual loaded far
// out) fails the evaluation without a message, in each class whose test
// for a zero probability it would otherwise pass as a zero.
TEST(ContribNaN, ANaNProbabilityFailsRatherThanTakingTheFloor) {
  const double nan = std::nan("");
  Capture cap;
  double lnl = 0.0, dl = 0, du = 0, dm = 0, ds = 0, dr = 0;
  std::int32_t code = 0;
  const double lo = -0.5, hi = 0.5;
  lnlprobit(1, kDraw0, 0, nullptr, lnl, &lo, &hi, &dl, &du, &dm, &kSd, &ds, &kShift, &nan, true,
            false, 0, 0, code);
  EXPECT_EQ(code, contribnan);
  likologit(1, kDraw0, 0, lnl, &lo, &hi, &dl, &du, &dr, &nan, true, 0, 0, code);
  EXPECT_EQ(code, contribnan);
  const double di[1] = {1.0}, i1 = -0.3, i2 = -0.6;
  double grad[1] = {0};
  const float event[4] = {0, 1, 1, 1};
  likhazard(1, 1, kDraw0, 0, lnl, &nan, &dr, &i1, &i2, di, di, grad, event, true, code);
  EXPECT_EQ(code, contribnan);
  EXPECT_EQ(cap.screen, "");
  EXPECT_EQ(cap.file, "");
}

}  // namespace
}  // namespace kez
