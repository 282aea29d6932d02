// The data pass over a whole data set: the cases it writes and keeps, the
// selection of observations, and the end of a run without cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/channels.h"
#include "estimate/data/datapass.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::PassWorld;
using testutil::TempDir;

// Two observations: 1001 with two level-2 branches (two and one level-3
// records), 1002 with one branch of one record.
const char* const kzp =
    "LEVEL 1 VAR = region income;\n"
    "LEVEL 2 VAR = age girl;\n"
    "LEVEL 3 VAR = month weight;\n";
const char* const raw =
    "1001 2 1 30000 4 1 3 12 3 18\n"
    "1001 1 1 30000 6 0 5 20\n"
    "1002 1 2 41000 2 1 7 11\n";

std::string control(const std::string& options, const std::string& models) {
  return "DSN = fam;\n" + options +
         "DEFINE PARAMETER b0;\n"
         "DEFINE PARAMETER b1;\n"
         "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = visit;\n" +
         models + "STARTING VALUES;\n  b0 T 10 b1 T 0 sdv T 1;\n";
}

const std::string weightmodel =
    "CONTINUOUS MODEL; OUTCOME = weight;\n"
    "  MODEL = PAR b0 + PAR b1 * month + RES(DRAW=_IID, REF=visit);\n";

using PassRun1 = testutil::PassOut;
using testutil::runpass;

TEST(DataPass, EveryObservationBecomesOneCase) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "fam", kzp, raw), 0);
  PassWorld w(t, "fam.dat", control("OPTION SCRATCHFILE = 'cases.scr';\n", weightmodel));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  PassRun1 r;
  runpass(t, w, r);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.out.ncases, 2);
  EXPECT_EQ(r.out.nobs, 2);
  EXPECT_EQ(r.out.counters.numer, 2);
  EXPECT_EQ(r.out.max.total, 3);
  EXPECT_EQ(r.out.max.cls[clcontin - 1], 3);
  EXPECT_EQ(r.out.contintflag, 0);
  EXPECT_EQ(r.out.nintdim, 0);
  EXPECT_EQ(r.summary.nused, 2);
  EXPECT_EQ(r.summary.sumwt, 2.0f);
  // The echo of the statements reads the data set's names and the
  // statistics records that the pass filled.
  const EchoData& e = r.summary.echo;
  EXPECT_EQ(e.names, &w.setup.ds.names);
  EXPECT_EQ(e.nvars, w.setup.ds.head.nvars);
  EXPECT_EQ(e.freqval.data(), r.out.pieces.freqval.data());
  EXPECT_EQ(e.freqcnt.data(), r.out.pieces.freqcnt.data());
  EXPECT_EQ(e.statpar.data(), r.out.pieces.parstat.data());
  EXPECT_EQ(e.statspl.data(), r.out.pieces.splstat.data());
  EXPECT_EQ(e.maxstatvar, w.lim.maxstatvar);
  EXPECT_EQ(r.out.drawtab.size(), 3 * 2);
  // The cases as kept: the weights of observation 1001 (12, 18, 20) and of
  // 1002 (11), each outcome one equation [-3 1 2 b0] [-3 2 2 b1 9] [-7 1 7 1
  // 1 draw] -99.
  ASSERT_EQ(r.store.size(), 2);
  const CaseView c1 = r.store.at(1);
  EXPECT_EQ(c1.id, 1001);
  EXPECT_EQ(c1.h->ncls(clcontin), 3);
  EXPECT_EQ(c1.h->role(), rolesingle);
  EXPECT_EQ(c1.casevals(1), 12.0f);
  EXPECT_EQ(c1.casevals(2), 18.0f);
  EXPECT_EQ(c1.casevals(3), 20.0f);
  EXPECT_EQ(c1.mapmoel.size(), 48);
  const std::int32_t eq1[] = {-3, 1, 2, 1, -3, 2, 2, 2, 9, -7, 1, 7, 1, 1, 1, -99};
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(c1.mapmoel(i), eq1[i - 1]) << i;
  EXPECT_EQ(c1.mapmoel(31), 2);  // the second outcome's own draw
  EXPECT_EQ(c1.distdraws(1), 3);
  const CaseView c2 = r.store.at(2);
  EXPECT_EQ(c2.id, 1002);
  EXPECT_EQ(c2.casevals(1), 11.0f);
  // The named scratch file holds the same cases.
  EXPECT_TRUE(std::filesystem::exists(t.dir / "cases.scr"));
}

TEST(DataPass, SelectionOfObservations) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "fam", kzp, raw), 0);
  struct Case {
    const char* option;
    std::int64_t ncases, used;
    std::int32_t firstid;
  } cases[] = {
      {"OPTION USEOBS = 2;\n", 1, 1, 1002},
      {"OPTION USEOBS <= 1;\n", 1, 1, 1001},
      {"OPTION USEID = 1002;\n", 1, 1, 1002},
      {"OPTION USEID <= 1001;\n", 1, 1, 1001},
  };
  for (const Case& c : cases) {
    PassWorld w(t, "fam.dat", control(c.option, weightmodel));
    ASSERT_EQ(w.ctl.status, 0) << c.option << w.ctl.screen;
    PassRun1 r;
    runpass(t, w, r);
    ASSERT_EQ(r.run.status, 0) << c.option << r.run.screen;
    EXPECT_EQ(r.out.ncases, c.ncases) << c.option;
    EXPECT_EQ(r.summary.nused, c.used) << c.option;
    ASSERT_EQ(r.store.size(), c.ncases);
    EXPECT_EQ(r.store.at(1).id, c.firstid) << c.option;
  }
}

TEST(DataPass, NoCaseEndsTheRun) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "fam", kzp, raw), 0);
  PassWorld w(t, "fam.dat",
              control("", "CONTINUOUS MODEL; KEEP IF month > 100; OUTCOME = weight;\n"
                          "  MODEL = PAR b0 + PAR b1 * month + RES(DRAW=_IID, REF=visit);\n"));
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  PassRun1 r;
  runpass(t, w, r);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.run.screen, "\nERROR:  no observations.\n");
}

// Default integration points are the pass's own result: the statement
// tables keep the counts the control file gave, and the report and the
// evaluation read the points and the rule offsets from the result.
TEST(DataPass, DefaultPointsAreHandedOnInTheResult) {
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "fam", kzp, raw), 0);
  PassWorld w(t, "fam.dat",
              "DSN = fam;\n"
              "DEFINE PARAMETER b0;\n"
              "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = home;\n"
              "  NUMBER OF INTEGRATION POINTS = 3;\n"
              "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = visit;\n"
              "PROBIT MODEL; OUTCOME = girl;\n"
              "  MODEL = PAR b0 + INTRES(DRAW=region, REF=home)\n"
              "    + INTRES(DRAW=region, REF=visit);\n"
              "STARTING VALUES;\n  b0 T 0 sdh T 1 sdv T 1;\n");
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const SpecTabs& st = w.spec.t;
  ASSERT_EQ(st.intpoints.size(), 2);
  const std::vector<std::int32_t> dimwork(st.dimwork.data(), st.dimwork.data() + 2);
  PassRun1 r;
  runpass(t, w, r);
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.out.intpoints, (std::vector<std::int32_t>{3, 12}));
  EXPECT_EQ(r.out.ghqoffset, (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(r.out.points().size(), 2);
  EXPECT_EQ(r.out.ruleoffsets()(2), 3);
  EXPECT_EQ(r.out.ghqnodes.size(), 15);
  EXPECT_EQ(r.out.nintdim, 2);
  // The statement tables as the control file left them.
  EXPECT_EQ(st.intpoints(1), 3);
  EXPECT_EQ(st.intpoints(2), 0);
  EXPECT_EQ(std::vector<std::int32_t>(st.dimwork.data(), st.dimwork.data() + 2), dimwork);
}

}  // namespace
}  // namespace kez
