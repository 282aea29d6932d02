// The building blocks of model right-hand sides: parameter, residual,
// regressor-set and spline references, their items, the definitions they
// mark, their room checks and every message.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/estimate/rhsfixture.h"

namespace kez {
namespace {

using testutil::Ints;
using testutil::RhsSpec;
using testutil::echo;


// One case: a block as the whole right-hand side, the words of its term
// (header, item, end code) or the message it ends with.
struct RhsBlockCase {
  const char* block;
  Ints words;           // when the side compiles
  int col = 0;          // the caret of the message, 0 for none
  std::string message;  // after the echo
  RhsBlockCase(const char* b, Ints w) : block(b), words(std::move(w)) {}
  RhsBlockCase(const char* b, Ints w, int c, std::string m)
      : block(b), words(std::move(w)), col(c), message(std::move(m)) {}
};

// Reads "MODEL = <block>;" on a specification set up by `setup` and checks
// the outcome on both channels.
template <class Setup>
void checkrhsblock(const RhsBlockCase& k, Setup setup) {
  RhsSpec s;
  setup(s);
  const std::string line = "MODEL = " + std::string(k.block) + ";";
  s.read(line + "\n");
  if (k.message.empty()) {
    EXPECT_EQ(s.run.status, 0) << line << s.run.screen;
    EXPECT_EQ(s.words(), k.words) << line;
    return;
  }
  EXPECT_EQ(s.run.status, 1) << line;
  const std::string msg = (k.col > 0 ? echo(line, k.col) : "") + k.message;
  EXPECT_EQ(s.run.screen, msg) << line;
  EXPECT_EQ(s.run.file, msg) << line;
}

// ---- PARameter ---------------------------------------------------------------

const std::string parsyntax =
    "ERROR in the syntax of a parameter reference in a model specification\n"
    "for data structure 1.  The syntax is:\n"
    "      PARAMETER parname\n"
    "or, in case the parameter is indirectly referenced:\n"
    "      PARAMETER (REFVAR = varname)\n"
    "where varname may also be an integer expression.\n";
const std::string invsyntax =
    "ERROR in the reference if an inverse matrix element.  The syntax is:\n"
    "   PAR INV(matrixname(i,j))\n";
const std::string notsquare = "ERROR:  inverse matrix elements must refer to square matrices.\n";
const std::string elemsyntax =
    "ERROR in the reference if a matrix element.  The syntax is:\n"
    "   PAR matrixname(i,j)\n";

TEST(RhsBlocks, Parameters) {
  // 40 starting values; p and q parameters, b a vector (definition 3), m a
  // 2 x 3 matrix from parameter 11.
  auto setup = [](RhsSpec& s) {
    s.n.exprlen = 10;
    s.defpar("p", pvmparameter, 1, 1, 1);
    s.defpar("q", pvmparameter, 1, 1, 2);
    s.defpar("b", pvmvector, 4, 1, 3);
    s.defpar("m", pvmmatrix, 2, 3, 11);
  };
  const RhsBlockCase t[] = {
      {"PAR b", {-3, 1, 2, 1, 3, -99}},
      {"PAR (REFERENCE = b)", {-3, 1, 2, 1, 3, -99}},
      {"PAR m(2,3)", {-3, 1, 2, 2, 16, -99}},
      {"PAR m (1, 1)", {-3, 1, 2, 2, 11, -99}},
      {"PAR (REF = m(2 1))", {-3, 1, 2, 2, 12, -99}},
      {"PAR (REFVAR = 2*K)", {-3, 1, 2, 3, 11, -99}},
      {"PAR (REFVAR=(K))", {-3, 1, 2, 3, 11, -99}},
      {"PAR undefined", {}, 13, "ERROR:  parameter not defined.\n"},
      {"PAR m", {}, 14, elemsyntax},
      {"PAR m(2)", {}, 16, elemsyntax},
      // Indices outside the matrix would name another definition's
      // parameters.
      {"PAR m(3,1)", {}, 19, elemsyntax},
      {"PAR m(1,0)", {}, 19, elemsyntax},
      {"PAR m(1,4)", {}, 19, elemsyntax},
      {"PAR INV(m(1,1))", {}, 18, notsquare},
      {"PAR INV(b(1,1))", {}, 18, notsquare},
      {"PAR INV m(1,1)", {}, 17, invsyntax},
      {"PAR INV(z(1,1))", {}, 18, invsyntax},
      {"PAR (REF = b", {}, 21, parsyntax},
      {"PAR (REF = p q)", {}, 22, parsyntax},
  };
  for (const RhsBlockCase& k : t) checkrhsblock(k, setup);
}

TEST(RhsBlocks, InverseMatrixElements) {
  // Two square matrices in this order, A (2 x 2) and B (3 x 3), after a
  // parameter: their inverses follow the 40 model parameters.
  auto setup = [](RhsSpec& s) {
    s.defpar("c", pvmparameter, 1, 1, 1);
    s.defpar("A", pvmmatrix, 2, 2, 2);
    s.defpar("B", pvmmatrix, 3, 3, 6);
  };
  const RhsBlockCase t[] = {
      {"PAR INV(B(1,2))", {-3, 1, 2, 2, 48, -99}},
      {"PAR INV(A(2,2))", {-3, 1, 2, 2, 44, -99}},
      {"par inverse ( A ( 1 , 1 ) )", {-3, 1, 2, 2, 41, -99}},
      {"PAR (REF = INV(B(3,3)))", {-3, 1, 2, 2, 53, -99}},
      {"PAR INV(A(3,1))", {}, 24, invsyntax},
      {"PAR INV(A(1,1)", {}, 22, invsyntax},
      {"PAR INV(A 1,1)", {}, 19, invsyntax},
  };
  for (const RhsBlockCase& k : t) checkrhsblock(k, setup);

  // Only the matrix whose inverse is used is marked.
  RhsSpec s;
  setup(s);
  const std::int32_t acode = s.t.pvmdim(2), bcode = s.t.pvmdim(3);
  ASSERT_LT(bcode, 0);
  s.read("MODEL = PAR INV(B(1,2)) * PAR B(1,2);\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.words(), (Ints{-3, 2, 2, 2, 48, 2, 2, 9, -99}));
  EXPECT_EQ(s.t.pvmdim(3), -bcode);
  EXPECT_EQ(s.t.pvmdim(2), acode);
}

// ---- RESidual and INTegrated RESidual ---------------------------------------

std::string ressyntax(const std::string& form) {
  return "ERROR in the syntax of a residual specification in a model specification\n"
         "for data structure 1.  The syntax is:\n"
         "   " + form + "(DRAW=varname, {REF=resname | REFVAR=varname})\n"
         "where the first varname is the name of a variable indicating which\n"
         "residual draws of this distribution are correlated; resname is the name\n"
         "of a dimension of a distribution; and the second (indirect reference)\n"
         "varname is a variable name or integer expression.  Note that independent\n"
         "draws may be specified by (DRAW=_iid, ...).\n";
}
const std::string stdnormal =
    "ERROR in the syntax of a residual specification in a model specification\n"
    "for data structure 1.\n"
    "The following restrictions apply to the use of implicit N(0,1)\n"
    "residuals:\n"
    "(1) implicit N(0,1) residuals may only be used in probit models.\n"
    "(2) implicit N(0,1) residuals may not be interacted.\n"
    "(3) implicit N(0,1) residuals may not be combined with other,\n"
    "    explicitly-defined non-integrated residuals.\n"
    "(4) only one implicit N(0,1) residual may appear in any one model\n"
    "    statement.\n"
    "(5) implicit N(0,1) residuals must be drawn IID at the same level as the\n"
    "    outcome, i.e., res(draw=_iid, ref=N(0,1))\n";

// Distribution 1 has the dimensions u1 and u2, distribution 2 the dimension
// e; a probit model at level 1 with the expression store in use up to 10.
void residuals(RhsSpec& s) {
  s.n.exprlen = 10;
  s.defpar("a", pvmparameter, 1, 1, 1);
  s.defdist({"u1", "u2"});
  s.defdist({"e"});
}

TEST(RhsBlocks, Residuals) {
  const std::string res = ressyntax("RES"), intres = ressyntax("INTRES");
  const RhsBlockCase t[] = {
      {"RES(DRAW=_IID, REF=e)", {-7, 1, 7, 3, 1, 1, 2, 1, -99}},
      {"RES(DRAW=FAMILY, REF=e)", {-7, 1, 7, 1, 11, 1, 2, 1, -99}},
      {"RES(DRAW=FAMILY,, REF=u2)", {-7, 1, 7, 1, 11, 1, 1, 2, -99}},
      {"RES(DRAW=_IID REFVAR=K)", {-7, 1, 7, 3, 1, 2, 11, -99}},
      {"residual ( draw = _iid , reference = u1 )", {-7, 1, 7, 3, 1, 1, 1, 1, -99}},
      {"INTRES(DRAW=_IID, REF=u2)", {-4, 1, 4, 3, 1, 1, 1, 2, -99}},
      {"INTEGRATED RESIDUAL(DRAW=K+1, REFVAR=SETNO)", {-4, 1, 4, 1, 11, 2, 17, -99}},
      {"RES(DRAW=_IID, REF=N(0,1))", {-7, 1, 7, 4, -99}},
      {"RES(DRAW=_IID, REF=N (0, 1))", {-7, 1, 7, 4, -99}},
      // What is not a residual of a defined distribution.
      {"RES(DRAW=_IID, REF=v)", {}, 30, res},
      {"RES(DRAW=_IID, REF=e", {}, 29, res},
      {"RES DRAW=_IID, REF=e)", {}, 13, res},
      {"RES(_IID, REF=e)", {}, 13, res},
      {"RES(DRAW=_IID, e)", {}, 24, res},
      {"INTRES(DRAW=_IID REF e)", {}, 26, intres},
      // The standard normal residual: the draws, the kind and the ")".
      {"RES(DRAW=FAMILY, REF=N(0,1))", {}, 36, res},
      {"RES(DRAW=_IID, REF=N(0,1)", {}, 34, res},
      {"INTRES(DRAW=_IID, REF=N(0,1))", {}, 37, intres},
      {"PAR a * RES(DRAW=_IID, REF=N(0,1))", {}, 42, stdnormal},
      {"RES(DRAW=_IID, REF=e) + RES(DRAW=_IID, REF=N(0,1))", {}, 58, stdnormal},
      {"RES(DRAW=_IID, REF=N(0,1)) + RES(DRAW=_IID, REF=e)", {}, 57, stdnormal},
      {"RES(DRAW=_IID, REF=N(0,1)) - RES(DRAW=_IID, REFVAR=K)", {}, 60, stdnormal},
  };
  for (const RhsBlockCase& k : t) checkrhsblock(k, residuals);

  // Only probit models have the standard normal residual.
  for (std::int32_t type : {41, 42, 46, 6}) {
    RhsSpec s;
    residuals(s);
    s.type = type;
    s.st = RhsStates{0, 0, -1};
    s.read("MODEL = RES(DRAW=_IID, REF=N(0,1));\n");
    EXPECT_EQ(s.run.screen, echo("MODEL = RES(DRAW=_IID, REF=N(0,1));", 34) + stdnormal) << type;
  }
  // Ordered probit has it too.
  RhsSpec o;
  residuals(o);
  o.type = 44;
  o.read("MODEL = RES(DRAW=_IID, REF=N(0,1));\n");
  EXPECT_EQ(o.words(), (Ints{-7, 1, 7, 4, -99}));
  EXPECT_EQ(o.st.res, 2);

  // The draw expression and the REFVAR expression are recorded.
  RhsSpec r;
  residuals(r);
  r.read("MODEL = RES(DRAW=FAMILY, REFVAR=K) + RES(DRAW=FAMILY, REF=e);\n");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.stats(), (Ints{-1, 15, 17}));
}

TEST(RhsBlocks, ResidualsTheModelDoesNotAllow) {
  RhsSpec h;
  residuals(h);
  h.st = RhsStates{-1, 99, 0};
  h.read("MODEL = RES(DRAW=_IID, REF=e);\n");
  EXPECT_EQ(h.run.screen, echo("MODEL = RES(DRAW=_IID, REF=e);", 12) +
                              "\nERROR:  no non-integrated residual allowed here.\n");
  EXPECT_EQ(h.run.file, h.run.screen);

  RhsSpec i;
  residuals(i);
  i.st = RhsStates{0, -1, -1};
  i.read("MODEL = PAR a + INTRES(DRAW=_IID, REF=e);\n");
  EXPECT_EQ(i.run.screen, echo("MODEL = PAR a + INTRES(DRAW=_IID, REF=e);", 23) +
                              "\nERROR:  no integrated residual allowed here.\n");
}

TEST(RhsBlocks, DrawsByLevel) {
  const std::string proficiency =
      " should only be\n"
      "done by extraordinarily experienced kEZ users.  If you feel this applies\n"
      "to you, specify \"option proficiency = guru;\" in the control file.\n";
  const std::string levelsyntax =
      "\nERROR in a residual specification of a model specification for data\n"
      "structure 1.  The syntax for independent draws at, say, level 1, is:\n"
      "   RESIDUAL(DRAW=_level1, {REF=resname | REFVAR=varname})\n"
      "Note that independent draws may be specified as (DRAW=_iid, ...).\n";
  const struct {
    int proficiency;
    int outlevel;
    const char* block;
    Ints words;
    int col;
    std::string message;
  } t[] = {
      // Below GURU the draws by level are refused, quoting them as written.
      {3, 1, "RES(DRAW=_LEVEL 2, REF=e)", {}, 18,
       "ERROR: the specification of residual draws with _LEVEL " + proficiency},
      {1, 2, "RES(DRAW=_level1, REF=e)", {}, 18,
       "ERROR: the specification of residual draws with _level1" + proficiency},
      {4, 1, "RES(DRAW=_LEVEL 2, REF=e)", {}, 26,
       "\nERROR:  '_level2' may not be used here to specify residual draws,\n"
       "because the outcome is at level 1.\n"},
      {4, 1, "RES(DRAW=_LEVEL x, REF=e)", {}, 24, levelsyntax},
      {4, 1, "RES(DRAW=_LEVEL 0, REF=e)", {}, 26, levelsyntax},
      {4, 1, "RES(DRAW=_LEVEL -1, REF=e)", {}, 27, levelsyntax},
      {4, 1, "RES(DRAW=_LEVEL 1, REF=e)", {-7, 1, 7, 2, 1, 1, 2, 1, -99}, 0, ""},
      {4, 2, "RES(DRAW=_LEVEL1 REF=e)", {-7, 1, 7, 2, 1, 1, 2, 1, -99}, 0, ""},
      {4, 2, "INTRES(DRAW=_LEVEL 2, REF=u1)", {-4, 1, 4, 2, 2, 1, 1, 1, -99}, 0, ""},
      {1, 2, "RES(DRAW=_IID, REF=u1)", {-7, 1, 7, 3, 2, 1, 1, 1, -99}, 0, ""},
  };
  for (const auto& k : t) {
    RhsSpec s;
    residuals(s);
    s.set.proficiency = k.proficiency;
    s.outlevel = k.outlevel;
    const std::string line = "MODEL = " + std::string(k.block) + ";";
    s.read(line + "\n");
    if (k.message.empty()) {
      EXPECT_EQ(s.run.status, 0) << line << s.run.screen;
      EXPECT_EQ(s.words(), k.words) << line;
      continue;
    }
    EXPECT_EQ(s.run.status, 1) << line;
    EXPECT_EQ(s.run.screen, echo(line, k.col) + k.message) << line;
  }
}

// ---- REGressor SET ---------------------------------------------------------

const std::string regsetsyntax =
    "ERROR in the syntax of a regressor set reference in a model\n"
    "specification for data structure 1.  The syntax is:\n"
    "      REGSET regsetname\n"
    "or, in case the regressor set is indirectly referenced:\n"
    "      REGSET (REFVAR = varname)\n"
    "where varname may also be an integer expression.\n";

TEST(RhsBlocks, RegressorSets) {
  auto setup = [](RhsSpec& s) {
    s.n.exprlen = 10;
    s.defregset("w");
    s.defregset("x");
  };
  // Their messages come without the line.
  const RhsBlockCase t[] = {
      {"REGSET x", {-3, 1, 3, 1, 2, -99}},
      {"REGSET (REF = x)", {-3, 1, 3, 1, 2, -99}},
      {"regressor set w", {-3, 1, 3, 1, 1, -99}},
      {"REGSET (REFVAR = SETNO)", {-3, 1, 3, 2, 11, -99}},
      {"REGSET y", {}, 0,
       "ERROR in a model specification for data structure 1.  Regressor set 'y'\n"
       "has not been defined.\n"},
      {"REGSET X", {}, 0,
       "ERROR in a model specification for data structure 1.  Regressor set 'X'\n"
       "has not been defined.\n"},
      {"REGSET (REF = x", {}, 0, regsetsyntax},
  };
  for (const RhsBlockCase& k : t) checkrhsblock(k, setup);

  RhsSpec e;
  setup(e);
  e.read("MODEL = REGSET\n");
  EXPECT_EQ(e.run.screen, regsetsyntax);

  // The REFVAR expression is recorded.
  RhsSpec r;
  setup(r);
  r.read("MODEL = REGSET (REFVAR = SETNO);\n");
  EXPECT_EQ(r.stats(), (Ints{-1, 16}));
}

// ---- REGressor SPLINE and DURation SPLINE ------------------------------------

const std::string regsplsyntax =
    "ERROR in the syntax of a regressor spline reference in a model\n"
    "specification for data structure 1.  The syntax is:\n"
    "      REGSPLINE (VAR = varname, REF = splinename)\n"
    "or, in case the spline is indirectly referenced:\n"
    "      REGSPLINE (VAR = varname, REFVAR = varname)\n"
    "where the REFVAR varname may also be an integer expression.\n";
const std::string dursplsyntax =
    "ERROR in the syntax of a duration spline reference in a model\n"
    "specification for data structure 1.  The syntax is:\n"
    "      DURSPLINE (ORIGIN = varname, REF = splinename)\n"
    "or, in case the spline is indirectly referenced:\n"
    "      DURSPLINE (ORIGIN = varname, REFVAR = varname)\n"
    "where the varnames may also be expressions.\n";

// Splines s and t; a hazard model (duration splines allowed) at level 1.
void splines(RhsSpec& s) {
  s.n.exprlen = 10;
  s.type = 1;
  s.st = RhsStates{-1, 0, 0};
  s.defspline("s");
  s.defspline("t");
}

TEST(RhsBlocks, RegressorSplines) {
  const RhsBlockCase t[] = {
      {"REGSPLINE (VAR = AGE, REF = s)", {-3, 1, 8, 11, 1, 1, -99}},
      {"REGSPLINE(VAR=AGE,,REF=t)", {-3, 1, 8, 11, 1, 2, -99}},
      {"REGRESSOR SPLINE (VARIABLE = AGE*2, REFVAR = K)", {-3, 1, 8, 11, 2, 17, -99}},
      // The variable may come from any level of the structure.
      {"REGSPLINE (VAR = X2, REF = s)", {-3, 1, 8, 11, 1, 1, -99}},
      {"REGSPLINE (REF = s)", {}, 19, regsplsyntax},
      {"REGSPLINE (VAR = AGE, REF = unknown)", {}, 44, regsplsyntax},
      {"REGSPLINE (VAR = AGE, REF = s", {}, 38, regsplsyntax},
      {"REGSPLINE (VAR = AGE, s)", {}, 31, regsplsyntax},
      // The variable's expression ends only at a comma.
      {"REGSPLINE (VAR = AGE REFVAR = K)", {}, 30, "ERROR:  expected delimiter ','.\n"},
  };
  for (const RhsBlockCase& k : t) checkrhsblock(k, splines);

  // Only the REFVAR expression is recorded, and only variables of the
  // outcome's level or above may stand in it.
  RhsSpec r;
  splines(r);
  r.read("MODEL = REGSPLINE (VAR = X2, REFVAR = K);\n");
  ASSERT_EQ(r.run.status, 0) << r.run.screen;
  EXPECT_EQ(r.stats(), (Ints{-1, 17}));
  RhsSpec l;
  splines(l);
  l.read("MODEL = REGSPLINE (VAR = AGE, REFVAR = X2);\n");
  EXPECT_EQ(l.run.status, 1);
  EXPECT_NE(l.run.screen.find("ERROR:  'X2' is a level 2 variable."), std::string::npos);
}

TEST(RhsBlocks, DurationSplines) {
  const RhsBlockCase t[] = {
      {"DURSPLINE (ORIGIN = T0, REF = s)", {-5, 1, 5, 11, 1, 1, -99}},
      {"DURATION SPLINE(ORIGIN=T0+1,, REFVAR=K)", {-5, 1, 5, 11, 2, 17, -99}},
      {"PAR b * DURSPLINE (ORIGIN = T0, REF = t)", {-5, 2, 2, 1, 1, 5, 11, 1, 2, -99}},
      {"DURSPLINE ORIGIN = T0, REF = s)", {}, 19, dursplsyntax},
      {"DURSPLINE (T0, REF = s)", {}, 20, dursplsyntax},
      {"DURSPLINE (ORIGIN = T0, REF = u)", {}, 40, dursplsyntax},
      {"DURSPLINE (ORIGIN = T0, REF = s", {}, 40, dursplsyntax},
      {"DURSPLINE (ORIGIN = T0, s)", {}, 33, dursplsyntax},
  };
  for (const RhsBlockCase& k : t)
    checkrhsblock(k, [](RhsSpec& s) {
      splines(s);
      s.defpar("b", pvmparameter, 1, 1, 1);
    });

  // The state: 0 becomes 1, 99 stays; the origin is recorded.
  for (std::int32_t dur : {0, 99}) {
    RhsSpec s;
    splines(s);
    s.st.dur = dur;
    s.read("MODEL = DURSPLINE (ORIGIN = T0, REF = s);\n");
    ASSERT_EQ(s.run.status, 0) << s.run.screen;
    EXPECT_EQ(s.st.dur, dur == 0 ? 1 : 99);
    EXPECT_EQ(s.stats(), (Ints{-1, 18}));
  }

  // Any model but the hazard model.
  RhsSpec n;
  splines(n);
  n.st.dur = -1;
  n.read("MODEL = DURSPLINE (ORIGIN = T0, REF = s);\n");
  EXPECT_EQ(n.run.screen, echo("MODEL = DURSPLINE (ORIGIN = T0, REF = s);", 18) +
                              "\nERROR:  no duration spline allowed here.\n");
}

TEST(RhsBlocks, RoomForTheItem) {
  // With three words left after the term's header a regressor set still
  // fits (only the end code then does not); a regressor or duration spline
  // is refused before it is read, a parameter with two left, a residual
  // with five left (its longest item takes six).
  const struct {
    const char* block;
    std::int64_t meqlen;  // in use before the side
    std::int64_t needed;
    std::int64_t written;  // meqlen when the report came
  } t[] = {
      {"REGSET x", 5, 11, 10},
      {"REGSPLINE (bad", 5, 11, 7},
      {"DURSPLINE (bad", 5, 11, 7},
      {"PAR (bad", 6, 11, 8},
      {"RES(DRAW=_IID, REFVAR=K)", 3, 11, 5},
      {"RES(DRAW=_IID, REF=N(0,1))", 3, 11, 5},
  };
  for (const auto& k : t) {
    RhsSpec s(40, 100, 10);
    splines(s);
    s.defregset("x");
    s.n.meqlen = k.meqlen;
    s.type = 43;
    s.st = RhsStates{0, 0, 0};
    s.read("MODEL = " + std::string(k.block) + ";\n");
    EXPECT_EQ(s.run.status, 1) << k.block;
    // The report echoes the line without a caret.
    EXPECT_EQ(s.run.screen,
              "\nMODEL = " + std::string(k.block) +
                  ";\n\nERROR:  the maximum model specification space (10) is exceeded.  "
                  "Remedy:\n"
              "specify \"OPTION MAXIMUM SPECIFICATION SPACE = n;\" (where n>=" +
                  std::to_string(k.needed) + ") in the\ncontrol file.\n")
        << k.block;
    EXPECT_EQ(s.n.meqlen, k.written) << k.block;
  }
}

}  // namespace
}  // namespace kez
