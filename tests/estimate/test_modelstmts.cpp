// The readers of the MODEL statements: the header words each type writes
// into meqcode, the levels, type codes and statistics blocks they leave, and
// their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exprcode.h"
#include "estimate/ctl/modelcount.h"
#include "estimate/ctl/modelhaz.h"
#include "estimate/ctl/modellogit.h"
#include "estimate/ctl/modelmnl.h"
#include "estimate/ctl/modeltobit.h"
#include "tests/estimate/modelworld.h"

namespace kez {
namespace {

using testutil::ModelWorld;

// The reader of a statement, by the name of its type.
void readmodel(Pass2& p, const std::string& kind) {
  // Maps the type's name to its reader. The logit family shares one reader, and so do the count
  // models; each call passes the ModelType and the name used in that reader's messages, e.g.
  // "ordered probit" gives "reading a ordered probit model specification". The multinomial reader
  // takes only the type. An unknown name fails the current test through FAIL(), which returns from
  // this function, so no reader runs.
  if (kind == "hazard") rdhazard(p);
  else if (kind == "logit") rdlogitprob(p, ModelType::logit, "logit");
  else if (kind == "ordered logit") rdlogitprob(p, ModelType::orderedlogit, "ordered logit");
  else if (kind == "probit") rdlogitprob(p, ModelType::probit, "probit");
  else if (kind == "ordered probit") rdlogitprob(p, ModelType::orderedprobit, "ordered probit");
  else if (kind == "Tobit") rdtobit(p);
  else if (kind == "continuous") rdcontin(p);
  else if (kind == "binomial") rdcount(p, ModelType::binomlogistic, "binomial");
  else if (kind == "negative binomial") rdcount(p, ModelType::negbin, "negative binomial");
  else if (kind == "Poisson") rdcount(p, ModelType::poisson, "Poisson");
  else if (kind == "multinomial logit") rdmultinom(p, ModelType::mnlogit);
  else if (kind == "multinomial probit") rdmultinom(p, ModelType::mnprobit);
  else FAIL() << kind;
}

// Messages of the readers, each from a statement that stops before its
// right-hand side.
TEST(ModelStatements, Messages) {
  // One row per refused statement: a statement body as it follows its type keyword, which the
  // reader stops on before it reaches the right-hand side.
  struct {
    const char* kind;
    // Number of levels given to ModelWorld. Every row uses 2, and under it the messages report T1
    // and X as level 1 variables and G as a level 2 variable.
    int nlev;
    // Copied into set.optversion. The rows with 1 reach the old negative binomial syntax, where
    // EXPOSURE, DISPERSION and INCIDENCE are refused in favour of SCALE; with 2, SCALE is refused
    // instead.
    int version;
    // Whole control text handed to the reader; the echoed line and the caret position in the
    // message come from it.
    const char* text;
    // The complete expected output. Messages raised after the whole statement, such as the hazard
    // one for constant CENSOR and DURATION, have no echo and begin directly with ERROR.
    std::string message;
  } const t[] = {
      {"hazard", 2, 2, "DURATION = T1 T2;\n",
       "\n"
       "DURATION = T1 T2;\n"
       "^\n"
       "ERROR encountered in a hazard model specification.  The syntax is:\n"
       "\n"
       "HAZARD MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP | DROP} IF ...;]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   CENSOR = varname;  DURATION = [durvar1 durvar2];\n"
       "   [TIMEMARKS = varname;]\n"
       "   MODEL = DURSPLINE ... + REGSET ... + REGSPLINE ... + INTRES ... ;\n"
       "\n"
       "Please check that the CENSOR, DURATION, TIMEMARKS and MODEL statements\n"
       "appear in the correct order.\n"},
      {"hazard", 2, 2, "CENSOR = 1; DURATION = 0 5; MODEL = X;\n",
       "ERROR:  the CENSOR and DURATION specifications in a hazard model do not\n"
       "involve data variables, so that kEZ does not know at what level (how\n"
       "often) the equation contributes to the likelihood.\n"},
      {"hazard", 2, 2, "CENSOR = G; DURATION = T1 T2;\n",
       "\n"
       "CENSOR = G; DURATION = T1 T2;\n"
       "                       ^\n"
       "\n"
       "ERROR:  'T1' is a level 1 variable.  Expected a level 2 variable here.\n"},
      {"hazard", 2, 2, "CENSOR = Y; DURATION = T1;\n",
       "\n"
       "CENSOR = Y; DURATION = T1;\n"
       "                         ^\n"
       "\n"
       "ERROR: 2 variables or expressions expected, 1 read.\n"},
      // An empty DURATION list needs time marks to end the spells.
      {"hazard", 2, 2, "CENSOR = Y; DURATION = ; MODEL = X;\n",
       "\n"
       "CENSOR = Y; DURATION = ; MODEL = X;\n"
       "                       ^\n"
       "\n"
       "ERROR: 2 variables or expressions expected, 0 read.\n"},
      {"hazard", 2, 2, "CENSOR = Y; DURATION = ; TIMEMARKS = ; MODEL = X;\n",
       "\n"
       "CENSOR = Y; DURATION = ; TIMEMARKS = ; MODEL = X;\n"
       "                       ^\n"
       "\n"
       "ERROR: 2 variables or expressions expected, 0 read.\n"},
      {"hazard", 2, 2, "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = X;\n",
       "\n"
       "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = X;\n"
       "                                          ^\n"
       "\n"
       "ERROR:  'X' is a level 1 variable.  Expected a level 2 variable here.\n"},
      {"hazard", 2, 2, "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = TM MODEL = X;\n",
       "\n"
       "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = TM MODEL = X;\n"
       "                                             ^\n"
       "ERROR encountered in a hazard model specification.  The syntax is:\n"
       "\n"
       "HAZARD MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP | DROP} IF ...;]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   CENSOR = varname;  DURATION = [durvar1 durvar2];\n"
       "   [TIMEMARKS = varname;]\n"
       "   MODEL = DURSPLINE ... + REGSET ... + REGSPLINE ... + INTRES ... ;\n"
       "\n"
       "Please check that the CENSOR, DURATION, TIMEMARKS and MODEL statements\n"
       "appear in the correct order.\n"},
      {"hazard", 2, 2, "KEEP IF X; DATA STRUCTURE = 1; CENSOR = Y;\n",
       "\n"
       "KEEP IF X; DATA STRUCTURE = 1; CENSOR = Y;\n"
       "           ^\n"
       "ERROR encountered in a hazard model specification.  The syntax is:\n"
       "\n"
       "HAZARD MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP | DROP} IF ...;]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   CENSOR = varname;  DURATION = [durvar1 durvar2];\n"
       "   [TIMEMARKS = varname;]\n"
       "   MODEL = DURSPLINE ... + REGSET ... + REGSPLINE ... + INTRES ... ;\n"
       "\n"
       "Please check that the CENSOR, DURATION, TIMEMARKS and MODEL statements\n"
       "appear in the correct order.\n"},
      {"logit", 2, 2, "THRESHOLD VARS = T1 (-INF= -99) T2 (INF= 99);\n",
       "\n"
       "THRESHOLD VARS = T1 (-INF= -99) T2 (INF= 99);\n"
       "                ^\n"
       "ERROR:  threshold variables are only allowed for ordered logit\n"
       "and probit models.\n"},
      {"probit", 2, 2, "OUTCOMES = Y; THRESHOLD = ; REGSET\n",
       "\n"
       "OUTCOMES = Y; THRESHOLD = ; REGSET\n"
       "                            ^\n"
       "ERROR:  expect MODEL statement here.  The syntax is:\n"
       "   PROBIT MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "      [{KEEP|DROP} IF ...;]\n"
       "      [NUMERATOR;]  [DENOMINATOR;]\n"
       "      OUTCOME = ...;\n"
       "      [THRESHOLD = ...;]\n"
       "      MODEL = REGSET ... + INTRES ... + RES ...;\n"},
      {"ordered probit", 2, 2, "THRESHOLD VARS = T1 (-INF= -99) T2 (INF= 99); REGSET\n",
       "\n"
       "THRESHOLD VARS = T1 (-INF= -99) T2 (INF= 99); REGSET\n"
       "                                              ^\n"
       "ERROR:  expect MODEL statement here.  The syntax for ordered probit\n"
       " models with known thresholds in data is:\n"
       "ORDERED PROBIT MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   THRESHOLD VARS = ...;\n"
       "   MODEL = REGSET ... + INTRES ... + RES ...;\n"},
      {"ordered logit", 2, 2, "OUTCOMES = Y X; MODEL = X;\n",
       "\n"
       "OUTCOMES = Y X; MODEL = X;\n"
       "                ^\n"
       "ERROR:  ordered logit models must contain a THRESHOLD specification.\n"
       "(If thresholds are given by data variables, use the THRESHOLD VARS\n"
       "specification.)\n"},
      {"ordered logit", 2, 2, "OUTCOMES = Y X; THRESHOLDS = ;\n",
       "\n"
       "OUTCOMES = Y X; THRESHOLDS = ;\n"
       "                              ^\n"
       "ERROR:  ordered logit models must contain a THRESHOLD specification.\n"
       "(If thresholds are given by data variables, use the THRESHOLD VARS\n"
       "specification.)\n"},
      {"ordered logit", 2, 2, "OUTCOMES = Y; THRESHOLDS = cut;\n",
       "\n"
       "OUTCOMES = Y; THRESHOLDS = cut;\n"
       "            ^\n"
       "\n"
       "ERROR: 2 variables or expressions expected, 1 read.\n"},
      {"ordered probit", 2, 2, "OUTCOMES = Y X; THRESHOLDS = cuts;\n",
       "\n"
       "OUTCOMES = Y X; THRESHOLDS = cuts;\n"
       "                             ^\n"
       "ERROR:  thresholds vectors in ordered probit models must be strictly increasing.\n"
       "Specify option \"INCREASING;\" in the vector definition.\n"},
      {"ordered probit", 2, 2, "OUTCOMES = Y X; THRESHOLDS = mat;\n",
       "\n"
       "OUTCOMES = Y X; THRESHOLDS = mat;\n"
       "                             ^\n"
       "ERROR:  parameter or vector expected here, not a matrix element.\n"},
      {"logit", 2, 2, "OUTCOME = Y; THRESHOLD = beta;\n",
       "\n"
       "OUTCOME = Y; THRESHOLD = beta;\n"
       "                             ^\n"
       "ERROR in the syntax of a threshold(s) statement.  The syntax is:\n"
       "      THRESHOLD = {parname | vectorname}\n"
       "or, in case the theshold vector or parameter is indirectly referenced:\n"
       "      THRESHOLD = (REFVAR = varname)\n"
       "where varname may also be an integer expression.\n"},
      {"logit", 2, 2, "OUTCOME = Y; THRESHOLD = (REFERENCE = cut;\n",
       "\n"
       "OUTCOME = Y; THRESHOLD = (REFERENCE = cut;\n"
       "                                         ^\n"
       "ERROR in the syntax of a threshold(s) statement.  The syntax is:\n"
       "      THRESHOLD = {parname | vectorname}\n"
       "or, in case the theshold vector or parameter is indirectly referenced:\n"
       "      THRESHOLD = (REFVAR = varname)\n"
       "where varname may also be an integer expression.\n"},
      {"logit", 2, 2, "OUTCOME = Y; THRESHOLD = (REFVAR = G);\n",
       "\n"
       "OUTCOME = Y; THRESHOLD = (REFVAR = G);\n"
       "                                   ^\n"
       "\n"
       "ERROR:  'G' is a level 2 variable.  The lowest permissible level here is\n"
       "level 1.\n"},
      {"logit", 2, 2, "OUTCOME = 1; MODEL = X;\n",
       "ERROR:  the outcome in a logit model specification does not involve a\n"
       "data variable, so that kEZ does not know at what level (how often) the\n"
       "equation contributes to the likelihood.\n"},
      {"ordered probit", 2, 2, "MODEL = X;\n",
       "\n"
       "MODEL = X;\n"
       "^\n"
       "ERROR encountered while reading a ordered probit model specification.  The syntax is:\n"
       "\n"
       "ORDERED PROBIT MODEL; [DATA STRUCTURE = n;]\n"
       "   [(KEEP|DROP IF ...);]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   OUTCOMES = ...;\n"
       "   THRESHOLDS = ...;\n"
       "   MODEL = REGSET ... + INTRES ... + RES ...;\n"
       "\n"
       "or, if thresholds are known data variables:\n"
       "\n"
       "ORDERED PROBIT MODEL; [DATA STRUCTURE = n;]\n"
       "   [(KEEP|DROP IF ...);]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   THRESHOLD VARS = ...;\n"
       "   MODEL = REGSET ... + INTRES ... + RES ...;\n"},
      {"Tobit", 2, 2, "OUTCOME = Y; MODEL = X;\n",
       "\n"
       "ERROR in Tobit model syntax.  Lower limit and/or upper limit\n"
       "specifications expected here.  The syntax is:\n"
       "\n"
       "   [LOWER LIMIT = expr;]  [UPPER LIMIT = expr;]\n"
       "\n"
       "At least one limit needs to be specified.  The limit expressions\n"
       "may involve data variables.\n"},
      {"Tobit", 2, 2, "OUTCOME = Y; UPPER LIMIT = 100; LOWER LIMIT = 0; MODEL = X;\n",
       "\n"
       "OUTCOME = Y; UPPER LIMIT = 100; LOWER LIMIT = 0; MODEL = X;\n"
       "                                ^\n"
       "\n"
       "ERROR encountered while reading a Tobit model specification.  The \n"
       "syntax is:\n"
       "TOBIT MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [({KEEP | DROP} IF ...)];\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   OUTCOME = ...;\n"
       "   [LOWER LIMIT = ...;] [UPPER LIMIT = ...;] \n"
       "   MODEL = ...;\n"},
      {"Tobit", 2, 2, "OUTCOME = 5; LOWER LIMIT = 0; MODEL = X;\n",
       "ERROR:  the outcome in a Tobit model specification does not involve a\n"
       "data variable, so that kEZ does not know at what level (how often) the\n"
       "equation contributes to the likelihood.\n"},
      {"Tobit", 2, 2, "OUTCOME = Y; LOWER LIMIT = G; MODEL = X;\n",
       "\n"
       "OUTCOME = Y; LOWER LIMIT = G; MODEL = X;\n"
       "                           ^\n"
       "\n"
       "ERROR:  'G' is a level 2 variable.  The lowest permissible level here is\n"
       "level 1.\n"},
      {"continuous", 2, 2, "MODEL = X;\n",
       "\n"
       "MODEL = X;\n"
       "^\n"
       "ERROR encountered while reading a continuous model\n"
       "specification.  The syntax is:\n"
       "CONTINUOUS MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [(KEEP|DROP IF ...);]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   OUTCOME = {varname | LOG(varname)};\n"
       "   MODEL = REGSET ... + REGSPLINE ... + INTRES ... + RES ...;\n"},
      {"binomial", 2, 2, "OUTCOME = Y; PROBABILITY = LOGISTIC(X);\n",
       "\n"
       "OUTCOME = Y; PROBABILITY = LOGISTIC(X);\n"
       "             ^\n"
       "ERROR in a binomial model specification.  The syntax is:\n"
       "\n"
       "BINOMIAL MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   OUTCOME = ...;\n"
       "   EXPOSURE = ...;\n"
       "   PROBABILITY = {LOGISTIC(...) | NORMPROB(...) | LINEAR(...)};\n"},
      {"binomial", 2, 2, "OUTCOME = Y; EXPOSURE = T1; PROBABILITY = EXP(X);\n",
       "\n"
       "OUTCOME = Y; EXPOSURE = T1; PROBABILITY = EXP(X);\n"
       "                                          ^\n"
       "ERROR in a binomial model specification.  The syntax is:\n"
       "\n"
       "BINOMIAL MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   OUTCOME = ...;\n"
       "   EXPOSURE = ...;\n"
       "   PROBABILITY = {LOGISTIC(...) | NORMPROB(...) | LINEAR(...)};\n"},
      {"Poisson", 2, 2, "OUTCOME = Y; INCIDENCE = LOG(X);\n",
       "\n"
       "OUTCOME = Y; INCIDENCE = LOG(X);\n"
       "                         ^\n"
       "ERROR: Incidence specifications of Poisson and negative binomial models\n"
       "must be exponential transformations of permissible building blocks.\n"
       "The syntax is:\n"
       "\n"
       "   INCIDENCE = EXP(...);\n"},
      {"Poisson", 2, 2, "OUTCOME = Y; MODEL = X;\n",
       "\n"
       "OUTCOME = Y; MODEL = X;\n"
       "             ^\n"
       "ERROR in a Poisson model specification.  The syntax is:\n"
       "\n"
       "POISSON MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   OUTCOME = ...;\n"
       "   [EXPOSURE = ...;]\n"
       "   INCIDENCE = EXP(...);\n"},
      {"negative binomial", 2, 2, "OUTCOME = Y; SCALE = EXP(X);\n",
       "\n"
       "OUTCOME = Y; SCALE = EXP(X);\n"
       "                    ^\n"
       "ERROR in a negative binomial model specification.  Your scale\n"
       "specification follows the syntax of kEZ Version 1.  To continue using\n"
       "Version 1 syntax and algorithms, specify \"option version=1;\" in your\n"
       "control file.  See the manual for details on current syntax and\n"
       "algorithms.\n"},
      {"negative binomial", 2, 2, "OUTCOME = Y; INCIDENCE = EXP(X);\n",
       "\n"
       "OUTCOME = Y; INCIDENCE = EXP(X);\n"
       "             ^\n"
       "ERROR in a negative binomial model specification.  The syntax is:\n"
       "\n"
       "NEGATIVE BINOMIAL MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   OUTCOME = ...;\n"
       "   [EXPOSURE = ...;]\n"
       "      DISPERSION = {EXP(...) | ...};\n"
       "   INCIDENCE = EXP(...);\n"},
      {"negative binomial", 2, 1, "OUTCOME = Y; EXPOSURE = T1;\n",
       "\n"
       "OUTCOME = Y; EXPOSURE = T1;\n"
       "                       ^\n"
       "ERROR in a negative binomial model specification.  In combination with\n"
       "\"option version=1\", the scale (exposure) needs to be specified as\n"
       "\"SCALE = EXP(...);\".  See the manual for details.\n"},
      {"negative binomial", 2, 1, "OUTCOME = Y; DISPERSION = EXP(X);\n",
       "\n"
       "OUTCOME = Y; DISPERSION = EXP(X);\n"
       "                         ^\n"
       "ERROR in a negative binomial model specification.  In combination with\n"
       "\"option version=1\", the scale (exposure) needs to be specified as\n"
       "\"SCALE = EXP(...);\".  See the manual for details.\n"},
      {"negative binomial", 2, 1, "OUTCOME = Y; INCIDENCE = EXP(X);\n",
       "\n"
       "OUTCOME = Y; INCIDENCE = EXP(X);\n"
       "             ^\n"
       "ERROR in a negative binomial model specification.  The version 1 syntax\n"
       "is:\n"
       "\n"
       "NEGATIVE BINOMIAL MODEL;\n"
       "   [DATA STRUCTURE = n;]\n"
       "   [{KEEP|DROP} IF ...;]\n"
       "   OUTCOME = ...;\n"
       "   SCALE = EXP(...);\n"
       "   PROBABILITY = {LOGISTIC(...) | NORMPROB(...) | LINEAR(...)};\n"
       "\n"
       "The above syntax is obsolete and only applies in combination with\n"
       "\"option version=1\".  See the manual for details.\n"},
      {"negative binomial", 2, 1, "OUTCOME = Y; SCALE = X;\n",
       "\n"
       "OUTCOME = Y; SCALE = X;\n"
       "                     ^\n"
       "ERROR: Scale specifications of (old-style) negative binomial models must\n"
       "be exponential transformations of permissible building blocks.\n"
       "The syntax is:\n"
       "\n"
       "   SCALE = EXP(...);\n"},
      {"multinomial logit", 2, 2, "OUTCOME = Y; MODEL = X;\n",
       "\n"
       "OUTCOME = Y; MODEL = X;\n"
       "                  ^\n"
       "ERROR encountered while reading a multinomial logit model specification.\n"
       "The syntax is:\n"
       "\n"
       "MULTINOMIAL LOGIT MODEL; [DATA STRUCTURE = n;]\n"
       "   [(KEEP|DROP IF ...);]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   OUTCOME = ...;\n"
       "   MODEL n1 = ...;\n"
       "   MODEL n2 = ...;\n"
       "   MODEL  : = ...;\n"
       "   MODEL nk = ...;\n"
       "\n"
       "where n1 through nk are integers corresponding to outcomes of interest;\n"
       "the omitted category consists of any other outcome value(s).\n"},
      {"multinomial probit", 2, 2, "OUTCOME = 3; MODEL 1 = X;\n",
       "\n"
       "OUTCOME = 3; MODEL 1 = X;\n"
       "            ^\n"
       "\n"
       "ERROR:  the outcome in a multinomial probit model specification does not\n"
       "involve a data variable, so that kEZ does not know at what level (how\n"
       "often) the equation contributes to the likelihood.\n"},
      {"multinomial logit", 2, 2, "MODEL 1 = X;\n",
       "\n"
       "MODEL 1 = X;\n"
       "^\n"
       "ERROR encountered while reading a multinomial logit model specification.\n"
       "The syntax is:\n"
       "\n"
       "MULTINOMIAL LOGIT MODEL; [DATA STRUCTURE = n;]\n"
       "   [(KEEP|DROP IF ...);]\n"
       "   [NUMERATOR;]  [DENOMINATOR;]\n"
       "   OUTCOME = ...;\n"
       "   MODEL n1 = ...;\n"
       "   MODEL n2 = ...;\n"
       "   MODEL  : = ...;\n"
       "   MODEL nk = ...;\n"
       "\n"
       "where n1 through nk are integers corresponding to outcomes of interest;\n"
       "the omitted category consists of any other outcome value(s).\n"},
  };
  // Each row gets a fresh ModelWorld, so no meqcode words, variables or messages carry over from
  // one case to the next.
  for (const auto& k : t) {
    ModelWorld w(k.nlev);
    w.set.optversion = k.version;
    // The lambda runs the reader chosen by kind over the text, and the result is read back from
    // w.run.
    w.read(k.text, [&](Pass2& p) { readmodel(p, k.kind); });
    // Status 1 marks a stopped run, and every row here must stop.
    EXPECT_EQ(w.run.status, 1) << k.text;
    EXPECT_EQ(w.run.screen, k.message) << k.kind << ": " << k.text;
    // Screen and file must carry identical text, including the leading blank line and the caret
    // line.
    EXPECT_EQ(w.run.file, k.message) << k.kind << ": " << k.text;
  }
}

// The header words each type writes before its right-hand side, with the
// outcome's level, the type code and what the statistics block records.
// The expressions Y, X, T1 and G take three words of exprcode, a number two.
TEST(ModelStatements, HeaderWords) {
  // One row per accepted statement: the first words of equation 1, the level and type code left
  // for it, and the statistics list.
  struct {
    const char* kind;
    // Rows with 1 level accept constants that 2 levels refuse in Messages: hazard with CENSOR = 1
    // and DURATION = 0 5, and logit with OUTCOME = 1.
    int nlev;
    // Copied into set.optversion. Only the last negative binomial row uses 1, and it is also the
    // only one written with SCALE and PROBABILITY.
    int version;
    const char* text;
    std::vector<std::int32_t> header;  // from meqstart to the words in use
    // eqlevel is the level at which the equation contributes. OUTCOME = G gives 2, the THRESHOLD
    // VARS row with T1 and G gives 2, and the one-level constant rows give 1. The type codes
    // follow the rows, e.g. 41 logit, 42 ordered logit, 43 probit, 44 ordered probit, 46 Tobit, 58
    // Poisson.
    std::int32_t eqlevel, type;
    std::vector<std::int32_t> stat;  // the statistics list
  } const t[] = {
      {"hazard", 2, 2, "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = TM; MODEL = X;\n",
       {0, 1, 4, 2}, 1, 1, {-1, -1, -1, -1, 9}},
      {"hazard", 2, 2, "KEEP IF X; CENSOR = Y; DURATION = ; TIMEMARKS = TM; MODEL = X;\n",
       {1, 4, 0, 2}, 1, 1, {-1, -1, -1, -1, 9}},
      {"hazard", 2, 2, "CENSOR = Y; DURATION = T1 T2; TIMEMARKS = ; MODEL = X;\n",
       {0, 1, 4, 0}, 1, 1, {-1, -1, -1, -1, 9}},
      {"hazard", 1, 2, "CENSOR = 1; DURATION = 0 5; MODEL = X;\n", {0, 1, 3, 0}, 1, 1,
       {-1, -1, -1, -1, 9}},
      {"logit", 2, 2, "DROP IF X; OUTCOME = Y; MODEL = X;\n", {-1, -64, 4}, 1, 41, {-1, 9}},
      {"logit", 2, 2, "OUTCOME = Y; THRESHOLD = ; MODEL = X;\n", {0, -64, 1}, 1, 41, {-1, 9}},
      {"probit", 2, 2, "OUTCOME = Y; THRESHOLD = cut; MODEL = X;\n", {0, -63, 1, 1, 1}, 1, 43,
       {-1, 9}},
      {"probit", 2, 2, "OUTCOME = Y; THRESHOLD = incr; MODEL = X;\n", {0, -63, 1, 1, 3}, 1, 43,
       {-1, 9}},
      {"ordered probit", 2, 2,
       "OUTCOMES = Y X; THRESHOLDS = (REFERENCE = incr); MODEL = X;\n", {0, -61, 1, 1, 3}, 1,
       44, {-1, -1, 8, 9}},
      {"logit", 2, 2, "OUTCOME = G; THRESHOLD = (REFVAR = X); MODEL = X;\n",
       {0, -63, 1, 3, 4}, 2, 41, {-1, 9}},
      {"ordered logit", 2, 2, "THRESHOLD VARS = T1 (-INF= X) G (INF= 99); MODEL = X;\n",
       {0, -62, 1}, 2, 42, {-1, -1, 9}},
      {"logit", 1, 2, "OUTCOME = 1; MODEL = X;\n", {0, -64, 1}, 1, 41, {-1, 9}},
      {"Tobit", 2, 2, "OUTCOME = Y; UPPER LIMIT = 100; MODEL = RES(DRAW=_IID, REF=e);\n", {0, 1, 2, 4},
       1, 46, {-1, -1}},
      {"Tobit", 2, 2, "OUTCOME = Y; LOWER LIMIT = 0; UPPER LIMIT = T1; MODEL = RES(DRAW=_IID, REF=e);\n",
       {0, 1, 1, 4, 2, 6}, 1, 46, {-1, -1, 10}},
      {"continuous", 2, 2, "OUTCOME = LOG(Y); MODEL = X + RES(DRAW=_IID, REF=e);\n", {0, 1}, 1, 6, {-1, 9}},
      {"Poisson", 2, 2, "OUTCOME = Y; INCIDENCE = EXP(X);\n", {0, 1, -99}, 1, 58, {-1, 9}},
      {"Poisson", 2, 2, "OUTCOME = Y; EXPOSURE = ; INCIDENCE = EXP(X);\n", {0, 1, -99}, 1, 58,
       {-1, 9}},
      {"Poisson", 2, 2, "OUTCOME = Y; EXPOSURE = T1; INCIDENCE = EXP(X);\n", {0, 1, 4}, 1, 58,
       {-1, 10, 9}},
      {"binomial", 2, 2, "OUTCOME = Y; EXPOSURE = T1; PROBABILITY = NORMPROB(X);\n", {0, 1, 4},
       1, 52, {-1, 10, 9}},
      {"negative binomial", 2, 2, "OUTCOME = Y; DISPERSION = EXP(X); INCIDENCE = EXP(X);\n",
       {0, 1, -99, 2}, 1, 57, {-1, 9}},
      {"negative binomial", 2, 2,
       "OUTCOME = Y; EXPOSURE = T1; DISPERSION = X; INCIDENCE = EXP(X);\n", {0, 1, 4, 1}, 1, 57,
       {-1, 10, 9}},
      {"negative binomial", 2, 1, "OUTCOME = Y; SCALE = EXP(X); PROBABILITY = LINEAR(X);\n",
       {0, 1, -99, 3}, 1, 56, {-1, 9}},
      {"multinomial logit", 2, 2, "OUTCOME = Y; MODEL 1 = X; MODEL 3 = X;\n", {0, 2, 1, 1, 3}, 1, 71,
       {-1, 9}},
  };
  // A fresh world per row, as in Messages.
  for (const auto& k : t) {
    ModelWorld w(k.nlev);
    w.set.optversion = k.version;
    w.read(k.text, [&](Pass2& p) { readmodel(p, k.kind); });
    // Labels every failed check with the kind and the statement.
    const std::string what = std::string(k.kind) + ": " + k.text;
    // A reader that succeeds leaves status 0 and an empty screen. The screen is streamed after the
    // status check, so any unexpected message shows in the failure.
    EXPECT_EQ(w.run.status, 0) << what << w.run.screen;
    EXPECT_EQ(w.run.screen, "") << what;
    // Equation 1 starts at meqcode word 1 in every row, so header lines up with the words counted
    // from 1.
    EXPECT_EQ(w.t.meqstart(1), 1) << what;
    // Only the first header.size() words are compared; the terms after them are checked in
    // WholeStatements. E.g. Poisson with EXPOSURE = T1 gives {0, 1, 4}: no KEEP/DROP, Y from
    // exprcode word 1 and, since Y takes three words, T1 from word 4. Without an exposure, that
    // word is -99. With DROP IF X, the first word is -1 and Y moves to 4.
    EXPECT_EQ(w.words(1, static_cast<std::int64_t>(k.header.size())), k.header) << what;
    EXPECT_EQ(w.t.eqlevel(1), k.eqlevel) << what;
    EXPECT_EQ(w.t.modeltype(1), k.type) << what;
    std::vector<std::int32_t> stat;
    // statvarlist is 1-based and is filled up to n.statfill. An exposure adds one entry: Poisson's
    // {-1, 9} becomes {-1, 10, 9} with EXPOSURE = T1.
    for (std::int64_t i = 1; i <= w.n.statfill; ++i) stat.push_back(w.t.statvarlist(i));
    EXPECT_EQ(stat, k.stat) << what;
  }
}

// The KEEP/DROP word: the condition's start, signed; 0 without a clause.
TEST(ModelStatements, KeepDropWord) {
  // A continuous statement with KEEP, with DROP and with no clause, and the first header word each
  // must leave.
  struct {
    const char* text;
    std::int32_t word;
  } const t[] = {
      {"KEEP IF X > 0; OUTCOME = Y; MODEL = X;\n", 11},
      {"DROP IF X > 0; OUTCOME = Y; MODEL = X;\n", -11},
      {"OUTCOME = Y; MODEL = X;\n", 0},
  };
  for (const auto& k : t) {
    ModelWorld w;
    // Ten exprcode words are already in use, so the condition starts at word 11; KEEP then gives
    // 11 and DROP gives -11.
    w.n.exprlen = 10;
    // A stale 77 in the first word shows that the reader writes that word even without a clause,
    // leaving 0.
    w.t.meqcode(1) = 77;
    w.read(k.text, [](Pass2& p) { rdcontin(p); });
    EXPECT_EQ(w.t.meqcode(1), k.word) << k.text;
  }
}

// Header words past the model-equation space stop the run with the limit
// report before they are written.
TEST(ModelStatements, HeaderBeyondTheSpace) {
  // In each row the header needs one word more than maxmeno allows.
  struct {
    const char* kind;
    // Size of the model-equation space, passed to ModelWorld as its second argument.
    std::int32_t maxmeno;
    const char* text;
    // Words the header needs, which the remedy repeats as n>=needed. These are a logit with a
    // threshold at 5, a hazard at 4, a Tobit with both limits at 6 and a Poisson at 3, matching
    // the header lengths in HeaderWords.
    std::int64_t needed;
  } const t[] = {
      {"logit", 4, "OUTCOME = Y; THRESHOLD = cut; MODEL = X;\n", 5},
      {"hazard", 3, "CENSOR = Y; DURATION = ; MODEL = X;\n", 4},
      {"Tobit", 4, "OUTCOME = Y; LOWER LIMIT = 0; UPPER LIMIT = 9; MODEL = X;\n", 6},
      {"Poisson", 2, "OUTCOME = Y; INCIDENCE = EXP(X);\n", 3},
  };
  // A fresh world with 2 levels and the row's space.
  for (const auto& k : t) {
    ModelWorld w(2, k.maxmeno);
    w.read(k.text, [&](Pass2& p) { readmodel(p, k.kind); });
    EXPECT_EQ(w.run.status, 1) << k.text;
    // The report is checked as two pieces, the limit sentence and the remedy, each found anywhere
    // in the screen output.
    const std::string limit = "ERROR:  the maximum model specification space (" +
                              std::to_string(k.maxmeno) + ") is exceeded.";
    const std::string remedy = "(where n>=" + std::to_string(k.needed) + ")";
    EXPECT_NE(w.run.screen.find(limit), std::string::npos) << k.text << w.run.screen;
    EXPECT_NE(w.run.screen.find(remedy), std::string::npos) << k.text << w.run.screen;
    // Only the logit row checks the words left behind. Word 3 must hold 1, and words 2 and 4 must
    // hold 0, so unlike the accepted header {0, -63, 1, 1, 1} the type word 2 is still unset. Word
    // 1 is not checked.
    for (std::int64_t i = 2; i <= k.maxmeno; ++i)
      if (std::string(k.kind) == "logit") {
        EXPECT_EQ(w.t.meqcode(i), i == 3 ? 1 : 0) << i;
      }
  }
}

// The end of a multinomial statement: the alternative numbers gathered into
// the header behind W, and for the probit model the pointers to the terms.
TEST(ModelStatements, MultinomialHeader) {
  // As read: KEEP/DROP word, W (not yet), the outcome's start, then each
  // alternative number before its terms.
  const std::vector<std::int32_t> asread = {0, 0, 1, 1, -3, 1, 2, 1, 1, -99, 3, -3, 1, 9, 9, -99};
  // Positions in meqcode of the alternative numbers in asread: word 4 holds 1 and word 11 holds 3.
  const std::vector<std::int64_t> alts = {4, 11};
  // Type code and the complete words expected after finishing.
  struct {
    std::int32_t type;
    std::vector<std::int32_t> words;
  } const t[] = {
      {71, {0, 2, 1, 1, 3, -3, 1, 2, 1, 1, -99, -3, 1, 9, 9, -99}},
      {72, {0, 2, 1, 1, 3, 8, 14, -3, 1, 2, 1, 1, -99, -3, 1, 9, 9, -99}},
  };
  // The header and terms are laid into meqcode by hand, and then mnlfinish runs on an empty
  // control text.
  for (const auto& k : t) {
    ModelWorld w;
    // meqstart(1) and n.meqlen describe the words laid in, and mnlfinish takes them as the state
    // of equation 1.
    w.t.meqstart(1) = 1;
    for (std::size_t i = 0; i < asread.size(); ++i) w.t.meqcode(static_cast<std::int64_t>(i) + 1) = asread[i];
    w.n.meqlen = static_cast<std::int64_t>(asread.size());
    // modeltypeof turns 71 or 72 into the ModelType. For 71, both alternatives move into the
    // header behind W = 2, giving 0, 2, 1, 1, 3, and each term list closes up around them, so the
    // length stays at 16.
    w.read("", [&](Pass2& p) { mnlfinish(p, 1, modeltypeof(k.type), alts); });
    EXPECT_EQ(w.run.status, 0);
    // For 72, two pointers follow the alternatives: 8 and 14, the starts of the two term lists
    // after seven header words. That makes 18 words.
    EXPECT_EQ(w.n.meqlen, static_cast<std::int64_t>(k.words.size()));
    EXPECT_EQ(w.words(1, static_cast<std::int64_t>(k.words.size())), k.words) << k.type;
  }
  // Three equations, an alternative numbered -99 among them, after a model
  // that took the first ten words.
  {
    // Equation 1 starts at word 11 here, so the alternative positions, the pointers and the result
    // are all absolute word numbers.
    ModelWorld w;
    w.t.meqstart(1) = 11;
    // The alternative numbers 2, -99 and 7 sit at words 14, 18 and 22. The first two equations
    // have the empty term lists 0, 0, -99.
    const std::vector<std::int32_t> three = {0, 0, 1, 2, 0, 0, -99, -99, 0, 0, -99, 7, -3, 1, 9, 9, -99};
    for (std::size_t i = 0; i < three.size(); ++i) w.t.meqcode(11 + static_cast<std::int64_t>(i)) = three[i];
    w.n.meqlen = 10 + static_cast<std::int64_t>(three.size());
    // The -99 is kept as an ordinary alternative. The result has W = 3, the alternatives 2, -99
    // and 7 in read order, and the pointers 20, 23 and 26 behind a nine-word header running from
    // word 11. The empty lists take three words each, and meqlen ends at 30.
    w.read("", [&](Pass2& p) { mnlfinish(p, 1, ModelType::mnprobit, {14, 18, 22}); });
    EXPECT_EQ(w.run.status, 0) << w.run.screen;
    EXPECT_EQ(w.words(11, w.n.meqlen),
              (std::vector<std::int32_t>{0, 3, 1, 2, -99, 7, 20, 23, 26, 0, 0, -99, 0, 0, -99, -3, 1,
                                         9, 9, -99}));
  }
  // Duplicates: the list of all alternatives after the sentence.
  struct {
    // Type code, the words as read, the positions of their alternative numbers, and the message
    // that lists every alternative in read order.
    std::int32_t type;
    std::vector<std::int32_t> words;
    std::vector<std::int64_t> alts;
    std::string message;
  } const d[] = {
      {71, {0, 0, 1, 2, 0, 0, -99, 2, 0, 0, -99}, {4, 8},
       "\nERROR: the model specifications in a multinomial logit model contain\n"
       "duplicate alternatives:  2; 2.\n"},
      {72, {0, 0, 1, 1, 0, 0, -99, 2, 0, 0, -99, 2, 0, 0, -99}, {4, 8, 12},
       "\nERROR: the model specifications in a multinomial probit model contain\n"
       "duplicate alternatives:  1; 2; 2.\n"},
  };
  // Each duplicate case must stop the run. The probit row shows that the list holds all
  // alternatives, 1; 2; 2, and not only the repeated ones.
  for (const auto& k : d) {
    ModelWorld w;
    w.t.meqstart(1) = 1;
    for (std::size_t i = 0; i < k.words.size(); ++i) w.t.meqcode(static_cast<std::int64_t>(i) + 1) = k.words[i];
    w.n.meqlen = static_cast<std::int64_t>(k.words.size());
    w.read("", [&](Pass2& p) { mnlfinish(p, 1, modeltypeof(k.type), k.alts); });
    EXPECT_EQ(w.run.status, 1);
    EXPECT_EQ(w.run.screen, k.message);
    EXPECT_EQ(w.run.file, k.message);
  }
}

// Whole statements: the header, the terms, and what stdnormonly becomes.
TEST(ModelStatements, WholeStatements) {
  // A residual term, used either as a whole right-hand side or beside other terms.
  const std::string e = "RES(DRAW=_IID, REF=e)";
  // Kind, statement text without its newline, all of meqcode up to meqlen, and the stdnormonly
  // value expected for equation 1.
  struct {
    const char* kind;
    std::string text;
    std::vector<std::int32_t> words;
    std::int32_t stdnormonly;
  } const t[] = {
      // A probit model without a residual of its own gets the standard one.
      {"probit", "OUTCOME = Y; MODEL = X;", {0, -64, 1, -3, 1, 9, 9, -7, 1, 7, 4, -99}, 1},
      {"probit", "OUTCOME = Y; MODEL = X + RES(DRAW=_IID, REF=N(0,1));",
       {0, -64, 1, -3, 1, 9, 9, -7, 1, 7, 4, -99}, 1},
      {"ordered probit", "OUTCOMES = Y X; THRESHOLDS = incr; MODEL = " + e + ";",
       {0, -61, 1, 1, 3, -7, 1, 7, 3, 1, 1, 1, 1, -99}, 0},
      {"logit", "OUTCOME = Y; MODEL = X;", {0, -64, 1, -3, 1, 9, 9, -99}, 0},
      {"Tobit", "OUTCOME = Y; LOWER LIMIT = 0; MODEL = " + e + ";",
       {0, 1, 1, 4, -7, 1, 7, 3, 1, 1, 1, 1, -99}, 0},
      {"continuous", "OUTCOME = Y; MODEL = " + e + ";", {0, 1, -7, 1, 7, 3, 1, 1, 1, 1, -99}, 1},
      {"multinomial logit", "OUTCOME = Y; MODEL 1 = X; MODEL 3 = ;",
       {0, 2, 1, 1, 3, -3, 1, 9, 9, -99, 0, 0, -99}, 1},
      // The first pointer is the header's start + 7.
      {"multinomial probit", "OUTCOME = Y; MODEL 1 = " + e + "; MODEL 3 = " + e + ";",
       {0, 2, 1, 1, 3, 8, 17, -7, 1, 7, 3, 1, 1, 1, 1, -99, -7, 1, 7, 3, 1, 1, 1, 1, -99}, 1},
      {"negative binomial", "OUTCOME = Y; DISPERSION = EXP(X); INCIDENCE = EXP(T1);",
       {0, 1, -99, 2, -3, 1, 9, 9, -99, -3, 1, 9, 10, -99}, 1},
      {"Poisson", "OUTCOME = Y; EXPOSURE = T1; INCIDENCE = EXP(X);",
       {0, 1, 4, -3, 1, 9, 9, -99}, 1},
  };
  // A fresh world per row; the appended newline ends the statement text.
  for (const auto& k : t) {
    ModelWorld w;
    w.read(k.text + "\n", [&](Pass2& p) { readmodel(p, k.kind); });
    // ASSERT ends the test at the first refused row, so no word checks run on a failed read.
    ASSERT_EQ(w.run.status, 0) << k.text << w.run.screen;
    // The whole equation is compared. Logit with MODEL = X gives the three header words and then
    // -3, 1, 9, 9, -99. Probit with the same text gets four more words, -7, 1, 7, 4, before the
    // -99, and writing the N(0,1) residual explicitly yields the same twelve words.
    EXPECT_EQ(w.words(1, w.n.meqlen), k.words) << k.text;
    // stdnormonly is 1 for the probit, continuous, multinomial, negative binomial and Poisson
    // rows, and 0 for the ordered probit, logit and Tobit rows.
    EXPECT_EQ(w.t.stdnormonly(1), k.stdnormonly) << k.text;
    // Every accepted statement leaves a positive statvarptr for equation 1.
    EXPECT_GT(w.t.statvarptr(1), 0) << k.text;
  }
}

// The messages of whole statements that stop in or after the right-hand
// side.
TEST(ModelStatements, MessagesAfterTheRightHandSide) {
  // The same residual term as in WholeStatements.
  const std::string e = "RES(DRAW=_IID, REF=e)";
  // Shared text of the multinomial probit refusal when no non-integrated residual is given; it
  // follows the echo and caret.
  const std::string mnp =
      "ERROR: no (non-integrated) residual was specified in a multinomial\n"
      "probit model.  By default, kEZ assumes an IID N(0,1) residual in simple\n"
      "and ordered probit models, because the residual is not identified.  No\n"
      "such assumption is made for multinomial probits.  While the residual\n"
      "variance is not identified, the multinomial probit allows estimation of\n"
      "correlation across equations.  Even if you are not interested in this\n"
      "correlation, you must specify a (non-integrated) residual.\n";
  // The rows are a probit equation without a residual, a fourth equation, a repeated alternative
  // 2, and a Tobit without a RESIDUAL element. For the fourth equation, the echo is the second
  // control line, where reading stopped.
  struct {
    const char* kind;
    std::string text;
    std::string message;
  } const t[] = {
      {"multinomial probit", "OUTCOME = Y; MODEL 1 = X;",
       "\nOUTCOME = Y; MODEL 1 = X;\n                         ^\n" + mnp},
      {"multinomial probit",
       "OUTCOME = Y; MODEL 1 = " + e + "; MODEL 2 = " + e + ";\nMODEL 3 = " + e + "; MODEL 4 = X;",
       "\nMODEL 3 = RES(DRAW=_IID, REF=e); MODEL 4 = X;\n"
       "                                      ^\n"
       "\nERROR:  Multinomial probit models may have at most four alternative\n"
       "outcomes, i.e., at most three model equations.\n"},
      {"multinomial logit", "OUTCOME = Y; MODEL 2 = X; MODEL 2 = X;",
       "\nERROR: the model specifications in a multinomial logit model contain\n"
       "duplicate alternatives:  2; 2.\n"},
      {"Tobit", "OUTCOME = Y; LOWER LIMIT = 0; MODEL = X;",
       "\nOUTCOME = Y; LOWER LIMIT = 0; MODEL = X;\n                                        ^\n"
       "ERROR: a Tobit model specification is incomplete.\n"
       "At a minimum, there must be a RESIDUAL model element.\n"},
  };
  // Only the screen is compared here, not the file.
  for (const auto& k : t) {
    ModelWorld w;
    w.read(k.text + "\n", [&](Pass2& p) { readmodel(p, k.kind); });
    EXPECT_EQ(w.run.status, 1) << k.text;
    EXPECT_EQ(w.run.screen, k.message) << k.text;
  }
}

// The statement loop hands each MODEL statement to its reader; after a
// multinomial probit model the standard normal residual is no longer the
// only one.
TEST(ModelStatements, StatementLoop) {
  // Whole control texts read by the statement loop, with the expected status, the type code and
  // stdnormonly of equation 1, and the start of the screen output.
  struct {
    const char* text;
    int status;
    std::int32_t type, stdnormonly;
    const char* message;
  } const t[] = {
      {"PROBIT MODEL; OUTCOME = Y; MODEL = X;\nSTARTING VALUES;\nb0 T 1;\n", 0, 43, 1, ""},
      {"MULTINOMIAL PROBIT MODEL; OUTCOME = Y; MODEL 1 = RES(DRAW=_IID, REFVAR=X);\n"
       "STARTING VALUES;\nb0 T 1;\n",
       0, 72, 0, ""},
      {"POISSON MODEL; OUTCOME = Y; INCIDENCE = EXP(X);\nSTARTING VALUES;\nb0 T 1;\n", 0, 58, 1, ""},
      // A MODEL clause before the time marks ends the statement.
      {"HAZARD MODEL; CENSOR = Y; DURATION = T1 T2; MODEL = X;\nTIMEMARKS = TM;\n", 1, 1, 1,
       "\nTIMEMARKS = TM;\n^\nERROR:  unknown statement encountered in control file.\n"},
  };
  // sumdim and sumdim2 are cleared before the run. Every text is preceded by the definition of b0,
  // which each row gives a starting value.
  for (const auto& k : t) {
    ModelWorld w;
    w.sz.sumdim = 0;
    w.sz.sumdim2 = 0;
    // runctl replaces w.run with the outcome of running the lambda on the control text. Inside, a
    // CtlLine over chctl and a Pass2 built from the world's parts feed ctlstmts, so the results
    // land in w.t and w.n.
    w.run = testutil::runctl("DEFINE PARAMETER b0;\n" + std::string(k.text), [&] {
      CtlLine c(chctl);
      Pass2 p{c, w.set, w.lim, w.sz, w.ds, w.t, w.n};
      ctlstmts(p);
    });
    EXPECT_EQ(w.run.status, k.status) << k.text << w.run.screen;
    // Only the start of the screen is compared, up to the length of message; with an empty
    // message, nothing is compared.
    EXPECT_EQ(w.run.screen.substr(0, std::string(k.message).size()), k.message) << k.text;
    // The hazard row that stops on TIMEMARKS still has type 1 recorded, because the hazard
    // statement was read before the unknown statement.
    EXPECT_EQ(w.t.modeltype(1), k.type) << k.text;
    // The multinomial probit row is the only one that expects stdnormonly 0.
    EXPECT_EQ(w.t.stdnormonly(1), k.stdnormonly) << k.text;
  }
}

// Which residuals each link and dispersion allows.
TEST(ModelStatements, ResidualPermissions) {
  // An integrated residual term, placed into each link or dispersion in turn.
  const std::string u = "INTRES(DRAW=_IID, REF=e)";
  struct {
    const char* kind;
    int version;
    std::string text;
    // True when the reader must refuse the integrated residual.
    bool refused;
  } const t[] = {
      {"binomial", 2, "OUTCOME = Y; EXPOSURE = T1;\nPROBABILITY = LINEAR(X + " + u + ");", true},
      {"binomial", 2, "OUTCOME = Y; EXPOSURE = T1;\nPROBABILITY = NORMPROB(X + " + u + ");", false},
      {"binomial", 2, "OUTCOME = Y; EXPOSURE = T1;\nPROBABILITY = LOGISTIC(" + u + ");", false},
      {"negative binomial", 2, "OUTCOME = Y; DISPERSION = " + u + "; INCIDENCE = EXP(X);", true},
      {"negative binomial", 2, "OUTCOME = Y; DISPERSION = X; INCIDENCE = EXP(" + u + ");", false},
      {"Poisson", 2, "OUTCOME = Y; INCIDENCE = EXP(X + " + u + ");", false},
  };
  for (const auto& k : t) {
    ModelWorld w;
    w.set.optversion = k.version;
    w.read(k.text + "\n", [&](Pass2& p) { readmodel(p, k.kind); });
    // A refused row stops the run, and an accepted one leaves status 0.
    EXPECT_EQ(w.run.status, k.refused ? 1 : 0) << k.text << w.run.screen;
    // The refusal is looked for anywhere in the screen and must appear exactly for the refused
    // rows. LINEAR and DISPERSION refuse it, while NORMPROB, LOGISTIC and INCIDENCE accept it.
    EXPECT_EQ(w.run.screen.find("ERROR:  no integrated residual allowed here.") != std::string::npos,
              k.refused)
        << k.text << w.run.screen;
  }
}

}  // namespace
}  // namespace kez
