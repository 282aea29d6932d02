// The evaluator of data expressions: expressions compiled by the real
// compiler and evaluated on the records of a small observation, the
// arithmetic and logic of the work list, spline lists, chains, the uniform
// draws, the name cache and every message with its status.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/ctlcursor.h"
#include "common/dataset.h"
#include "common/dstree.h"
#include "common/exprcode.h"
#include "estimate/ctl/exprcomp.h"
#include "estimate/data/evalexpr.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/dsfixture.h"
#include "tests/estimate/exprref.h"

namespace kez {
namespace {

// One observation (obs 12, ID 1043) of a two-level data set of ten names:
// level 1 holds names 1 to 5 (AGE its 3rd), level 2 names 6 to 10 (INC its
// 2nd). The observation has two level-2 branches; the record visited is
// branch 2 unless a test moves it.
struct ExprWorld {
  std::vector<std::string> names = {"_id",      "_one", "AGE", "A", "B",
                                    "_branch2", "INC",  "C",   "X", "Y"};
  std::int32_t varcount[2] = {5, 5};
  std::int32_t varfirst[2] = {1, 6};
  std::vector<float> valvec = {1043, 1, 35, 0.5f, -2,      // level 1
                               1,    1200, 0, 3, -1.5f,    // branch 1
                               2,    800,  1, -4, 2.25f};  // branch 2
  std::int32_t structno[2] = {0, 0};
  std::int32_t nodetab[4] = {1, 2, 2, 0};
  std::int32_t lvloff[2] = {5, 10};
  std::int32_t pos[2] = {1, 2};
  int dsno = 0;

  DataRec rec() const {
    DataRec r;
    r.nlev = 2;
    r.nvars = 10;
    r.names = names.data();
    r.obsno = 12;
    r.id = 1043;
    r.k = 2;
    r.s = 2;
    r.r = static_cast<int>(valvec.size());
    r.structno = structno;
    r.nodetab = nodetab;
    r.lvloff = lvloff;
    r.valvec = valvec.data();
    r.pos = pos;
    r.dsno = dsno;
    r.varcount = varcount;
    r.varfirst = varfirst;
    return r;
  }
};

struct Compiled {
  std::vector<float> code;  // the whole store, exprlen words
  int n = 0;                // values the list gives
  testutil::CtlRun run;
};

// Compiles `text` (a list ending in ";") as a model's expressions (mode 1,
// level requirement levreq) or as a regressor set's (mode 2).
// The names and blocks of a data structure as the compiler sees them.
struct Dict {
  int nlev = 2, nvars = 10;
  const std::string* names = nullptr;
  const std::int32_t* varcount = nullptr;
  const std::int32_t* varfirst = nullptr;
  int dsno = 0;
};

Compiled compilein(const Dict& d, const std::string& text, int mode, int levreq) {
  Compiled c;
  constexpr int cap = 4000;
  std::vector<float> store(cap, 0.0f);
  std::vector<std::int32_t> stat(4, -1);
  std::int64_t len = 0, nstat = 0;
  c.run = testutil::runctl(text + "\n", [&] {
    CtlLine cur(chctl);
    nextline(cur);
    ExprCount count{.nexpect = c.n};
    rdexprlist({mode, d.nlev, levreq, d.varcount, d.varfirst, d.nvars, d.names, d.dsno},
               {Table<float>(store.data(), cap), cap, &len, Table<std::int32_t>(stat.data(), 4), 0,
                &nstat},
               count, cur, {1, 1}, ";");
    c.n = count.nexpect;
  });
  store.resize(static_cast<std::size_t>(len));
  c.code = store;
  return c;
}

Compiled compile(const ExprWorld& w, const std::string& text, int mode = 1, int levreq = 2) {
  return compilein({2, 10, w.names.data(), w.varcount, w.varfirst, w.dsno}, text, mode, levreq);
}

struct Evaluated {
  testutil::CtlRun run;  // status 1 when the evaluator ended the run
  int ret = -1;          // what evalexpr returned
  std::vector<float> values;
};

Evaluated evalrec(const DataRec& rec, const Compiled& c, int modellev,
                  std::int32_t* cache = nullptr, int first = 1) {
  Evaluated e;
  e.values.assign(static_cast<std::size_t>(c.n), -777.0f);
  ExprEnv env;
  env.exprcode = Table<const float>(c.code.data(), static_cast<std::int64_t>(c.code.size()));
  env.exprlen = static_cast<std::int64_t>(c.code.size());
  env.modellev = modellev;
  env.dsidx = 1;
  env.namecache = cache;
  env.filelvl = 1;
  env.scrlvl = 1;
  e.run = testutil::runctl("", [&] {
    e.ret = evalexpr(c.n, first, env, rec, Table<float>(e.values.data(), c.n));
  });
  return e;
}

Evaluated evaluate(const ExprWorld& w, const Compiled& c, int modellev = 2,
                   std::int32_t* cache = nullptr, int first = 1) {
  return evalrec(w.rec(), c, modellev, cache, first);
}

// Compiles and evaluates; the compile must succeed.
Evaluated eval(const std::string& text, int modellev = 2, const ExprWorld& w = ExprWorld()) {
  const Compiled c = compile(w, text);
  EXPECT_EQ(c.run.status, 0) << text << "\n" << c.run.screen;
  return evaluate(w, c, modellev);
}

std::vector<std::uint32_t> exprbits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

TEST(Evalexpr, Values) {
  struct Case {
    const char* text;
    std::vector<float> want;
  };
  const float big = 16777216.0f;
  const Case cases[] = {
      // A lone number or variable, and lists of them.
      {"3;", {3}},
      {"X;", {-4}},
      {"INC, AGE, A 3;", {800, 35, 0.5f, 3}},
      // Signs bind tighter than powers; powers go left to right.
      {"-2^2;", {4}},
      {"2^-1;", {0.5f}},
      {"0^2;", {0}},
      {"(-2)^3;", {-8}},
      {"(-2)^-2;", {0.25f}},
      {"2^3^2;", {64}},
      {"-X^2 + 1;", {17}},
      {"2 - (-3) * 2;", {8}},
      {"1 + 2 * 3 - 8 / 4;", {5}},
      // Chains: each link must hold.
      {"1 < 2 < 3;", {1}},
      {"3 < 2 < 5;", {0}},
      {"1 < 3 > 2;", {0}},
      {"1 <= 1 < 2 <= 2;", {1}},
      {"3 > 2 >= 2 > 1;", {1}},
      {"3 > 2 >= 4;", {0}},
      {"3 < 2 <= 16777216;", {0}},
      {"3 < 2 <= EXP(100);", {0}},
      {"2 > 3 >= -16777216;", {0}},
      {"1 < 16777216 <= 16777216;", {1}},
      {"1 == 1 == 1;", {1}},
      {"(1 < 2) + (2 < 1) + (X != X) + (C == 1);", {2}},
      // Logic.
      {"NOT 0;", {1}},
      {"NOT NOT 1;", {1}},
      {"NOT X < 0;", {0}},
      {"1 AND 0 OR 1;", {1}},
      {"0 OR 1 AND 0;", {0}},
      {"(X < 0) AND NOT (INC > 1000);", {1}},
      // Functions.
      {"EXP(0) + ABS(-3) + SQRT(16) + LOG(1) + DUMMY(1);", {9}},
      {"INT(-2.7);", {-2}},
      {"INT(2.7) INT(2500000000) INT(-0.5);", {2, 2500000000.0f, -0.0f}},
      {"MIN(3, A, 7);", {0.5f}},
      {"MAX(MIN(1, 2), -5, X);", {1}},
      {"MIN(X);", {-4}},
      // Splines: the values add up to x.
      {"SPLINE(X);", {-4}},
      {"SPLINE(5, 2, 4);", {2, 2, 1}},
      {"SPLINE(-3, -2, 1);", {-1, -2, 0}},
      {"SPLINE(5, 2);", {2, 3}},
      {"SPLINE(5, 2, 2, 4);", {2, 0, 2, 1}},
      {"SPLINE(INC, 500, 1000, 1500);", {500, 300, 0, 0}},
      {"2 * SPLINE(5, 2, 4);", {4, 4, 2}},
      {"-SPLINE(5, 2, 4);", {-2, -2, -1}},
      {"SPLINE(5, 2, 4) / 2 * 3;", {3, 3, 1.5f}},
      {"(SPLINE(5, 2, 4)) * A;", {1, 1, 0.5f}},
      {"A, SPLINE(5, 1 + 1, 4), 3;", {0.5f, 2, 2, 1, 3}},
      {"SPLINE(16777216 + 1, 1);", {1, big - 1}},
  };
  for (const Case& k : cases) {
    const Evaluated e = eval(k.text);
    ASSERT_EQ(e.run.status, 0) << k.text << "\n" << e.run.screen;
    EXPECT_EQ(e.ret, 0) << k.text;
    EXPECT_EQ(exprbits(e.values), exprbits(k.want)) << k.text;
    EXPECT_EQ(e.run.screen, "") << k.text;
  }
}

TEST(Evalexpr, NotANumberRules) {
  // "==" is false and "!=" true beside NaN, so a condition can test for it;
  // an expression whose value is NaN stops the run.
  ExprWorld w;
  w.valvec[12] = std::nanf("");  // C of branch 2
  const struct {
    const char* text;
    float want;
  } cases[] = {
      {"C == C;", 0}, {"C != C;", 1}, {"C < 1;", 0}, {"C >= 1;", 0},
      {"1 < C < 3;", 0},
  };
  for (const auto& k : cases) {
    const Evaluated e = eval(k.text, 2, w);
    ASSERT_EQ(e.run.status, 0) << k.text;
    EXPECT_EQ(exprbits(e.values), exprbits({k.want})) << k.text;
  }
  // A result that is not a number is no value: the illegal-argument stop.
  for (const char* t : {"MIN(C, 1);", "MIN(1, C);", "MAX(2, C, 1);", "C + 1;", "0^C;", "C;"}) {
    const Evaluated e = eval(t, 2, w);
    EXPECT_EQ(e.run.status, 1) << t;
    EXPECT_NE(e.run.screen.find("ERROR:  illegal argument in expression ("), std::string::npos)
        << t << "\n" << e.run.screen;
  }
}

// The messages that end the run: the sentence or the heading line, then the
// expression with its names (and values).
TEST(Evalexpr, Messages) {
  const std::string ctx = "obs=12, ID=1043, branch=1-2";
  const std::string illegal = "ERROR:  illegal argument in expression (" + ctx + "):\n";
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {"(-8)^(1/3);", illegal + "(-8)^(1/3) = (-8)^(1/3)\n"},
      {"0^0;", illegal + "0^0 = 0^0\n"},
      {"(C - 1)^-1;", illegal + "(C-1)^-1 = (1-1)^-1\n"},
      {"0^(C - 2);", illegal + "0^(C-2) = 0^(1-2)\n"},
      {"NOT 2;", illegal + " not 2 =  not 2\n"},
      {"DUMMY(A);", illegal + "dummy(A) = dummy(.5)\n"},
      {"LOG(C - 1);", illegal + "log(C-1) = log(1-1)\n"},
      {"SQRT(X);", illegal + "sqrt(X) = sqrt(-4)\n"},
      {"INC/(C - 1);", illegal + "INC/(C-1) = 800/(1-1)\n"},
      {"SPLINE(5, 2, 4) / 0;", illegal + "spline(5, 2 4)/0 = spline(5, 2 4)/0\n"},
      {"X AND 1;", illegal + "X and 1 = -4 and 1\n"},
      {"0 OR A;", illegal + "0 or A = 0 or .5\n"},
      {"SPLINE(X, 4, 2);",
       "ERROR: spline nodes are unordered (" + ctx + "):\nspline(X, 4 2) = spline(-4, 4 2)\n"},
  };
  for (const auto& k : cases) {
    const Evaluated e = eval(k.text);
    EXPECT_EQ(e.run.status, 1) << k.text;
    EXPECT_EQ(e.run.screen, k.want) << k.text;
    EXPECT_EQ(e.run.file, k.want) << k.text;
  }
}

TEST(Evalexpr, TheLongestExpressionFitsAndOneMoreIsTooLong) {
  // 1+1+...: n ones and n-1 pluses take 3n-2 entries; 32 ones take 94, 33
  // take 97 of the 96 places beside the implicit parentheses. The "-" before
  // the first one brings 32 ones to 96.
  auto ones = [](int n, const char* lead) {
    std::string t = lead;
    for (int i = 0; i < n; ++i) t += i == 0 ? "1" : "+1";
    return t;
  };
  const Evaluated fits = eval(ones(32, "-") + ";");
  ASSERT_EQ(fits.run.status, 0) << fits.run.screen;
  EXPECT_EQ(fits.values, std::vector<float>{30});

  const std::string text = ones(33, "");
  const Evaluated e = eval(text + ";");
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.screen, "\nERROR:  expression too long.\n" + text + "\n");
}

TEST(Evalexpr, LevelError) {
  // A level-2 variable in a level-1 model: the message names it and both
  // levels, and the status is that of a variable one level too deep.
  const Evaluated e = eval("INC * 2;", 1);
  EXPECT_EQ(e.run.status, 0);
  EXPECT_EQ(e.ret, 3);
  const std::string want =
      "\n"
      "ERROR:  level 2 variable INC enters a model (obs=12, ID=1043).  Given\n"
      "the level of the outcome of this model, the lowest level variables that\n"
      "may enter are at level 1:\n"
      "INC*2\n";
  EXPECT_EQ(e.run.screen, want);
  EXPECT_EQ(e.run.file, want);
  // The lone variable of the fast path is checked too.
  const Evaluated lone = eval("INC;", 1);
  EXPECT_EQ(lone.ret, 3);
  EXPECT_NE(lone.run.screen.find("level 2 variable INC enters"), std::string::npos);
}

TEST(Evalexpr, UniformDrawsAreTheSameInEveryRun) {
  // The first draws of SplitMix64 from state 0 (tests/estimate/uniform_ref.py).
  const float u1 = 0x1.c4415p-1f, u2 = 0x1.b9e278p-2f, u3 = 0x1.b1174p-6f;
  uniformreset();
  Evaluated e = eval("UNIFORM() - UNIFORM(), UNIFORM();");
  ASSERT_EQ(e.run.status, 0);
  EXPECT_EQ(exprbits(e.values), exprbits({u1 - u2, u3}));
  EXPECT_NE(e.values[0], 0.0f);
  uniformreset();
  e = eval("UNIFORM(), UNIFORM();");
  EXPECT_EQ(exprbits(e.values), exprbits({u1, u2}));
  // Every draw lies in [0, 1), in steps of 2^-24.
  uniformreset();
  for (int i = 0; i < 100000; ++i) {
    const float u = uniformnext();
    ASSERT_TRUE(u >= 0.0f && u < 1.0f);
    ASSERT_EQ(u * 16777216.0f, std::trunc(u * 16777216.0f));
  }
}

// Regressor sets name their variables; the lookup places each in the
// model's structure once, through the cache.
TEST(Evalexpr, NameCodedVariables) {
  ExprWorld w;
  const Compiled c = compile(w, "INC * 2 + AGE, C;", 2);
  ASSERT_EQ(c.run.status, 0) << c.run.screen;
  // Name numbers, not level codes.
  ASSERT_GE(c.code.size(), 2u);
  EXPECT_EQ(c.code[1], 7.0f);

  // Without a cache.
  Evaluated e = evaluate(w, c);
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_EQ(e.values, (std::vector<float>{1635, 1}));

  // With one: it receives the level codes of the names used.
  std::vector<std::int32_t> cache(20, 0);
  e = evaluate(w, c, 2, cache.data());
  EXPECT_EQ(e.values, (std::vector<float>{1635, 1}));
  EXPECT_EQ(cache[6], 2 * 11 + 2);  // INC
  EXPECT_EQ(cache[2], 1 * 11 + 3);  // AGE
  EXPECT_EQ(cache[7], 2 * 11 + 3);  // C
  EXPECT_EQ(cache[0], 0);

  // A filled entry is taken as it stands: INC's entry pointing at X.
  cache[6] = 2 * 11 + 4;
  e = evaluate(w, c, 2, cache.data());
  EXPECT_EQ(e.values, (std::vector<float>{27, 1}));

  // The level requirement is checked from the cached code: a level-2
  // variable in a level-1 model gets the lookup's message.
  cache[6] = 2 * 11 + 2;
  e = evaluate(w, c, 1, cache.data());
  EXPECT_EQ(e.ret, 3);
  EXPECT_EQ(e.run.screen,
            "\nERROR:  'INC' is a level 2 variable.  The lowest permissible level here\n"
            "is level 1.\n");

  // A name that the model's structure does not hold.
  ExprWorld v = w;
  v.varcount[0] = 4;  // B (name 5) is in no block
  const Compiled b = compile(w, "B;", 2);
  v.dsno = 3;
  e = evaluate(v, b);
  EXPECT_EQ(e.ret, 1);
  EXPECT_EQ(e.run.screen, "ERROR:  variable 'B' not found for data structure 3.\n");
}

TEST(Evalexpr, ListsFromAnyPosition) {
  // Two lists in one store: the second is evaluated from its first word.
  ExprWorld w;
  const Compiled a = compile(w, "X + 1, 2;");
  ASSERT_EQ(a.run.status, 0);
  const std::int64_t start = static_cast<std::int64_t>(a.code.size()) + 1;
  Compiled both = a;
  const Compiled b = compile(w, "SPLINE(AGE, 30), INC;");
  both.code.insert(both.code.end(), b.code.begin(), b.code.end());
  both.n = 3;
  const Evaluated e = evaluate(w, both, 2, nullptr, static_cast<int>(start));
  ASSERT_EQ(e.run.status, 0) << e.run.screen;
  EXPECT_EQ(e.values, (std::vector<float>{30, 5, 800}));
}

// Words the compiler does not write (it keeps splines apart) but the
// evaluator reads: sums of brace lists, and the forms it refuses.
TEST(Evalexpr, BraceListArithmeticOnHandWrittenWords) {
  const float O = exprcode2(), G = exprcode3(), E = exprcode5();
  auto spl = [&](float x, float k1, float k2) {
    return std::vector<float>{O, 26, x, G, k1, G, k2, O, 39};
  };
  auto join = [](std::initializer_list<std::vector<float>> parts) {
    std::vector<float> w;
    for (const auto& p : parts) w.insert(w.end(), p.begin(), p.end());
    return w;
  };
  ExprWorld w;
  struct Case {
    std::vector<float> words;
    int n;
    std::vector<float> want;  // empty: invalid
    std::string names;        // the expression as the message shows it
  };
  const std::vector<float> s524 = spl(5, 2, 4), s124 = spl(1, 2, 4);
  const Case cases[] = {
      {join({s524, {O, 41, 2, O, 43}, s124, {E}}), 3, {5, 4, 2}, ""},
      {join({s524, {O, 44}, s124, {O, 41}, {O, 44, 1}, {E}}), 3, {3, 2, 1}, ""},
      {join({{O, 44}, s524, {O, 44, O, 44}, s124, {E}}), 3, {-1, -2, -1}, ""},
      {join({s524, {O, 43, 1, E}}), 3, {}, "spline(5, 2 4)+1"},
      {join({{1, O, 44}, s524, {E}}), 3, {}, "1-spline(5, 2 4)"},
      {join({s524, {O, 43, O, 26, 1, G, 2, O, 39, E}}), 3, {}, "spline(5, 2 4)+spline(1, 2)"},
      {join({{1, O, 42}, s524, {E}}), 3, {}, "1/spline(5, 2 4)"},
      {join({s524, {O, 41}, s124, {E}}), 3, {}, "spline(5, 2 4)*spline(1, 2 4)"},
      {join({{O, 21}, s524, {O, 39, E}}), 3, {}, "exp(spline(5, 2 4))"},
      {join({s524, {O, 51, 1, E}}), 3, {}, "spline(5, 2 4)<1"},
      {join({{O, 44, O, 43, 1, E}}), 1, {}, "-+1"},
      {join({{1, O, 62, 1, E}}), 1, {}, "1 not 1"},
      {join({{O, 20, 1, G, 2, O, 39, E}}), 1, {}, "(1, 2)"},
      {join({{O, 28, O, 39, E}}), 1, {}, "min()"},
  };
  for (const Case& k : cases) {
    Compiled c;
    c.code = k.words;
    c.n = k.n;
    const Evaluated e = evaluate(w, c);
    if (!k.want.empty()) {
      ASSERT_EQ(e.run.status, 0) << k.names << e.run.screen;
      EXPECT_EQ(e.values, k.want);
    } else {
      EXPECT_EQ(e.run.status, 1);
      EXPECT_EQ(e.run.screen, "\nERROR:  invalid expression:\n" + k.names + "\n");
    }
  }
}

// The largest number of work-list places one expression of the list takes
// (a value or a separator 1, an operator 2), the implicit pair left out.
int longest(const std::vector<float>& code) {
  int most = 0, cost = 0;
  for (std::size_t i = 0; i < code.size();) {
    const float w = code[i];
    if (isexprend(w)) {
      most = std::max(most, cost);
      cost = 0;
      ++i;
    } else if (istag(w, tagvar) || istag(w, tagop)) {
      cost += istag(w, tagvar) ? 1 : 2;
      i += 2;
    } else {
      ++cost;
      ++i;
    }
  }
  return most;
}

// Generated lists compiled by the compiler and evaluated by the program
// agree bit for bit with the recursive-descent evaluator of the tests (NaN
// with NaN); where that one meets an illegal argument or unordered spline
// nodes, the program stops with that message after the values of the
// expressions before.
TEST(Evalexpr, AgreesWithARecursiveDescentEvaluator) {
  const ExprWorld w;
  std::map<std::string, float> vars;
  for (int j = 3; j <= 5; ++j) vars[w.names[j - 1]] = w.valvec[j - 1];
  for (int j = 7; j <= 10; ++j) vars[w.names[j - 1]] = w.valvec[10 + j - 6];
  ASSERT_EQ(vars["INC"], 800.0f);
  ASSERT_EQ(vars["Y"], 2.25f);

  auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  testutil::ExprGen gen(20261214);
  int values = 0, stops = 0, lists = 0, unordered = 0;
  for (int trial = 0; trial < 800; ++trial) {
    const std::string text = gen.list();
    const Compiled c = compile(w, testutil::ExprGen::lines(text));
    ASSERT_EQ(c.run.status, 0) << text << "\n" << c.run.screen;
    if (longest(c.code) > 96) continue;
    const auto ref = testutil::RefEval(text, vars).run();
    std::size_t total = 0, before = 0;
    unsigned errs = 0;
    for (const auto& x : ref) {
      ASSERT_EQ(x.errs & testutil::referr_invalid, 0u) << text;
      if (errs == 0) {
        errs = x.errs;
        // A value that is not finite is the illegal-argument stop.
        for (float v : x.values)
          if (errs == 0 && !std::isfinite(v)) errs = testutil::referr_illegal;
        if (errs == 0) before += x.values.size();
      }
      total += x.values.size();
    }
    ASSERT_EQ(static_cast<std::size_t>(c.n), total) << text;
    if (text.find("SPLINE") != std::string::npos) ++lists;
    const Evaluated e = evaluate(w, c);
    if (errs == 0) {
      ASSERT_EQ(e.run.status, 0) << text << "\n" << e.run.screen;
      std::size_t k = 0;
      for (const auto& x : ref)
        for (float v : x.values) {
          EXPECT_TRUE(same(e.values[k], v)) << text << "\nvalue " << k + 1 << ": " << e.values[k]
                                            << " against " << v;
          ++k;
        }
      ++values;
    } else {
      ASSERT_EQ(e.run.status, 1) << text;
      const bool illegal = e.run.screen.find("ERROR:  illegal argument") == 0;
      const bool spline = e.run.screen.find("ERROR: spline nodes are unordered") == 0;
      if (spline) ++unordered;
      EXPECT_TRUE((illegal && (errs & testutil::referr_illegal)) ||
                  (spline && (errs & testutil::referr_spline)))
          << text << "\n" << e.run.screen;
      std::size_t k = 0;
      for (const auto& x : ref) {
        if (k >= before) break;
        for (float v : x.values) {
          EXPECT_TRUE(same(e.values[k], v)) << text;
          ++k;
        }
      }
      ++stops;
    }
  }
  // The mix the generator gives from its seed (257 lists of values, 238
  // stops, 5 of them at unordered nodes, 230 lists with a spline; the rest
  // too long to compare).
  EXPECT_GE(values, 200);
  EXPECT_GE(stops, 150);
  EXPECT_GE(unordered, 3);
  EXPECT_GE(lists, 150);
}

// A data set made by kezprep, read whole when it is opened (a program run
// closes every channel at its end), with the record of the data pass over
// each observation.
struct DataSet {
  struct Obs {
    DsRecA a;
    std::vector<std::int32_t> structno, nodetab, lvloff;
    std::vector<float> valvec;
  };
  DsTrailer tr;
  int nlev = 0;
  std::vector<std::string> names;
  std::vector<Obs> obs;
  std::vector<std::int32_t> pos;

  explicit DataSet(const std::string& path) {
    EXPECT_TRUE(openfile(chdataset, path, Access::read));
    EXPECT_EQ(rddstrailer(chdataset, tr), DsStatus::ok);
    const DsDesc d = tr.desc();
    nlev = d.nlev;
    for (int v = 1; v <= tr.head.nvars; ++v) names.emplace_back(tr.name(v));
    const auto m1 = static_cast<std::size_t>(std::max(d.nlev - 1, 1));
    std::vector<std::int32_t> structno(d.maxk), stidx(d.maxk), nodetab(2 * d.maxs),
        lvloff(m1 * d.maxk);
    std::vector<float> valvec(d.maxr);
    const DsObsRoom room{tab(structno), tab(nodetab), tab(lvloff), tab(valvec), tab(stidx)};
    for (std::int64_t n = 1; n <= d.nobs; ++n) {
      Obs o;
      EXPECT_EQ(rddsobs(chdataset, d, n, room, o.a), DsStatus::ok);
      o.structno.assign(structno.begin(), structno.begin() + o.a.k);
      o.nodetab.assign(nodetab.begin(), nodetab.begin() + 2 * o.a.s);
      o.lvloff.assign(lvloff.begin(), lvloff.begin() + static_cast<long>(m1) * o.a.k);
      o.valvec.assign(valvec.begin(), valvec.begin() + o.a.r);
      obs.push_back(o);
    }
    closech(chdataset);
    pos.assign(static_cast<std::size_t>(nlev), 1);
  }
  Dict dict() const {
    return {nlev, tr.head.nvars, names.data(), tr.varcount.data(), tr.varfirst.data(), 0};
  }
  template <class T>
  static Table<T> tab(std::vector<T>& v) {
    return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
  }
  // Observation n, visited at the record `pos`.
  DataRec rec(int n) const {
    const Obs& o = obs[static_cast<std::size_t>(n - 1)];
    DataRec r;
    r.nlev = nlev;
    r.nvars = tr.head.nvars;
    r.names = names.data();
    r.obsno = n;
    r.id = o.a.id;
    r.k = o.a.k;
    r.s = o.a.s;
    r.r = o.a.r;
    r.structno = o.structno.data();
    r.nodetab = o.nodetab.data();
    r.lvloff = o.lvloff.data();
    r.valvec = o.valvec.data();
    r.pos = pos.data();
    r.varcount = tr.varcount.data();
    r.varfirst = tr.varfirst.data();
    return r;
  }
};

// The values of variables of every level on the records of a three-level
// data set (families, children, visits), found through the record's
// branch at each level, and the level error of a variable two levels too
// deep.
TEST(Evalexpr, RecordsOfAThreeLevelDataSet) {
  testutil::TempDir t;
  ASSERT_EQ(testutil::families(t), 0);
  DataSet ds(t.file("fam.dat"));
  ASSERT_EQ(ds.nlev, 3);
  ASSERT_EQ(ds.obs.size(), 2u);
  const Compiled c = compilein(ds.dict(), "region income + age girl month weight * 2;", 1, 3);
  ASSERT_EQ(c.run.status, 0) << c.run.screen;
  ASSERT_EQ(c.n, 5);

  // Per visit: obs, child, visit, then the five values.
  const std::vector<std::vector<float>> want = {
      {1, 1, 1, 1, 30004, 1, 3, 24}, {1, 1, 2, 1, 30004, 1, 3, 36},
      {1, 2, 1, 1, 30006, 0, 5, 40}, {2, 1, 1, 2, 41002, 1, 7, 22}};
  std::vector<std::vector<float>> got;
  for (int n = 1; n <= 2; ++n) {
    const DataRec rec = ds.rec(n);
    ds.pos = {1, 1, 1};
    for (int b2 = 1; b2 <= rec.k; ++b2) {
      ds.pos[1] = b2;
      const int visits = branchsize(2, ds.pos.data(), 3, rec.s, rec.nodetab);
      for (int b3 = 1; b3 <= visits; ++b3) {
        ds.pos[2] = b3;
        const Evaluated e = evalrec(rec, c, 3);
        ASSERT_EQ(e.run.status, 0) << e.run.screen;
        std::vector<float> row = {static_cast<float>(n), static_cast<float>(b2),
                                  static_cast<float>(b3)};
        row.insert(row.end(), e.values.begin(), e.values.end());
        got.push_back(row);
      }
    }
  }
  EXPECT_EQ(got, want);

  // month is a level-3 variable: in a level-1 model it lies two levels
  // too deep.
  ds.pos = {1, 1, 1};
  const Compiled m = compilein(ds.dict(), "region + month;", 1, 3);
  const Evaluated e = evalrec(ds.rec(2), m, 1);
  EXPECT_EQ(e.ret, 4);
  EXPECT_EQ(e.run.screen,
            "\n"
            "ERROR:  level 3 variable month enters a model (obs=2, ID=1002).  Given\n"
            "the level of the outcome of this model, the lowest level variables that\n"
            "may enter are at level 1:\n"
            "region+month\n");
  // In a level-2 model, one level.
  const Evaluated e2 = evalrec(ds.rec(2), m, 2);
  EXPECT_EQ(e2.ret, 3);
  EXPECT_EQ(e2.run.screen,
            "\n"
            "ERROR:  level 3 variable month enters a model (obs=2, ID=1002,\n"
            "branch=1-1).  Given the level of the outcome of this model, the lowest\n"
            "level variables that may enter are at level 2:\n"
            "region+month\n");
}

// The same on a two-level data set, with a regressor set's names placed
// once through the cache and used on every record after.
TEST(Evalexpr, RecordsOfATwoLevelDataSet) {
  testutil::TempDir t;
  ASSERT_EQ(testutil::makedataset(t, "two", "LEVEL 1 VAR = x y;\nLEVEL 2 VAR = z;\n",
                                  "7 2 3 4\n7 2 3 5\n8 1 1 9\n"),
            0);
  DataSet ds(t.file("two.dat"));
  ASSERT_EQ(ds.nlev, 2);
  ASSERT_EQ(ds.obs.size(), 2u);
  const Compiled c = compilein(ds.dict(), "x + z * 10, SPLINE(z, 4.5) * y;", 2, 2);
  ASSERT_EQ(c.run.status, 0) << c.run.screen;
  ASSERT_EQ(c.n, 3);
  std::vector<std::int32_t> cache(static_cast<std::size_t>(ds.tr.head.nvars), 0);
  std::vector<std::vector<float>> got;
  for (int n = 1; n <= 2; ++n) {
    ds.pos = {1, 1};
    for (int b2 = 1; b2 <= ds.rec(n).k; ++b2) {
      ds.pos[1] = b2;
      const Evaluated e = evalrec(ds.rec(n), c, 2, cache.data());
      ASSERT_EQ(e.run.status, 0) << e.run.screen;
      got.push_back(e.values);
    }
  }
  EXPECT_EQ(got, (std::vector<std::vector<float>>{{42, 12, 0}, {52, 13.5f, 1.5f}, {91, 4.5f, 4.5f}}));
  // x, y and z hold their level codes.
  const int nv = ds.tr.head.nvars;
  int filled = 0;
  for (int v = 1; v <= nv; ++v) filled += cache[v - 1] > nv ? 1 : 0;
  EXPECT_EQ(filled, 3);

  // A level-1 model may not use z.
  ds.pos = {1, 1};
  const Evaluated e = evalrec(ds.rec(2), c, 1, cache.data());
  EXPECT_EQ(e.ret, 3);
  EXPECT_EQ(e.run.screen,
            "\nERROR:  'z' is a level 2 variable.  The lowest permissible level here is\n"
            "level 1.\n");
}

TEST(Evalexpr, InconsistentCountsAreInternalErrors) {
  ExprWorld w;
  const std::string bug =
      "\nERROR:  the program detected an internal bug.\n"
      "Please report this problem to technical support.\n";
  // More values asked for than the list gives, and fewer than a spline
  // gives.
  Compiled c = compile(w, "X, 2;");
  c.n = 3;
  Evaluated e = evaluate(w, c);
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.screen, bug);
  c = compile(w, "SPLINE(X, 1, 2);");
  c.n = 2;
  e = evaluate(w, c);
  EXPECT_EQ(e.run.status, 1);
  EXPECT_EQ(e.run.screen, bug);
}

}  // namespace
}  // namespace kez
