// Record selection and outcome counts: models compiled from control texts
// over data sets made by kezprep, put through the outcome counts observation
// by observation as the data pass does; the records each model takes, the
// class counts, the role of each case, the counters, the sum of weights, the
// data-structure frequencies, the run maxima, both messages, and that a
// condition drawing random numbers takes the same records in every later
// walk over the observation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/data/outcomes.h"
#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::PassWorld;
using testutil::TempDir;
using ClassCounts = std::array<std::int64_t, neqclass>;
using RecPath = std::vector<std::int32_t>;

// Level 1: w, u. Structure 1 at level 2: y, k; structure 2: z.
const char* const selkzp =
    "LEVEL 1 VAR = w u;\n"
    "DATA STRUCTURE = 1;\n"
    "  LEVEL 2 VAR = y k;\n"
    "DATA STRUCTURE = 2;\n"
    "  LEVEL 2 VAR = z;\n";
// Observation 1: branches of structures 1, 2, 1; observation 2: one branch
// of structure 2; observation 3: one of structure 1 whose k is 0.5;
// observation 4: one of structure 1 with u = 3.
const char* const selraw =
    "11 1  2 0.5  3 1\n"
    "11 2  2 0.5  7\n"
    "11 1  2 0.5  5 0\n"
    "12 2  1 1  8\n"
    "13 1  1 2  4 0.5\n"
    "14 1  1 3  6 1\n";

// The head of every control text: the data set, two parameters and one
// residual, with their starting values at the end.
const std::string selhead =
    "DSN = two;\n"
    "DEFINE PARAMETER b0;\n"
    "DEFINE PARAMETER b1;\n"
    "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n";
const std::string seltail = "STARTING VALUES;\n  b0 T 1 b1 T 0 sd T 1;\n";
const std::string selrhs = "MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n";

// One case as the outcome counts left it.
struct CaseOut {
  int obs = 0;
  int role = 0;
  PassOutcomes out;
};

// Runs the outcome counts over observations first..last as the data pass
// does: role 0 for each observation, once more after a role-1 case.
// Observations without outcomes give no case.
std::vector<CaseOut> runcases(PassWorld& w, int first, int last, float weight = 1.0f) {
  std::vector<CaseOut> cases;
  for (int n = first; n <= last; ++n) {
    w.load(n);
    PassCtx& c = *w.pc;
    c.obs.weight = weight;
    c.cs.role = 0;
    for (;;) {
      if (obsoutcomes(c) != 0) break;
      cases.push_back({n, c.cs.role, c.out});
      if (c.cs.role != 1) break;
    }
  }
  return cases;
}

// The records of model m that the first pass took, by a builder's walk.
std::vector<RecPath> taken(PassWorld& w, int m) {
  std::vector<RecPath> got;
  SelWalk sw;
  while (selnext(*w.pc, m, w.pc->obs.pos1, sw) != nullptr) got.push_back(w.pos1);
  return got;
}

ClassCounts counts(std::initializer_list<std::pair<int, std::int64_t>> v) {
  ClassCounts c{};
  for (const auto& [k, n] : v) c[k - 1] = n;
  return c;
}

TEST(OutcomeCounts, StructuresAndLevels) {
  // A level-2 model visits only the branches of its structure; a level-1
  // model visits the observation once, whatever its branches.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; OUTCOME = y;\n" + selrhs +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 2; OUTCOME = z;\n" + selrhs +
                  "LOGIT MODEL; DATA STRUCTURE = 1; OUTCOME = u; MODEL = PAR b1;\n" + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  ASSERT_EQ(w.obs.size(), 4u);
  std::vector<RecPath> m1, m2, m3;
  std::vector<CaseOut> cases;
  const testutil::CtlRun r = w.program([&] {
    cases = runcases(w, 1, 1);
    m1 = taken(w, 1);
    m2 = taken(w, 2);
    m3 = taken(w, 3);
  });
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].role, 0);
  EXPECT_EQ(cases[0].out.cls, counts({{clcontin, 3}, {cllogit, 1}}));
  EXPECT_EQ(cases[0].out.total, 4);
  EXPECT_EQ(cases[0].out.numer, 4);
  EXPECT_EQ(cases[0].out.denom, 0);
  EXPECT_EQ(m1, (std::vector<RecPath>{{1, 1}, {1, 3}}));
  EXPECT_EQ(m2, (std::vector<RecPath>{{1, 2}}));
  EXPECT_EQ(m3.size(), 1u);
  // Every level-2 branch in record 1; the records used by numerator models
  // in record 2 (the level-1 model's by its first branch); none in record 3.
  EXPECT_EQ(w.freq, (std::vector<std::int32_t>{2, 1, 3, 1, 0, 0}));

  // Observation 2 has no branch of structure 1: the level-1 model still
  // takes it, counted by the structure of its first branch.
  const testutil::CtlRun r2 = w.program([&] { cases = runcases(w, 2, 2); });
  ASSERT_EQ(r2.status, 0) << r2.screen;
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].out.cls, counts({{clcontin, 1}, {cllogit, 1}}));
  EXPECT_EQ(w.freq, (std::vector<std::int32_t>{2, 2, 3, 3, 0, 0}));
  const PassRun& run = w.pc->run;
  EXPECT_EQ(run.counters.numer, 2);
  EXPECT_EQ(run.counters.denom, 0);
  EXPECT_EQ(run.max.total, 4);
  EXPECT_EQ(run.max.cls, counts({{clcontin, 3}, {cllogit, 1}}));
  EXPECT_EQ(run.sumwt, 2.0f);
}

TEST(OutcomeCounts, KeepAndDrop) {
  // DROP IF with value 1 removes the record from its model but not from
  // another model over the same records; KEEP IF keeps the records whose
  // condition is 1.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; DROP IF k == 1; OUTCOME = y;\n" + selrhs +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; OUTCOME = y;\n" + selrhs +
                  "POISSON MODEL; DATA STRUCTURE = 1; KEEP IF k; OUTCOME = y;\n"
                  "  EXPOSURE = ; INCIDENCE = EXP(PAR b1);\n" +
                  seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  std::vector<CaseOut> cases;
  std::vector<RecPath> m1, m2, m3;
  const testutil::CtlRun r = w.program([&] {
    cases = runcases(w, 1, 1);
    m1 = taken(w, 1);
    m2 = taken(w, 2);
    m3 = taken(w, 3);
  });
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].out.cls, counts({{clcontin, 3}, {clpoisson, 1}}));
  EXPECT_EQ(m1, (std::vector<RecPath>{{1, 3}}));
  EXPECT_EQ(m2, (std::vector<RecPath>{{1, 1}, {1, 3}}));
  EXPECT_EQ(m3, (std::vector<RecPath>{{1, 1}}));

  // A condition of 0.5 stops the run with its message.
  const testutil::CtlRun bad = w.program([&] { runcases(w, 3, 3); });
  EXPECT_EQ(bad.status, 1);
  const std::string msg =
      "ERROR:  keep/drop expressions in model statements must evaluate to zero\n"
      "or one (data structure=1, obs=3, ID=13, branch=1-1):\n"
      "k = .5\n";
  EXPECT_EQ(bad.file, msg);
  EXPECT_EQ(bad.screen, msg);
}

TEST(OutcomeCounts, TobitLimits) {
  // Outcomes at a limit are censored (probit family), strictly between the
  // limits continuous.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "TOBIT MODEL; DATA STRUCTURE = 1; OUTCOME = y; LOWER LIMIT = 3;\n"
                  "  UPPER LIMIT = 5;\n" +
                  selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  std::vector<CaseOut> cases;
  std::vector<SelEntry> entries;
  const testutil::CtlRun r = w.program([&] {
    cases = runcases(w, 1, 3);
    SelWalk sw;
    while (const SelEntry* e = selnext(*w.pc, 1, w.pc->obs.pos1, sw)) entries.push_back(*e);
  });
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].obs, 1);  // y = 3 and y = 5
  EXPECT_EQ(cases[0].out.cls, counts({{clprobit, 2}}));
  EXPECT_EQ(cases[1].obs, 3);  // y = 4
  EXPECT_EQ(cases[1].out.cls, counts({{clcontin, 1}}));
  // The builders find the record's outcome and limits as they were.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].y, 4.0f);
  EXPECT_EQ(entries[0].lower, 3.0f);
  EXPECT_EQ(entries[0].upper, 5.0f);

  // A Tobit header without limits (hand-made after the compiled code): the
  // limits are the largest single reals, and the position moves past the
  // outcome.
  SpecTabs& st = w.spec.t;
  const std::int64_t ystart = st.meqcode(st.meqstart(1) + 1);
  const std::int64_t at = st.meqcode.size() - 3;
  st.meqcode(at) = 0;
  st.meqcode(at + 1) = static_cast<std::int32_t>(ystart);
  st.meqcode(at + 2) = -99;
  const TobitHead h = tobithead(st.meqcode, at + 1, InfoLevels{1, 1});
  EXPECT_EQ(h.youtcome, ystart);
  EXPECT_EQ(h.lower, 0);
  EXPECT_EQ(h.upper, 0);
  EXPECT_EQ(h.next, at + 2);
  float y = 0, lo = 0, hi = 0;
  std::int64_t pos = at + 1;
  const testutil::CtlRun open = w.program([&] {
    w.load(3);
    passmodel(*w.pc, 1);
    std::int64_t state = 0;
    pathnext(1, 2, w.pc->obs.pos1, w.pc->obs.rec.s, w.pc->obs.rec.nodetab, state);
    tobitlim(w.pc->run, w.pc->obs.rec, 1, pos, y, lo, hi);
  });
  ASSERT_EQ(open.status, 0) << open.screen;
  EXPECT_EQ(y, 4.0f);
  EXPECT_EQ(lo, -3.4028235e38f);
  EXPECT_EQ(hi, 3.4028235e38f);
  EXPECT_EQ(pos, at + 2);
}

TEST(OutcomeCounts, TobitLimitsThatMeet) {
  // Equal limits; an upper limit at the open lower limit's value, which has
  // no expression to show.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  struct {
    const char* limits;
    const char* lines;
  } const k[] = {
      {"LOWER LIMIT = w;\n  UPPER LIMIT = w * 1;\n",
       "lower limit = w = 2\n"
       "upper limit = w*1 = 2*1 = 2\n"},
      {"UPPER LIMIT = 0 - 3.4028235E38;\n",
       "lower limit = -3.4E+38\n"
       "upper limit = 0-3.40E+38 = 0-3.40E+38 = -3.4E+38\n"},
  };
  for (const auto& c : k) {
    PassWorld w(t, "two.dat",
                selhead + "TOBIT MODEL; DATA STRUCTURE = 1; OUTCOME = y; " + c.limits + selrhs +
                    seltail);
    ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
    const testutil::CtlRun r = w.program([&] { runcases(w, 1, 1); });
    EXPECT_EQ(r.status, 1);
    const std::string msg =
        "\n"
        "ERROR: the lower limit of a double-censored tobit model equals or\n"
        "exceeds the upper limit (data structure=1, obs=1, ID=11, branch=1-1):\n" +
        std::string(c.lines);
    EXPECT_EQ(r.file, msg);
    EXPECT_EQ(r.screen, msg);
  }
}

TEST(OutcomeCounts, NumeratorsAndDenominators) {
  // A numerator logit model, a denominator probit model and a continuous
  // model of both. Observations 1 and 3 have numerator and denominator
  // outcomes: role 1, then -1; observation 2 only denominator outcomes: one
  // case of role -2 whose weight counts once; observation 4 none.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "LOGIT MODEL; DATA STRUCTURE = 1; KEEP IF u < 3; OUTCOME = k;\n"
                  "  MODEL = PAR b0;\n"
                  "PROBIT MODEL; DATA STRUCTURE = 2; DENOMINATOR; OUTCOME = z;\n"
                  "  MODEL = PAR b1;\n"
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; KEEP IF u < 3;\n"
                  "  NUMERATOR; DENOMINATOR; OUTCOME = y;\n" +
                  selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  EXPECT_EQ(w.spec.t.numden(1), 0);
  EXPECT_EQ(w.spec.t.numden(2), 1);
  EXPECT_EQ(w.spec.t.numden(3), 2);
  std::vector<CaseOut> cases;
  const testutil::CtlRun r = w.program([&] { cases = runcases(w, 1, 4, 2.5f); });
  ASSERT_EQ(r.status, 0) << r.screen;
  struct {
    int obs, role;
    ClassCounts cls;
    std::int64_t numer, denom, total;
  } const expect[] = {
      {1, 1, counts({{cllogit, 2}, {clcontin, 2}}), 4, 3, 4},
      {1, -1, counts({{clprobit, 1}, {clcontin, 2}}), 4, 3, 3},
      {2, -2, counts({{clprobit, 1}}), 0, 1, 1},
      {3, 1, counts({{cllogit, 1}, {clcontin, 1}}), 2, 1, 2},
      {3, -1, counts({{clcontin, 1}}), 2, 1, 1},
  };
  ASSERT_EQ(cases.size(), std::size(expect));
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].obs, expect[i].obs);
    EXPECT_EQ(cases[i].role, expect[i].role);
    EXPECT_EQ(cases[i].out.cls, expect[i].cls);
    EXPECT_EQ(cases[i].out.numer, expect[i].numer);
    EXPECT_EQ(cases[i].out.denom, expect[i].denom);
    EXPECT_EQ(cases[i].out.total, expect[i].total);
  }
  const PassRun& run = w.pc->run;
  EXPECT_EQ(run.counters.numer, 2);  // observations 1 and 3
  EXPECT_EQ(run.counters.denom, 3);  // observations 1, 2 and 3
  EXPECT_EQ(run.counters.noout, 1);  // observation 4
  EXPECT_EQ(run.counters.used, 3);   // observations 1, 2 and 3
  EXPECT_EQ(run.sumwt, 7.5f);        // observations 1, 2 and 3, once each
  EXPECT_EQ(run.max.total, 4);
  EXPECT_EQ(run.max.cls, counts({{cllogit, 2}, {clprobit, 1}, {clcontin, 2}}));
  // Every branch of the observations used (observation 4 has none); the
  // records used by numerator models (logit, continuous); those used by
  // denominator models (probit, continuous).
  EXPECT_EQ(w.freq, (std::vector<std::int32_t>{3, 2, 6, 0, 3, 2}));

  // The status of an observation without outcomes.
  int status = 0;
  const testutil::CtlRun r4 = w.program([&] {
    w.load(4);
    w.pc->cs.role = 0;
    status = obsoutcomes(*w.pc);
  });
  ASSERT_EQ(r4.status, 0) << r4.screen;
  EXPECT_EQ(status, -1);
  EXPECT_EQ(w.pc->run.counters.noout, 2);
}

TEST(OutcomeCounts, EquationSumsFollowTheirOutcomes) {
  // A numerator multinomial logit model and a denominator logit model: the
  // numerator case carries the multinomial outcome with its two equations,
  // the denominator case neither.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "MULTINOMIAL LOGIT MODEL; DATA STRUCTURE = 1; OUTCOME = y;\n"
                  "  MODEL 1 = PAR b0; MODEL 2 = PAR b1;\n"
                  "LOGIT MODEL; DATA STRUCTURE = 2; DENOMINATOR; OUTCOME = z;\n"
                  "  MODEL = PAR b1;\n" +
                  seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  std::vector<CaseOut> cases;
  const testutil::CtlRun r = w.program([&] { cases = runcases(w, 1, 1); });
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].role, 1);
  EXPECT_EQ(cases[0].out.cls, counts({{clmnl, 2}}));
  EXPECT_EQ(cases[0].out.mnlsum, 4);
  EXPECT_EQ(cases[0].out.total, 2);
  EXPECT_EQ(cases[1].role, -1);
  EXPECT_EQ(cases[1].out.cls, counts({{cllogit, 1}}));
  EXPECT_EQ(cases[1].out.mnlsum, 0);
  EXPECT_EQ(cases[1].out.total, 1);
  EXPECT_EQ(w.pc->run.max.mnlsum, 4);
  EXPECT_EQ(w.pc->run.max.cls, counts({{clmnl, 2}, {cllogit, 1}}));
}

TEST(OutcomeCounts, HazardSubRecords) {
  // With TIMEMARKS the largest number of sub-records of a spell, plus one;
  // without, 2.
  TempDir t;
  ASSERT_EQ(testutil::families(t, "fam"), 0);
  const std::string famhead =
      "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n";
  const std::string famtail = "STARTING VALUES;\n  b0 T 1 b1 T 0;\n";
  struct {
    const char* model;
    std::int64_t hazsub;
  } const k[] = {
      {"HAZARD MODEL; CENSOR = girl; DURATION = age age; TIMEMARKS = month;\n"
       "  MODEL = PAR b1;\n",
       3},
      {"HAZARD MODEL; CENSOR = girl; DURATION = age age; MODEL = PAR b1;\n", 2},
  };
  for (const auto& c : k) {
    PassWorld w(t, "fam.dat", famhead + c.model + famtail);
    ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
    std::vector<CaseOut> cases;
    const testutil::CtlRun r = w.program([&] { cases = runcases(w, 1, 2); });
    ASSERT_EQ(r.status, 0) << r.screen;
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].out.cls, counts({{clhazard, 2}}));
    EXPECT_EQ(w.pc->run.max.hazsub, c.hazsub) << c.model;
  }
}

TEST(OutcomeCounts, RandomSelectionIsMadeOnce) {
  // KEEP IF uniform() < 0.5 in a model of both the numerator and the
  // denominator: the denominator case and a builder's walk take exactly the
  // records of the first pass, which the data-structure frequencies counted.
  TempDir t;
  std::string raw;
  for (int id = 1; id <= 6; ++id) {
    for (int b = 1; b <= 40; ++b) {
      raw += std::to_string(id) + " 1  1 0  " + std::to_string(b) + " 0\n";
    }
  }
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, raw), 0);
  PassWorld w(t, "two.dat",
              selhead +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; KEEP IF UNIFORM() < 0.5;\n"
                  "  NUMERATOR; DENOMINATOR; OUTCOME = y;\n" +
                  selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const testutil::CtlRun r = w.program([&] {
    std::int32_t before = 0;
    for (int n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      w.load(n);
      PassCtx& c = *w.pc;
      c.cs.role = 0;
      ASSERT_EQ(obsoutcomes(c), 0);
      ASSERT_EQ(c.cs.role, 1);
      const std::int64_t first = c.out.cls[clcontin - 1];
      EXPECT_GT(first, 0);
      EXPECT_LT(first, 40);
      // The records counted for the numerator and the denominator models.
      EXPECT_EQ(w.freq[2] - before, first);
      EXPECT_EQ(w.freq[4], w.freq[2]);
      before = w.freq[2];
      ASSERT_EQ(obsoutcomes(c), 0);
      EXPECT_EQ(c.cs.role, -1);
      EXPECT_EQ(c.out.cls[clcontin - 1], first);
      // Two builder walks over the same records.
      const std::vector<RecPath> once = taken(w, 1), again = taken(w, 1);
      EXPECT_EQ(once.size(), static_cast<std::size_t>(first));
      EXPECT_EQ(again, once);
    }
  });
  ASSERT_EQ(r.status, 0) << r.screen;
}

TEST(PassRecords, WeightsAddUpInDouble) {
  // A single-precision running sum stays at 2^24 when 1 is added; the sum
  // is kept in double and handed on rounded.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat", selhead + "CONTINUOUS MODEL; DATA STRUCTURE = 1; OUTCOME = y;\n" +
                                selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  PassRun& run = w.pc->run;
  run.addweight(16777216.0f);
  run.addweight(1.0f);
  run.addweight(1.0f);
  EXPECT_EQ(run.sumwt, 16777218.0f);
  EXPECT_EQ(run.sumwtacc, 16777218.0);
}

TEST(PassRecords, CaseAppendsStopAtTheLimits) {
  // An append beyond vdimmax or maxnmapmoel ends the run with the limit
  // report naming the length needed; a caller's own check names its length.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", selkzp, selraw), 0);
  PassWorld w(t, "two.dat",
              "OPTION MAXIMUM MODEL SPACE = 2;\n" + selhead +
                  "CONTINUOUS MODEL; DATA STRUCTURE = 1; OUTCOME = y;\n" + selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  PassCase& cs = w.pc->cs;
  ASSERT_EQ(cs.mapmoel.size(), 2);
  const testutil::CtlRun full = w.program([&] {
    cs.addmap(-3);
    cs.addmap(1);
    cs.addmap(-99);
  });
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(cs.nmap, 2);
  EXPECT_EQ(full.screen,
            "\nERROR:  the maximum model space (2) is exceeded.  Remedy:  specify\n"
            "\"OPTION MAXIMUM MODEL SPACE = n;\" (where n>=3) in the control file.\n");
  const testutil::CtlRun vals = w.program([&] {
    cs.nvals = cs.casevals.size() - 1;
    cs.addval(1.0f);
    cs.needvals(3);
  });
  EXPECT_EQ(vals.status, 1);
  EXPECT_EQ(cs.nvals, cs.casevals.size());
  ASSERT_EQ(cs.casevals.size(), 5000);
  EXPECT_EQ(vals.screen,
            "\nERROR:  the maximum scratch data space (5000) is exceeded.  Remedy: \n"
            "specify \"OPTION MAXIMUM SCRATCH DATA SPACE = n;\" (where n>=5003) in the\n"
            "control file.\n");
}

}  // namespace
}  // namespace kez

namespace kez {
namespace {

TEST(OutcomeCounts, KeepDropMessageShowsDeepValues) {
  // The condition of a level-3 model is written back with the values of the
  // record it was evaluated on, found through the node table.
  TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "deep",
                                  "LEVEL 1 VAR = region;\n"
                                  "LEVEL 2 VAR = age;\n"
                                  "LEVEL 3 VAR = month;\n",
                                  "1001 2 1 4 3 5\n"
                                  "1001 1 1 6 10\n"),
            0);
  PassWorld w(t, "deep.dat",
              "DSN = deep;\n"
              "DEFINE PARAMETER b0;\n"
              "DEFINE PARAMETER b1;\n"
              "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
              "CONTINUOUS MODEL; KEEP IF (month - 3)/4; OUTCOME = month;\n" +
                  selrhs + seltail);
  ASSERT_EQ(w.ctl.status, 0) << w.ctl.screen;
  const testutil::CtlRun bad = w.program([&] { runcases(w, 1, 1); });
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.file.find("(month-3)/4 = (5-3)/4 = .5\n"), std::string::npos)
      << bad.file;
}

}  // namespace
}  // namespace kez
