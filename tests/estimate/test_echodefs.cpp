// The echo of the definitions: parameters, vectors and matrices, regressor
// sets, splines and distributions, read back from tables that both passes
// compiled from control texts; the names matrix of normal distributions with
// and without restrictions; the internal-bug stops of inconsistent tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/estimate/test_echoworld.h"

namespace kez {
namespace {

using testutil::EchoWorld;

// Checks that the output holds the fragment (whole lines).
::testing::AssertionResult has(const std::string& out, const std::string& frag) {
  // The match is a plain substring search, so a fragment counts as whole lines only because it
  // starts and ends with a newline. On failure the message shows both the fragment and the entire
  // output, so a golden mismatch can be read off directly.
  if (out.find(frag) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing:\n" << frag << "\nin:\n" << out;
}

// This is the exact text of the internal-bug stop. Its leading newline makes it match only where
// the message begins a line; InconsistentTablesStop looks for it in each spoiled run.
const std::string defsbug =
    "\nERROR:  the program detected an internal bug.\nPlease report this problem to technical "
    "support.\n";

// A model that every specification below can end with.
const std::string onemodel = "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=e);\n";
// The one-dimensional normal distribution named e is what onemodel's RES(REF=e) refers to. Each
// specification that ends with onemodel appends edist before it, and its starting values end with
// the residual coefficient sde.
const std::string edist = "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;\n";

TEST(EchoDefs, ParametersVectorsMatricesSetsAndSplines) {
  // The starting values give one name per coefficient: p1 for the unnamed parameter, then v1-v3,
  // c1-c2, m11-m23 and r. The regressor set's two variables take age and educ. Three nodes give
  // the named spline four slopes, s1-s4. The unnamed spline with an empty node list and INTERCEPT
  // takes i0 and one slope, sl.
  EchoWorld w(
      "DEFINE PARAMETER; REF = 1 2; RANGE = (0,+Inf);\n"
      "DEFINE VECTOR v; DIM = 3; INCREASING = NO;\n"
      "DEFINE VECTOR cuts; DIM = 2; REF = 5;\n"
      "DEFINE MATRIX M; DIM = (2,3);\n"
      "DEFINE PARAMETER rho; RANGE = (-1,1);\n"
      "DEFINE REGRESSOR SET age; REF = 2 5; VAR = Y T1;\n"
      "DEFINE SPLINE s; NODES = 0 1.5 10;\n"
      "DEFINE SPLINE; REF = 3; NODES = ; INTERCEPT; EFFECT = RIGHT;\n" +
      edist + onemodel +
      "STARTING VALUES;\n"
      "p1 T 1 v1 T 0 v2 T 0 v3 T 0 c1 T 0 c2 T 1\n"
      "m11 T 0 m21 T 0 m12 T 0 m22 T 0 m13 T 0 m23 T 0 r T 0\n"
      "age T 0 educ T 0 s1 T 0 s2 T 0 s3 T 0 s4 T 0 i0 T 0 sl T 0 sde T 1;\n");
  // The read must succeed before the echo runs; the screen text is printed to explain a failure.
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // File level 4 sends the echo to the file and screen level 0 keeps it off the screen, as
  // LevelsRouteTheEcho checks case by case.
  const std::string out = w.echo(4, 0).file;
  // The echo normalises the input. The unnamed parameter prints no name, and ref prints before
  // dim. The vector cuts prints "increasing;" although its control text never gave that keyword.
  // For the unnamed spline, intercept prints before nodes, whereas the text gave NODES first.
  // Coefficient names show as first - last ranges.
  EXPECT_TRUE(has(out,
                  "\nThe following parameters, vectors, and matrices have been defined:\n"
                  "\n"
                  "define parameter;  /* coefficient name: p1 */\n"
                  "   ref=1 2;\n"
                  "   range=(0,+Inf);\n"
                  "\n"
                  "define vector v;  /* coefficient names: v1 - v3 */\n"
                  "   dim=3;\n"
                  "   increasing=no;\n"
                  "\n"
                  "define vector cuts;  /* coefficient names: c1 - c2 */\n"
                  "   ref=5;\n"
                  "   dim=2;\n"
                  "   increasing;\n"
                  "\n"
                  "define matrix M;  /* coefficient names: m11 - m23 */\n"
                  "   dim=(2,3);\n"
                  "\n"
                  "define parameter rho;  /* coefficient name: r */\n"
                  "   range=(-1,1);\n"
                  "\n"
                  "The following regressor sets have been defined:\n"
                  "\n"
                  "define regressor set age;\n"
                  "   ref   = 2 5;\n"
                  "   var = Y T1;\n"
                  "\n"
                  "The following splines have been defined:\n"
                  "\n"
                  "define spline s;\n"
                  "   nodes = 0 1.5 10;  /* slope coefficients: s1 - s4 */\n"
                  "\n"
                  "define spline;\n"
                  "   ref=3;\n"
                  "   intercept;     /* intercept coefficient: i0 */\n"
                  "   nodes =;  /* slope coefficient: sl */\n"
                  "   effect=right;\n"));
  // Without debugflag there are no statistics tables.
  EXPECT_EQ(out.find("Summary statistics"), std::string::npos);
}

TEST(EchoDefs, NoDefinitionsStartWithTheModels) {
  // A definition that the model does not use, taken out of the tables.
  EchoWorld w("DEFINE PARAMETER b;\nPROBIT MODEL; OUTCOME = Y; MODEL = X;\n"
              "STARTING VALUES;\nb T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // Emptying the three parameter tables leaves the echo with no definition entries, even though
  // the read defined b.
  w.out.t.pvmdim = Table<std::int32_t>();
  w.out.t.pvmpar1 = Table<std::int32_t>();
  w.out.t.pvmname = Table<char>();
  const std::string out = w.echo(4, 0).file;
  // The 44 characters are the two newlines, the 41-character header and its newline. This proves
  // that no definitions section comes before the models.
  EXPECT_EQ(out.substr(0, 44), "\n\nThe following models have been specified:\n");
}

TEST(EchoDefs, RegressorSetWrapsByPrintedLength) {
  // Eleven expressions of 8 to 9 characters: no line passes column 72, and
  // continuation lines start with nine blanks.
  EchoWorld w(
      "DEFINE REGRESSOR SET long;\n"
      " VAR = Y*T1*T2 X*T1*T2 Y*X*T2 T1*T1*X T2*T2*X Y*Y*X X*X*Y T1*T2*Y\n"
      " Y+X+T1 X+T1+T2 log(Y)+X;\n" +
      edist + onemodel +
      "STARTING VALUES;\n"
      "b1 T 0 b2 T 0 b3 T 0 b4 T 0 b5 T 0 b6 T 0 b7 T 0 b8 T 0 b9 T 0 b10 T 0 b11 T 0\n"
      "sde T 1;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // Worked width: the nine-character "   var = " plus the first eight expressions and their seven
  // blanks make 67 characters. Adding " Y+X+T1" would reach 74, past 72, so Y+X+T1 starts a
  // continuation line. The nine blanks of that line align it under the first expression.
  EXPECT_TRUE(has(out,
                  "   var = Y*T1*T2 X*T1*T2 Y*X*T2 T1*T1*X T2*T2*X Y*Y*X X*X*Y T1*T2*Y\n"
                  "         Y+X+T1 X+T1+T2 log(Y)+X;\n"));
  EXPECT_TRUE(has(out, "define regressor set long;\n"));
}

TEST(EchoDefs, StatisticsTablesOfSetsAndSplines) {
  EchoWorld w("DEFINE REGRESSOR SET X; VAR = Y T1 T2;\n"
              "DEFINE SPLINE s; NODES = 2;\n" + edist + onemodel +
              "STARTING VALUES;\nage T 0 educ T 0 one T 0 s1 T 0 s2 T 0 sde T 1;\n");
  // The statistics vectors are filled in directly, as a data pass would leave them, without
  // reading data.
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  // Count, sum, sum of squares, minimum, maximum as the data pass left them.
  const double age[] = {4, 10, 30, 1, 4}, educ[] = {1, -2.5, 6.25, -2.5, -2.5},
               none[] = {0, 0, 0, 0, 0}, origin[] = {3, 3, 5, 0, 2};
  // Each regressor takes five consecutive slots in statpar (count, sum, sum of squares, min, max),
  // at 5*i+k for the i-th regressor counted from zero. The single spline uses statspl the same
  // way.
  for (int k = 0; k < 5; ++k) {
    w.statpar[static_cast<std::size_t>(k)] = age[k];
    w.statpar[static_cast<std::size_t>(5 + k)] = educ[k];
    w.statpar[static_cast<std::size_t>(10 + k)] = none[k];
    w.statspl[static_cast<std::size_t>(k)] = origin[k];
  }
  // This test echoes at file level 5, where the summary statistics tables appear under the set and
  // the spline.
  const std::string out = w.echo(5, 0).file;
  // Worked: age has n=4 and sum=10, so mean=2.5. Its variance is (30-4*2.5^2)/(4-1)=5/3, so the
  // std dev is 1.290994. educ has n=1, leaving no n-1 divisor, so its std dev prints as ".". one
  // has count 0, so only the count prints.
  EXPECT_TRUE(has(out,
                  "   var = Y T1 T2;\n"
                  "\n"
                  "   ---------+-----------------  Summary statistics  ----------------\n"
                  "   name     |      #        Mean     Std Dev         Min         Max\n"
                  "   ---------+-------------------------------------------------------\n"
                  "   age      |      4         2.5    1.290994         1.0         4.0\n"
                  "   educ     |      1        -2.5           .        -2.5        -2.5\n"
                  "   one      |      0\n"));
  // Worked: origin has n=3, sum=3 and sum of squares 5. That gives mean 1.0 and variance
  // (5-3*1)/2=1, so the std dev is 1.0.
  EXPECT_TRUE(has(out,
                  "   nodes = 2;  /* slope coefficients: s1 - s2 */\n"
                  "\n"
                  "   ---------+-----------------  Summary statistics  ----------------\n"
                  "            |      #        Mean     Std Dev         Min         Max\n"
                  "   ---------+-------------------------------------------------------\n"
                  "   origin   |      3         1.0         1.0         0.0         2.0\n"));
}

TEST(EchoDefs, NormalDistributionOfDimensionThree) {
  EchoWorld w("DEFINE NORMAL DISTRIBUTION; DIM = 3; NUMBER OF INTEGRATION POINTS = 5;\n"
              " NAME = u1; REF = 1 4 7; NAME = u2; NAME = ; REF = 2;\n"
              "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=u1);\n"
              "STARTING VALUES;\nsd1 T 1 sd2 T 1 sd3 T 1 r12 T 0 r13 T 0 r23 T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // A single NUMBER OF INTEGRATION POINTS is echoed once per dimension as "5 5 5". The matrix
  // holds the lower triangle, each row i listing r1i..r(i-1)i and then sdi. Names are padded to
  // ten columns after a nine-character prefix. With no REF, u2 shows only its name.
  EXPECT_TRUE(has(out,
                  "\nThe following distributions have been defined:\n"
                  "\n"
                  "define normal distribution;  dim=3;\n"
                  "   number of integration points = 5 5 5;\n"
                  "   name=u1;        ref=1 4 7\n"
                  "   name=u2;\n"
                  "   name=;          ref=2\n"
                  "   /* NOTE: no restrictions are placed on standard deviations or    */\n"
                  "   /* correlation coefficients.  The following matrix shows names   */\n"
                  "   /* of standard deviations (on the diagonal) and correlation      */\n"
                  "   /* coefficients (off the diagonal) in the starting values.       */\n"
                  "   /*    sd1                                                        */\n"
                  "   /*    r12       sd2                                              */\n"
                  "   /*    r13       r23       sd3                                    */\n"));
  // Every line of the box and the matrix is 70 characters.
  std::size_t a = out.find("   /* NOTE");
  ASSERT_NE(a, std::string::npos);
  // This checks seven lines: the four lines of the NOTE box, then the three matrix rows. Each b-a
  // excludes the newline; a advances past it to the next line.
  for (int i = 0; i < 7; ++i) {
    const std::size_t b = out.find('\n', a);
    EXPECT_EQ(b - a, 70u) << out.substr(a, b - a);
    a = b + 1;
  }
}

TEST(EchoDefs, NormalDistributionOfDimensionSevenIsEightyWide) {
  std::string names = "NAME = a1;";
  // This builds NAME = a1; through NAME = a7; for the seven dimensions.
  for (int j = 2; j <= 7; ++j) names += " NAME = a" + std::to_string(j) + ";";
  std::string sv;
  for (int j = 1; j <= 7; ++j) sv += "s" + std::to_string(j) + " T 1 ";
  sv += "\n";
  // Correlation names r12..r67 follow the sds, one line per first index, making 21 names for the
  // 7*6/2 off-diagonal cells.
  for (int a = 1; a < 7; ++a) {
    for (int b = a + 1; b <= 7; ++b) sv += "r" + std::to_string(a) + std::to_string(b) + " T 0 ";
    sv += "\n";
  }
  EchoWorld w("DEFINE NORMAL DISTRIBUTION; DIM = 7;\n " + names + "\n" +
              "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=a1);\n"
              "STARTING VALUES;\n" + sv + ";\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // W = 73: the box keeps 70 characters, the matrix rows have 80.
  EXPECT_TRUE(has(out,
                  "   /*    r17       r27       r37       r47       r57       r67       s7       */\n"));
  std::size_t at = out.find("   /*    s1");
  ASSERT_NE(at, std::string::npos);
  // This walks the seven matrix rows starting at the s1 row. Each row must be 80 characters long
  // and still close its comment.
  for (int j = 1; j <= 7; ++j) {
    const std::size_t end = out.find('\n', at);
    EXPECT_EQ(end - at, 80u) << out.substr(at, end - at);
    EXPECT_EQ(out.substr(end - 2, 2), "*/");
    at = end + 1;
  }
}

TEST(EchoDefs, NormalDistributionWithRestrictions) {
  EchoWorld w("DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = a; NAME = b; NAME = c;\n"
              " RESTRICTIONS SIGMA(1)=SIGMA(2)=SIGMA(3) RHO(1,2)=RHO(1,3);\n"
              "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=a);\n"
              "STARTING VALUES;\ns T 1 r1 T 0 r2 T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // The chained SIGMA(1)=SIGMA(2)=SIGMA(3) echoes as two restrictions, each pairing a sigma with
  // sigma(1). RHO(1,2)=RHO(1,3) is written with lower-triangle indices, rho(2,1)=rho(3,1). The
  // matrix repeats each shared name: s on all three diagonal cells, r1 at both (2,1) and (3,1),
  // and r2 at (3,2). Only three starting values are given.
  EXPECT_TRUE(has(out,
                  "   name=c;\n"
                  "   restriction sigma(1)=sigma(2);\n"
                  "   restriction sigma(1)=sigma(3);\n"
                  "   restriction rho(2,1)=rho(3,1);\n"
                  "   /* NOTE: restrictions are placed on standard deviations or       */\n"
                  "   /* or correlation coefficients.  The following matrix shows the  */\n"
                  "   /* names of standard deviations (on the diagonal) and            */\n"
                  "   /* correlation coefficients (off the diagonal) in the starting   */\n"
                  "   /* values.  Please check this matrix carefully:                  */\n"
                  "   /*    s                                                          */\n"
                  "   /*    r1        s                                                */\n"
                  "   /*    r1        r2        s                                      */\n"));
}

TEST(EchoDefs, AutocorrelatedMixtureAndCholesky) {
  EchoWorld w(
      "DEFINE ARMA(2,1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 2) = TM;\n"
      " INCREASING = NO; NAME = a;\n"
      "DEFINE CAR(1) DISTRIBUTION; TIMEVAR = T1; NAME = c; REF = 9;\n"
      "DEFINE AR(1) DISTRIBUTION; TIMEVAR = T1; NAME = ar;\n"
      "DEFINE MA(2) DISTRIBUTION; TIMEVAR = T1; NAME = ma;\n"
      "DEFINE VECTOR pts; DIM = 3; INITIAL = GHQ POINTS(STD=1);\n"
      "DEFINE VECTOR wts; DIM = 2; INITIAL = GHQ WEIGHTS;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts; NAME = mix;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = g; NAME = h; SEARCH=CHOLESKY;\n"
      "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=g);\n"
      "STARTING VALUES;\n"
      "ph1 T 0.5 ph2 T 0.1 sda T 1 th T 0.1 rho T 0.5 sdc T 1 phi T 0.2 sdr T 1\n"
      "sdm T 1 m1 T 0 m2 T 0\n"
      "p1 T AUTOMATIC p2 T AUTOMATIC p3 T AUTOMATIC w1 T AUTOMATIC w2 T AUTOMATIC\n"
      "g1 T 1 g2 T 1 rgh T 0.2;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // Coefficient order follows the starting values. ARMA(2,1) takes ph1-ph2, sda and th. CAR(1)
  // takes rho and sdc; AR(1) takes phi and sdr. MA(2) prints its sd comment before m1-m2. A
  // TIMEVAR without a level echoes as level 1. The finite mixture echoes form=asymmetric, which
  // its control text never set, and its point count comes from pts.
  EXPECT_TRUE(has(out,
                  "\ndefine ARMA(2,1) distribution;  dim=1;\n"
                  "   name=a;\n"
                  "   timevar (within level 2) = TM; increasing=no;\n"
                  "   /* autoregressive coefficients: ph1 - ph2 */\n"
                  "   /* coefficient for standard deviation of innovation: sda */\n"
                  "   /* moving average coefficient: th */\n"
                  "\n"
                  "define CAR(1) distribution;  dim=1;\n"
                  "   name=c;         ref=9\n"
                  "   timevar (within level 1) = T1;\n"
                  "   /* autoregressive coefficient: rho */\n"
                  "   /* coefficient for standard deviation of innovation: sdc */\n"
                  "\n"
                  "define AR(1) distribution;  dim=1;\n"
                  "   name=ar;\n"
                  "   timevar (within level 1) = T1;\n"
                  "   /* autoregressive coefficient: phi */\n"
                  "   /* coefficient for standard deviation of innovation: sdr */\n"
                  "\n"
                  "define MA(2) distribution;  dim=1;\n"
                  "   name=ma;\n"
                  "   timevar (within level 1) = T1;\n"
                  "   /* coefficient for standard deviation of innovation: sdm */\n"
                  "   /* moving average coefficients: m1 - m2 */\n"
                  "\n"
                  "define finite mixture distribution;  dim=1;\n"
                  "   form=asymmetric;\n"
                  "   points=pts;  /* 3 support points */\n"
                  "   weights=wts;\n"
                  "   name=mix;\n"
                  "\n"
                  "define normal distribution;  dim=2;\n"
                  "   name=g;\n"
                  "   name=h;\n"
                  "   search=cholesky;\n"
                  "   /* NOTE: no restrictions"));
}

TEST(EchoDefs, LongDimensionNamesKeepABlankBeforeRef) {
  // Names of 10, 11 and 12 characters: column 20 while it is free, then
  // one blank.
  EchoWorld w("DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = abcdefghij; REF = 1;\n"
              " NAME = abcdefghijk; REF = 2; NAME = abcdefghijkl; REF = 3;\n"
              "CONTINUOUS MODEL; OUTCOME = Y; MODEL = RES(DRAW=_IID, REF=abcdefghij);\n"
              "STARTING VALUES;\na T 1 b T 1 c T 1 d T 0 e T 0 f T 0;\n");
  ASSERT_EQ(w.read.status, 0) << w.read.screen;
  const std::string out = w.echo(4, 0).file;
  // Traced: "   name=" plus ten letters and ";" fills 19 characters, so ref starts at column 20
  // with no blank. With 11 or 12 letters, column 20 is taken, so a single blank separates them.
  // Short names are padded out to column 20, like u1 in the dimension-three test.
  EXPECT_TRUE(has(out,
                  "   name=abcdefghij;ref=1\n"
                  "   name=abcdefghijk; ref=2\n"
                  "   name=abcdefghijkl; ref=3\n"));
}

// Inconsistent tables end the run through the internal-bug stop, never
// through a read past a table.
TEST(EchoDefs, InconsistentTablesStop) {
  // The text has one of each table kind that the spoilers change: a parameter ref list, a
  // regressor set, an unnamed spline with a reference number and an AR(1) distribution.
  const std::string text = "DEFINE PARAMETER b; REF = 4;\nDEFINE REGRESSOR SET X; VAR = Y;\n"
                           "DEFINE SPLINE; REF = 2; NODES = 1;\n"
                           "DEFINE AR(1) DISTRIBUTION; TIMEVAR = T1; NAME = a;\n" +
                           edist + onemodel +
                           "STARTING VALUES;\nb T 0 x T 0 s1 T 0 s2 T 0 phi T 0 sd T 1 sde T 1;\n";
  // Each case pairs a label for failure messages with a function that corrupts the tables of a
  // freshly read world.
  struct Case {
    const char* what;
    void (*spoil)(EchoWorld&);
  };
  const Case cases[] = {
      {"reference list without its end",
       [](EchoWorld& w) {
         // Setting every entry to 4 leaves the reference list with no end value; the echo must
         // stop instead of walking past the table.
         for (std::int64_t i = 1; i <= w.out.t.pvmref.size(); ++i) w.out.t.pvmref(i) = 4;
       }},
      {"distribution lists not closed",
       [](EchoWorld& w) {
         // Zeroing every distref entry leaves the distribution reference lists unclosed.
         for (std::int64_t i = 1; i <= w.out.t.distref.size(); ++i) w.out.t.distref(i) = 0;
       }},
      {"unnamed spline without reference numbers",
       [](EchoWorld& w) {
         // With splref all zero, the unnamed spline has no reference numbers to print.
         for (std::int64_t i = 1; i <= w.out.t.splref.size(); ++i) w.out.t.splref(i) = 0;
       }},
      {"AR code without orders", [](EchoWorld& w) { w.out.t.distcode(1) = 1002; }},
      {"cumulative AR other than (1,0)", [](EchoWorld& w) { w.out.t.distcode(1) = 1213; }},
      {"unknown distribution kind", [](EchoWorld& w) { w.out.t.distcode(1) = 1009; }},
  };
  for (const Case& c : cases) {
    // A new world per case keeps one spoiler's damage out of the next case.
    EchoWorld w(text);
    ASSERT_EQ(w.read.status, 0) << w.read.screen;
    c.spoil(w);
    const testutil::CtlRun r = w.echo(4, 0);
    // Status 1 together with the bug text shows the run ended through the internal-bug stop, not
    // through some other error.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(has(r.file, defsbug)) << c.what;
  }
}

TEST(EchoDefs, PrtreflistWritesNothingForNoNumbers) {
  std::string out;
  const std::int32_t list[] = {1, 4, 7};
  // Inside runprogram, chout is attached to the local string, so the output of both calls is
  // captured there.
  runprogram([&] {
    attachoutput(chout, &out);
    // A count of 0 must write nothing, not even an empty "ref=;" line. The count of 3 then prints
    // all three numbers on one line.
    prtreflist(chout, 0, list);
    prtreflist(chout, 3, list);
    return 0;
  });
  // The standard channels are reset after the run, before the captured text is compared.
  resetstdchannels();
  EXPECT_EQ(out, "   ref=1 4 7;\n");
}

}  // namespace
}  // namespace kez
