// The expression printer: names, values and results in every mode, the
// texts of the operators, spline and MIN/MAX arguments, the length it counts
// (equal to what it writes), the position of the next expression, values of
// deeper levels and of plain codes, and its stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channels.h"
#include "common/exprcode.h"
#include "common/exprwrite.h"
#include "common/runend.h"

using namespace kez;

namespace {

const float V = exprcode1(), O = exprcode2(), G = exprcode3(), S = exprcode4(), E = exprcode5();

// A three-level data set of six names: level 1 ID and AGE, level 2 _branch2
// and INC, level 3 T and W.
const std::vector<std::string> names = {"ID      ", "AGE     ", "_branch2",
                                        "INC     ", "T       ", "W       "};
const int varcount[] = {2, 2, 2};
const int varfirst[] = {1, 3, 5};
constexpr int nvars = 6;
constexpr float age = 1 * 7 + 2, inc = 2 * 7 + 2, t3 = 3 * 7 + 1, w3 = 3 * 7 + 2;

// One observation: two level-2 branches, the first with two level-3
// records, the second with one. Value i (0-based) is 100 + i; the level-1
// record holds 1043 and 35.
struct ExprObs {
  std::vector<int> nodetab = {1, 2, 2, 1, 2, 3, 0, 0};
  std::vector<int> lvloff = {2, 4, 8, 10};  // rows of branches 1 and 2
  std::vector<float> valvec;
  ExprObs() {
    for (int i = 0; i < 12; ++i) valvec.push_back(100.0f + static_cast<float>(i));
    valvec[0] = 1043;
    valvec[1] = 35;
  }
};

struct Out {
  int status = 0;
  std::string screen, file;
  int pos = 0;
  int count = 0;
};

// Prints the expression at pos of words on channel ch (6 unless negative)
// for the record b.
Out print(const std::vector<float>& words, int mode, int pos, float result = 0,
          std::vector<int> b = {1, 1, 1}, int ch = chscreen, bool lineend = true, int count = 0) {
  static const ExprObs obs;
  Out o;
  o.pos = pos;
  o.count = count;
  const int* row = obs.lvloff.data() + 2 * (b.size() > 1 ? b[1] - 1 : 0);
  o.status = runprogram([&] {
    attachoutput(chscreen, &o.screen);
    attachoutput(chout, &o.file);
    writeexpr(mode, ch, static_cast<int>(words.size()), 3, 4, o.pos, obs.nodetab.data(), b.data(),
              row, lineend, nvars, varcount, varfirst, o.count, result,
              Table<const float>(words.data(), static_cast<std::int64_t>(words.size())),
              Table<const float>(obs.valvec.data(), 12), names.data(), 1);
    return 0;
  });
  resetstdchannels();
  return o;
}

TEST(ExprWrite, NamesValuesAndResult) {
  const std::vector<float> agex2p1 = {V, age, O, 41, 2, O, 43, 1, E};
  struct Case {
    std::vector<float> words;
    int mode;
    float result;
    std::string text;
    int count = -1;  // the characters counted; -1: those of the text
  };
  const Case cases[] = {
      {agex2p1, 111, 71, "AGE*2+1 = 35*2+1 = 71"},
      {agex2p1, 110, 71, "AGE*2+1 = 35*2+1"},
      {agex2p1, 101, 71, "AGE*2+1 = 71"},
      {agex2p1, 100, 71, "AGE*2+1"},
      {agex2p1, 11, 71, "35*2+1 = 71"},
      {agex2p1, 10, 71, "35*2+1"},
      {agex2p1, 1, 71, "71"},
      // A lone variable shows its value, not the result again.
      {{V, age, E}, 111, 35, "AGE = 35"},
      {{V, age, E}, 11, 35, "35"},
      // A lone number shows itself only.
      {{7, E}, 111, 7, "7"},
      {{7, S, V, age, E}, 110, 7, "7"},
      // Numbers: whole values as integers, others compact in 8 columns,
      // each counted as 8 characters whatever the writer prints.
      {{V, age, O, 42, 2.5f, E}, 111, 14, "AGE/2.5 = 35/2.5 = 14", 31},
      {{V, age, O, 41, 0.125f, E}, 111, 4.375f, "AGE*.125 = 35*.125 = 4.375", 37},
      {{O, 44, 3e9f, E}, 101, -3e9f, "-3.00E+09 = -3.0E+09"},
      {{O, 44, 2, E}, 101, -2, "-2 = -2"},
      // UNIFORM() has no value in the record.
      {{V, -1, O, 51, 0.5f, E}, 111, 1, "uniform()<.5 = uniform()<.5 = 1", 43},
  };
  for (const Case& c : cases) {
    Out o = print(c.words, c.mode, 1, c.result);
    ASSERT_EQ(o.status, 0) << c.text;
    EXPECT_EQ(o.screen, c.text + "\n");
    EXPECT_EQ(o.count, c.count >= 0 ? c.count : static_cast<int>(c.text.size())) << c.text;
    EXPECT_TRUE(o.file.empty());
  }
}

TEST(ExprWrite, OperatorTexts) {
  struct Case {
    std::vector<float> words;
    std::string text;
  };
  const Case cases[] = {
      {{O, 20, V, age, O, 43, 1, O, 39, O, 40, 2, E}, "(AGE+1)^2"},
      {{O, 21, V, age, O, 39, O, 42, O, 22, V, inc, O, 39, E}, "exp(AGE)/log(INC)"},
      {{O, 23, V, age, O, 39, O, 44, O, 24, V, inc, O, 39, O, 41,
        O, 25, V, t3,  O, 39, O, 43, O, 30, V, w3,  O, 39, E},
       "abs(AGE)-sqrt(INC)*dummy(T)+int(W)"},
      {{V,  age, O,   50, 1,  O, 61, V,  age, O,   51, 2,  O, 60, V,  age, O,   52, 3,  O, 61, O,
        62, V,   age, O,  53, 4, O,  60, V,   age, O,  54, 5, O,  60, V,   age, O,  55, 6, E},
       "AGE==1 or AGE<2 and AGE<=3 or  not AGE>4 and AGE>=5 and AGE!=6"},
      {{O, 28, V, age, G, V, inc, O, 39, E}, "min(AGE, INC)"},
      {{O, 29, V, age, G, 1, G, 2, O, 39, E}, "max(AGE, 1, 2)"},
      {{O, 26, V, t3, G, 1, G, 2, G, 3, O, 39, E}, "spline(T, 1 2 3)"},
      {{O, 26, V, t3, O, 39, E}, "spline(T)"},
      {{O, 26, V, t3, O, 41, 2, G,  O, 20, 1, O,   39, G, O, 28, V, age,
        G, 3,  O, 39, O, 39, O, 43, O, 28, V, age, G,  1, O, 39, E},
       "spline(T*2, (1) min(AGE, 3))+min(AGE, 1)"},
  };
  for (const Case& c : cases) {
    Out o = print(c.words, 100, 1);
    ASSERT_EQ(o.status, 0) << c.text;
    EXPECT_EQ(o.screen, c.text + "\n");
    EXPECT_EQ(o.count, static_cast<int>(c.text.size())) << c.text;
  }
}

TEST(ExprWrite, ListPositionsAndLengths) {
  // The list AGE*2, LOG(INC) as the compiler writes it.
  const std::vector<float> list = {V, 9, O, 41, 2, S, O, 22, V, 16, O, 39, E};
  std::string echo;
  int pos = 1;
  int lens[2];
  for (int i = 0; i < 2; ++i) {
    // A measure first: nothing is written, the count is the length printed.
    Out m = print(list, 100, pos, 0, {1, 1, 1}, -1);
    EXPECT_TRUE(m.screen.empty());
    Out o = print(list, 100, pos, 0, {1, 1, 1}, chscreen, false);
    EXPECT_EQ(m.pos, o.pos);
    EXPECT_EQ(m.count, o.count);
    EXPECT_EQ(o.count, static_cast<int>(o.screen.size()));
    lens[i] = o.count;
    echo += o.screen;
    pos = o.pos;
    if (i == 0) {
      EXPECT_EQ(pos, 7);
    }
  }
  EXPECT_EQ(echo, "AGE*2log(INC)");  // no line end was asked for
  EXPECT_EQ(lens[0], 5);
  EXPECT_EQ(pos, 14);

  // A negative position stays; a negative count is left alone.
  Out o = print(list, 100, -7, 0, {1, 1, 1}, chscreen, true, -5);
  EXPECT_EQ(o.screen, "log(INC)\n");
  EXPECT_EQ(o.pos, -7);
  EXPECT_EQ(o.count, -5);
  // A negative channel with a negative count only steps over the expression,
  // whatever the mode.
  for (int mode : {0, 1, 111}) {
    o = print(list, mode, 1, 0, {1, 1, 1}, -1, true, -1);
    EXPECT_EQ(o.pos, 7);
    EXPECT_EQ(o.count, -1);
    EXPECT_TRUE(o.screen.empty());
  }
  // AGE+INC measures 7.
  o = print({V, age, O, 43, V, inc, E}, 100, 1, 0, {1, 1, 1}, -1);
  EXPECT_EQ(o.count, 7);
  // A line left open is continued by the next write.
  std::string s;
  int st = runprogram([&] {
    attachoutput(chscreen, &s);
    int p = 1, cnt = 0;
    const std::vector<float> w = {V, age, E};
    const std::vector<float> vals = {1043, 35};
    writeexpr(100, chscreen, 3, 1, 0, p, nullptr, nullptr, nullptr, false, nvars, varcount,
              varfirst, cnt, 0, Table<const float>(w.data(), 3), Table<const float>(), names.data(),
              1);
    writetext(chscreen, " is the age", true);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 0);
  EXPECT_EQ(s, "AGE is the age\n");
}

TEST(ExprWrite, ValuesOfDeeperRecordsAndPlainCodes) {
  // Level-coded and plain codes of INC (4) reach the same value.
  const std::vector<float> lv = {V, inc, O, 43, V, w3, O, 41, V, t3, E};
  const std::vector<float> plain = {V, 4, O, 43, V, 6, O, 41, V, 5, E};
  for (const auto* w : {&lv, &plain}) {
    EXPECT_EQ(print(*w, 110, 1, 0, {1, 1, 2}).screen, "INC+W*T = 103+107*106\n");
    EXPECT_EQ(print(*w, 10, 1, 0, {1, 1, 1}).screen, "103+105*104\n");
    EXPECT_EQ(print(*w, 10, 1, 0, {1, 2, 1}).screen, "109+111*110\n");
  }
  EXPECT_EQ(print({V, 2, E}, 111, 1).screen, "AGE = 35\n");
}

TEST(ExprWrite, Stops) {
  const std::string bug =
      "\nERROR:  the program detected an internal bug.\n"
      "Please report this problem to technical support.\n";
  struct Case {
    std::vector<float> words;
    int pos;
  };
  const Case cases[] = {
      {{O, 45, 1, E}, 1},       // no such operator
      {{O, 80, E}, 1},          // a brace of the evaluator's work list
      {{O, 41.5f, E}, 1},       // not a code
      {{V, age, O, 41, 2}, 1},  // no end tag
      {{V, 0, E}, 1},           // no variable 0
      {{V, 50, E}, 1},          // level 7 of three
      {{V, age, E}, 0},         // no word 0
  };
  for (const Case& c : cases) {
    Out o = print(c.words, 100, c.pos);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.file, bug);
    EXPECT_EQ(o.screen.substr(o.screen.size() - bug.size()), bug);
  }
  // A plain code whose name the structure does not hold: the lookup's
  // message on both channels, without an echo of a control line.
  std::vector<std::string> other = names;
  other[5] = "Q       ";
  std::string screen, file;
  int st = runprogram([&] {
    attachoutput(chscreen, &screen);
    attachoutput(chout, &file);
    const std::vector<float> w = {V, 6, E};
    const std::vector<float> vals(12, 1);
    const int nt[] = {1, 2, 2, 1, 2, 3, 0, 0}, b[] = {1, 1, 1}, row[] = {2, 4};
    int p = 1, cnt = 0;
    writeexpr(10, chscreen, 3, 2, 4, p, nt, b, row, true, nvars, varcount, varfirst, cnt, 0,
              Table<const float>(w.data(), 3), Table<const float>(vals.data(), 12), other.data(),
              2);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(file, "ERROR:  variable 'Q' not found for data structure 2.\n");
  EXPECT_EQ(screen, file);
}

}  // namespace
