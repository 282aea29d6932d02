// The builders of binary, ordered, censored Tobit and multinomial outcomes:
// models compiled from control texts over data sets made by kezprep, each
// observation counted and then built as the data pass does, with the mapped
// element list, the case's values, the integrated-outcome count, the
// threshold flag and the statistics checked word for word, and every
// message of bad outcome data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/specials.h"
#include "estimate/data/outcomes.h"
#include "estimate/data/prepbin.h"
#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::CtlRun;
using testutil::PassWorld;
using testutil::TempDir;
using Words = std::vector<std::int32_t>;
using Vals = std::vector<float>;

const float inf = realinf();
const std::string prepbinbug =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

// One case as the builders left it.
struct Built {
  int role = 0;
  Words map;
  Vals vals;
  std::int64_t nintres = 0;
  Words draws;  // the draw table: per outcome its mark for each distribution
};

// A specification over a data set of its own, with the case's residual
// tables and the summary-statistics records bound to storage, and the
// builders run in the dispatcher's order.
struct BinWorld {
  TempDir t;
  std::unique_ptr<PassWorld> w;
  std::vector<std::int32_t> drawlist, distdraws, intdimuse, clscode, clsuse, lastuser, loadmark,
      drawtab, probuse, contuse;
  std::vector<float> statval;
  std::vector<std::int32_t> statcnt;
  StatRecs sr;
  PrepRun pr;

  BinWorld(const std::string& kzp, const std::string& raw, const std::string& ctl) {
    EXPECT_EQ(testutil::makedataset(t, "d", kzp, raw), 0);
    w = std::make_unique<PassWorld>(t, "d.dat", "DSN = d;\n" + ctl);
    if (w->ctl.status != 0) return;
    PassCtx& c = *w->pc;
    const auto nd = static_cast<std::size_t>(w->sz.ndist);
    const std::int64_t maxd = w->lim.maxdraws;
    const std::size_t maxt = 64;
    auto bind = [](std::vector<std::int32_t>& v, std::size_t n, std::int32_t fill) {
      v.assign(n, fill);
      return Table<std::int32_t>(v.data(), static_cast<std::int64_t>(n));
    };
    CaseResid& r = c.resid;
    r.ndist = static_cast<int>(nd);
    r.maxdraws = maxd;
    r.drawlist = bind(drawlist, nd * static_cast<std::size_t>(maxd), 0);
    r.distdraws = bind(distdraws, nd, 0);
    r.intdimuse = bind(intdimuse, static_cast<std::size_t>(w->sz.sumdim), 0);
    r.clscode = bind(clscode, nd * 8, -1);
    r.clsuse = bind(clsuse, nd * 8, 0);
    r.lastuser = bind(lastuser, nd * 8, 0);
    r.loadmark = bind(loadmark, nd, 0);
    r.drawtab = bind(drawtab, nd * maxt + maxt, 0);
    r.distprobuse = bind(probuse, nd, 0);
    r.distcontuse = bind(contuse, nd, 0);
    r.intpoints = w->spec.t.intpoints;
    r.defaultpoints = true;

    sr.n = w->lim.maxfreqcat;
    sr.nrec = w->lim.maxstatvar;
    statval.assign(static_cast<std::size_t>(sr.n * sr.nrec), 0.0f);
    statcnt.assign(static_cast<std::size_t>(sr.n * sr.nrec), 0);
    sr.val = Table<float>(statval.data(), sr.n * sr.nrec);
    sr.cnt = Table<std::int32_t>(statcnt.data(), sr.n * sr.nrec);
    statsprep(sr, w->spec.t, w->sz.nmodel, InfoLevels{1, 1});
    pr.npar = w->sz.nstartval;
    pr.stats = &sr;
  }

  PassCtx& c() { return *w->pc; }

  // The case's tables as the dispatcher sets them before the builders.
  void reset() {
    PassCtx& x = c();
    x.cs.nvals = 0;
    x.cs.nmap = 0;
    x.resid.nintres = 0;
    std::fill(drawlist.begin(), drawlist.end(), 0);
    std::fill(distdraws.begin(), distdraws.end(), 0);
    std::fill(intdimuse.begin(), intdimuse.end(), 0);
    std::fill(clscode.begin(), clscode.end(), -1);
    std::fill(clsuse.begin(), clsuse.end(), 0);
    std::fill(lastuser.begin(), lastuser.end(), 0);
    std::fill(drawtab.begin(), drawtab.end(), 0);
  }

  // The builders of this file in the dispatcher's order over the counts of
  // the case.
  void buildcase() {
    PassCtx& x = c();
    const PassOutcomes& o = x.out;
    const std::int64_t h = o.cls[clhazard - 1], l = o.cls[cllogit - 1],
                       p = o.cls[clprobit - 1];
    std::int64_t before = h + l + p + o.mnpsum;
    for (int k = clcontin; k < clmnl; ++k) before += o.cls[k - 1];
    if (l > 0) prepbin(x, pr, 1, l, h + 1);
    if (p > 0) prepbin(x, pr, 0, p, h + l + 1);
    if (o.mnpsum > 0) prepmnp(x, pr, p, o.mnpsum, h + l + p + 1);
    if (o.cls[clmnl - 1] > 0) prepmnl(x, pr, o.cls[clmnl - 1], before + 1);
  }

  // Observation n, counted and built case by case.
  CtlRun build(int n, std::vector<Built>& cases) {
    cases.clear();
    return w->program([&] {
      w->load(n);
      PassCtx& x = c();
      x.cs.role = 0;
      for (;;) {
        if (obsoutcomes(x) != 0) break;
        reset();
        buildcase();
        Built b;
        b.role = x.cs.role;
        b.map.assign(w->mapmoel.begin(), w->mapmoel.begin() + x.cs.nmap);
        b.vals.assign(w->casevals.begin(), w->casevals.begin() + x.cs.nvals);
        b.nintres = x.resid.nintres;
        const auto nd = static_cast<std::size_t>(x.resid.ndist);
        b.draws.assign(drawtab.begin(),
                       drawtab.begin() + static_cast<std::ptrdiff_t>(nd * x.out.total));
        cases.push_back(b);
        if (x.cs.role != 1) break;
      }
    });
  }

  // The one case of observation n, which must build.
  Built one(int n) {
    std::vector<Built> cases;
    const CtlRun r = build(n, cases);
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(cases.size(), 1u);
    return cases.empty() ? Built{} : cases[0];
  }

  // Observation n, which must stop the run: the message, the same on the
  // screen and in the output file.
  std::string fails(int n) {
    std::vector<Built> cases;
    const CtlRun r = build(n, cases);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.screen, r.file);
    return r.file;
  }

  // Slots (value, count) of statistics record j in use.
  std::vector<std::pair<float, std::int32_t>> freq(std::int64_t j) {
    std::vector<std::pair<float, std::int32_t>> got;
    for (std::int64_t i = 1; i <= sr.n; ++i) {
      const std::int64_t at = (j - 1) * sr.n + i;
      if (sr.cnt(at) > 0) got.emplace_back(sr.val(at), sr.cnt(at));
    }
    return got;
  }
};

using Freq = std::vector<std::pair<float, std::int32_t>>;

// ---- binary outcomes ----------------------------------------------------------------

TEST(PrepBin, LogitOutcomes) {
  // 1 and 0 give the entry -62 with their bounds; 0.5 and 2 stop with the
  // outcome echoed.
  BinWorld x("LEVEL 1 VAR = y x;\n", "1 1 3\n2 0 4\n3 0.5 3\n4 2 3\n",
             "DEFINE PARAMETER b0;\n"
             "LOGIT MODEL; OUTCOME = y; MODEL = PAR b0 * x;\n"
             "STARTING VALUES;\n b0 T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  Built b = x.one(1);
  EXPECT_EQ(b.map, (Words{-62, -3, 2, 2, 1, 9, -99}));
  EXPECT_EQ(b.vals, (Vals{1, 0, inf, 3}));
  b = x.one(2);
  EXPECT_EQ(b.map, (Words{-62, -3, 2, 2, 1, 9, -99}));
  EXPECT_EQ(b.vals, (Vals{1, -inf, 0, 4}));
  // The model's outcome record, then the variable its equation uses, fed
  // while debugflag is set.
  EXPECT_EQ(x.freq(1), (Freq{{1, 1}, {0, 1}}));
  EXPECT_EQ(x.freq(2), (Freq{{3, 1}, {4, 1}}));
  EXPECT_EQ(x.fails(3),
            "\nERROR in the outcome variable of a logit/probit model (obs=3, ID=3).  It\n"
            "must be either zero or one:\n"
            "y = .5\n");
  EXPECT_EQ(x.fails(4),
            "\nERROR in the outcome variable of a logit/probit model (obs=4, ID=4).  It\n"
            "must be either zero or one:\n"
            "y = 2\n");
}

TEST(PrepBin, ProbitWithThreshold) {
  // Outcome 0 lies below the threshold parameter, 1 above it; the flag of
  // estimated thresholds follows the parameter's round mask.
  for (const char* mask : {"T", "F"}) {
    SCOPED_TRACE(mask);
    BinWorld x("LEVEL 1 VAR = y;\n", "1 0\n2 1\n",
               "DEFINE PARAMETER b0;\nDEFINE PARAMETER t;\n"
               "PROBIT MODEL; OUTCOME = y; THRESHOLD = t; MODEL = PAR b0;\n"
               "STARTING VALUES;\n b0 T 0 t " +
                   std::string(mask) + " 0.5;\n");
    ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
    Built b = x.one(1);
    EXPECT_EQ(b.map, (Words{-61, 0, 2, -3, 1, 2, 1, -7, 1, 7, 9999, -99}));
    EXPECT_EQ(b.vals, (Vals{1}));
    b = x.one(2);
    EXPECT_EQ(b.map, (Words{-61, 2, 3, -3, 1, 2, 1, -7, 1, 7, 9999, -99}));
    EXPECT_EQ(x.c().freethresh, mask[0] == 'T' ? 1 : 0);
  }
}

// ---- ordered outcomes ------------------------------------------------------------------

// Ordered probit with a vector of three thresholds (parameters 2 to 4) over
// pairs of categories (lo, hi).
const char* const ordraw =
    "1 0 1\n2 1 2\n3 3 4\n4 1 3\n5 0 4\n6 2 2\n7 2.5 3\n8 -1 1\n";
const std::string ordctl =
    "DEFINE PARAMETER b0;\nDEFINE VECTOR cuts; DIM = 3;\n"
    "ORDERED PROBIT MODEL; OUTCOMES = lo hi; THRESHOLDS = cuts; MODEL = PAR b0;\n"
    "STARTING VALUES;\n b0 T 0 c1 F -1 c2 F 0 c3 T 1;\n";

TEST(PrepBin, OrderedWithThresholdVector) {
  BinWorld x("LEVEL 1 VAR = lo hi;\n", ordraw, ordctl);
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  const Words eq = {-3, 1, 2, 1, -7, 1, 7, 9999, -99};
  struct Case {
    int obs;
    std::int32_t lower, upper;
  };
  // (0, 1), (1, 2), (3, 4) and the censored range (1, 3); N + 1 = 5.
  for (const Case& k : {Case{1, 0, 2}, Case{2, 2, 3}, Case{3, 4, 5}, Case{4, 2, 4}}) {
    SCOPED_TRACE(k.obs);
    const Built b = x.one(k.obs);
    Words want = {-61, k.lower, k.upper};
    want.insert(want.end(), eq.begin(), eq.end());
    EXPECT_EQ(b.map, want);
    EXPECT_EQ(b.vals, (Vals{1}));
  }
  // Only c3 is estimated: (3, 4) referred to it.
  EXPECT_EQ(x.c().freethresh, 1);
  // The two categories go to the model's two outcome records.
  EXPECT_EQ(x.freq(1), (Freq{{0, 1}, {1, 2}, {3, 1}}));
  EXPECT_EQ(x.freq(2), (Freq{{1, 1}, {2, 1}, {4, 1}, {3, 1}}));

  EXPECT_EQ(x.fails(5),
            "\nERROR: ordered probit/logit outcomes are 0 and 4, i.e., this record\n"
            "contains no information (obs=5, ID=5).\n");
  const std::string head =
      "\nERROR in the categorical outcome variables of an ordered logit/probit\n"
      "model (obs=";
  const std::string tail =
      ").  The threshold vector has dimension 3, so outcome\n"
      "variables must be between 0 and 4 and integer-valued.  The outcome\n"
      "variables are:\n";
  EXPECT_EQ(x.fails(6), head + "6, ID=6" + tail + "lo = 2\nhi = 2\n");
  EXPECT_EQ(x.fails(7), head + "7, ID=7" + tail + "lo = 2.5\nhi = 3\n");
  EXPECT_EQ(x.fails(8), head + "8, ID=8" + tail + "lo = -1\nhi = 1\n");
}

TEST(PrepBin, OrderedThresholdsNotEstimated) {
  // (0, 1) and (1, 2) refer to c1 and c2 only, which are fixed.
  BinWorld x("LEVEL 1 VAR = lo hi;\n", ordraw, ordctl);
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  x.one(1);
  x.one(2);
  EXPECT_EQ(x.c().freethresh, 0);
}

TEST(PrepBin, ThresholdVars) {
  // Lower and upper threshold values, each with the value that stands for
  // its infinity.
  BinWorld x("LEVEL 1 VAR = l u;\n", "1 1.5 3\n2 -99 3\n3 1.5 99\n4 -99 99\n5 3 1.5\n",
             "DEFINE PARAMETER b0;\n"
             "ORDERED LOGIT MODEL; THRESHOLD VARS = l (-INF= -99) u (INF= 99);\n"
             "  MODEL = PAR b0;\n"
             "STARTING VALUES;\n b0 T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  struct Case {
    int obs;
    float lo, hi;
  };
  for (const Case& k : {Case{1, 1.5f, 3}, Case{2, -inf, 3}, Case{3, 1.5f, inf}}) {
    SCOPED_TRACE(k.obs);
    const Built b = x.one(k.obs);
    EXPECT_EQ(b.map, (Words{-62, -3, 1, 2, 1, -99}));
    EXPECT_EQ(b.vals, (Vals{1, k.lo, k.hi}));
  }
  // The threshold values as they stand, not their infinities.
  EXPECT_EQ(x.freq(1), (Freq{{1.5f, 2}, {-99, 1}}));
  EXPECT_EQ(x.freq(2), (Freq{{3, 2}, {99, 1}}));
  EXPECT_EQ(x.fails(4),
            "\nERROR:  illegitimate threshold values in an ordered logit/probit model\n"
            "(obs=4, ID=4):\n"
            "l = -99\n"
            "u = 99\n");
  EXPECT_EQ(x.fails(5),
            "\nERROR:  illegitimate threshold values in an ordered logit/probit model\n"
            "(obs=5, ID=5):\n"
            "l = 3\n"
            "u = 1.5\n");
}

TEST(PrepBin, IndirectThresholds) {
  // THRESHOLD = (REFVAR = g): g names the definition by its reference
  // number. Observation 1 refers to t (5), 2 to the vector v (6), which is
  // not increasing; 3 to 5 are values that name nothing.
  BinWorld x("LEVEL 1 VAR = y g;\n", "1 1 5\n2 0 6\n3 1 0\n4 1 2.5\n5 1 7\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER t; REF = 5;\n"
             "DEFINE VECTOR v; DIM = 2; INCREASING = NO; REF = 6;\n"
             "LOGIT MODEL; OUTCOME = y; THRESHOLD = (REFVAR = g); MODEL = PAR b0;\n"
             "STARTING VALUES;\n b0 T 0 t F 0 v1 F 0 v2 F 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  Built b = x.one(1);
  EXPECT_EQ(b.map, (Words{-61, 2, 5, -3, 1, 2, 1, -99}));
  // A binary outcome takes a vector's first element whether it increases or
  // not.
  b = x.one(2);
  EXPECT_EQ(b.map, (Words{-61, 0, 3, -3, 1, 2, 1, -99}));
  EXPECT_EQ(x.c().freethresh, 0);

  const std::string nomatch =
      "ERROR: the reference value of an indirectly referenced parameter or\n"
      "vector cannot be matched to any defined parameter or vector.  The\n"
      "reference variable is (obs=";
  EXPECT_EQ(x.fails(3), nomatch + "3, ID=3):\ng = 0\n");
  EXPECT_EQ(x.fails(5), nomatch + "5, ID=5):\ng = 7\n");
  EXPECT_EQ(x.fails(4),
            "ERROR: the reference value of an indirectly referenced threshold is not\n"
            "an integer (obs=4, ID=4): \n"
            "g = 2.5\n");

  // A reference number that a matrix carried would resolve to the matrix.
  x.w->spec.t.pvmdim(2) = -static_cast<std::int32_t>(2 * x.pr.npar + 1);
  EXPECT_EQ(x.fails(1),
            "\nERROR:  the indirect reference of thresholds in an (ordered)\n"
            "logit/probit model resolves to a matrix instead of to a vector or\n"
            "parameter (obs=1, ID=1).  The reference variable is \n"
            "g = 5\n");
}

TEST(PrepBin, OrderedVectorNotIncreasing) {
  // Named directly, such a vector is refused when the model is read; by a
  // reference, when an outcome uses it.
  BinWorld x("LEVEL 1 VAR = lo hi g;\n", "1 1 2 6\n2 1 2 5\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER t; REF = 5;\n"
             "DEFINE VECTOR v; DIM = 2; INCREASING = NO; REF = 6;\n"
             "ORDERED LOGIT MODEL; OUTCOMES = lo hi; THRESHOLDS = (REFVAR = g);\n"
             "  MODEL = PAR b0;\n"
             "STARTING VALUES;\n b0 T 0 t T 0 v1 F 0 v2 F 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  EXPECT_EQ(x.fails(1),
            "\n"
            "ERROR:  thresholds vector v in an ordered logit/probit model\n"
            "is not strictly increasing.  Specify option \"INCREASING;\" in the\n"
            "vector definition.\n");
  // A single parameter: categories 1 and 2 lie above it.
  const Built b = x.one(2);
  EXPECT_EQ(b.map, (Words{-61, 2, 5, -3, 1, 2, 1, -99}));
  EXPECT_EQ(x.c().freethresh, 1);
}

// ---- Tobit -----------------------------------------------------------------------------

TEST(PrepBin, TobitAtTheLimits) {
  // Limits 0 and 10: below, at the lower, at the upper, above; 5 lies
  // between them and is the continuous class's.
  BinWorld x("LEVEL 1 VAR = y;\n", "1 -1\n2 0\n3 10\n4 12\n5 5\n",
             "DEFINE PARAMETER b0;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0; UPPER LIMIT = 10;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES;\n b0 T 0 sd T 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  const Words map = {-62, -3, 1, 2, 1, -7, 1, 7, 1, 1, 1, -99};
  struct Case {
    int obs;
    float lo, hi;
  };
  for (const Case& k : {Case{1, -inf, 0}, Case{2, -inf, 0}, Case{3, 10, inf}, Case{4, 10, inf}}) {
    SCOPED_TRACE(k.obs);
    const Built b = x.one(k.obs);
    EXPECT_EQ(b.map, map);
    EXPECT_EQ(b.vals, (Vals{1, k.lo, k.hi}));
  }
  const Built b = x.one(5);
  EXPECT_TRUE(b.map.empty());
  EXPECT_TRUE(b.vals.empty());
  // The censoring codes 1, 2, 4 and 5 in the preset categories.
  EXPECT_EQ(x.freq(1), (Freq{{1, 1}, {2, 1}, {4, 1}, {5, 1}}));
}

TEST(PrepBin, NoOwnResidual) {
  // A residual whose REFVAR value is 0 leaves the probit-type equation
  // without a residual of its own.
  const std::string defs =
      "DEFINE PARAMETER b0;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e; REF = 1;\n";
  const std::string start = "STARTING VALUES;\n b0 T 0 sd T 1;\n";
  const std::string rhs = "PAR b0 + RES(DRAW=_IID, REFVAR=r);\n";
  struct Case {
    std::string model, msg;
  };
  for (const Case& k :
       {Case{"PROBIT MODEL; OUTCOME = y; MODEL = " + rhs,
             "\nERROR:  there is no non-integrated residual in a probit model (obs=2,\n"
             "ID=2).\n"},
        Case{"TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0;\nMODEL = " + rhs,
             "\nERROR:  there is no non-integrated residual in a tobit model (obs=2,\n"
             "ID=2).\n"},
        Case{"MULTINOMIAL PROBIT MODEL; OUTCOME = y;\nMODEL 1 = " + rhs,
             "\nERROR:  there is no non-integrated residual in a multinomial probit\n"
             "model (obs=2, ID=2).\n"}}) {
    SCOPED_TRACE(k.model);
    BinWorld x("LEVEL 1 VAR = y r;\n", "1 0 1\n2 0 0\n", defs + k.model + start);
    ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
    x.one(1);
    EXPECT_EQ(x.fails(2), k.msg);
  }
}

// ---- multinomial outcomes ----------------------------------------------------------------

TEST(PrepBin, MultinomialProbit) {
  // Alternatives 1 and 2, numbered on after the probit outcome of the case.
  // Observation 1 chose the second: the first outcome is equation 1 less
  // equation 2 below 0, the second equation 2 alone above 0. Observation 2
  // chose neither: both equations alone, below 0.
  BinWorld x("LEVEL 1 VAR = p y;\n", "1 1 2\n2 0 3\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "PROBIT MODEL; OUTCOME = p; MODEL = PAR b0;\n"
             "MULTINOMIAL PROBIT MODEL; OUTCOME = y;\n"
             "  MODEL 1 = PAR b1 + RES(DRAW=_IID, REF=e);\n"
             "  MODEL 2 = PAR b2 + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES;\n b0 T 0 b1 T 0 b2 T 0 sd T 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  // The outcome record is kept whatever the info levels.
  x.w->set.debugflag = 0;
  Built b = x.one(1);
  EXPECT_EQ(b.map, (Words{-62, -3, 1, 2, 1, -7, 1, 7, 9999, -99,                    //
                          -62, -3, 1, 2, 2, -7, 1, 7, 1, 1, 1,                      //
                          -3, -1, 2, 3, -7, -1, 7, 1, 1, 2, -99,                    //
                          -62, -3, 1, 2, 3, -7, 1, 7, 1, 1, 2, -99}));
  EXPECT_EQ(b.vals, (Vals{1, 0, inf, 2, -inf, 0, 3, 0, inf}));
  // Each equation in its own row after the probit outcome's: the first
  // took draws 1 and 2 of e, not integrated; the chosen equation keeps its
  // draw 2 in the second.
  EXPECT_EQ(b.draws, (Words{0, -2, -2}));
  b = x.one(2);
  EXPECT_EQ(b.map, (Words{-62, -3, 1, 2, 1, -7, 1, 7, 9999, -99,  //
                          -62, -3, 1, 2, 2, -7, 1, 7, 1, 1, 1, -99,  //
                          -62, -3, 1, 2, 3, -7, 1, 7, 1, 1, 2, -99}));
  EXPECT_EQ(b.vals, (Vals{1, -inf, 0, 2, -inf, 0, 3, -inf, 0}));
  // Record 1 is the probit model's, fed under debugflag only; record 2 the
  // multinomial model's.
  EXPECT_TRUE(x.freq(1).empty());
  EXPECT_EQ(x.freq(2), (Freq{{2, 1}, {3, 1}}));
}

TEST(PrepBin, MultinomialLogit) {
  // Two outcomes of one level-2 model: the fixed block holds each one's
  // number of equations and the position of its value, 0 for a value that
  // has no equation; then per outcome its number and its two equations.
  BinWorld x("LEVEL 1 VAR = w;\nLEVEL 2 VAR = y;\n", "1 1 2\n1 1 5\n2 1 1\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "MULTINOMIAL LOGIT MODEL; OUTCOME = y; MODEL 1 = PAR b0 * w; MODEL 2 = PAR b1;\n"
             "STARTING VALUES;\n b0 T 0 b1 T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  x.w->set.debugflag = 0;
  Built b = x.one(1);
  const Words eqs = {-3, 2, 2, 1, 9, -99, -3, 1, 2, 2, -99};
  Words two = eqs;
  two.insert(two.end(), eqs.begin(), eqs.end());
  EXPECT_EQ(b.map, two);
  EXPECT_EQ(b.vals, (Vals{2, 2, 2, 0, 1, 1, 2, 1}));
  b = x.one(2);
  EXPECT_EQ(b.map, eqs);
  EXPECT_EQ(b.vals, (Vals{2, 1, 1, 1}));
  // The outcome record is kept whatever the info levels; the variable w
  // only under debugflag.
  EXPECT_EQ(x.freq(1), (Freq{{2, 1}, {5, 1}, {1, 1}}));
  EXPECT_TRUE(x.freq(2).empty());
}

// ---- which records and cases ---------------------------------------------------------------

TEST(PrepBin, NumeratorAndDenominator) {
  // A numerator model has no part in the denominator case, nor a
  // DENOMINATOR model in the numerator case.
  BinWorld x("LEVEL 1 VAR = y;\n", "1 1\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "LOGIT MODEL; OUTCOME = y; MODEL = PAR b0;\n"
             "LOGIT MODEL; DENOMINATOR; OUTCOME = y; MODEL = PAR b1;\n"
             "STARTING VALUES;\n b0 T 0 b1 T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  std::vector<Built> cases;
  const CtlRun r = x.build(1, cases);
  ASSERT_EQ(r.status, 0) << r.screen;
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].role, 1);
  EXPECT_EQ(cases[0].map, (Words{-62, -3, 1, 2, 1, -99}));
  EXPECT_EQ(cases[1].role, -1);
  EXPECT_EQ(cases[1].map, (Words{-62, -3, 1, 2, 2, -99}));
}

TEST(PrepBin, KeepIfZeroIsNotNumbered) {
  // Branch 2 fails KEEP IF: branches 1 and 3 are outcomes 1 and 2.
  BinWorld x("LEVEL 1 VAR = w;\nLEVEL 2 VAR = y k;\n", "1 1 1 1\n1 1 0 0\n1 1 1 1\n",
             "DEFINE PARAMETER b0;\n"
             "LOGIT MODEL; KEEP IF k; OUTCOME = y; MODEL = PAR b0;\n"
             "STARTING VALUES;\n b0 T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  const Built b = x.one(1);
  EXPECT_EQ(b.vals, (Vals{1, 0, inf, 2, 0, inf}));
}

TEST(PrepBin, IntegratedOutcomeCount) {
  // Three probit outcomes; the integrated residual of the third is dropped
  // by its REFVAR value 0. The count is stored negated.
  BinWorld x("LEVEL 1 VAR = w;\nLEVEL 2 VAR = y r;\n", "1 1 1 1\n1 1 0 1\n1 1 1 0\n",
             "DEFINE PARAMETER b0;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u; REF = 1;\n"
             "  NUMBER OF INTEGRATION POINTS = 5;\n"
             "PROBIT MODEL; OUTCOME = y; MODEL = PAR b0 + INTRES(DRAW=_IID, REFVAR=r);\n"
             "STARTING VALUES;\n b0 T 0 sd T 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  const Built b = x.one(1);
  EXPECT_EQ(b.nintres, -2);
  EXPECT_EQ(b.draws, (Words{1, 2, 0}));
  EXPECT_EQ(b.vals, (Vals{1, 0, inf, 2, -inf, 0, 3, 0, inf}));
  EXPECT_EQ(b.map, (Words{-62, -3, 1, 2, 1, -4, 1, 4, 1, 1, 1, -7, 1, 7, 9999, -99,  //
                          -62, -3, 1, 2, 1, -4, 1, 4, 1, 1, 2, -7, 1, 7, 9999, -99,  //
                          -62, -3, 1, 2, 1, -7, 1, 7, 9999, -99}));
}

// ---- limits and internal checks --------------------------------------------------------------

TEST(PrepBin, ScratchSpaceAndInternalChecks) {
  BinWorld x("LEVEL 1 VAR = y;\n", "1 1\n2 5\n",
             "DEFINE PARAMETER b0;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
             "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 1; UPPER LIMIT = 10;\n"
             "  MODEL = PAR b0 + RES(DRAW=_IID, REF=e);\n"
             "STARTING VALUES;\n b0 T 0 sd T 1;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  PassCtx& c = x.c();

  // The running number and two bounds need three words.
  c.cs.casevals = Table<float>(x.w->casevals.data(), 2);
  std::string msg = x.fails(1);
  EXPECT_NE(msg.find("ERROR:  the maximum scratch data space (2) is exceeded."), std::string::npos)
      << msg;
  EXPECT_NE(msg.find("(where n>=3)"), std::string::npos) << msg;
  c.cs.casevals = Table<float>(x.w->casevals.data(), static_cast<std::int64_t>(x.w->casevals.size()));

  // A count that differs from the one the outcome pass found.
  CtlRun r = x.w->program([&] {
    x.w->load(1);
    c.cs.role = 0;
    obsoutcomes(c);
    x.reset();
    prepbin(c, x.pr, 0, 2, 1);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, prepbinbug);
  // A Tobit value between its limits never reaches the coding.
  r = x.w->program([&] {
    x.w->load(2);
    passmodel(c, 1);
    std::int64_t pos = c.run.spec.meqstart(1) + 1;
    SelEntry e;
    e.y = 5;
    e.lower = 1;
    e.upper = 10;
    e.taken = true;
    prepoutcome(c, x.pr, 1, pos, e);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.file, prepbinbug);
}

TEST(PrepBin, ThresholdWordsTheCompilerExcludes) {
  // A threshold word other than -61 to -64, or a threshold kind other than
  // a definition or a REFVAR expression, is an internal fault.
  BinWorld x("LEVEL 1 VAR = y;\n", "1 1\n",
             "DEFINE PARAMETER b0;\nDEFINE PARAMETER t;\n"
             "LOGIT MODEL; OUTCOME = y; THRESHOLD = t; MODEL = PAR b0;\n"
             "STARTING VALUES;\n b0 T 0 t T 0;\n");
  ASSERT_EQ(x.w->ctl.status, 0) << x.w->ctl.screen;
  Table<std::int32_t> code = x.w->spec.t.meqcode;
  const std::int64_t h = x.w->spec.t.meqstart(1);
  ASSERT_EQ(code(h + 1), -63);
  ASSERT_EQ(code(h + 3), 1);
  code(h + 3) = 2;
  EXPECT_EQ(x.fails(1), prepbinbug);
  code(h + 3) = 1;
  code(h + 1) = -65;
  EXPECT_EQ(x.fails(1), prepbinbug);
  code(h + 1) = -63;
  EXPECT_EQ(x.one(1).map, (Words{-61, 2, 3, -3, 1, 2, 1, -99}));
}

}  // namespace
}  // namespace kez
