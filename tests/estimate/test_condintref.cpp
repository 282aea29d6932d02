// Group intercepts that probit and Poisson outcomes integrate out while the
// groups' continuous outcomes keep them as residuals: each draw is
// integrated over its distribution given the continuous residuals. The
// log-likelihood and gradient of three fixtures (one draw per observation;
// a Poisson process and loadings on the draw; two draws per observation)
// against an independent computation by full-matrix conditioning of the
// joint normal (tests/oracles/condint_oracle.py, whose numbers condintref.h
// holds), and the gradient against central differences; the observations
// refused because their conditioned draws would be correlated, and the
// message of probit blocks too large beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/estimate/condintref.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

class CondIntRefRun : public ::testing::TestWithParam<const condintref::CondIntRef*> {};

TEST_P(CondIntRefRun, LogLikelihoodAndGradient) {
  testutil::checkref(*GetParam(), "condint", 1e-10);
}

TEST_P(CondIntRefRun, GradientAgainstDifferences) {
  const condintref::CondIntRef& ref = *GetParam();
  testutil::TempDir t;
  testutil::LikWorld w(t, std::filesystem::path(KEZ_FIXTURES) / "condint" / ref.folder);
  ASSERT_TRUE(w.ready()) << w.messages();
  ASSERT_EQ(w.pass().out.contintflag, -1);
  for (int k = 0; k < 3; ++k)
    testutil::gradcheck(w, std::vector<double>(ref.theta[k], ref.theta[k] + ref.npar));
}

// The twogroups data (two groups per observation, continuous outcomes k =
// 2, probit outcomes k = 1) under models whose continuous outcomes leave
// the groups' intercepts in, with a further residual f drawn as given.
struct CoupleCase {
  const char* name;
  const char* contf;  // f in the continuous model
  const char* probf;  // f in the probit model, or ""
  bool refused;
  const char* fdef = "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n";
  const char* fstart = "sf T 0.5";
};

const CoupleCase couples[] = {
    // f drawn per group: each continuous outcome is a block of its own.
    {"PerGroup", "RES(DRAW=g, REF=f)", "", false},
    // f drawn per family links the two groups' continuous outcomes, which
    // carry different intercepts.
    {"PerFamily", "RES(DRAW=_id, REF=f)", "", true},
    // f drawn per group also enters the probit outcomes without being
    // integrated: it shares the block of an intercept.
    {"ProbitToo", "RES(DRAW=g, REF=f)", "+ RES(DRAW=g, REF=f)", true},
    // An autoregressive f over the groups of a family links their
    // continuous outcomes.
    {"Autoregressive", "RES(DRAW=_IID, REF=f)", "", true,
     "DEFINE AR(1) DISTRIBUTION; TIMEVAR = g; NAME = f;\n", "rho T 0.3 sf T 0.5"},
};

class CondCouple : public ::testing::TestWithParam<CoupleCase> {};

TEST_P(CondCouple, RefusedWhenDrawsAreCoupled) {
  const CoupleCase& k = GetParam();
  testutil::TempDir t;
  const std::filesystem::path data = std::filesystem::path(KEZ_FIXTURES) / "condint" / "twogroups";
  const std::string ctl =
      std::string("DSN = data;\nDEFINE PARAMETER c0;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER a1;\n"
                  "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 8;\n"
                  "  NAME = u;\n") +
      k.fdef +
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "CONTINUOUS MODEL; KEEP IF k == 2; OUTCOME = w;\n"
      "  MODEL = PAR c0 + RES(DRAW=g, REF=u)\n    + " +
      k.contf +
      "\n    + RES(DRAW=_IID, REF=e);\n"
      "PROBIT MODEL; KEEP IF k == 1; OUTCOME = y;\n"
      "  MODEL = PAR a0 + PAR a1 * x + INTRES(DRAW=g, REF=u)\n    " +
      k.probf +
      ";\n"
      "STARTING VALUES;\n  c0 T 1.5 a0 T -0.3 a1 T 0.8 su T 0.8 " + k.fstart + " se T 0.6;\n";
  testutil::LikWorld w(t, "data", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = g k y x w;\n",
                       testutil::slurp((data / "data.txt").string()), ctl);
  if (k.refused) {
    ASSERT_FALSE(w.ready());
    EXPECT_NE(w.messages().find("ERROR:  the integrated residuals in your model for "
                                "observation 1 (ID=1)\nare correlated with one another"),
              std::string::npos)
        << w.messages();
    // Two groups per family: integrated out of the continuous model too,
    // the second group's draw would be refused, so no form is advised.
    EXPECT_NE(w.messages().find("This model cannot\nbe estimated in any form"), std::string::npos)
        << w.messages();
    EXPECT_EQ(w.messages().find("continuous models as well."), std::string::npos) << w.messages();
    return;
  }
  ASSERT_TRUE(w.ready()) << w.messages();
  testutil::gradcheck(w, {1.5, -0.3, 0.8, 0.8, 0.5, 0.6});
}

// The probit outcomes of a group share a residual drawn per group without
// integrating it (a block of four in the first observation's first group),
// beside intercepts that the continuous outcomes leave in: the failure
// message points at the continuous outcomes.
TEST(CondInt, BlocksOfMoreThanThreeProbitOutcomes) {
  testutil::TempDir t;
  const std::filesystem::path data = std::filesystem::path(KEZ_FIXTURES) / "condint" / "twogroups";
  testutil::LikWorld w(
      t, "data", "LEVEL 1 VAR = z;\nLEVEL 2 VAR = g k y x w;\n",
      testutil::slurp((data / "data.txt").string()),
      "DSN = data;\nDEFINE PARAMETER c0;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER a1;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 8;\n"
      "  NAME = u;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = v;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
      "CONTINUOUS MODEL; KEEP IF k == 2; OUTCOME = w;\n"
      "  MODEL = PAR c0 + RES(DRAW=g, REF=u) + RES(DRAW=_IID, REF=e);\n"
      "PROBIT MODEL; KEEP IF k == 1; OUTCOME = y;\n"
      "  MODEL = PAR a0 + PAR a1 * x + INTRES(DRAW=g, REF=u)\n"
      "    + RES(DRAW=g, REF=v);\n"
      "STARTING VALUES;\n  c0 T 1.5 a0 T -0.3 a1 T 0.8 su T 0.8 sv T 0.5 se T 0.6;\n");
  ASSERT_TRUE(w.ready()) << w.messages();
  const testutil::LikEval e = w.eval(100, {1.5, -0.3, 0.8, 0.8, 0.5, 0.6});
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_TRUE(std::isnan(e.lnl));
  EXPECT_EQ(e.run.screen,
            "\n"
            "The function evaluation failed because the joint covariance matrix of\n"
            "(simple, ordered, multinomial) probit residuals is not diagonal.\n"
            "Block-diagonality is allowed up to blocksizes of 3-by-3, but they\n"
            "are larger in your model.  This implies that there exists correlation\n"
            "across probit equations and requires multivariate cumulative normal\n"
            "normal routines, which are only implemented up to trivariate.\n"
            "This correlation may be due to correlation between residuals in\n"
            "continuous outcomes.  Remove this correlation by integrating out\n"
            "the higher-level residuals out of continuous models.\n"
            "\n");
}

// The bundled joint example with an effect of the ward within the hospital
// in both models (a variable ward numbering three wards per hospital): the
// wards of a hospital are tied through its lengths of stay, and a
// continuous model may take only one draw of an integrated distribution per
// hospital. No form of the model is accepted, and no message advises a form
// that is refused too.
TEST(CondInt, WardWithinHospitalHasNoFormToAdvise) {
  const std::filesystem::path joint =
      std::filesystem::path(KEZ_FIXTURES) / ".." / ".." / "examples" / "joint";
  std::istringstream in(testutil::slurp((joint / "stays.txt").string()));
  std::string raw, line, last;
  int k = 0;
  while (std::getline(in, line)) {
    const std::string hosp = line.substr(0, line.find(' '));
    k = hosp == last ? k + 1 : 0;
    last = hosp;
    raw += line + " " + std::to_string(k % 3 + 1) + "\n";
  }
  const std::string head =
      "DSN = stays;\n"
      "DEFINE PARAMETER b0;\nDEFINE PARAMETER bage;\nDEFINE PARAMETER a0;\n"
      "DEFINE PARAMETER aage;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = hstay; NAME = hreadm;\n"
      "  NUMBER OF INTEGRATION POINTS = 6;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = wstay; NAME = wreadm;\n"
      "  NUMBER OF INTEGRATION POINTS = 4;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = patient;\n";
  const std::string tail =
      "  + RES(DRAW=_IID, REF=patient);\n"
      "LOGIT MODEL; OUTCOME = readm;\n"
      "  MODEL = PAR a0 + PAR aage * age\n"
      "    + INTRES(DRAW=_id, REF=hreadm) + INTRES(DRAW=ward, REF=wreadm);\n"
      "STARTING VALUES;\n"
      "  b0 T 1 bage T 0 a0 T 0 aage T 0 sh T 0.5 shr T 0.5 rh T 0 sw T 0.5 swr T 0.5\n"
      "  rw T 0 sp T 0.5;\n";
  const std::string model = "CONTINUOUS MODEL; OUTCOME = lstay;\n  MODEL = PAR b0 + PAR bage * age\n";
  const std::string refused[] = {
      // The example's form: the continuous model keeps both effects.
      "  + RES(DRAW=_id, REF=hstay) + RES(DRAW=ward, REF=wstay)\n",
      // Both integrated out of the continuous model.
      "  + INTRES(DRAW=_id, REF=hstay) + INTRES(DRAW=ward, REF=wstay)\n",
      // One of each.
      "  + INTRES(DRAW=_id, REF=hstay) + RES(DRAW=ward, REF=wstay)\n",
  };
  const std::string advice[] = {"higher-level residuals out of\ncontinuous models as well."};
  const std::string kzp = "LEVEL 1 VAR = teach;\nLEVEL 2 VAR = lstay readm age emerg ward;\n";
  for (const std::string& form : refused) {
    testutil::TempDir t;
    testutil::LikWorld w(t, "stays", kzp, raw, head + model + form + tail);
    ASSERT_FALSE(w.ready()) << form;
    // Each refusal ends the circle: whichever form the advice names, the
    // user learns that the model cannot be estimated in any form.
    std::string m = w.messages();
    std::replace(m.begin(), m.end(), '\n', ' ');
    EXPECT_NE(m.find("model cannot be estimated in any form"), std::string::npos)
        << form << m;
  }
  // The example's form says that no form is left, and why.
  testutil::TempDir t;
  testutil::LikWorld w(t, "stays", kzp, raw, head + model + refused[0] + tail);
  const std::string m = w.messages();
  EXPECT_EQ(m.find(advice[0]), std::string::npos) << m;
  EXPECT_NE(m.find("\nERROR:  the integrated residuals in your model for observation 1 (ID=501\n"
                   ") are correlated with one another, or with non-integrated probit\n"
                   "residuals, given the continuous outcomes.  This correlation is due to\n"
                   "correlation between residuals in continuous outcomes.  This model cannot\n"
                   "be estimated in any form: integrating these residuals out of the\n"
                   "continuous models as well would give a continuous model more than one\n"
                   "draw of an integrated distribution in this observation, and multiple\n"
                   "draws of integrated residuals are not allowed for continuous models.\n"),
            std::string::npos)
      << m;
}

// One family intercept u (a single draw per observation) tied through a
// group residual f that the probit outcomes share without integrating it:
// refused, and here the advice holds, since integrating u out of the
// continuous model as well is a form that is accepted.
TEST(CondInt, AdviceKeptWhereTheAdvisedFormIsAccepted) {
  const std::filesystem::path data = std::filesystem::path(KEZ_FIXTURES) / "condint" / "twogroups";
  const auto control = [](const char* ures) {
    return std::string(
               "DSN = data;\nDEFINE PARAMETER c0;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER a1;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 8;\n"
               "  NAME = u;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = f;\n"
               "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
               "CONTINUOUS MODEL; KEEP IF k == 2; OUTCOME = w;\n  MODEL = PAR c0 + ") +
           ures +
           "(DRAW=_id, REF=u)\n"
           "    + RES(DRAW=g, REF=f) + RES(DRAW=_IID, REF=e);\n"
           "PROBIT MODEL; KEEP IF k == 1; OUTCOME = y;\n"
           "  MODEL = PAR a0 + PAR a1 * x + INTRES(DRAW=_id, REF=u)\n"
           "    + RES(DRAW=g, REF=f);\n"
           "STARTING VALUES;\n  c0 T 1.5 a0 T -0.3 a1 T 0.8 su T 0.8 sf T 0.5 se T 0.6;\n";
  };
  const std::string kzp = "LEVEL 1 VAR = z;\nLEVEL 2 VAR = g k y x w;\n";
  const std::string raw = testutil::slurp((data / "data.txt").string());
  {
    testutil::TempDir t;
    testutil::LikWorld w(t, "data", kzp, raw, control("RES"));
    ASSERT_FALSE(w.ready());
    std::string m = w.messages();
    std::replace(m.begin(), m.end(), '\n', ' ');
    EXPECT_NE(m.find("Remove this correlation by integrating out the higher-level residuals "
                     "out of continuous models as well."),
              std::string::npos)
        << w.messages();
    EXPECT_EQ(m.find("any form"), std::string::npos) << w.messages();
  }
  testutil::TempDir t;
  testutil::LikWorld w(t, "data", kzp, raw, control("INTRES"));
  EXPECT_TRUE(w.ready()) << w.messages();
}

INSTANTIATE_TEST_SUITE_P(Models, CondCouple, ::testing::ValuesIn(couples),
                         [](const ::testing::TestParamInfo<CoupleCase>& i) {
                           return std::string(i.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Fixtures, CondIntRefRun, ::testing::ValuesIn(condintref::all),
                         [](const ::testing::TestParamInfo<const condintref::CondIntRef*>& i) {
                           return std::string(i.param->folder);
                         });

}  // namespace
}  // namespace kez
