// Tests of the evaluation entry: the checks of the derivative-mode code, the
// passes it runs and their switches, and the forward-difference Hessian of
// both sets (steps, backward steps, failures, the optimiser's coordinates).
// The pass is a stand-in with a smooth log-likelihood whose gradient is
// known in closed form, accumulated through the real accumulation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/lik/accum.h"
#include "estimate/lik/evalfcn.h"
#include "numeric/cholesky.h"

namespace kez {
namespace {

template <class T>
Table<T> fcntab(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}
template <class T>
Table<const T> fcnctab(const std::vector<T>& v) {
  return Table<const T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// f(x) = a'x + x'Bx/2 + exp(c'x), its "gradient" taken as a + Bx + c exp(c'x)
// with B as stored (a B that is not symmetric gives a field that is no
// gradient, whose difference matrix is not symmetric).
struct Smooth {
  int np = 0;
  std::vector<double> a, b, c;  // b column-major np x np
  double f(const double* x) const {
    double t = 0, e = 0;
    for (int i = 0; i < np; ++i) {
      t += a[i] * x[i];
      e += c[i] * x[i];
      for (int j = 0; j < np; ++j) t += 0.5 * b[i + j * np] * x[i] * x[j];
    }
    return t + std::exp(e);
  }
  void grad(const double* x, double* g) const {
    double e = 0;
    for (int i = 0; i < np; ++i) e += c[i] * x[i];
    for (int i = 0; i < np; ++i) {
      double t = a[i] + c[i] * std::exp(e);
      for (int j = 0; j < np; ++j) t += b[i + j * np] * x[j];
      g[i] = t;
    }
  }
  double hess(const double* x, int i, int j) const {  // 1-based, B symmetric
    double e = 0;
    for (int k = 0; k < np; ++k) e += c[k] * x[k];
    return b[(i - 1) + (j - 1) * np] + c[i - 1] * c[j - 1] * std::exp(e);
  }
};

// Whether the values lie in their domains (codes 1, 2, 3, 4 and Cholesky
// blocks, which must have a factor).
bool indomain(const PassCall& c) {
  for (std::int32_t i = 1; i <= c.nparm; ++i) {
    const double v = c.parval(i);
    switch (c.parmrange(i)) {
      case 1:
        if (!(v > 0)) return false;
        break;
      case 2:
        if (!(v > -1 && v < 1)) return false;
        break;
      case 3:
        if (!(v > 0 && v < 1)) return false;
        break;
      case 4:
        if (!(v > c.parval(i - 1))) return false;
        break;
      case 5:
        if (i == 1 || c.parmrange(i - 1) != 5) {
          std::int32_t q = 0;
          while (i + q <= c.nparm && c.parmrange(i + q) == 5) ++q;
          std::vector<double> l(q * (q + 1) / 2);
          std::int32_t flag = 0;
          cholpack(q, &c.parval(i), l.data(), flag);
          if (flag != 0) return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

// A pass of one case: the smooth function at the parameters, added through
// the accumulation. Records what every pass was given.
struct FakePass : LnlPass {
  struct Seen {
    int code, ensurepd, covwarn, underflow;
    std::vector<double> x, chol;
    bool ok;
  };
  Smooth fn;
  std::vector<Seen> seen;
  std::function<bool(const PassCall&)> fail;  // true: the pass fails
  std::int32_t ufcount = 0;
  bool lnlpass(WorkSpace&, const PassCall& c, double& lnl) override {
    Seen s{c.code,
           c.ensurepd,
           c.covwarn,
           c.underflow,
           std::vector<double>(c.parval.data(), c.parval.data() + c.parval.size()),
           std::vector<double>(c.chol.data(), c.chol.data() + c.chol.size()),
           true};
    int derivflag = 0;
    zeroaccum(c.code, c.n, derivflag, lnl, c.sums.grad1, c.sums.grad2, c.sums.mat1, c.sums.mat2);
    s.ok = indomain(c) && !(fail && fail(c));
    seen.push_back(s);
    if (!s.ok) {
      lnl = lnlfail();
      return false;
    }
    std::vector<double> score(static_cast<std::size_t>(c.nparm));
    fn.grad(c.parval.data(), score.data());
    const CaseAdd one{1, 1, 1.0f, 0, fn.f(c.parval.data()), fcnctab(score)};
    const AccumCtl ctl{1.0f, c.lv, c.underflow};
    EvalSums sums = c.sums;
    std::vector<double> work(static_cast<std::size_t>(chainworklen(c.nparm)));
    lnlaccum(decodemode(c.code), one, ctl,
             ParmScale{c.nparm, c.n, c.parmrange, c.freeflag, c.parval, c.chol}, sums, lnl, ufcount,
             fcntab(work));
    endaccum(c.code, c.n, sums);
    return true;
  }
};

// Parameters, the caller's sums and one evaluation at a time.
struct EvalRun {
  std::vector<double> x, chol;
  std::vector<std::int32_t> codes, freeflag;
  std::int32_t nparm = 0, n = 0;
  std::vector<double> score, g1, g1w, g2, g2w, m1, m2;
  double lnl = 0.0;
  std::unique_ptr<WorkSpace> ws = std::make_unique<WorkSpace>(1 << 16);
  FakePass pass;
  EvalSettings set{1};
  int status = 0;
  std::string screen;

  EvalRun(std::vector<double> values, std::vector<std::int32_t> dom, std::vector<std::int32_t> fr)
      : x(std::move(values)), codes(std::move(dom)), freeflag(std::move(fr)) {
    nparm = static_cast<std::int32_t>(x.size());
    for (std::int32_t f : freeflag) n += f == 1 ? 1 : 0;
    score.assign(n, 5.0);
    g1 = g1w = g2 = g2w = score;
    m1.assign(static_cast<std::size_t>(n) * n, 5.0);
    m2 = m1;
    // The factors of the Cholesky blocks, as the optimiser keeps them.
    for (std::int32_t i = 1; i <= nparm; ++i) {
      if (codes[i - 1] != 5 || (i > 1 && codes[i - 2] == 5)) continue;
      int q = 0;
      while (i + q <= nparm && codes[i + q - 1] == 5) ++q;
      const std::size_t at = chol.size();
      chol.resize(at + q * (q + 1) / 2);
      std::int32_t flag = 0;
      cholpack(q, &x[i - 1], &chol[at], flag);
      EXPECT_EQ(flag, 0);
    }
    pass.fn.np = nparm;
    pass.fn.a.assign(nparm, 0.0);
    pass.fn.c.assign(nparm, 0.0);
    pass.fn.b.assign(static_cast<std::size_t>(nparm) * nparm, 0.0);
  }
  EvalSums sums() { return {fcntab(score), fcntab(g1), fcntab(g1w), fcntab(g2), fcntab(g2w), fcntab(m1), fcntab(m2)}; }
  // One evaluation through the seam, the screen captured.
  void eval(int code) {
    pass.seen.clear();
    screen.clear();
    status = runprogram([&] {
      attachoutput(chscreen, &screen);
      EvalSums s = sums();
      const EvalPoint at{nparm, n, fcntab(x), fcnctab(codes), fcnctab(freeflag), fcnctab(chol), {}};
      evalcode(pass, set, code, *ws, at, lnl, s, EvalLevels{0, 1, 1});
      return 0;
    });
    resetstdchannels();
  }
  double mat1(int k, int j) const { return m1[(k - 1) + (j - 1) * n]; }
  double mat2(int k, int j) const { return m2[(k - 1) + (j - 1) * n]; }
};

std::uint64_t dblbits(double v) { return std::bit_cast<std::uint64_t>(v); }

const std::string fcnbugmsg =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

EvalRun threerun() {
  EvalRun r({0.5, -0.25, 1.5}, {0, 0, 0}, {1, 1, 1});
  r.pass.fn.a = {0.1, 0.2, 0.3};
  r.pass.fn.b = {-2.0, 0.5, 0.1, 0.5, -1.0, 0.2, 0.1, 0.2, -3.0};
  r.pass.fn.c = {0.1, -0.2, 0.05};
  return r;
}

TEST(EvalfcnCodes, HessianDigitsOutsideThirteenAndTwentyFourStop) {
  for (int code : {14, 23, 103, 3, -14, -103, 114, 123, 15, 19, 209}) {
    SCOPED_TRACE(code);
    EvalRun r = threerun();
    r.eval(code);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen, fcnbugmsg);
    EXPECT_TRUE(r.pass.seen.empty());
    EXPECT_EQ(r.lnl, 0.0);
  }
}

TEST(EvalfcnCodes, PassesAndTheirSwitches) {
  struct Row {
    int code, base, moved, repair;
  };
  const Row rows[] = {
      {113, 110, 10, 1},  {13, 10, 10, 1},  {124, 120, 20, 1},  {24, 20, 20, 1},
      {-113, 110, 10, 0}, {-13, 10, 10, 0}, {-124, 120, 20, 0}, {-24, 20, 20, 0},
      {111, 111, 0, 1},   {11, 11, 0, 1},   {22, 22, 0, 1},     {-100, 100, 0, 0},
      {100, 100, 0, 1},   {110, 110, 0, 1}, {10, 10, 0, 1},     {20, 20, 0, 1},
  };
  for (const Row& w : rows) {
    SCOPED_TRACE(w.code);
    EvalRun r = threerun();
    r.eval(w.code);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.pass.seen.size(), w.moved != 0 ? 4u : 1u);
    EXPECT_EQ(r.pass.seen[0].code, w.base);
    EXPECT_EQ(r.pass.seen[0].ensurepd, w.repair);
    EXPECT_EQ(r.pass.seen[0].covwarn, 1);
    EXPECT_EQ(r.pass.seen[0].underflow, 1);
    for (std::size_t p = 1; p < r.pass.seen.size(); ++p) {
      EXPECT_EQ(r.pass.seen[p].code, w.moved);
      EXPECT_EQ(r.pass.seen[p].ensurepd, 0);
      EXPECT_EQ(r.pass.seen[p].covwarn, 0);
      EXPECT_EQ(r.pass.seen[p].underflow, 0);
    }
    EXPECT_FALSE(std::isnan(r.lnl));
  }
}

TEST(EvalfcnRequests, NamedRequestsGiveTheirCodesThroughTheSeam) {
  // What the estimation asks for by name, the code the evaluation decodes,
  // and the code of the base pass.
  struct Row {
    const char* what;
    EvalRequest req;
    int code, base, passes;
  };
  const Row rows[] = {
      {"grid point", EvalRequest::loglik().norepair(), -100, 100, 1},
      {"step", EvalRequest::loglik(), 100, 100, 1},
      {"first iteration", EvalRequest::bothsets(true, false), 111, 111, 1},
      {"first iteration, numerical", EvalRequest::bothsets(true, true), 113, 110, 4},
      {"later iteration", EvalRequest::bothsets(false, false), 11, 11, 1},
      {"later iteration, numerical", EvalRequest::bothsets(false, true), 13, 10, 4},
      {"final Hessian", EvalRequest::firstset(true), 24, 20, 4},
      {"numerical standard errors", EvalRequest::firstset(false), 22, 22, 1},
  };
  for (const Row& w : rows) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(derivcode(w.req), w.code);
    EvalRun r = threerun();
    PassSeam seam(r.pass, r.set);
    EvalSeam& e = seam;
    EvalRequest req = w.req;
    req.levels(InfoLevels{0, 1}, true);
    r.status = runprogram([&] {
      attachoutput(chscreen, &r.screen);
      EvalSums s = r.sums();
      const EvalPoint at{r.nparm, r.n, fcntab(r.x), fcnctab(r.codes), fcnctab(r.freeflag), fcnctab(r.chol), {}};
      e.evalfcn(req, *r.ws, at, r.lnl, s);
      return 0;
    });
    resetstdchannels();
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.pass.seen.size(), static_cast<std::size_t>(w.passes));
    EXPECT_EQ(r.pass.seen[0].code, w.base);
    EXPECT_EQ(r.pass.seen[0].ensurepd, w.req.repair ? 1 : 0);
    EXPECT_EQ(r.pass.seen[0].underflow, 1);
  }
}

TEST(EvalfcnCodes, RepairOffForOneCallOnly) {
  EvalRun r = threerun();
  std::vector<int> seen;
  for (int code : {-100, 100, -111, 111}) {
    r.eval(code);
    seen.push_back(r.pass.seen[0].ensurepd);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 1}));
  // Without the setting no code switches it on.
  r.set.ensurepd = 0;
  r.eval(100);
  EXPECT_EQ(r.pass.seen[0].ensurepd, 0);
}

TEST(EvalfcnCodes, LogLikelihoodOnlyTouchesNothingElse) {
  EvalRun r = threerun();
  r.eval(100);
  EXPECT_DOUBLE_EQ(r.lnl, r.pass.fn.f(r.x.data()));
  for (const auto* v : {&r.score, &r.g1, &r.g1w, &r.g2, &r.g2w})
    EXPECT_EQ(*v, std::vector<double>(3, 5.0));
  EXPECT_EQ(r.m1, std::vector<double>(9, 5.0));
  EXPECT_EQ(r.m2, std::vector<double>(9, 5.0));
}

TEST(EvalfcnCodes, GradientCodesKeepTheCallersLogLikelihood) {
  for (int code : {10, 20}) {
    SCOPED_TRACE(code);
    EvalRun r = threerun();
    r.lnl = 42.0;
    r.eval(code);
    EXPECT_EQ(r.lnl, 42.0);
    EXPECT_NE(r.g1, std::vector<double>(3, 5.0));
    r.pass.fail = [](const PassCall&) { return true; };
    r.eval(code);
    EXPECT_EQ(dblbits(r.lnl), dblbits(dnan()));
  }
}

TEST(EvalfcnHessian, StepsAndTheParameterVector) {
  // Steps 1e-8 at 0 and 1.0 at 1e6; every moved pass sees the base vector
  // but for its one parameter; the caller's vector is unchanged to the bit.
  EvalRun r({0.0, 1e6, 0.7, 0.5}, {0, 0, 0, 0}, {1, 1, 0, 1});
  r.pass.fn.a = {0.1, 0.2, 0.3, 0.4};
  // The large parameter enters only its own gradient, so that the other
  // gradients stay small beside the step of 1e-8.
  r.pass.fn.b = {-2.0, 0.0, 0.1,  0.3, 0.0, -1.0, 0.0, 0.0,
                 0.1,  0.0, -3.0, 0.1, 0.3, 0.0,  0.1, -1.5};
  const std::vector<double> before = r.x;
  r.eval(24);
  ASSERT_EQ(r.pass.seen.size(), 4u);
  const double want1[4] = {1e-8, 1e6, 0.7, 0.5};
  const double want2[4] = {0.0, 1000001.0, 0.7, 0.5};
  const double want3[4] = {0.0, 1e6, 0.7, 0.5 + fdstep(0.5)};
  const double* want[3] = {want1, want2, want3};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(dblbits(r.pass.seen[p + 1].x[i]), dblbits(want[p][i])) << p << i;
  EXPECT_EQ(fdstep(0.0), 1e-8);
  EXPECT_EQ(fdstep(1e6), 1.0);
  EXPECT_EQ(std::memcmp(before.data(), r.x.data(), before.size() * sizeof(double)), 0);
  // A quadratic: the difference matrix is B over the free parameters 1, 2, 4.
  const int fr[3] = {1, 2, 4};
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(r.mat1(k, j), r.pass.fn.b[(fr[k - 1] - 1) + (fr[j - 1] - 1) * 4], 1e-6);
  EXPECT_EQ(r.m2, std::vector<double>(9, 5.0));
}

TEST(EvalfcnHessian, NoFreeParameterNoMovedPass) {
  EvalRun r({0.5, 1.0}, {0, 0}, {0, 0});
  r.eval(113);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.pass.seen.size(), 1u);
  EXPECT_EQ(r.pass.seen[0].code, 110);
}

TEST(EvalfcnHessian, RowsInParameterOrderThenAveraged) {
  // A field that is no gradient: the raw rows are the columns of B, and
  // the result their mean with the transpose, over the free parameters.
  EvalRun r({0.2, 0.4, 0.6, 0.8}, {0, 0, 0, 0}, {1, 0, 1, 1});
  r.pass.fn.b = {1.0, 2.0,  3.0,  4.0,  5.0,  6.0,  7.0,  8.0,
                 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0};
  r.eval(13);
  const int fr[3] = {1, 3, 4};
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 3; ++j) {
      const int i1 = fr[k - 1] - 1, i2 = fr[j - 1] - 1;
      const double want = 0.5 * (r.pass.fn.b[i1 + 4 * i2] + r.pass.fn.b[i2 + 4 * i1]);
      EXPECT_NEAR(r.mat1(k, j), want, 1e-6) << k << j;
      EXPECT_EQ(dblbits(r.mat1(k, j)), dblbits(r.mat1(j, k)));
      EXPECT_EQ(dblbits(r.mat2(k, j)), dblbits(r.mat2(j, k)));
      EXPECT_NEAR(r.mat2(k, j), want, 1e-6);
    }
}

// The point and function of the oracle tests/oracles/set2_hessian.py: 14
// parameters with codes 0, 1, 2, 3, 0 (fixed), 41, 4, 4 and a 3 x 3
// Cholesky block; f(x) = a'x + x'Bx/2 + exp(c'x).
struct Oracle {
  static constexpr int np = 14;
  std::vector<double> x = {0.3, 1.7, 0.4, 0.25, 0.5, -0.5, 0.2, 1.1, 1.2, 0.8, 1.5, 0.3, -0.2, 0.4};
  std::vector<std::int32_t> codes = {0, 1, 2, 3, 0, 41, 4, 4, 5, 5, 5, 0, 0, 0};
  std::vector<std::int32_t> freeflag = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<double> a, c, b;
  Oracle() {
    for (int i = 1; i <= np; ++i) {
      a.push_back(0.1 * i - 0.5);
      c.push_back(0.05 * ((i % 3) - 1));
    }
    b.resize(np * np);
    for (int i = 1; i <= np; ++i)
      for (int j = 1; j <= np; ++j)
        b[(i - 1) + (j - 1) * np] =
            i == j ? -1.0 - 0.1 * i : 0.05 * (i + j) / (1 + std::abs(i - j));
  }
};

// The gradient and the lower triangle (row by row) of the Hessian in the
// optimiser's coordinates at the oracle's point.
const double oraclegrad[13] = {
    -0.26667723942723942, -3.0942999896603387, -0.021729829409540806, 0.062139756663625445,
    3.2432063492063494,   0.7556987359180038,  -0.16278912524828093,  -0.30846211871657753,
    0.28704266652366273,  -0.9748902189880374, 1.96510000059585,      2.5586559930625803,
    0.36206609435654203,
};
const double oraclehess[91] = {
    -1.1000000000000001,   0.12750000000000002,  -6.5535631613172647,
    0.027778203366142483,  0.086401610925264657, -0.20451020045207124,
    0.0099471839432434585, 0.027056340325622212, 0.011605225736825445,
    0.026677342388807227,  0.17172619047619049,  0.38492857142857141,
    0.12673805285802509,   0.067508221694812276, -3.2333333333333336,
    0.079375000000000006,  0.17784751755303031,  0.055021876266702838,
    0.028687678492314139,  -1.5341666666666668,  -0.59031993332486622,
    0.050625000000000006,  0.11391109399675327,  0.033241837798611296,
    0.017188733853924701,  -1.0725000000000001,  -0.89584543188368995,
    -1.6183403948130253,   0.06666666666666666,  0.13408282705194802,
    0.044369384635177975,  0.020690142601946394, 1.055,
    0.57846057584491979,   0.45573502608632549,  -3.0401088201650111,
    0.03039535714285715,   0.064912512907633229, 0.018483394535664031,
    0.008974409639557542,  0.39500738095238099,  0.21285337292768719,
    0.16200112233559781,   0.34970636069539347,  -0.38520392627196244,
    0.051766102029838305,  0.10970801348478648,  0.030176432424554167,
    0.014460764865687316,  0.55744025815454388,  0.29422830464260936,
    0.21718435086702838,   0.40506359706478892,  0.2580088003618282,
    -4.2683942251088694,   0.056686011904761907, 0.10730897399597274,
    0.035834807276353716,  0.015658274199142026, 0.59580257936507938,
    0.30894427946797013,   0.22499532360167588,  0.44289016376919406,
    -0.62857252942237905,  0.74121974208212615,  -5.313170018778351,
    0.037123876123876122,  0.072676660678033077, 0.020322440590129472,
    0.0089727216325853542, 0.26880291005291005,  0.13520452996244802,
    0.094023681380290316,  0.14703318673104153,  -0.23978463630285537,
    -1.14145088664833,     1.4651026512618975,   -1.0373984891433615,
    0.056944975677020812,  0.11828009797554943,  0.031303963105251143,
    0.014671606341865311,  0.50040417462780988,  0.25975119445132682,
    0.18764809586498328,   0.32296335519267175,  0.075439458468465208,
    -0.87640634946749518,  0.99704995856858781,  -0.55027036287032183,
    -1.8868442171395064,
};

EvalRun oraclerun() {
  Oracle o;
  EvalRun r(o.x, o.codes, o.freeflag);
  r.pass.fn.a = o.a;
  r.pass.fn.b = o.b;
  r.pass.fn.c = o.c;
  return r;
}

TEST(AccumChain, ScoreReachesTheOptimisersCoordinates) {
  EvalRun r = oraclerun();
  r.eval(-11);
  for (int k = 0; k < 13; ++k)
    EXPECT_NEAR(r.g2[k], oraclegrad[k], 1e-13 * (1 + std::fabs(oraclegrad[k]))) << k;
}

TEST(EvalfcnHessian, BothSetsAgainstTheExactHessians) {
  // Every domain code, an increasing vector and a 3 x 3 Cholesky block:
  // matrix 1 is the Hessian in the parameters as reported, matrix 2 the
  // Hessian in the optimiser's coordinates.
  EvalRun r = oraclerun();
  r.eval(113);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.pass.seen.size(), 14u);
  EXPECT_DOUBLE_EQ(r.lnl, r.pass.fn.f(r.x.data()));
  for (int k = 0; k < 13; ++k)
    EXPECT_NEAR(r.g2[k], oraclegrad[k], 1e-13 * (1 + std::fabs(oraclegrad[k]))) << k;
  std::vector<int> fr;
  for (int i = 1; i <= 14; ++i)
    if (r.freeflag[i - 1] == 1) fr.push_back(i);
  int at = 0;
  for (int k = 1; k <= 13; ++k)
    for (int j = 1; j <= k; ++j, ++at) {
      const double h2 = oraclehess[at];
      EXPECT_NEAR(r.mat2(k, j), h2, 2e-5 * (1 + std::fabs(h2))) << k << "," << j;
      EXPECT_EQ(dblbits(r.mat2(k, j)), dblbits(r.mat2(j, k)));
      const double h1 = r.pass.fn.hess(r.x.data(), fr[k - 1], fr[j - 1]);
      EXPECT_NEAR(r.mat1(k, j), h1, 2e-5 * (1 + std::fabs(h1))) << k << "," << j;
      EXPECT_EQ(dblbits(r.mat1(k, j)), dblbits(r.mat1(j, k)));
    }
  // Passes that move a member of the Cholesky block get the factor of the
  // moved block; the others the caller's factor.
  for (std::size_t p = 1; p < r.pass.seen.size(); ++p) {
    std::vector<double> l(6);
    std::int32_t flag = 0;
    cholpack(3, &r.pass.seen[p].x[8], l.data(), flag);
    EXPECT_EQ(r.pass.seen[p].chol, l) << p;
  }
  // Set 1 alone (code 124) gives the same matrix 1 and leaves matrix 2.
  const std::vector<double> m1 = r.m1;
  r.m2.assign(r.m2.size(), 5.0);
  r.eval(124);
  EXPECT_EQ(r.m1, m1);
  EXPECT_EQ(r.m2, std::vector<double>(r.m2.size(), 5.0));
}

TEST(EvalfcnHessian, ForwardStepOutsideTheDomainStepsBack) {
  // Each free parameter sits where x + h leaves its domain: a correlation
  // and a probability just below 1, the first member of an increasing
  // vector just below the second, and the correlation of a Cholesky block
  // just below 1 (x + h has no factor, so that pass is not run).
  const double nearone = 1.0 - 4e-7;
  EvalRun r({nearone, nearone, 0.0, 5e-9, 1.0, 2.0, nearone}, {2, 3, 41, 4, 5, 5, 0},
            {1, 1, 1, 0, 1, 1, 1});
  std::vector<double> b(49, 0.0);
  for (int i = 0; i < 7; ++i) {
    b[i + 7 * i] = -1.0 - i;
    if (i > 0) b[i + 7 * (i - 1)] = b[(i - 1) + 7 * i] = 0.25;
  }
  r.pass.fn.b = b;
  r.pass.fn.a = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
  const std::vector<double> base = r.x;
  r.eval(124);
  ASSERT_EQ(r.status, 0);
  EXPECT_FALSE(std::isnan(r.lnl));
  // Passes per free parameter: the forward pass fails (not run for the
  // block's correlation), then the backward one.
  const int fr[6] = {1, 2, 3, 5, 6, 7};
  std::size_t p = 1;
  for (int k = 0; k < 6; ++k) {
    const int i = fr[k];
    const double xi = base[i - 1], h = fdstep(xi);
    const bool edge = i != 5 && i != 6;
    if (edge && i != 7) {
      ASSERT_LT(p, r.pass.seen.size());
      EXPECT_EQ(dblbits(r.pass.seen[p].x[i - 1]), dblbits(xi + h)) << i;
      EXPECT_FALSE(r.pass.seen[p].ok);
      ++p;
    }
    ASSERT_LT(p, r.pass.seen.size());
    const double want = edge ? xi - h : xi + h;
    EXPECT_EQ(dblbits(r.pass.seen[p].x[i - 1]), dblbits(want)) << i;
    EXPECT_TRUE(r.pass.seen[p].ok);
    ++p;
  }
  EXPECT_EQ(p, r.pass.seen.size());
  // A quadratic: either difference gives B.
  for (int k = 1; k <= 6; ++k)
    for (int j = 1; j <= 6; ++j)
      EXPECT_NEAR(r.mat1(k, j), b[(fr[k - 1] - 1) + 7 * (fr[j - 1] - 1)], 1e-6) << k << j;
  EXPECT_EQ(std::memcmp(base.data(), r.x.data(), base.size() * sizeof(double)), 0);
}

TEST(EvalfcnHessian, BothStepsFailingFailTheEvaluation) {
  EvalRun r = threerun();
  const double x2 = r.x[1];
  r.pass.fail = [x2](const PassCall& c) { return c.parval(2) != x2; };
  r.eval(113);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dblbits(r.lnl), dblbits(dnan()));
  EXPECT_EQ(r.pass.seen.size(), 5u);  // base, parameter 1, parameter 2 twice, parameter 3
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 3; ++j) {
      const bool nan = k == 2 || j == 2;
      EXPECT_EQ(std::isnan(r.mat1(k, j)), nan) << k << j;
      EXPECT_EQ(std::isnan(r.mat2(k, j)), nan) << k << j;
    }
  // Code 13 asks for no log-likelihood, and still gets the NaN.
  r.lnl = 3.0;
  r.eval(13);
  EXPECT_EQ(dblbits(r.lnl), dblbits(dnan()));
}

TEST(EvalfcnHessian, FailedBasePassStillRunsTheMovedPasses) {
  EvalRun r = threerun();
  r.pass.fail = [](const PassCall& c) { return c.code == 110; };
  r.eval(113);
  EXPECT_EQ(dblbits(r.lnl), dblbits(dnan()));
  ASSERT_EQ(r.pass.seen.size(), 4u);
  for (std::size_t p = 1; p < 4; ++p) EXPECT_TRUE(r.pass.seen[p].ok);
}

}  // namespace
}  // namespace kez
