// What the run's phases hand each other: the data pass hands its rule
// offsets on in its own result, the driver keeps the integrated dimensions
// in tables of their own, and the pre-run report only reads the statement
// tables, so that the likelihood is the same to the bit whether the report
// has run or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "estimate/run/estdrive.h"
#include "estimate/run/prerun.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikEval;
using testutil::LikWorld;
using testutil::OtherPass;
using testutil::TempDir;

template <class T>
void addbytes(std::vector<unsigned char>& b, const Table<T>& t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  b.insert(b.end(), p, p + t.size() * static_cast<std::int64_t>(sizeof(T)));
}

// The bytes of every statement table.
std::vector<unsigned char> specbytes(const SpecTabs& t) {
  std::vector<unsigned char> b;
  addbytes(b, t.parval);
  addbytes(b, t.gridreal);
  addbytes(b, t.exprcode);
  for (const Table<std::int32_t>* x :
       {&t.gridint,    &t.eqlevel,    &t.distdim,    &t.intpoints,  &t.dimwork,    &t.parmrange,
        &t.distpar1,   &t.distnpar,   &t.distcode,   &t.distrestr,  &t.restrmap,   &t.meqcode,
        &t.meqstart,   &t.modeldsnum, &t.modeltype,  &t.numden,     &t.modeldsidx, &t.regsetnvar,
        &t.regsetpos,  &t.pvmref,     &t.regsetref,  &t.distref,    &t.pvmpar1,    &t.pvmdim,
        &t.statvarptr, &t.statvarlist, &t.tfmask,    &t.splpar1,    &t.splnode1,   &t.splnnode,
        &t.spltype,    &t.splref,     &t.stdnormonly})
    addbytes(b, *x);
  for (const Table<char>* x :
       {&t.parname, &t.dimname, &t.timevar, &t.pvmname, &t.regsetname, &t.splname})
    addbytes(b, *x);
  return b;
}

// The head of the report for the world's run, written with both channels
// captured.
testutil::CtlRun prerun(LikWorld& w) {
  testutil::PassWorld& pw = w.world();
  RunHead head;
  head.versioncode = 2095;
  head.ctlname = "run.kez";
  head.dsname = "fam.dat";
  head.startdate = std::string(24, ' ');
  head.createdate = std::string(24, ' ');
  head.nlev = pw.setup.ds.head.nlev;
  return pw.program([&] {
    prerunrep(*pw.ws, pw.set, head, w.pass().summary, pw.spec.t, w.nparm(), pw.sz.ngrid,
              std::max<std::int64_t>(pw.sz.maxdim, 1));
  });
}

void expectsamebits(const LikEval& a, const LikEval& b, const char* what) {
  EXPECT_EQ(std::memcmp(&a.lnl, &b.lnl, sizeof(double)), 0) << what << ": " << a.lnl << " " << b.lnl;
  EXPECT_EQ(a.grad1, b.grad1) << what;
  EXPECT_EQ(a.grad2, b.grad2) << what;
  EXPECT_EQ(a.mat1, b.mat1) << what;
  EXPECT_EQ(a.mat2, b.mat2) << what;
}

// An autoregressive residual whose time variable need not increase (its
// distribution code carries the sign of INCREASING=NO), and a random
// intercept integrated with Gauss-Hermite points.
TEST(Handoffs, LikelihoodDoesNotDependOnThePreRunReport) {
  struct Model {
    const char* what;
    const char* text;
    std::vector<double> at;
  } const models[] = {
      {"AR(1), INCREASING=NO",
       "DSN = fam;\nDEFINE PARAMETER b0;\n"
       "DEFINE AR(1) DISTRIBUTION; TIMEVAR = month; INCREASING=NO; NAME = a;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
       "CONTINUOUS MODEL; OUTCOME = weight;\n"
       "  MODEL = PAR b0 + RES(DRAW=_IID, REF=a) + RES(DRAW=_IID, REF=e);\n"
       "STARTING VALUES; b0 T 15 rho T 0.6 s T 2 se T 1.5;\n",
       {14, -0.4, 3, 0.8}},
      {"random intercept",
       "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
       "  NUMBER OF INTEGRATION POINTS = 12;\n"
       "LOGIT MODEL; OUTCOME = girl;\n"
       "  MODEL = PAR b0 + PAR b1 * age + INTRES(DRAW=_id, REF=u);\n"
       "STARTING VALUES; b0 T 0.5 b1 T -0.25 s T 1.3;\n",
       {0.3, -0.1, 0.9}},
  };
  for (const Model& m : models) {
    TempDir t;
    ASSERT_EQ(testutil::families(t), 0);
    LikWorld w(t, "fam", m.text);
    ASSERT_TRUE(w.ready()) << m.what << w.messages();
    const SpecTabs& tabs = w.world().spec.t;
    const LikEval before = w.eval(111, m.at);
    ASSERT_EQ(before.run.status, 0) << m.what << before.run.screen;
    ASSERT_TRUE(std::isfinite(before.lnl)) << m.what;

    const std::vector<unsigned char> spec = specbytes(tabs);
    const std::vector<std::int32_t> codes(tabs.distcode.data(),
                                          tabs.distcode.data() + tabs.distcode.size());
    const testutil::CtlRun report = prerun(w);
    ASSERT_EQ(report.status, 0) << m.what << report.screen;
    ASSERT_NE(report.file.find("The following distributions have been defined:"),
              std::string::npos)
        << m.what;
    // The report reads the statement tables and writes none of them: the
    // sign that marks INCREASING=NO stays in the code.
    EXPECT_TRUE(specbytes(tabs) == spec) << m.what;
    EXPECT_EQ(std::vector<std::int32_t>(tabs.distcode.data(),
                                        tabs.distcode.data() + tabs.distcode.size()),
              codes)
        << m.what;

    // The same pass after the report, and a pass laid out after it as the
    // run lays its own out.
    expectsamebits(before, w.eval(111, m.at), m.what);
    OtherPass later(w, [](PassSpec&) {});
    ASSERT_TRUE(later.ready()) << m.what << later.messages();
    expectsamebits(before, later.eval(111, m.at), m.what);
  }
}

// INCREASING=NO is a flag of its own beside the distribution's code; the
// data pass's time check and the echo read it there.
TEST(Handoffs, IncreasingFlagBesideTheCode) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE AR(1) DISTRIBUTION; TIMEVAR = month; NAME = g;\n"
             "DEFINE AR(1) DISTRIBUTION; TIMEVAR = month; INCREASING=NO; NAME = a;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "CONTINUOUS MODEL; OUTCOME = weight;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=a) + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES; b0 T 15 rho1 T 0.3 s1 T 1 rho T 0.6 s T 2 se T 1.5;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const SpecTabs& tabs = w.world().spec.t;
  EXPECT_EQ(tabs.distcode(1), 1102);
  EXPECT_EQ(tabs.distcode(2), -1102);
  EXPECT_EQ(tabs.distnoincr, (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_TRUE(timeincreasing(tabs, 1));
  EXPECT_FALSE(timeincreasing(tabs, 2));
  EXPECT_TRUE(timeincreasing(tabs, 3));
}

// The data pass fills the Gauss-Hermite offsets of its own result and leaves
// the statement tables' piece for them as the second pass laid it out; the
// driver keeps the dimensions with points in tables of their own.
TEST(Handoffs, RuleOffsetsInThePassResult) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
             "  NUMBER OF INTEGRATION POINTS = 6;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = c;\n"
             "  NUMBER OF INTEGRATION POINTS = 5;\n"
             "POISSON MODEL; OUTCOME = month; EXPOSURE = ;\n"
             "  INCIDENCE = EXP(PAR b0 + INTRES(DRAW=_id, REF=f)\n"
             "                  + INTRES(DRAW=_LEVEL 2, REF=c));\n"
             "OPTION PROFICIENCY = GURU;\n"
             "STARTING VALUES; b0 T 0.5 sf T 0.4 sc T 0.3;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const SpecTabs& tabs = w.world().spec.t;
  const PassResult& r = w.pass().out;
  ASSERT_EQ(r.ruleoffsets().size(), 2);
  EXPECT_EQ(r.ruleoffsets()(1), 0);
  EXPECT_EQ(r.ruleoffsets()(2), 6);
  for (std::int64_t i = 1; i <= tabs.dimwork.size(); ++i) EXPECT_EQ(tabs.dimwork(i), 0) << i;
  const PointDims d = pointdims(r.points(), r.ruleoffsets());
  EXPECT_EQ(d.points, (std::vector<std::int32_t>{6, 5}));
  EXPECT_EQ(d.ruleoffsets, (std::vector<std::int32_t>{0, 6}));
  EXPECT_EQ(tabs.intpoints(1), 6);
  EXPECT_EQ(tabs.intpoints(2), 5);
}

TEST(Handoffs, IntegratedDimensionsAreTablesOfTheirOwn) {
  struct Case {
    std::vector<std::int32_t> points, offsets, kept, keptoffsets;
  } const cases[] = {
      {{0, 8, 0, 12, 8}, {0, 0, 0, 8, 0}, {8, 12, 8}, {0, 8, 0}},
      {{0, 0}, {0, 0}, {}, {}},
      {{4}, {0}, {4}, {0}},
      {{}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> points = c.points, offsets = c.offsets;
    const PointDims d =
        pointdims(Table<const std::int32_t>(points.data(), static_cast<std::int64_t>(points.size())),
                  Table<const std::int32_t>(offsets.data(), static_cast<std::int64_t>(offsets.size())));
    EXPECT_EQ(d.points, c.kept);
    EXPECT_EQ(d.ruleoffsets, c.keptoffsets);
    EXPECT_EQ(points, c.points);  // read only
    EXPECT_EQ(offsets, c.offsets);
  }
}

}  // namespace
}  // namespace kez
