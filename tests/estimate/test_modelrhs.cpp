// Model right-hand sides: terms and their headers, operators, data
// variables, the residual states, the code's limit and every message of the
// side itself.
#include <gtest/gtest.h>

#include <string>

#include "common/exprcode.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/defregset.h"
#include "estimate/ctl/defspline.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/stmtkinds.h"
#include "tests/estimate/rhsfixture.h"

namespace kez {
namespace {

using testutil::Ints;
using testutil::RhsSpec;
using testutil::echo;


// Parameters a (1), b (2), b0 (3), b1 (4); regressor set x; distribution 1
// with the dimension e.
void defaults(RhsSpec& s) {
  s.defpar("a", pvmparameter, 1, 1, 1);
  s.defpar("b", pvmparameter, 1, 1, 2);
  s.defpar("b0", pvmparameter, 1, 1, 3);
  s.defpar("b1", pvmparameter, 1, 1, 4);
  s.defregset("x");
  s.defdist({"e"});
}

TEST(ModelRhs, CompiledTerms) {
  // b0 and b1 are definitions 1 and 2, AGE has code 14, the outcome is at
  // level 1 and e is dimension 1 of distribution 1.
  RhsSpec s;
  s.defpar("b0", pvmparameter, 1, 1, 1);
  s.defpar("b1", pvmparameter, 1, 1, 2);
  s.defdist({"e"});
  s.read("MODEL = PAR b0 + PAR b1 * AGE - RES(DRAW=_IID, REF=e); NEXT\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.words(), (Ints{-3, 1, 2, 1, 1,                 //
                             -3, 2, 2, 1, 2, 9, 14,           //
                             -7, -1, 7, 3, 1, 1, 1, 1, -99}));
  EXPECT_EQ(s.col, 55);  // just past the ';'
  EXPECT_EQ(s.st.res, 1);
  EXPECT_EQ(s.stats(), (Ints{-1, 14}));

  const struct {
    const char* text;
    Ints words;
  } t[] = {
      {"MODEL = PAR a - PAR b;", {-3, 1, 2, 1, 1, -3, -1, 2, 1, 2, -99}},
      {"MODEL = PAR a * - REGSET x;", {-3, -2, 2, 1, 1, 3, 1, 1, -99}},
      {"MODEL = - PAR a;", {-3, -1, 2, 1, 1, -99}},
      {"MODEL = + PAR a;", {-3, 1, 2, 1, 1, -99}},
      {"MODEL = PAR a +- PAR b;", {-3, 1, 2, 1, 1, -3, -1, 2, 1, 2, -99}},
      {"MODEL = PAR a + -PAR b;", {-3, 1, 2, 1, 1, -3, -1, 2, 1, 2, -99}},
      {"MODEL = PAR a - + PAR b;", {-3, 1, 2, 1, 1, -3, -1, 2, 1, 2, -99}},
      // A second "-" before a block negates the sign again.
      {"MODEL = PAR a - - PAR b;", {-3, 1, 2, 1, 1, -3, 1, 2, 1, 2, -99}},
      {"MODEL = - PAR a * - AGE;", {-3, 2, 2, 1, 1, 9, 14, -99}},
      {"MODEL = ;", {0, 0, -99}},
      {"MODEL = - ;", {0, 0, -99}},
      {"MODEL = PAR a * RES(DRAW=_IID, REF=e);", {-7, 2, 2, 1, 1, 7, 3, 1, 1, 1, 1, -99}},
      {"MODEL = AGE * K * T0;", {-3, 3, 9, 14, 9, 17, 9, 18, -99}},
      {"MODEL = PAR a\n + PAR\n b\n;", {-3, 1, 2, 1, 1, -3, 1, 2, 1, 2, -99}},
      // A keyword is matched without looking at the end of the word.
      {"MODEL = PARb0 + param b1;", {-3, 1, 2, 1, 3, -3, 1, 2, 1, 4, -99}},
  };
  for (const auto& k : t) {
    RhsSpec q;
    defaults(q);
    q.read(std::string(k.text) + "\n");
    EXPECT_EQ(q.run.status, 0) << k.text << q.run.screen;
    EXPECT_EQ(q.words(), k.words) << k.text;
  }
}

TEST(ModelRhs, BlocksOfDefinitionsReadBefore) {
  // The definitions as their readers leave them, then a side that uses
  // each kind; the shared decoder walks the terms.
  RhsSpec s;
  s.run = testutil::runctl(
      "DEFINE PARAMETER b0;\n"
      "DEFINE MATRIX m; DIM=(2,2);\n"
      "DEFINE REGRESSOR SET x; VAR = AGE K;\n"
      "DEFINE SPLINE s; NODES = 1 2;\n"
      "DEFINE NORMAL DISTRIBUTION; DIM=2; NAME=u; NAME=e;\n"
      "MODEL = PAR b0 + PAR INV(m(1,2)) * REGSET x - RES(DRAW=_IID, REF=e)\n"
      "  + REGSPLINE(VAR=AGE, REF=s);\n",
      [&] {
        CtlLine c(chctl);
        nextline(c);
        Pass2 p{c, s.set, s.lim, s.sz, s.ds, s.t, s.n};
        while (kwmatch(c, "DEFINE")) {
          switch (matchdefine2(c)) {
            case DefKind::parameter:
              defparm(p, pvmparameter);
              break;
            case DefKind::matrix:
              defparm(p, pvmmatrix);
              break;
            case DefKind::regset:
              defregset(p);
              break;
            case DefKind::spline:
              defspline(p);
              break;
            case DefKind::normal:
              defnormal(p);
              break;
            default:
              return;
          }
        }
        kwmatch(c, "MODEL =");
        rdmodelrhs(p, 1, 1, ModelType::probit, s.st, RhsTexts{"MODEL = ", "probit", ";"});
      });
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  const Ints w = s.words();
  ASSERT_EQ(w.size(), 28u);
  // The inverse of m (definition 2, 2 x 2) follows the 40 model
  // parameters; e is dimension 2 of distribution 1.
  EXPECT_EQ(Ints(w.begin(), w.begin() + 21),
            (Ints{-3, 1, 2, 1, 1,                 //
                  -3, 2, 2, 2, 43, 3, 1, 1,       //
                  -7, -1, 7, 3, 1, 1, 1, 2}));
  EXPECT_EQ(Ints(w.begin() + 21, w.begin() + 23), (Ints{-3, 1}));
  EXPECT_EQ(w[23], 8);
  EXPECT_EQ(s.t.exprcode(w[24]), exprcode1());
  EXPECT_EQ(s.t.exprcode(w[24] + 1), 14.0f);  // AGE by its level code
  EXPECT_EQ(Ints(w.begin() + 25, w.end()), (Ints{1, 1, -99}));
  EXPECT_GT(s.t.pvmdim(2), 0);
  EXPECT_EQ(s.st.res, 1);

  const struct {
    std::int32_t kind, count, sign;
    std::int64_t first, next;
  } terms[] = {{-3, 1, 1, 3, 6}, {-3, 2, 1, 8, 14}, {-7, 1, -1, 16, 22}, {-3, 1, 1, 24, 28}};
  std::int64_t pos = 1;
  for (const auto& k : terms) {
    MeqTerm term;
    ASSERT_TRUE(meqterm(s.t.meqcode, pos, term, {1, 1}));
    EXPECT_EQ(term.kind, k.kind);
    EXPECT_EQ(term.count, k.count);
    EXPECT_EQ(term.sign, k.sign);
    EXPECT_EQ(term.first, k.first);
    EXPECT_EQ(term.next, k.next);
    pos = term.next;
  }
  MeqTerm end;
  EXPECT_FALSE(meqterm(s.t.meqcode, pos, end, {1, 1}));
  EXPECT_EQ(pos, 28);
}

TEST(ModelRhs, TermsFollowTheHeaderAndEndWithTheirTerminator) {
  // A multinomial-style side ended by ");" after header words in use.
  RhsSpec s;
  defaults(s);
  s.n.meqlen = 7;
  s.term = ");";
  s.read("MODEL = PAR a + AGE); rest\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.words(8), (Ints{-3, 1, 2, 1, 1, -3, 1, 9, 14, -99}));
  EXPECT_EQ(s.col, 22);
}

TEST(ModelRhs, DataVariables) {
  // Level-2 variables need an outcome at level 2; each code is recorded
  // once in the model's statistics block.
  RhsSpec s;
  defaults(s);
  s.outlevel = 2;
  s.read("MODEL = X2 + AGE * X2 + PAR a * SPELL;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.words(),
            (Ints{-3, 1, 9, 24, -3, 2, 9, 14, 9, 24, -3, 2, 2, 1, 1, 9, 23, -99}));
  EXPECT_EQ(s.stats(), (Ints{-1, 24, 14, 23}));

  // A full statistics list records nothing more.
  RhsSpec f(40, 100, 200, 2);
  f.read("MODEL = AGE + K;\n");
  ASSERT_EQ(f.run.status, 0);
  EXPECT_EQ(f.stats(), (Ints{-1, 14}));

  // A model of the second structure codes its variables the same way.
  RhsSpec m;
  m.model = 2;
  m.read("MODEL = K;\n");
  EXPECT_EQ(m.words(), (Ints{-3, 1, 9, 17, -99}));

  // A level-2 variable where the outcome is at level 1: the lookup's own
  // message, with the caret under the name.
  RhsSpec l;
  l.read("MODEL = AGE + X2;\n");
  EXPECT_EQ(l.run.status, 1);
  const std::string msg = echo("MODEL = AGE + X2;", 15) +
                          "\nERROR:  'X2' is a level 2 variable.  The lowest permissible level "
                          "here\nis level 1.\n";
  EXPECT_EQ(l.run.screen, msg);
  EXPECT_EQ(l.run.file, msg);
}

// The syntax message of a side: the line with its caret, then the help.
std::string rhssyntaxmsg(const std::string& line, int col, const std::string& tname,
                         const std::string& blocks, const std::string& tail = "") {
  return echo(line, col) + "ERROR encountered while reading a " + tname +
         " model\nspecification.  The syntax is:\n\n"
         "   MODEL = building_block [{+|-} building_block] [...];\n\n" +
         blocks +
         "\nMany building blocks may be interacted with others.  For example:\n"
         "   PAR ... * REGSET ...\n"
         "   varname * REGSET ...\n" +
         tail;
}

// The paragraph of building blocks with every kind allowed, and without
// the residual of the defined distributions.
const std::string allblocks =
    "where \"building_block\" may be a regressor set (REGSET), parameter (PAR),\n"
    "data variable, residual (RES), integrated residual (INTRES), duration\n"
    "spline (DURSPLINE), or regressor spline (REGSPLINE).\n";
const std::string probitblocks =
    "where \"building_block\" may be a regressor set (REGSET), parameter (PAR),\n"
    "data variable, residual (RES), integrated residual (INTRES), or\n"
    "regressor spline (REGSPLINE).\n";
const std::string hazardblocks =
    "where \"building_block\" may be a regressor set (REGSET), parameter (PAR),\n"
    "data variable, integrated residual (INTRES), duration spline\n"
    "(DURSPLINE), or regressor spline (REGSPLINE).\n";
const std::string fewblocks =
    "where \"building_block\" may be a regressor set (REGSET), parameter (PAR),\n"
    "data variable, or regressor spline (REGSPLINE).\n";

TEST(ModelRhs, SyntaxMessages) {
  const struct {
    const char* line;
    int col;
    std::string tail;
  } t[] = {
      // A "*" with no block before it, and one where a block is expected.
      {"MODEL = * PAR a;", 10, ""},
      {"MODEL = PAR a * * PAR b;", 18, ""},
      {"MODEL = PAR a + * PAR b;", 18, ""},
      // Two blocks without an operator.
      {"MODEL = PAR a PAR b;", 15, ""},
      {"MODEL = AGE K;", 13, ""},
      // An operator that no block follows.
      {"MODEL = PAR a *;", 17, ""},
      {"MODEL = PAR a +;", 17, ""},
      {"MODEL = PAR a - ;", 18, ""},
      {"MODEL = PAR a * + PAR b;", 19, ""},
      {"MODEL = PAR a * - - PAR b;", 20, ""},
      // Names that are no data variable: too long (caret at the start), not
      // in the structure (caret at the start), no name at all.
      {"MODEL = PAR a + LONGNAMES;", 17, ""},
      {"MODEL = PAR a + INCOME;", 17, ""},
      {"MODEL = PAR a + 3;", 17, ""},
      // A residual followed by "*", or by another block.
      {"MODEL = RES(DRAW=_IID, REF=e) * PAR a;", 32,
       "In such interactions, residuals must be listed last.  The problem with\n"
       "your specification is probably that it listed a residual before another\n"
       "building block, or that it interacted blocks that may not be interacted,\n"
       "such as two residuals.\n"},
      {"MODEL = PAR a * INTRES(DRAW=_IID, REF=e) * RES(DRAW=_IID, REF=e);", 43,
       "In such interactions, integrated residuals must be listed last.  The\n"
       "problem with your specification is probably that it listed a integrated\n"
       "residual before another building block, or that it interacted blocks\n"
       "that may not be interacted, such as two integrated residuals.\n"},
  };
  for (const auto& k : t) {
    RhsSpec s;
    defaults(s);
    s.read(std::string(k.line) + "\n");
    EXPECT_EQ(s.run.status, 1) << k.line;
    const std::string msg = rhssyntaxmsg(k.line, k.col, "probit", probitblocks, k.tail);
    EXPECT_EQ(s.run.screen, msg) << k.line;
    EXPECT_EQ(s.run.file, msg) << k.line;
  }

  // A duration spline ends its interaction too; the help names what the
  // model allows.
  RhsSpec h;
  defaults(h);
  h.defspline("s");
  h.st = RhsStates{-1, 99, 0};
  h.tname = "hazard      ";
  h.read("MODEL = DURSPLINE(ORIGIN=T0, REF=s) * AGE;\n");
  EXPECT_EQ(h.run.screen,
            rhssyntaxmsg(
                "MODEL = DURSPLINE(ORIGIN=T0, REF=s) * AGE;", 38, "hazard", hazardblocks,
                "In such interactions, duration splines must be listed last.  The problem\n"
                "with your specification is probably that it listed a duration spline\n"
                "before another building block, or that it interacted blocks that may not\n"
                "be interacted, such as two duration splines.\n"));
  EXPECT_EQ(h.st.dur, 1);

  // Every kind allowed, and none of the three.
  for (const RhsStates st : {RhsStates{0, 0, 0}, RhsStates{-1, -1, -1}}) {
    RhsSpec q;
    defaults(q);
    q.st = st;
    q.tname = "continuous";
    q.read("MODEL = AGE AGE;\n");
    EXPECT_EQ(q.run.screen, rhssyntaxmsg("MODEL = AGE AGE;", 13, "continuous",
                                         st.res == 0 ? allblocks : fewblocks));
  }

  // Both info levels 0: nothing is written, the run still ends.
  RhsSpec z;
  z.set.fileinfolvl = 0;
  z.set.scrinfolvl = 0;
  z.read("MODEL = * AGE;\n");
  EXPECT_EQ(z.run.status, 1);
  EXPECT_EQ(z.run.screen, "");
  EXPECT_EQ(z.run.file, "");
}

TEST(ModelRhs, PrefixesOfBlockKeywords) {
  // PARENT is the parameter ENT; RESULT and INTEREST are residual blocks
  // that lack their parenthesis.
  RhsSpec s;
  defaults(s);
  s.defpar("ENT", pvmparameter, 1, 1, 5);
  s.read("MODEL = PARENT;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.words(), (Ints{-3, 1, 2, 1, 5, -99}));

  for (const char* line : {"MODEL = RESULT;", "MODEL = INTEREST;"}) {
    RhsSpec r;
    defaults(r);
    r.read(std::string(line) + "\n");
    EXPECT_EQ(r.run.status, 1);
    const bool intres = line[8] == 'I';
    EXPECT_EQ(r.run.screen.substr(0, r.run.screen.find("ERROR")),
              echo(line, intres ? 16 : 12));
    EXPECT_NE(r.run.screen.find(intres ? "\n   INTRES(DRAW=varname" : "\n   RES(DRAW=varname"),
              std::string::npos)
        << r.run.screen;
  }
}

TEST(ModelRhs, OutcomeFirst) {
  RhsSpec s;
  s.model = 2;
  s.outlevel = 0;
  s.tname = "ordered logit ";
  s.read("MODEL = PAR a;\n");
  EXPECT_EQ(s.run.status, 1);
  const std::string msg = echo("MODEL = PAR a;", 8) +
                          "ERROR:  the outcome must precede a model's right-hand-side\n"
                          "specification.  This is violated in a ordered logit model for data\n"
                          "structure 2.\n";
  EXPECT_EQ(s.run.screen, msg);
  EXPECT_EQ(s.run.file, msg);
  EXPECT_EQ(s.n.meqlen, 0);
}

TEST(ModelRhs, ResidualStates) {
  // Defined residuals and the standard normal one exclude each other;
  // integrated residuals are not counted against them, and 99 keeps no
  // account.
  const struct {
    std::int32_t type;
    RhsStates in;
    const char* text;
    int status;
    RhsStates out;
  } t[] = {
      {43, {0, 99, -1}, "RES(DRAW=_IID, REF=N(0,1))", 0, {2, 99, -1}},
      {43, {0, 99, -1}, "RES(DRAW=_IID, REF=e) + RES(DRAW=FAMILY, REF=e)", 0, {1, 99, -1}},
      {43, {0, 99, -1}, "RES(DRAW=_IID, REFVAR=K)", 0, {1, 99, -1}},
      {43, {0, 0, -1}, "INTRES(DRAW=_IID, REF=e)", 0, {0, 1, -1}},
      {43, {2, 99, -1}, "INTRES(DRAW=_IID, REF=e)", 0, {2, 99, -1}},
      {6, {99, 99, 99}, "RES(DRAW=_IID, REF=e) + DURSPLINE(ORIGIN=T0, REF=s)", 0,
       {99, 99, 99}},
      {1, {-1, 0, 0}, "DURSPLINE(ORIGIN=T0, REF=s) + DURSPLINE(ORIGIN=K, REF=s)", 0,
       {-1, 0, 1}},
      {43, {2, 99, -1}, "RES(DRAW=_IID, REF=e)", 1, {}},
      {43, {2, 99, -1}, "RES(DRAW=_IID, REFVAR=K)", 1, {}},
      {43, {1, 99, -1}, "RES(DRAW=_IID, REF=N(0,1))", 1, {}},
      {44, {99, 99, -1}, "RES(DRAW=_IID, REF=N(0,1)) + RES(DRAW=_IID, REF=N(0,1))", 0,
       {99, 99, -1}},
  };
  for (const auto& k : t) {
    RhsSpec s;
    defaults(s);
    s.defspline("s");
    s.type = k.type;
    s.st = k.in;
    s.read("MODEL = " + std::string(k.text) + ";\n");
    EXPECT_EQ(s.run.status, k.status) << k.text << s.run.screen;
    if (k.status != 0) {
      EXPECT_NE(s.run.screen.find("implicit N(0,1)"), std::string::npos) << k.text;
      continue;
    }
    EXPECT_EQ(s.st.res, k.out.res) << k.text;
    EXPECT_EQ(s.st.intres, k.out.intres) << k.text;
    EXPECT_EQ(s.st.dur, k.out.dur) << k.text;
  }
}

TEST(ModelRhs, CodeLimit) {
  // Every append checks its last word: the term header, the items, the end
  // code. The report names the index that did not fit.
  const struct {
    std::int32_t maxmeno;
    std::int64_t meqlen;
    const char* text;
    std::int64_t needed;
  } t[] = {
      {5, 0, "PAR a;", 6},          // the end code
      {6, 0, "PAR a + PAR b;", 7},  // the second term's header
      {1, 0, ";", 2},               // the first term's header
      {7, 3, "AGE;", 8},            // after header words in use
      {8, 2, "AGE * PAR a;", 9},    // the parameter's item, before it is read
  };
  for (const auto& k : t) {
    RhsSpec s(40, 100, k.maxmeno);
    defaults(s);
    s.n.meqlen = k.meqlen;
    s.read("MODEL = " + std::string(k.text) + "\n");
    EXPECT_EQ(s.run.status, 1) << k.text;
    // The report echoes the line without a caret.
    const std::string msg =
        "\nMODEL = " + std::string(k.text) +
        "\n\nERROR:  the maximum model specification space (" + std::to_string(k.maxmeno) +
        ") is exceeded.  Remedy: \nspecify \"OPTION MAXIMUM SPECIFICATION SPACE = n;\" (where n>=" +
        std::to_string(k.needed) + ") in the\ncontrol file.\n";
    EXPECT_EQ(s.run.screen, msg) << k.text;
  }
  // Exactly full is accepted.
  RhsSpec f(40, 100, 6);
  defaults(f);
  f.read("MODEL = PAR a;\n");
  EXPECT_EQ(f.run.status, 0) << f.run.screen;
  EXPECT_EQ(f.n.meqlen, 6);
}

}  // namespace
}  // namespace kez
