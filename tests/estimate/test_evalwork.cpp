// The evaluation arrays on cases the data pass prepared: their sizes found
// by walking the mapped lists, and the model equations of every class
// evaluated on each case exactly as the pass wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/channels.h"
#include "estimate/lik/evalwork.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::PassOut;
using testutil::PassWorld;
using testutil::TempDir;

// The families data set: observation 1001 with two level-2 branches (age 4
// girl 1 with visits of weight 12 and 18; age 6 girl 0 with one of weight
// 20), region 1; observation 1002 with one branch (age 2 girl 1, weight 11),
// region 2.
const char* const workcontrol =
    "DSN = fam;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE PARAMETER b1;\n"
    "DEFINE VECTOR cuts; DIM = 2; INCREASING;\n"
    "DEFINE SPLINE dur; NODES = 0 20;\n"
    "LOGIT MODEL; OUTCOME = girl; MODEL = PAR b0 + PAR b1 * age;\n"
    "ORDERED LOGIT MODEL; OUTCOMES = girl (girl+1); THRESHOLDS = cuts;\n"
    "  MODEL = PAR b1 * age;\n"
    "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
    "  INCIDENCE = EXP(PAR b0 + PAR b1 * weight);\n"
    "HAZARD MODEL; CENSOR = girl; DURATION = (age+girl-1) age;\n"
    "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1;\n"
    "MULTINOMIAL LOGIT MODEL; OUTCOME = region; MODEL 1 = PAR b0; MODEL 2 = PAR b1;\n"
    "STARTING VALUES;\n"
    "  b0 T 0.5 b1 T -0.25 c1 T -1 c2 T 1 h1 T 0.1 h2 T 0.2 h3 T -0.3;\n";

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(EvalWork, EveryClassEvaluatesOnThePreparedCases) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  PassWorld w(t, "fam.dat", workcontrol);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  PassOut r;
  testutil::runpass(t, w, r);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  ASSERT_EQ(r.store.size(), 2);

  const SpecTabs& s = w.spec.t;
  const std::int64_t nslots = w.sz.nstartval;
  ASSERT_EQ(nslots, 7);
  const SplineView spl = splview(s);
  const EvalDims d = evaldims(r.store, s.distdim, spl, nslots, InfoLevels{1, 1});
  // The largest case (observation 1001): two binary and two ordered logit
  // outcomes, three Poisson outcomes, two spells, one multinomial model of
  // two equations.
  EXPECT_EQ(d.rows[cllogit], 4);
  EXPECT_EQ(d.lprows, 4);
  EXPECT_EQ(d.rows[clpoisson], 3);
  EXPECT_EQ(d.rows[clhazard], 2);
  EXPECT_EQ(d.rows[clmnl], 2);
  EXPECT_EQ(d.haz.maxhaz, 2);
  EXPECT_EQ(d.haz.maxrefs, 1);
  EXPECT_EQ(d.haz.maxcoef, 3);
  EXPECT_EQ(d.haz.maxsub, 1);
  // PAR b0 + PAR b1 * age: one block, then two; the most of any equation.
  EXPECT_EQ(d.blocks, 3);

  CaseWork cw;
  std::vector<double> par(s.parval.data(), s.parval.data() + nslots);
  std::vector<std::vector<double>> logit, pois, mnl, bounds;
  std::vector<double> i1, i2;
  const testutil::CtlRun run = w.program([&] {
    carvecasework(*w.ws, d, spl, cw, InfoLevels{1, 1});
    for (std::int64_t k = 1; k <= r.store.size(); ++k) {
      const CaseView c = r.store.at(k);
      bindcase(c, s.distdim, cw, InfoLevels{1, 1});
      EqCase q;
      q.map = c.mapmoel;
      q.cv = c.casevals;
      q.par = Table<const double>(par.data(), nslots);
      q.grad = cw.grad;
      q.dim = s.distdim;
      q.npar = static_cast<std::int32_t>(nslots);
      q.lv = InfoLevels{1, 1};
      cw.caselnl = 0.0;
      ASSERT_EQ(eqdispatch(1, false, q, cw.a), 0);
      const EqArrays& a = cw.a;
      std::vector<double> lg, ps, ml, bd;
      for (std::int64_t u = 1; u <= a.nlogit; ++u) {
        lg.push_back(a.lp.at(u, 0));
        bd.push_back(a.bounds(u));
        bd.push_back(a.bounds(a.lp.stride + u));
      }
      for (std::int64_t u = 1; u <= a.npois; ++u) ps.push_back(a.pois.at(u, 0));
      for (std::int64_t u = 1; u <= a.nmnleq; ++u) ml.push_back(a.mnl.at(u, 0));
      for (std::int64_t u = 1; u <= a.nhaz; ++u) {
        i1.push_back(a.haz.i1(u));
        i2.push_back(a.haz.i2(u));
      }
      logit.push_back(sorted(lg));
      pois.push_back(sorted(ps));
      mnl.push_back(ml);
      bounds.push_back(sorted(bd));
    }
  });
  ASSERT_EQ(run.status, 0) << run.screen;
  ASSERT_EQ(logit.size(), 2u);
  // b0 + b1 age and b1 age at ages 4 and 6, then at age 2.
  EXPECT_EQ(logit[0], (std::vector<double>{-1.5, -1.0, -1.0, -0.5}));
  EXPECT_EQ(logit[1], (std::vector<double>{-0.5, 0.0}));
  // b0 + b1 weight at weights 12, 18, 20, then 11.
  EXPECT_EQ(pois[0], (std::vector<double>{-4.5, -4.0, -2.5}));
  EXPECT_EQ(pois[1], (std::vector<double>{-2.25}));
  EXPECT_EQ(mnl[0], (std::vector<double>{0.5, -0.25}));
  EXPECT_EQ(mnl[1], (std::vector<double>{0.5, -0.25}));
  // Observation 1002: the binary outcome girl = 1 is the interval (0, Inf)
  // less b0 + 2 b1 = 0; the ordered outcome (1, 2) lies between the
  // thresholds -1 and 1 less b1 x 2 = -0.5.
  EXPECT_EQ(bounds[1], (std::vector<double>{-0.5, 0.0, 1.5, INFINITY}));
  // The spells: log-survivals, never positive; the censored spells (girl
  // 1) have no second integral.
  ASSERT_EQ(i1.size(), 3u);
  for (double v : i1) EXPECT_LE(v, 0.0);
  for (double v : i2) EXPECT_LE(v, 0.0);
}

}  // namespace
}  // namespace kez
