// Bad data and failed estimations, end to end: each case makes a data set
// with kezprep (optionally damaging it afterwards), runs the built kez on a
// control text over it with an empty keyboard, and checks the exit status,
// lines that the screen must hold, texts it must not hold, an ERROR on the
// screen of every run that stops, and that neither the screen nor the output
// file holds the internal-bug line.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/childrun.h"
#include "tests/estimate/dsfixture.h"
#include "tests/tempdir.h"

#ifdef KEZ_EXE

namespace kez {
namespace {

namespace fs = std::filesystem;
using testutil::put;
using testutil::slurp;

const char* const bugline = "the program detected an internal bug";

// Changes the bytes of a data set (.dat) in place.
using Damage = std::function<void(std::string&)>;

struct BadCase {
  const char* name;
  const char* kzp;   // kezprep's control text over data.txt
  const char* raw;   // data.txt
  const char* ctl;   // kez's control file model.kez, over the data set 'data'
  int status;
  std::vector<std::string> lines;   // lines the screen must hold
  std::vector<std::string> absent;  // texts the screen must not hold
  Damage damage = nullptr;
  std::vector<std::string> outlines;  // lines the output file must hold
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// Writes 7.0 over the _branch2 value of the first level-2 branch of the
// first observation (a data set with two or more levels).
void damagebranch2(std::string& b) {
  // Record A: 4 + 16 + 4 bytes; record B starts with its length.
  const std::size_t a = 0;
  const std::uint32_t k = le32(b, a + 8);
  const std::uint32_t s = le32(b, a + 12);
  const std::size_t bpay = 24 + 4;
  // The trailer's T3 holds NLEV; two levels are enough here: one level
  // offset per branch.
  const std::uint32_t off = le32(b, bpay + 4 * (k + 2 * s));
  const std::size_t val = bpay + 4 * (k + 2 * s + k * 1 + off);
  const std::uint32_t seven = std::bit_cast<std::uint32_t>(7.0f);
  for (int i = 0; i < 4; ++i) b[val + i] = static_cast<char>((seven >> (8 * i)) & 0xff);
}

#define ONELEVEL "VAR = x y d w;\n"
#define ONEDATA "1 0.5 1.2 1 1\n2 -1 0.3 0 1\n3 2 2.5 1 2\n4 0.1 -0.7 0 1\n5 1.5 0.9 1 1\n6 -0.3 3.1 0 1\n"
#define LINEAR                                                   \
  "DSN = data;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n"    \
  "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
#define LINEARMODEL "CONTINUOUS MODEL; OUTCOME = y;\n  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"

// Data for the predictors that overflow: v is large for the even IDs, so
// that z1 v - z2 v (0 for z1 = z2) is inf - inf there once z1 and z2 are
// large, and v^9 is infinite; y is censored at 0 for ID 2; c, t1, t2 a
// hazard spell, n a count, lo and hi an ordered category.
#define OVFLEVEL "VAR = x y d w v c t1 t2 n lo hi;\n"
#define OVFDATA                                                              \
  "1 0.5 1.2 1 1 0.5 1 2 2 3 0 1\n2 -1 -0.3 0 1 1e37 0 1 2 0 1 2\n"           \
  "3 2 2.5 1 2 0.25 1 3 3 1 2 3\n4 0.1 -0.7 0 1 3e36 0 0.5 1.5 4 0 1\n"       \
  "5 1.5 0.9 1 1 2 1 2.5 2.5 0 1 2\n6 -0.3 3.1 0 1 1e36 0 1 4 2 2 3\n"
#define ZEROS "DEFINE PARAMETER z1;\nDEFINE PARAMETER z2;\n"
#define ZTERM "PAR z1 * v - PAR z2 * v"
#define ZSTART "z1 T 1e300 z2 T 1e300"
// A predictor that is not finite at the starting values: the run ends
// with the first observation concerned, never with underflows.
#define OVFSTART                                                         \
  {"ERROR: the log-likelihood cannot be computed at the starting values.", \
   "The first observation concerned has ID=2."},                           \
      {"underflows"}

// The fixed parameter z (0) times b1 v^9 (v large for the even IDs): finite
// while b1 stays below 1.368, not a number above.
#define TRIALDATA                                                     \
  "1 0.5 0 1\n2 -1 0 1.72e34\n3 2 1 1\n4 0.1 0 1.72e34\n5 1.5 1 1\n" \
  "6 -0.3 1 1.72e34\n7 0.2 1 1\n8 -0.6 0 1.72e34\n"

const BadCase badcases[] = {
    // A negative case weight (it used to run on to a singular BHHH matrix).
    {"negweight", ONELEVEL, "1 0.5 1.2 1 1\n2 -1 0.3 0 -1\n3 2 2.5 1 2\n",
     "OPTION WEIGHT = w;\n" LINEAR LINEARMODEL "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n", 1,
     {"ERROR: illegitimate case weight (obs=2, ID=2).  Case weights must be",
      "finite numbers that are not negative:", "w = -1.0"}},
    // An outcome that overflows, and one that is not a number (a Tobit
    // outcome used to reach the internal-bug stop).
    {"infoutcome", ONELEVEL, "1 0.5 1.2 1 1\n2 -1 0.3 0 1\n3 2 2.5 1 2\n4 0.1 3e38 0 1\n",
     LINEAR "CONTINUOUS MODEL; OUTCOME = y * y;\n"
            "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
            "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n",
     1,
     {"ERROR:  illegal argument in expression (obs=4, ID=4):",
      "y*y = 3.00E+38*3.00E+38"}},
    {"nantobit", ONELEVEL, "1 0.5 1.2 1 1\n2 -1 0.3 0 1\n3 2 2.5 1 2\n4 0.1 3e38 0 1\n",
     LINEAR "TOBIT MODEL; OUTCOME = y*y-y*y; LOWER LIMIT = 0;\n"
            "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
            "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n",
     1,
     {"ERROR:  illegal argument in expression (obs=4, ID=4):",
      "y*y-y*y = 3.00E+38*3.00E+38-3.00E+38*3.00E+38"}},
    // An exposure that overflows.
    {"infexposure", ONELEVEL, ONEDATA,
     "DSN = data;\nDEFINE PARAMETER b0;\n"
     "POISSON MODEL; OUTCOME = d; EXPOSURE = EXP(100 * x); INCIDENCE = EXP(PAR b0);\n"
     "STARTING VALUES; b0 T 0;\n",
     1,
     {"ERROR:  illegal argument in expression (obs=3, ID=3):"}},
    // Every case at the log-zero floor or some: never converged (it used to
    // converge at iteration 1).
    {"floorcases", ONELEVEL, ONEDATA,
     "DSN = data;\nDEFINE PARAMETER b0;\nPROBIT MODEL; OUTCOME = d; MODEL = PAR b0;\n"
     "STARTING VALUES; b0 T 800;\n",
     0,
     {"ERROR:  the likelihood underflows to zero for 3 cases at this point;",
      "optimum may not have been reached.",
      "=                   ESTIMATION FAILED TO CONVERGE                    ="},
     {"ESTIMATION CONVERGED SUCCESSFULLY"}},
    // A log-likelihood that cannot be computed at the starting values (the
    // variance of a Tobit outcome overflows).
    {"startfails", ONELEVEL, ONEDATA,
     LINEAR "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0;\n"
            "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
            "STARTING VALUES; b0 T 0 b1 T 0 sd T 1e155;\n",
     1,
     {"ERROR: the log-likelihood cannot be computed at the starting values.",
      "The first observation concerned has ID=1."}},
    // Predictors that are not numbers at the starting values (z1 v - z2 v
    // with both terms overflowing), in each class whose contribution used
    // to put them at the log-zero floor.
    {"ovfprobit", OVFLEVEL, OVFDATA,
     "DSN = data;\nDEFINE PARAMETER b0;\n" ZEROS
     "PROBIT MODEL; OUTCOME = d; MODEL = PAR b0 + " ZTERM ";\n"
     "STARTING VALUES; b0 T 0 " ZSTART ";\n",
     1, OVFSTART},
    {"ovfordered", OVFLEVEL, OVFDATA,
     "DSN = data;\nDEFINE VECTOR cuts; DIM = 2; INCREASING;\n" ZEROS
     "ORDERED PROBIT MODEL; OUTCOMES = lo hi; THRESHOLDS = cuts;\n"
     "  MODEL = " ZTERM ";\n"
     "STARTING VALUES; c1 T -0.5 c2 T 0.5 " ZSTART ";\n",
     1, OVFSTART},
    {"ovftobit", OVFLEVEL, OVFDATA,
     "DSN = data;\nDEFINE PARAMETER b0;\n" ZEROS
     "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n"
     "TOBIT MODEL; OUTCOME = y; LOWER LIMIT = 0;\n"
     "  MODEL = PAR b0 + " ZTERM " + RES(DRAW=_IID, REF=e);\n"
     "STARTING VALUES; b0 T 0 " ZSTART " sd T 1;\n",
     1, OVFSTART},
    {"ovfhazard", OVFLEVEL, OVFDATA,
     "DSN = data;\nDEFINE SPLINE base; NODES = 1 3; INTERCEPT;\n" ZEROS
     "HAZARD MODEL; CENSOR = c; DURATION = t1 t2;\n"
     "  MODEL = DURSPLINE(ORIGIN=0, REF=base) + " ZTERM ";\n"
     "STARTING VALUES; k T -1 b0 T 0 b1 T 0 b2 T 0 " ZSTART ";\n",
     1, OVFSTART},
    // An incidence predictor that is infinite (z1 v^9).
    {"ovfnegbin", OVFLEVEL, OVFDATA,
     "DSN = data;\nDEFINE PARAMETER a0;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER z1;\n"
     "NEGATIVE BINOMIAL MODEL; OUTCOME = n;\n  DISPERSION = EXP(PAR a0);\n"
     "  INCIDENCE = EXP(PAR b0 + PAR z1 * v * v * v * v * v * v * v * v * v);\n"
     "STARTING VALUES; a0 T 0 b0 T 0 z1 T 1;\n",
     1, OVFSTART},
    // A predictor that overflows only at trial steps (b1 = 1.515 at the
    // doubled step of iteration 1, 1.599 at the full one of iteration 2):
    // those trials fail and are halved, without underflow warnings, and the
    // estimates are those of the model without the overflowing term.
    {"ovftrial", "VAR = x d v;\n", TRIALDATA,
     "OPTION SCREEN INFO LEVEL = 3;\nDSN = data;\n"
     "DEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\nDEFINE PARAMETER z;\n"
     "PROBIT MODEL; OUTCOME = d; MODEL = PAR b0 + PAR b1 * x\n"
     "  + PAR b1 * v * v * v * v * v * v * v * v * v * PAR z;\n"
     "STARTING VALUES; b0 T 0 b1 T 0 z F 0;\n",
     0,
     {"                  STEPSIZE:  2       NEW LN-L =   NaN",
      "                  STEPSIZE:  1/2     NEW LN-L =       -3.947411",
      "=                 ESTIMATION CONVERGED SUCCESSFULLY                  =",
      "  2  b1          T     1.1124894234     1.3624784813        0.8165"},
     {"underflows"}},
    // A regressor collinear with the intercept: the BHHH matrix is singular;
    // the warning, and no standard error of 0.
    {"collinear", "VAR = x y d c;\n",
     "1 0.5 1.2 1 1\n2 -1 0.3 0 1\n3 2 2.5 1 1\n4 0.1 -0.7 0 1\n5 1.5 0.9 1 1\n",
     LINEAR "DEFINE PARAMETER b2;\n"
            "CONTINUOUS MODEL; OUTCOME = y;\n"
            "  MODEL = PAR b0 + PAR b1 * x + PAR b2 * c + RES(DRAW=_IID, REF=e);\n"
            "STARTING VALUES; b0 T 0 b1 T 0 sd T 1 b2 T 0;\n",
     0,
     {"******************************* WARNING *******************************",
      "*  The smallest eigenvalue of the BHHH matrix (the outer products of  *"},
     {"              0.0        ------"}},
    // Outcomes near the largest single-precision value: the matrices hold
    // huge elements (this used to loop without end in the eigenvalues).
    {"hugeoutcome", ONELEVEL, "1 0.5 1.2 1 1\n2 -1 0.3 0 1\n3 2 2.5 1 2\n6 -0.3 3.4e38 0 1\n",
     LINEAR LINEARMODEL "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n", 0,
     {"=                   ESTIMATION FAILED TO CONVERGE                    ="},
     {"              0.0        ------"}},
    // A damaged _branch2 value: a read error, not the internal-bug stop.
    {"branch2", "LEVEL 1 VAR = region;\nLEVEL 2 VAR = y x;\n",
     "11 1 2.5 0.5\n11 1 2.5 -1.25\n12 2 0.75 0.75\n",
     LINEAR LINEARMODEL "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n", 1,
     {"ERROR in reading the data set at observation 1."}, {}, damagebranch2},
    // A hazard spell censored at time 0 under time marks: a spell of no
    // length.
    {"hazzero",
     "LEVEL 1 VAR = region;\nLEVEL 2 VAR = cens start stop x;\nLEVEL 3 VAR = m;\n",
     "31 1 1 0 2 5 0.5 10\n31 1 1 1 0 0 -1 10\n32 1 2 0 1 3 0.2 10\n",
     "DSN = data;\nDEFINE PARAMETER b1;\nDEFINE SPLINE dur; NODES = 3;\n"
     "HAZARD MODEL; CENSOR = cens; DURATION = start stop; TIMEMARKS = m;\n"
     "  MODEL = DURSPLINE(ORIGIN=0, REF=dur) + PAR b1 * x;\n"
     "STARTING VALUES; b1 T 0 h1 T 0 h2 T 0;\n",
     1,
     {"ERROR: hazard spell duration variables must be positive.  The duration"}},
    // An observation whose records are all dropped is not used, and its
    // level-2 branches are not counted among those of the observations used.
    {"branchcount", "LEVEL 1 VAR = region;\nLEVEL 2 VAR = y x;\n",
     "11 1 2.5 0.5\n11 1 2.5 -1.25\n12 2 0.75 -0.75\n12 2 0.8 -2\n13 1 1.5 1\n",
     LINEAR "CONTINUOUS MODEL; KEEP IF x > 0; OUTCOME = y;\n"
            "  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_IID, REF=e);\n"
            "STARTING VALUES; b0 T 0 b1 T 0 sd T 1;\n",
     0,
     {},
     {},
     nullptr,
     {"Note: the number of observations in the data set is 3.  Of these, 2 are",
      "used in the estimation.  They contain 3 level 2 branches and generated 2"}},
};

// The lines of a text.
std::vector<std::string> linesof(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ClearMessageAndStatus) {
  const BadCase& c = GetParam();
  testutil::TempDir t(std::string("kez_bad_") + c.name);
  ASSERT_EQ(testutil::makedataset(t, "data", c.kzp, c.raw), 0);
  if (c.damage) {
    std::string b = slurp(t.file("data.dat"));
    c.damage(b);
    put(t.file("data.dat"), b);
  }
  put(t.file("model.kez"), c.ctl);
  put(t.file("keys"), "");
  const int status = testutil::waitchild(
      testutil::startchild(KEZ_EXE, t.dir, {"model"}, t.dir / "keys", t.dir / "screen"));
  const std::string screen = slurp(t.file("screen"));
  const std::string out = fs::exists(t.dir / "model.out") ? slurp(t.file("model.out")) : "";
  EXPECT_EQ(status, c.status) << screen;
  // A run that stops says why; one that ends reports what it found.
  if (c.status != 0) EXPECT_NE(screen.find("ERROR"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(bugline), std::string::npos) << screen;
  EXPECT_EQ(out.find(bugline), std::string::npos) << out;
  auto holds = [](const std::string& text, const std::vector<std::string>& lines) {
    const std::vector<std::string> got = linesof(text);
    for (const auto& l : lines) {
      bool found = false;
      for (const auto& g : got) found = found || g == l;
      EXPECT_TRUE(found) << "missing line: " << l << "\n" << text;
    }
  };
  holds(screen, c.lines);
  holds(out, c.outlines);
  for (const auto& a : c.absent) EXPECT_EQ(screen.find(a), std::string::npos) << a << "\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(Data, BadInput, ::testing::ValuesIn(badcases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kez

#endif
