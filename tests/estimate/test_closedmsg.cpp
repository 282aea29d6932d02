// The closed forms' failures and their messages, and the block structure of
// probit outcomes that share a residual draw: a singular continuous
// covariance, probit blocks larger than three, a probit residual of zero
// variance with and without correlated neighbours, residuals that are all
// the implicit one, and finite mixtures, which never enter either closed
// form. Each message is compared with the channel's whole output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/ctl/distcodes.h"
#include "estimate/lik/closed.h"
#include "estimate/lik/contcov.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;
using Ints = std::vector<std::int32_t>;

template <class T>
Table<T> closedview(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

const std::string kBlocksMsg =
    "\n"
    "The function evaluation failed because the joint covariance matrix of\n"
    "(simple, ordered, multinomial) probit residuals is not diagonal.\n"
    "Block-diagonality is allowed up to blocksizes of 3-by-3, but they\n"
    "are larger in your model.  This implies that there exists correlation\n"
    "across probit equations and requires multivariate cumulative normal\n"
    "normal routines, which are only implemented up to trivariate.\n";

const std::string kSingularProbitMsg =
    "\n"
    "ERROR:  a covariance matrix of probit residuals is singular.\n"
    "Is it perhaps the case that multiple probit residuals are the\n"
    "same, with the same draw?\n";

const std::string kContSingularMsg =
    "\n"
    "The function evaluation failed because the covariance matrix of the\n"
    "continuous residual structure is singular.  Include an additional\n"
    "residual that has an independent draw for each outcome in continuous\n"
    "models.  It may also be that singularity is the result of under-\n"
    "or overflows.\n"
    "\n";

const std::string kZeroSdMsg =
    "\n"
    "The function evaluation failed because the standard deviation of a probit\n"
    "residual is zero.\n";

// ---- one case's residual distributions, built by hand ------------------------

// The distributions of one case that are not integrated, each with its
// covariance (m x m), its number of draws and how the case's probit and
// continuous outcomes load it: -1 not at all, 0 dense (rows x m k), 1 one
// draw per outcome, 4 one element per outcome (positions, then values).
struct CaseDists {
  std::int64_t P = 0, Y = 0;
  Ints distcode, distdim, distpar1, distrestr, restrmap, distlevel, distdraws, pcode, ccode;
  std::vector<std::int64_t> pstart, cstart;
  Dbls pload, pdload, cload, cdload, cov, dcov, covwork{0.0};
  ScrHead head;
  CaseView c;
  ClassLoads lp, lc;
  DistView dv;
  CovStore cs;

  CaseDists(std::int64_t nprobit, std::int64_t ncont) : P(nprobit), Y(ncont) {}

  void add(std::int32_t code, std::int32_t m, std::int32_t k, std::int32_t pc, const Dbls& pl,
           std::int32_t cc, const Dbls& cl, const Dbls& sigma) {
    distcode.push_back(code);
    distdim.push_back(m);
    distpar1.push_back(1);
    distrestr.push_back(0);
    distdraws.push_back(k);
    pcode.push_back(pc);
    pstart.push_back(static_cast<std::int64_t>(pload.size()));
    pload.insert(pload.end(), pl.begin(), pl.end());
    ccode.push_back(cc);
    cstart.push_back(static_cast<std::int64_t>(cload.size()));
    cload.insert(cload.end(), cl.begin(), cl.end());
    cov.insert(cov.end(), sigma.begin(), sigma.end());
  }
  void normal(std::int32_t m, std::int32_t k, std::int32_t pc, const Dbls& pl, const Dbls& sigma,
              std::int32_t cc = -1, const Dbls& cl = {}) {
    add(normalcode, m, k, pc, pl, cc, cl, sigma);
  }
  void mixture(std::int32_t pc, const Dbls& pl, std::int32_t cc = -1, const Dbls& cl = {}) {
    std::int32_t code = 0;
    EXPECT_TRUE(encmixture({1, 2}, code));
    add(code, 1, 1, pc, pl, cc, cl, {5.0});
  }
  // Lays the views out once every distribution is added.
  void finish() {
    distlevel.assign(2 * distcode.size(), 0);
    pload.push_back(0.0);
    cload.push_back(0.0);
    pdload.assign(pload.size(), 0.0);
    cdload.assign(cload.size(), 0.0);
    dcov.assign(cov.size(), 0.0);
    c.h = &head;
    c.distlevel = closedview(distlevel);
    c.distdraws = closedview(distdraws);
    lp = {P, closedview(pcode), closedview(pstart), closedview(pload), closedview(pdload)};
    lc = {Y, closedview(ccode), closedview(cstart), closedview(cload), closedview(cdload)};
    dv.distcode = closedview(distcode);
    dv.distdim = closedview(distdim);
    dv.distpar1 = closedview(distpar1);
    dv.distrestr = closedview(distrestr);
    dv.restrmap = closedview(restrmap);
    cs.cov = closedview(cov);
    cs.dcov = closedview(dcov);
    cs.work = closedview(covwork);
  }
};

// lnlclosed mode 1 over the probit outcomes of a case without continuous
// outcomes.
struct Closed {
  int rc = -9;
  bool indep = false;
  Dbls E;
  Ints block;
  testutil::CtlRun run;
};

Closed closed(CaseDists& d, const Dbls& n01, int filelvl = 1, int scrlvl = 1) {
  const std::int64_t P = d.P;
  std::int64_t K = 1;
  for (std::size_t i = 0; i < d.distdim.size(); ++i)
    K = std::max<std::int64_t>(K, std::int64_t{d.distdim[i]} * d.distdraws[i]);
  std::vector<Dbls> room(11);
  const std::int64_t sizes[11] = {P * K, K, P * K, P, P, P, P * K, K, P, 1, 1};
  ClosedWork cw;
  Table<double>* parts[11] = {&cw.lp,  &cw.lc,  &cw.lps, &cw.b,  &cw.bt, &cw.t,
                              &cw.dlp, &cw.dlc, &cw.db,  &cw.dsinv, &cw.dw};
  for (int i = 0; i < 11; ++i) {
    room[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(sizes[i]), 0.0);
    *parts[i] = closedview(room[static_cast<std::size_t>(i)]);
  }
  ClosedIn in;
  in.c = &d.c;
  in.lp = &d.lp;
  in.lc = &d.lc;
  in.dv = &d.dv;
  in.cov = &d.cs;
  in.nprobit = P;
  in.ncont = 0;
  in.n01 = n01.data();
  Closed out;
  // E starts with rubbish: every element is the routine's own.
  out.E.assign(static_cast<std::size_t>(P * P), 7.0);
  out.block.assign(static_cast<std::size_t>(P), 0);
  Dbls shift(static_cast<std::size_t>(P), 0.0);
  out.run = testutil::runctl("", [&] {
    ClosedOut co{closedview(out.E), closedview(shift), closedview(out.block), out.indep};
    out.rc = lnlclosed(in, co, cw, InfoLevels{filelvl, scrlvl});
    out.indep = co.indep;
  });
  return out;
}

// Four probit outcomes: the first and the fourth share one draw, each
// outcome also has a residual of its own: a block of two, whatever lies
// between. The shared draw by a general and by a one-element-per-outcome
// loading.
TEST(ProbitBlocks, FirstAndFourthSharingADrawFormABlockOfTwo) {
  for (const int form : {0, 4}) {
    CaseDists d(4, 0);
    if (form == 0)
      d.normal(1, 1, 0, {1.0, 0.0, 0.0, -0.5}, {0.64});
    else
      d.normal(1, 1, 4, {1, 0, 0, 1, 1.0, 0.0, 0.0, -0.5}, {0.64});
    d.normal(1, 4, 1, {}, {1.0});
    d.finish();
    const Closed c = closed(d, {0, 0, 0, 0});
    EXPECT_EQ(c.run.status, 0) << c.run.screen;
    EXPECT_EQ(c.rc, 0) << form;
    EXPECT_EQ(c.run.screen, "") << form;
    EXPECT_FALSE(c.indep);
    EXPECT_EQ(c.block, (Ints{1, 2, 3, 1})) << form;
  }
}

// The message follows the info levels, channel by channel.
TEST(ProbitBlocks, MessageByInfoLevel) {
  const int levels[][2] = {{1, 0}, {0, 1}, {0, 0}};
  for (const auto& lv : levels) {
    CaseDists d(4, 0);
    d.normal(1, 1, 0, {1.0, 1.0, 1.0, 1.0}, {0.64});
    d.finish();
    const Closed c = closed(d, {0, 0, 0, 0}, lv[0], lv[1]);
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.run.file, lv[0] > 0 ? kBlocksMsg : "");
    EXPECT_EQ(c.run.screen, lv[1] > 0 ? kBlocksMsg : "");
  }
}

// The first and third outcomes share a draw, the second does not: the
// first and third form one block, the second and a fourth stay blocks of
// their own.
TEST(ProbitBlocks, FirstAndThirdFormOneBlockWhateverLiesBetween) {
  for (const std::int64_t P : {3, 4}) {
    CaseDists d(P, 0);
    Dbls shared(static_cast<std::size_t>(P), 0.0);
    shared[0] = 1.0;
    shared[2] = 1.0;
    d.normal(1, 1, 0, shared, {0.64});
    d.normal(1, static_cast<std::int32_t>(P), 1, {}, {1.0});
    d.finish();
    const Closed c = closed(d, Dbls(static_cast<std::size_t>(P), 0.0));
    ASSERT_EQ(c.rc, 0) << c.run.screen;
    EXPECT_EQ(c.run.screen, "");
    EXPECT_FALSE(c.indep);
    EXPECT_EQ(c.block[0], 1);
    EXPECT_EQ(c.block[1], 2);
    EXPECT_EQ(c.block[2], 1);
    if (P == 4) {
      EXPECT_EQ(c.block[3], 4);
    }
    // Standard deviations and the one correlation.
    auto e = [&](std::int64_t i, std::int64_t j) {
      return c.E[static_cast<std::size_t>(i - 1 + (j - 1) * P)];
    };
    EXPECT_NEAR(e(1, 1), std::sqrt(1.64), 1e-15);
    EXPECT_EQ(e(2, 2), 1.0);
    EXPECT_NEAR(e(3, 3), std::sqrt(1.64), 1e-15);
    EXPECT_NEAR(e(1, 3), 0.64 / 1.64, 1e-15);
    EXPECT_NEAR(e(3, 1), 0.64 / 1.64, 1e-15);
    EXPECT_EQ(e(1, 2), 0.0);
    EXPECT_EQ(e(2, 3), 0.0);
  }
}

// Every probit residual the implicit N(0,1) one: E is the identity.
TEST(ProbitBlocks, AllImplicitResidualsGiveTheIdentity) {
  CaseDists d(3, 0);
  d.normal(1, 1, -1, {}, {2.0});
  d.finish();
  const Closed c = closed(d, {1, 1, 1});
  ASSERT_EQ(c.rc, 0);
  EXPECT_TRUE(c.indep);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(c.E[i], i % 4 == 0 ? 1.0 : 0.0) << i;
  EXPECT_EQ(c.block, (Ints{1, 2, 3}));
}

// A probit outcome whose variance and covariances are exactly 0 beside two
// correlated ones: the singular message and result code 2. Alone among
// independent outcomes its standard deviation is 0 (the contribution then
// fails).
TEST(ProbitBlocks, ZeroVarianceOutcome) {
  {
    CaseDists d(3, 0);
    d.normal(1, 2, 4, {1, 2, 0, 1.0, 1.0, 0.0}, {1.0});
    d.normal(1, 1, 0, {1.0, 1.0, 0.0}, {0.49});
    d.normal(1, 1, 0, {0.0, 0.0, 1.0}, {0.0});
    d.finish();
    const Closed c = closed(d, {0, 0, 0});
    EXPECT_EQ(c.rc, 2);
    EXPECT_FALSE(c.indep);
    EXPECT_EQ(c.run.file, kSingularProbitMsg);
    EXPECT_EQ(c.run.screen, kSingularProbitMsg);
  }
  {
    CaseDists d(2, 0);
    d.normal(1, 2, 1, {}, {0.0});
    d.finish();
    const Closed c = closed(d, {0, 0});
    EXPECT_EQ(c.rc, 0);
    EXPECT_TRUE(c.indep);
    EXPECT_EQ(c.E, (Dbls{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(c.run.screen, "");
  }
}

// A finite mixture that loads both probit outcomes (or both continuous
// ones) changes neither E nor S.
TEST(ClosedForms, FiniteMixturesNeverEnter) {
  {
    CaseDists d(2, 0);
    d.mixture(0, {1.0, 1.0});
    d.normal(1, 2, 1, {}, {2.25});
    d.finish();
    const Closed c = closed(d, {0, 0});
    ASSERT_EQ(c.rc, 0) << c.run.screen;
    EXPECT_TRUE(c.indep);
    EXPECT_EQ(c.E, (Dbls{1.5, 0.0, 0.0, 1.5}));
    EXPECT_EQ(c.block, (Ints{1, 2}));
  }
  {
    CaseDists d(0, 2);
    d.mixture(-1, {}, 0, {1.0, 1.0});
    d.normal(1, 2, -1, {}, {2.25}, 1, {});
    d.finish();
    ContIn in;
    in.c = &d.c;
    in.lc = &d.lc;
    in.dv = &d.dv;
    in.cov = &d.cs;
    in.ncont = 2;
    Dbls S(4, 7.0), work(4, 0.0);
    double logdet = 0.0;
    bool failed = true;
    const testutil::CtlRun r = testutil::runctl("", [&] {
      failed = contcov(in, closedview(S), logdet, closedview(work), InfoLevels{1, 1});
    });
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_FALSE(failed) << r.screen;
    EXPECT_NEAR(S[0], 1 / 2.25, 1e-16);
    EXPECT_EQ(S[1], 0.0);
    EXPECT_EQ(S[2], 0.0);
    EXPECT_NEAR(S[3], 1 / 2.25, 1e-16);
    EXPECT_NEAR(logdet, 2 * std::log(2.25), 1e-15);
  }
}

// ---- through the evaluation -----------------------------------------------

using testutil::LikEval;
using testutil::LikWorld;
using testutil::TempDir;

// Visits as observations of one level each.
int makevisits(const TempDir& t) {
  return testutil::makedataset(t, "vis", "LEVEL 1 VAR = month weight;\n",
                               "1 3 12\n2 3 18\n3 5 20\n4 7 11\n");
}

// One draw shared by two continuous outcomes, their only residual: S is
// singular, the evaluation fails after the message and the run goes on.
TEST(ClosedMessages, SingularContinuousCovariance) {
  TempDir t;
  ASSERT_EQ(makevisits(t), 0);
  LikWorld w(t, "vis",
             "DSN = vis;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "CONTINUOUS MODEL; OUTCOME = weight; MODEL = PAR b0 + RES(DRAW=_id, REF=u);\n"
             "CONTINUOUS MODEL; OUTCOME = month; MODEL = PAR b1 + RES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 15 b1 T 4 s T 2;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const int code : {100, 120}) {
    const LikEval e = w.eval(code, {15, 4, 2});
    EXPECT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_TRUE(std::isnan(e.lnl));
    EXPECT_EQ(e.run.file, kContSingularMsg);
    EXPECT_EQ(e.run.screen, kContSingularMsg);
  }
}

// A probit residual whose loading is 0 (its standard deviation parameter
// must stay positive): beside two probit outcomes that share a correlated
// residual, their covariance is singular (result code 2); with a residual
// of its own, the outcome's probability cannot be formed (its own
// message). Either way the evaluation fails and the run goes on.
TEST(ClosedMessages, ProbitResidualOfZeroVariance) {
  {
    TempDir t;
    ASSERT_EQ(makevisits(t), 0);
    LikWorld w(t, "vis",
               "DSN = vis;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER b2;\n"
               "DEFINE PARAMETER a;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u1; NAME = u2;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
               "PROBIT MODEL; OUTCOME = weight > 15; MODEL = PAR b0 + RES(DRAW=_id, REF=u1);\n"
               "PROBIT MODEL; OUTCOME = month > 4; MODEL = PAR b1 + RES(DRAW=_id, REF=u2);\n"
               "PROBIT MODEL; OUTCOME = weight > 12;\n"
               "  MODEL = PAR b2 + PAR a * RES(DRAW=_id, REF=e);\n"
               "STARTING VALUES; b0 T 0.3 b1 T -0.2 b2 T 0.1 a T 0.5 s1 T 1.2 s2 T 0.8 r T 0.45\n"
               "  se T 1;\n");
    ASSERT_TRUE(w.ready()) << w.messages();
    const std::vector<double> x = {0.3, -0.2, 0.1, 0.5, 1.2, 0.8, 0.45, 1.0};
    ASSERT_TRUE(std::isfinite(w.eval(100, x).lnl));
    std::vector<double> zero = x;
    zero[3] = 0.0;
    for (const int code : {100, 120}) {
      const LikEval e = w.eval(code, zero);
      EXPECT_EQ(e.run.status, 0) << e.run.screen;
      EXPECT_TRUE(std::isnan(e.lnl));
      EXPECT_EQ(e.run.file, kSingularProbitMsg);
      EXPECT_EQ(e.run.screen, kSingularProbitMsg);
    }
  }
  {
    TempDir t;
    ASSERT_EQ(testutil::families(t), 0);
    LikWorld w(t, "fam",
               "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER a;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
               "PROBIT MODEL; OUTCOME = weight > 15;\n"
               "  MODEL = PAR b0 + PAR b1 * month + PAR a * RES(DRAW=_IID, REF=e);\n"
               "STARTING VALUES; b0 T 0.5 b1 T -0.1 a T 1 s T 1.7;\n");
    ASSERT_TRUE(w.ready()) << w.messages();
    for (const int code : {100, 120}) {
      const LikEval e = w.eval(code, {0.5, -0.1, 0.0, 1.7});
      EXPECT_EQ(e.run.status, 0) << e.run.screen;
      EXPECT_TRUE(std::isnan(e.lnl));
      EXPECT_EQ(e.run.file, kZeroSdMsg);
      EXPECT_EQ(e.run.screen, kZeroSdMsg);
    }
  }
}

// Four probit outcomes of one family share its draw (all its visits): the
// evaluation fails with the block message on both channels, with and
// without derivatives.
TEST(ClosedMessages, BlocksOfMoreThanThree) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  LikWorld w(t, "fam",
             "DSN = fam;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"
             "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
             "PROBIT MODEL; OUTCOME = weight > 15; MODEL = PAR b0 + RES(DRAW=_id, REF=u);\n"
             "PROBIT MODEL; OUTCOME = month > 4; MODEL = PAR b1 + RES(DRAW=_id, REF=u);\n"
             "STARTING VALUES; b0 T 0.3 b1 T -0.2 s T 1;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  for (const int code : {100, 120}) {
    const LikEval e = w.eval(code, {0.3, -0.2, 1.0});
    EXPECT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_TRUE(std::isnan(e.lnl));
    EXPECT_EQ(e.run.file, kBlocksMsg);
    EXPECT_EQ(e.run.screen, kBlocksMsg);
  }
}

// Each record's probit and continuous outcomes share a correlated
// residual of the record; an observation residual links the continuous
// outcomes. Given them, the probit outcomes of an observation are all
// correlated with one another, though no draw is shared between records:
// the four of the first observation are one block, too large (the
// evaluation fails with the blocks message); without the observation
// residual the records are independent blocks of one outcome each.
TEST(ClosedMessages, CorrelationThroughTheContinuousOutcomes) {
  const std::string data =
      "1 0 1 1 0.5\n1 0 2 0 1.5\n1 0 3 1 -0.3\n1 0 4 0 0.7\n"
      "2 0 1 1 0.2\n2 0 2 0 -0.4\n2 0 3 1 1.1\n";
  const std::string head =
      "DSN = rec;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER c0;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = e1; NAME = e2;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
      "PROBIT MODEL; OUTCOME = y; MODEL = PAR a0 + RES(DRAW=r, REF=e1);\n";
  {
    TempDir t;
    LikWorld w(t, "rec", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = r y w;\n", data,
               head +
                   "CONTINUOUS MODEL; OUTCOME = w;\n"
                   "  MODEL = PAR c0 + RES(DRAW=r, REF=e2) + RES(DRAW=_id, REF=f);\n"
                   "STARTING VALUES; a0 T 0.2 c0 T 0.3 s1 T 1 s2 T 0.9 r12 T 0.5 sf T 0.7;\n");
    ASSERT_TRUE(w.ready()) << w.messages();
    for (const int code : {100, 120}) {
      const LikEval e = w.eval(code, {0.2, 0.3, 1.0, 0.9, 0.5, 0.7});
      EXPECT_EQ(e.run.status, 0) << e.run.screen;
      EXPECT_TRUE(std::isnan(e.lnl));
      EXPECT_EQ(e.run.screen, kBlocksMsg);
    }
  }
  {
    TempDir t;
    LikWorld w(t, "rec", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = r y w;\n", data,
               head +
                   "CONTINUOUS MODEL; OUTCOME = w; MODEL = PAR c0 + RES(DRAW=r, REF=e2);\n"
                   "STARTING VALUES; a0 T 0.2 c0 T 0.3 s1 T 1 s2 T 0.9 r12 T 0.5 sf T 0.7;\n");
    ASSERT_TRUE(w.ready()) << w.messages();
    const LikEval e = w.eval(100, {0.2, 0.3, 1.0, 0.9, 0.5, 0.7});
    EXPECT_EQ(e.run.status, 0) << e.run.screen;
    EXPECT_TRUE(std::isfinite(e.lnl)) << e.run.screen;
    EXPECT_EQ(e.run.screen, "");
  }
}

}  // namespace
}  // namespace kez
