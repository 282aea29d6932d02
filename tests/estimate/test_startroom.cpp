// Definitions that find fewer STARTING VALUES entries than they own
// parameters: whole control texts read over a small data set, one row per
// kind of definition that runs out. A normal distribution's parameters keep
// their own message and hint; every other kind names the parameters the
// definitions own and the entries given.
#include <gtest/gtest.h>

#include <string>

#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::PassWorld;
using testutil::TempDir;

std::string srcounts(int expected, int given) {
  return "\nERROR:  " + std::to_string(expected) +
         " starting values were expected; you only specified " + std::to_string(given) + ".\n";
}

const std::string srnormal = "\nERROR:  you provided too few starting values.\n";

// Reads the control text over the data set; an empty message: read whole,
// else the run ends with it on both channels.
void check(const TempDir& t, const std::string& text, const std::string& message);

TEST(StartingValueRoom, EachKindThatRunsOut) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  const std::string dsn = "DSN = fam;\n";
  const std::string sv = "STARTING VALUES;\n";
  struct {
    std::string text;
    std::string message;  // the same on both channels; empty: read whole
  } const rows[] = {
      // Three plain parameters, two entries.
      {"DEFINE PARAMETER b0;\nDEFINE PARAMETER bx;\nDEFINE PARAMETER bz;\n" + sv +
           "  b0 T 0 bx T 0 ;\n",
       srcounts(3, 2)},
      // The same with the third entry: read whole.
      {"DEFINE PARAMETER b0;\nDEFINE PARAMETER bx;\nDEFINE PARAMETER bz;\n" + sv +
           "  b0 T 0 bx T 0 bz T 0;\n",
       ""},
      // A vector and a matrix count every element.
      {"DEFINE PARAMETER a;\nDEFINE VECTOR v; DIM = 3;\n" + sv + "  a T 0 v1 T 0 v2 T 0;\n",
       srcounts(4, 3)},
      {"DEFINE MATRIX m; DIM = (2,2);\n" + sv + "  m1 T 0 m2 T 0 m3 T 0;\n", srcounts(4, 3)},
      // A regressor set: one coefficient per variable.
      {"DEFINE PARAMETER a;\nDEFINE REGRESSOR SET x; VAR = age girl;\n" + sv + "  a T 0 x1 T 0;\n",
       srcounts(3, 2)},
      // A spline: one per node and the slope.
      {"DEFINE SPLINE s; NODES = 1 2;\n" + sv + "  s1 T 0 s2 T 0;\n", srcounts(3, 2)},
      // An ARMA(1,1) distribution: its coefficients and the innovation's
      // standard deviation.
      {"DEFINE PARAMETER a;\nDEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = month; NAME = e;\n" + sv +
           "  a T 0 phi T 0 sd T 1;\n",
       srcounts(4, 3)},
      // A plain parameter after a normal distribution that found its entries.
      {"DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\nDEFINE PARAMETER a;\n" + sv +
           "  su T 1;\n",
       srcounts(2, 1)},
      // A normal distribution's parameters missing: no hint for two
      // dimensions, the count of all six for three, and of the three that
      // its restrictions leave.
      {"DEFINE PARAMETER a;\nDEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; NAME = v;\n" + sv +
           "  a T 0 s1 T 1;\n",
       srnormal},
      {"DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = u; NAME = v; NAME = w;\n" + sv +
           "  s1 T 1 s2 T 1;\n",
       srnormal +
           "Hint:  did you initialize all 6 standard deviations and correlations of\n"
           "one of your distributions?\n"},
      {"DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = u; NAME = v; NAME = w;\n"
       "  RESTRICTIONS SIGMA(1)=SIGMA(2)=SIGMA(3) RHO(1,2)=RHO(1,3);\n" +
           sv + "  s1 T 1 s2 T 1;\n",
       srnormal +
           "Hint:  the definition of a normal distribution and its restriction(s)\n"
           "imply that this distribution is defined by 3 standard deviations and\n"
           "correlations; did you initialize them all?\n"},
  };
  for (const auto& r : rows) check(t, dsn + r.text, r.message);
}

// A definition that runs out of entries is not where the count stops: the
// message names every parameter the definitions own, so that a file
// mended by it is read whole. Models and definitions that own no
// parameters between them change nothing.
TEST(StartingValueRoom, TheCountIsEveryParameterTheDefinitionsOwn) {
  TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  const std::string dsn = "DSN = fam;\n";
  const std::string sv = "STARTING VALUES;\n";
  const std::string mixture =
      "DEFINE VECTOR pts; DIM = 3; INITIAL = GHQ POINTS(STD=1);\n"
      "DEFINE VECTOR wts; DIM = 2; INITIAL = GHQ WEIGHTS;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts; NAME = m;\n";
  struct {
    std::string text;
    std::string message;
  } const rows[] = {
      // Two parameters and no entry at all.
      {"DEFINE PARAMETER a;\nDEFINE PARAMETER b;\n" + sv + " ;\n", srcounts(2, 0)},
      // A vector of three between two parameters, two entries: the vector
      // alone is longer than the statement.
      {"DEFINE PARAMETER a;\nDEFINE VECTOR v; DIM = 3;\nDEFINE PARAMETER b;\n" + sv +
           "  a T 0 v1 T 0;\n",
       srcounts(5, 2)},
      // A spline of three nodes with an intercept (five) and a parameter.
      {"DEFINE SPLINE s; NODES = 1 2 3; INTERCEPT;\nDEFINE PARAMETER a;\n" + sv +
           "  s1 T 0 s2 T 0 s3 T 0;\n",
       srcounts(6, 3)},
      // ARMA(1,1) (three) and a parameter, one entry.
      {"DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR = month; NAME = e;\nDEFINE PARAMETER a;\n" +
           sv + "  phi T 0;\n",
       srcounts(4, 1)},
      // A model statement between the definitions, then a regressor set.
      {"DEFINE PARAMETER a;\nDEFINE PARAMETER b;\n"
       "CONTINUOUS MODEL; OUTCOME = income; MODEL = PAR a + PAR b;\n"
       "DEFINE REGRESSOR SET x; VAR = age girl;\n" +
           sv + "  a T 0;\n",
       srcounts(4, 1)},
      // A matrix of six and a parameter after the room has run out.
      {"DEFINE PARAMETER a;\nDEFINE MATRIX m; DIM = (2,3);\nDEFINE PARAMETER b;\n" + sv +
           "  a T 0;\n",
       srcounts(8, 1)},
      // A finite mixture owns no parameters of its own: its vectors (five)
      // and the parameter after it.
      {mixture + "DEFINE PARAMETER a;\n" + sv + "  p1 T 0 p2 T 0;\n", srcounts(6, 2)},
      {mixture + "DEFINE PARAMETER a;\n" + sv +
           "  p1 T AUTO p2 T AUTO p3 T AUTO w1 T AUTO w2 T AUTO a T 0;\n",
       ""},
      // A normal distribution after the room has run out keeps its own
      // message.
      {"DEFINE PARAMETER a;\nDEFINE PARAMETER b;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = u; NAME = v;\n" +
           sv + "  a T 0;\n",
       srnormal},
  };
  for (const auto& r : rows) check(t, dsn + r.text, r.message);
}

void check(const TempDir& t, const std::string& text, const std::string& message) {
  PassWorld w(t, "fam.dat", text);
  if (message.empty()) {
    EXPECT_EQ(w.ctl.status, 0) << text << w.ctl.screen;
    return;
  }
  EXPECT_EQ(w.ctl.status, 1) << text;
  EXPECT_EQ(w.ctl.screen, message) << text;
  EXPECT_EQ(w.ctl.file, message) << text;
}

}  // namespace
}  // namespace kez
