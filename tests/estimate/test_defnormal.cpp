// DEFINE NORMAL DISTRIBUTION: dimensions and their names and references,
// integration points, restrictions and their covariance pattern, the
// Cholesky search, the domain codes of the parameters, the starting values
// they need, and every message.
#include <gtest/gtest.h>

#include <string>

#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/limits.h"
#include "estimate/ctl/pass1.h"
#include "estimate/ctl/setup.h"
#include "tests/estimate/distspec.h"

namespace kez {
namespace {

using testutil::DistSpec;
using testutil::Ints;

const std::string normalsyntaxmsg =
    "ERROR encountered in the definition of a normal distribution.  The syntax is:\n"
    "\n"
    "   DEFINE NORMAL DISTRIBUTION;  DIM = n;\n"
    "      [NUMBER OF INTEGRATION POINTS = n [n...n];]\n"
    "      NAME = [name]; [REF = ...;]\n"
    "         :\n"
    "      NAME = [name]; [REF = ...;]\n"
    "      [RESTRICTIONS [sigma(n)=sigma(n) rho(n,n)=rho(n,n)];]\n"
    "      [SEARCH=CHOLESKY;]\n"
    "\n"
    "Note: each dimension must either be named or assigned reference numbers.\n"
    "Note: searching on the Cholesky decomposition can only be done if\n"
    "      there are no restrictions on the distribution's parameters.\n";

const std::string restrictmsg =
    "ERROR in a RESTRICTION of a covariance structure.  The syntax is:\n"
    "      RESTRICTIONS SIGMA(n1) = SIGMA(n2) = SIGMA(n3) = ...\n"
    "                   RHO(n1,n2) = RHO(n3,n4) = RHO(n5,n6) = ...\n"
    "                   ;\n"
    "Either you attempt to restrict a standard deviation to be equal to a\n"
    "correlation coefficient, or you attempt to restrict a standard deviation\n"
    "or correlation coefficient to be equal to itself, or you attempt to\n"
    "restrict a nonexistent standard deviation or correlation coefficient, or\n"
    "you attempt to restrict the same standard deviation or correlation\n"
    "coefficient twice, or you made a syntax error.\n";

const std::string dupmsg =
    "ERROR in NORMAL DISTRIBUTION definition.\n"
    "You assigned duplicate residual names.\n";

const std::string pointsmsg =
    "\n"
    "ERROR:  The maximum number of integration points may not exceed 171\n"
    "because of floating point limitations.\n";

const std::string toofew = "\nERROR:  you provided too few starting values.\n";

TEST(DefineNormal, NamesReferencesAndCodes) {
  // Two residuals: two standard deviations and their correlation.
  DistSpec s;
  s.n.parcount = 2;
  s.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=u; NAME=v;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.t.distcode(1), 1);
  EXPECT_EQ(s.t.distdim(1), 2);
  EXPECT_EQ(s.t.distnpar(1), 3);
  EXPECT_EQ(s.t.distpar1(1), 3);
  EXPECT_EQ(s.t.distrestr(1), 0);
  EXPECT_EQ(s.codes(3, 3), (Ints{1, 1, 2}));
  EXPECT_EQ(s.n.parcount, 5);
  EXPECT_EQ(s.n.dists, 1);
  EXPECT_EQ(s.dimname(1), "u           ");
  EXPECT_EQ(s.dimname(2), "v           ");
  EXPECT_EQ(s.refs(3), (Ints{0, -1, 0}));
  EXPECT_EQ(s.points(1, 2), (Ints{0, 0}));
  EXPECT_EQ(s.n.ncholpar, 0);

  // References of the first dimension, an empty name with references, and
  // a second distribution whose part follows the first one's -1.
  DistSpec r;
  r.read(
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=u; REF=3 4; NAME=v;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=; REF=7; NAME=thisnameislonger; REF = 8;\n");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.refs(9), (Ints{3, 4, 0, -1, 7, 0, 8, -1, 0}));
  EXPECT_EQ(r.dimname(3), "(noname)    ");
  EXPECT_EQ(r.dimname(4), "thisnameislo");
  EXPECT_EQ(r.t.distpar1(2), 4);
  EXPECT_EQ(r.n.parcount, 6);
}

TEST(DefineNormal, IntegrationPoints) {
  struct {
    const char* text;
    Ints points;
  } const t[] = {
      {"DIM=3; NUMBER OF INTEGRATION POINTS = 10; NAME=a; NAME=b; NAME=c;", {10, 10, 10}},
      {"DIM=2; NAME=a; NUM INT POINTS = 0 5; NAME=b;", {0, 5, 0}},
      {"DIM=1; NAME=a; NUMBER OF INTEGRATION POINTS = 171;", {171, 0, 0}},
  };
  for (const auto& k : t) {
    DistSpec s;
    s.read(std::string("DEFINE NORMAL DISTRIBUTION;\n") + k.text + "\n");
    ASSERT_EQ(s.run.status, 0) << k.text << s.run.screen;
    EXPECT_EQ(s.points(1, 3), k.points) << k.text;
  }
}

TEST(DefineNormal, Restrictions) {
  // Every element of a chain is tied to its first element; d = 3 codes each
  // element (j, i) as 4 i + j, column by column.
  DistSpec s(3, 8, 4);
  s.n.restrnext = 3;
  s.read(
      "DEFINE NORMAL DISTRIBUTION; DIM=3; NAME=a; NAME=b; NAME=c;\n"
      "RESTRICTIONS SIGMA(1)=SIGMA(2)=SIGMA(3) RHO(1,2)=RHO(1,3);\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.t.distnpar(1), 3);
  EXPECT_EQ(s.t.distrestr(1), 3);
  EXPECT_EQ(s.n.restrnext, 12);
  EXPECT_EQ(s.restrmap(3, 9), (Ints{5, 6, 6, 0, 5, 11, 0, 0, 5}));
  EXPECT_EQ(s.codes(1, 4), (Ints{1, 2, 2, 0}));  // sigma(1), rho(1,2), rho(2,3)
  EXPECT_EQ(s.n.parcount, 3);

  struct {
    const char* text;
    std::int32_t npar;
    Ints codes;
  } const t[] = {
      // A correlation after a tied one still gets its code.
      {"DIM=4; NAME=a; NAME=b; NAME=c; NAME=d; RESTRICTIONS RHO(1,2)=RHO(1,3);", 9,
       {1, 1, 1, 1, 2, 2, 2, 2, 2}},
      // Abbreviated elements, indices in either order, several chains with
      // one owner, and the first standard deviation tied to another.
      {"DIM=3; RESTRICTION S(2)=S(1) R(2,1)=R(3,2) R(1,2)=RHO(1,3);\nNAME=a; NAME=b; NAME=c;",
       3,
       {1, 1, 2}},
      // An empty clause leaves the pattern unrestricted.
      {"DIM=2; NAME=a; NAME=b; RESTRICTIONS;", 3, {1, 1, 2}},
  };
  for (const auto& k : t) {
    DistSpec q;
    q.read(std::string("DEFINE NORMAL DISTRIBUTION;\n") + k.text + "\n");
    ASSERT_EQ(q.run.status, 0) << k.text << q.run.screen;
    EXPECT_EQ(q.t.distnpar(1), k.npar) << k.text;
    EXPECT_EQ(q.codes(1, static_cast<std::int64_t>(k.codes.size())), k.codes) << k.text;
    EXPECT_EQ(q.t.distrestr(1), 1) << k.text;
  }
  DistSpec e;
  e.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b; RESTRICTIONS;\n");
  EXPECT_EQ(e.restrmap(1, 4), (Ints{0, 5, 0, 8}));  // unrestricted: first word 0
  // Tying sigma(1) to sigma(2) leaves a restricted pattern whose first word
  // names sigma(2).
  DistSpec f;
  f.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b; RESTRICTIONS S(2)=S(1);\n");
  ASSERT_EQ(f.run.status, 0) << f.run.screen;
  EXPECT_EQ(f.restrmap(1, 4), (Ints{8, 5, 0, 8}));
  EXPECT_EQ(f.codes(1, 2), (Ints{1, 2}));
}

TEST(DefineNormal, CholeskySearch) {
  DistSpec s;
  s.n.ncholpar = 4;
  s.read("DEFINE NORMAL DISTRIBUTION; DIM=3; SEARCH=CHOLESKY; NAME=a; NAME=b; NAME=c;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.codes(1, 6), (Ints{5, 5, 5, 0, 0, 0}));
  EXPECT_EQ(s.n.ncholpar, 10);
  EXPECT_EQ(s.t.distnpar(1), 6);
  // One dimension has nothing to factor.
  DistSpec o;
  o.read("DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=u; SEARCH=CHOLESKY;\n");
  ASSERT_EQ(o.run.status, 0) << o.run.screen;
  EXPECT_EQ(o.codes(1, 1), (Ints{1}));
  EXPECT_EQ(o.n.ncholpar, 0);
}

TEST(DefineNormal, SyntaxErrors) {
  const char* const t[] = {
      "DIM=2; NAME=u;",                        // a name short
      "DIM=1; NAME=u; NAME=v;",                // a name too many
      "DIM=2; NAME=; NAME=v;",                 // neither name nor references
      "NAME=u;",                               // no dimension first
      "DIM=0; NAME=u;",                        // no dimension at all
      "DIM=-1; NAME=u;",                       // a negative one
      "DIM=1 NAME=u;",                         // no ';' after it
      "DIM=2; NAME=u v; NAME=w;",              // two words
      "DIM=3; NUMBER OF INTEGRATION POINTS = 10 20; NAME=a; NAME=b; NAME=c;",
      "DIM=2; NUMBER OF INTEGRATION POINTS = 4 -5; NAME=a; NAME=b;",
      "DIM=2; NUMBER OF INTEGRATION POINTS = 4 x; NAME=a; NAME=b;",
      "DIM=2; NUMBER OF INTEGRATION POINTS = 4 5 6; NAME=a; NAME=b;",
      "DIM=2; NUM INT POINTS = 4; NUM INT POINTS = 5; NAME=a; NAME=b;",
      "DIM=2; NAME=a; NAME=b; RESTRICTIONS S(1)=S(2); SEARCH=CHOLESKY;",
      "DIM=2; NAME=a; NAME=b; RESTRICTIONS; SEARCH=CHOLESKY;",
      "DIM=2; NAME=a; NAME=b; SEARCH=CHOLESKY; RESTRICTIONS S(1)=S(2);",
  };
  for (const char* k : t) {
    DistSpec s;
    s.read(std::string("DEFINE NORMAL DISTRIBUTION;\n") + k + "\n");
    EXPECT_EQ(s.run.status, 1) << k;
    EXPECT_TRUE(s.run.screen.ends_with(normalsyntaxmsg)) << k << "\n" << s.run.screen;
    EXPECT_EQ(s.run.file, s.run.screen) << k;
  }
  // The caret stands where the reader gave up.
  DistSpec s;
  s.read("DEFINE NORMAL DISTRIBUTION; DIM=2;\nNAME=u;\nSTARTING VALUES;\n");
  EXPECT_EQ(s.run.screen, "\nSTARTING VALUES;\n^\n" + normalsyntaxmsg);
  DistSpec z;
  z.read("DEFINE NORMAL DISTRIBUTION; DIM = 0;\n");
  EXPECT_EQ(z.run.screen,
            "\nDEFINE NORMAL DISTRIBUTION; DIM = 0;\n" + std::string(35, ' ') + "^\n" + normalsyntaxmsg);
}

TEST(DefineNormal, RestrictionErrors) {
  struct {
    int dim;
    const char* chains;
  } const t[] = {
      {2, "SIGMA(1)=RHO(1,2);"},
      {2, "SIGMA(2)=SIGMA(2);"},
      {2, "SIGMA(3)=SIGMA(1);"},
      {2, "SIGMA(1)=SIGMA(3);"},
      {2, "RHO(2,1)=RHO(1,2);"},
      {3, "SIGMA(1)=SIGMA(2) SIGMA(3)=SIGMA(2);"},
      {3, "SIGMA(1)=SIGMA(2)=SIGMA(1);"},
      {3, "RHO(1,2)=RHO(1,3)=SIGMA(1);"},
      {3, "RHO(1,4)=RHO(1,2);"},
      {3, "RHO(1,1)=RHO(1,2);"},
      {2, "SIGMA(1)SIGMA(2);"},
      {2, "SIGMA(1)=;"},
      {2, "SIGMA(1)=SIGMA(2)"},
      // Indices below 1.
      {2, "SIGMA(0)=SIGMA(1);"},
      {3, "RHO(0,2)=RHO(1,2);"},
      // A chain may not start at an element tied before, nor tie an element
      // that others were tied to: each tied element must name a free one.
      {3, "SIGMA(1)=SIGMA(2) SIGMA(2)=SIGMA(3);"},
      {3, "SIGMA(2)=SIGMA(3) SIGMA(1)=SIGMA(2);"},
      {3, "RHO(2,3)=RHO(1,3) RHO(1,2)=RHO(2,3);"},
  };
  for (const auto& k : t) {
    DistSpec s;
    const std::string text = "DEFINE NORMAL DISTRIBUTION; DIM=" + std::to_string(k.dim) +
                             ";\nRESTRICTIONS " + k.chains + "\n";
    s.read(text);
    EXPECT_EQ(s.run.status, 1) << k.chains;
    EXPECT_TRUE(s.run.screen.ends_with(restrictmsg)) << k.chains << "\n" << s.run.screen;
  }
  // A second clause would count ties again over a pattern begun anew.
  DistSpec s;
  s.read(
      "DEFINE NORMAL DISTRIBUTION; DIM=2; RESTRICTIONS S(2)=S(1);\n"
      "RESTRICTIONS R(1,2)=R(1,2);\n");
  EXPECT_EQ(s.run.screen, "\nRESTRICTIONS R(1,2)=R(1,2);\n            ^\n" + restrictmsg);
  DistSpec e;
  e.read("DEFINE NORMAL DISTRIBUTION; DIM=2; RESTRICTIONS;\nRESTRICTIONS;\n");
  EXPECT_EQ(e.run.status, 1);
  EXPECT_TRUE(e.run.screen.ends_with(restrictmsg));
  // The caret after the element that cannot be tied.
  DistSpec c;
  c.read("DEFINE NORMAL DISTRIBUTION; DIM=2;\nRESTRICTIONS SIGMA(1)=RHO(1,2);\n");
  EXPECT_EQ(c.run.screen,
            "\nRESTRICTIONS SIGMA(1)=RHO(1,2);\n" + std::string(30, ' ') + "^\n" + restrictmsg);
}

TEST(DefineNormal, OtherMessages) {
  DistSpec s;
  s.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NUMBER OF INTEGRATION POINTS = 5 172;\n");
  EXPECT_EQ(s.run.status, 1);
  EXPECT_EQ(s.run.screen,
            "\nDEFINE NORMAL DISTRIBUTION; DIM=2; NUMBER OF INTEGRATION POINTS = 5 172;\n" +
                std::string(72, ' ') + "^\n" + pointsmsg);
  // A name of any earlier dimension, also of another distribution.
  const char* const dups[] = {
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=u; NAME=u;\n",
      "DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=u;\nDEFINE NORMAL DISTRIBUTION; DIM=1; NAME=u;\n",
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=abcdefghijklX; NAME=abcdefghijklY;\n",
  };
  for (const char* k : dups) {
    DistSpec d;
    d.read(k);
    EXPECT_EQ(d.run.status, 1) << k;
    EXPECT_TRUE(d.run.screen.ends_with(dupmsg)) << k << d.run.screen;
  }
  // Empty names are not names.
  DistSpec n;
  n.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=; REF=1; NAME=; REF=2;\n");
  EXPECT_EQ(n.run.status, 0) << n.run.screen;
  // The reference list's own messages.
  DistSpec r;
  r.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=u; REF=1; NAME=v; REF=1;\n");
  EXPECT_NE(r.run.screen.find("ERROR: you assigned duplicate reference numbers"),
            std::string::npos);
}

TEST(DefineNormal, TooFewStartingValues) {
  struct {
    const char* text;
    std::int64_t nstartval;
    std::string hint;
  } const t[] = {
      {"DIM=2; NAME=a; NAME=b;", 2, ""},
      {"DIM=3; NAME=a; NAME=b; NAME=c;", 2,
       "Hint:  did you initialize all 6 standard deviations and correlations of\n"
       "one of your distributions?\n"},
      {"DIM=3; NAME=a; NAME=b; NAME=c; RESTRICTIONS SIGMA(1)=SIGMA(2)=SIGMA(3);", 2,
       "Hint:  the definition of a normal distribution and its restriction(s)\n"
       "imply that this distribution is defined by 4 standard deviations and\n"
       "correlations; did you initialize them all?\n"},
      // Restricted, but fewer than three dimensions: the first hint still.
      {"DIM=2; NAME=a; NAME=b; RESTRICTIONS S(1)=S(2);", 1,
       "Hint:  the definition of a normal distribution and its restriction(s)\n"
       "imply that this distribution is defined by 2 standard deviations and\n"
       "correlations; did you initialize them all?\n"},
  };
  for (const auto& k : t) {
    DistSpec s(3, 8, 4, k.nstartval);
    s.read(std::string("DEFINE NORMAL DISTRIBUTION;\n") + k.text + "\n");
    EXPECT_EQ(s.run.status, 1) << k.text;
    EXPECT_EQ(s.run.screen, toofew + k.hint) << k.text;
    EXPECT_EQ(s.run.file, toofew + k.hint) << k.text;
  }
  // Parameters defined before count too.
  DistSpec s(3, 8, 4, 4);
  s.n.parcount = 2;
  s.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b;\n");
  EXPECT_EQ(s.run.screen, toofew);
  DistSpec f(3, 8, 4, 5);
  f.n.parcount = 2;
  f.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b;\n");
  EXPECT_EQ(f.run.status, 0);
}

TEST(DefineNormal, InternalFaults) {
  // More distributions than the first pass counted.
  DistSpec s(1);
  s.read(
      "DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=a;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=1; NAME=b;\n");
  EXPECT_EQ(s.run.screen, testutil::bugtext);
  // More dimensions than it counted.
  DistSpec d(2, 3);
  d.read(
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=c; NAME=d;\n");
  EXPECT_EQ(d.run.screen, testutil::bugtext);
  // A pattern that does not fit restrmap.
  DistSpec r(1, 2, 1);
  r.read("DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=a; NAME=b; RESTRICTIONS;\n");
  EXPECT_EQ(r.run.screen, testutil::bugtext);
}

TEST(DistributionStatements, BothPassesAgree) {
  // The first pass counts what the second pass's readers take: the
  // dimensions checked after the starting values, the distributions after
  // the last statement.
  const std::string text =
      "DSN = data;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 3; NUMBER OF INTEGRATION POINTS = 4;\n"
      "NAME = a; REF = 5; NAME = b; NAME = c; RESTRICTIONS S(1)=S(2)=S(3);\n"
      "DEFINE ARMA(1,1) DISTRIBUTION; TIMEVAR (WITHIN LEVEL 2) = t; NAME = e;\n"
      "DEFINE CAR(1) DISTRIBUTION; TIMEVAR = t; INCREASING = NO; NAME = f;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = g; NAME = h; SEARCH=CHOLESKY;\n"
      "STARTING VALUES;\n"
      "s T 1  r12 T 0.1  r13 T 0.2  r23 T 0.3\n"
      "phi T 0.5  sd T 1  theta T 0.1\n"
      "rho T 0.5  sdc T 2\n"
      "g1 T 1  g2 T 1  rgh T 0.2;\n";
  RunSettings set;
  Limits lim;
  SpecSize sz;
  DsnInfo ds;
  SpecOut out;
  WorkSpace ws(1000000);
  setdefaults(set);
  set.fileinfolvl = 1;
  set.scrinfolvl = 1;
  limitdefaults(lim, 100);
  ds.head.nlev = 3;
  const std::string lev1[] = {"_id     ", "_one    "};
  testutil::CtlRun r = testutil::runctl(text, [&] {
    CtlLine c(chctl);
    ctlpass1(c, set, lim, OptionData{5, lev1, 2}, sz);
    ctlpass2(c, ws, set, lim, sz, ds, out);
  });
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(sz.sumdim, 7);
  EXPECT_EQ(out.narma, 2);
  EXPECT_EQ(out.ncholpar, 3);
  EXPECT_EQ(testutil::DistSpec::words(out.t.distcode, 1, 4), (Ints{1, 2112, -1103, 1}));
  EXPECT_EQ(testutil::DistSpec::words(out.t.distpar1, 1, 4), (Ints{1, 5, 8, 10}));
  EXPECT_EQ(testutil::DistSpec::words(out.t.distnpar, 1, 4), (Ints{4, 3, 2, 3}));
  EXPECT_EQ(testutil::DistSpec::words(out.t.intpoints, 1, 7), (Ints{4, 4, 4, 0, 0, 0, 0}));
  EXPECT_EQ(testutil::DistSpec::words(out.t.parmrange, 1, 12),
            (Ints{1, 2, 2, 2, 2, 1, 0, 2, 1, 5, 5, 0}));
  EXPECT_EQ(testutil::DistSpec::words(out.t.distref, 1, 9), (Ints{5, 0, 0, -1, -1, -1, 0, -1, 0}));
}

TEST(CovariancePattern, FreeElementsOfAPattern) {
  // defpattern and freeelems on their own: d = 3, one correlation and one
  // standard deviation tied.
  Ints w(9, -7);
  const Table<std::int32_t> pat(w.data(), 9);
  defpattern(pat, 3, 4);
  EXPECT_EQ(w, (Ints{0, 6, 7, -7, 10, 11, -7, -7, 15}));
  w[0] = 5;
  w[4] = 15;  // sigma(2) takes sigma(3)'s value
  w[5] = 6;   // rho(2,3) takes rho(1,2)'s value
  Ints codes(6, -1);
  EXPECT_EQ(freeelems(3, Table<std::int32_t>(codes.data(), 6), false,
                      Table<const std::int32_t>(w.data(), 9)),
            4);
  EXPECT_EQ(codes, (Ints{1, 1, 2, 2, -1, -1}));
  Ints none(3, -1);
  EXPECT_EQ(freeelems(2, Table<std::int32_t>(none.data(), 3), false, {}), 3);
  EXPECT_EQ(none, (Ints{1, 1, 2}));
}

TEST(CovariancePattern, ElementsOfARestriction) {
  struct {
    const char* text;
    int err;
    std::int64_t i, j;
  } const t[] = {
      {"SIGMA(2)", 0, 2, 2}, {"s(3)", 0, 3, 3},   {"RHO(3,1)", 0, 1, 3}, {"R(1 2)", 0, 1, 2},
      {"Sigma (9)", 0, 9, 9}, {"RHO(1,4)", 1, 0, 0}, {"RHO(2,2)", 1, 0, 0}, {"SIGMA(-1)", 1, 0, 0},
      {"SIGMA(1", 1, 0, 0},  {"TAU(1)", 1, 0, 0},
  };
  for (const auto& k : t) {
    std::int64_t i = 0, j = 0;
    int err = -1;
    CtlLine c = CtlLine::fromtext(k.text);
    rdsigmarho(i, j, 3, c, err);
    EXPECT_EQ(err, k.err) << k.text;
    if (k.err == 0) {
      EXPECT_EQ(i, k.i) << k.text;
      EXPECT_EQ(j, k.j) << k.text;
    }
  }
}

}  // namespace
}  // namespace kez
