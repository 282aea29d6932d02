// The control file read into the run's tables: the name table, the counts and
// first-variable indices per structure and level, NB numbers, structure
// numbers and the flags settled at the end; and the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prep/prepspace.h"
#include "preptest.h"

using namespace kez;
using namespace preptest;

namespace {

std::vector<std::string> nametable(const PrepState& st) {
  std::vector<std::string> r;
  for (int i = 1; i <= st.nvars; ++i) r.emplace_back(prepname(st, i));
  return r;
}

// A structure-and-level table as rows per structure.
std::vector<std::vector<int>> bystructure(const PrepState& st, const Table<std::int32_t>& t) {
  std::vector<std::vector<int>> r;
  for (int s = 1; s <= st.nds; ++s) {
    r.emplace_back();
    for (int l = 1; l <= st.nlev; ++l) r.back().push_back(t(lvix(st, l, s)));
  }
  return r;
}

std::vector<int> column(const Table<std::int32_t>& t) {
  return std::vector<int>(t.data(), t.data() + t.size());
}

// Reads a control file through the whole sequence; returns the status.
int readctl(PrepState& st, const std::string& text, std::string& screen) {
  put("run.kzp", text);
  put("a.txt", "1 2 3\n");
  put("b.txt", "1 2 3\n");
  put("ids.txt", "1\n");
  return runsetup(st, {"run"}, screen);
}

}  // namespace

TEST(PrepCtl, OneLevel) {
  WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readctl(st,
                    "ASCII DATA FILES = a.txt;\n"
                    "OPTION DEVIATIONS;\n"
                    "VAR = age(A) income(d=1000) educ;\n",
                    screen),
            0)
      << screen;
  EXPECT_EQ(screen, "");
  EXPECT_EQ(st.nds, 1);
  EXPECT_EQ(st.nlev, 1);
  EXPECT_EQ(st.nvars, 5);
  EXPECT_EQ(st.nv1, 3);
  EXPECT_EQ(nametable(st), (std::vector<std::string>{"_id     ", "_one    ", "age     ",
                                                     "income  ", "educ    "}));
  EXPECT_EQ(bystructure(st, st.sp.levcount), (std::vector<std::vector<int>>{{3}}));
  EXPECT_EQ(bystructure(st, st.sp.firstvar), (std::vector<std::vector<int>>{{1}}));
  EXPECT_EQ(column(st.sp.depth), (std::vector<int>{1}));
  EXPECT_EQ(column(st.sp.dsnum), (std::vector<int>{0}));
  // _id and _one are never centred; (A) keeps a variable as it is even under
  // the option; (D=x) subtracts x; the rest are centred on their mean.
  std::vector<float> codes(st.sp.devcode.data(), st.sp.devcode.data() + 5);
  EXPECT_EQ(codes, (std::vector<float>{0.0f, 0.0f, 0.0f, 1000.0f, devmean()}));
  EXPECT_EQ(st.deviations, 1);
  EXPECT_EQ(st.irrcheck, 0);  // no rectangular structure
  EXPECT_EQ(st.crossmeans, 0);
  EXPECT_EQ(st.nascii, 1);
  EXPECT_EQ(st.idflag, 0);
}

TEST(PrepCtl, ThreeLevelsWithIdFile) {
  WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readctl(st,
                    "ID FILE = ids.txt;\n"
                    "ASCII DATA FILES = a.txt 'b.txt';\n"
                    "OPTION IRRELEVANCE_CHECK=-1;\n"
                    "OPTION OBSERVATIONS=5;\n"
                    "OPTION OBSERVATIONS=ALL;\n"
                    "LEVEL 1 VAR = x1 x2;\n"
                    "LEVEL 2 VAR = y;\n"
                    "LEVEL 3 VAR (NB=4) = z1 z2(D);\n",
                    screen),
            0)
      << screen;
  EXPECT_EQ(st.nds, 1);
  EXPECT_EQ(st.nlev, 3);
  EXPECT_EQ(st.nvars, 8);
  EXPECT_EQ(st.nv1, 2);
  EXPECT_EQ(nametable(st),
            (std::vector<std::string>{"_id     ", "_one    ", "x1      ", "x2      ", "_branch2",
                                      "y       ", "z1      ", "z2      "}));
  EXPECT_EQ(bystructure(st, st.sp.levcount), (std::vector<std::vector<int>>{{2, 1, 2}}));
  EXPECT_EQ(bystructure(st, st.sp.firstvar), (std::vector<std::vector<int>>{{1, 5, 7}}));
  EXPECT_EQ(bystructure(st, st.sp.nbnum), (std::vector<std::vector<int>>{{0, 0, 4}}));
  EXPECT_EQ(column(st.sp.depth), (std::vector<int>{3}));
  EXPECT_EQ(column(st.sp.rectflag), (std::vector<int>{1}));
  EXPECT_EQ(st.idflag, 1);
  EXPECT_EQ(st.nascii, 2);
  // OBSERVATIONS=ALL leaves an earlier limit as it was.
  EXPECT_EQ(st.obslimit, 5);
  EXPECT_EQ(st.irrcheck, 1);
  EXPECT_EQ(st.irrvalue, -1);
  // One (D) suffix turns deviations on without the option.
  EXPECT_EQ(st.deviations, 1);
  EXPECT_EQ(st.sp.devcode(8), devmean());
  EXPECT_EQ(st.sp.devcode(7), 0.0f);
  EXPECT_EQ(st.crossmeans, 0);
}

TEST(PrepCtl, TwoDataStructures) {
  WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readctl(st,
                    "ASCII DATA FILES = a.txt;\n"
                    "OPTION IRRELEVANCE CHECK = -1;\n"
                    "LEVEL 1 VAR = x;\n"
                    "DATA STRUCTURE = 4;\n"
                    "  LEVEL 2 VAR = y z;\n"
                    "  LEVEL 3 VAR = w;\n"
                    "DATA STRUCTURE = 9;\n"
                    "  LEVEL 2 VAR = y;\n"
                    "  LEVEL 4 VAR = v;\n",
                    screen),
            0)
      << screen;
  EXPECT_EQ(st.nds, 2);
  EXPECT_EQ(st.nlev, 4);
  EXPECT_EQ(st.nvars, 10);
  EXPECT_EQ(st.nv1, 1);
  EXPECT_EQ(nametable(st),
            (std::vector<std::string>{"_id     ", "_one    ", "x       ", "_branch2", "y       ",
                                      "z       ", "w       ", "_branch2", "y       ",
                                      "v       "}));
  EXPECT_EQ(bystructure(st, st.sp.levcount),
            (std::vector<std::vector<int>>{{1, 2, 1, 0}, {1, 1, 0, 1}}));
  // Levels deeper than a structure's depth, and a skipped level, take the
  // running position.
  EXPECT_EQ(bystructure(st, st.sp.firstvar),
            (std::vector<std::vector<int>>{{1, 4, 7, 8}, {1, 8, 10, 10}}));
  EXPECT_EQ(column(st.sp.depth), (std::vector<int>{3, 4}));
  EXPECT_EQ(column(st.sp.dsnum), (std::vector<int>{4, 9}));
  EXPECT_EQ(column(st.sp.rectflag), (std::vector<int>{-1, -1}));
  // The repeated names link to their first entries.
  EXPECT_EQ(column(st.sp.samename), (std::vector<int>{0, 0, 0, 4, 5, 0, 0, 4, 5, 0}));
  // No structure is rectangular: the irrelevance check is switched off.
  EXPECT_EQ(st.irrcheck, 0);
  EXPECT_EQ(st.crossmeans, 1);
  EXPECT_EQ(st.deviations, 0);
}

TEST(PrepCtl, OptionsTakeTheirValues) {
  struct Row {
    const char* option;
    int obslimit, deviations, irrcheck, irrvalue, crossmeans, maxl2, maxdata, maxbranch;
  };
  // A rectangular structure keeps the irrelevance check as the options set
  // it; two structures keep crossmeans.
  const char* lists =
      "LEVEL 1 VAR = x;\n"
      "DATA STRUCTURE = 1; LEVEL 2 VAR = y; LEVEL 3 VAR (NB=2) = z;\n"
      "DATA STRUCTURE = 2; LEVEL 2 VAR = y;\n";
  const Row rows[] = {
      {"", -1, 0, 1, -99, 1, 500, 1000000, 200},
      {"OPTION OBS=0;", 0, 0, 1, -99, 1, 500, 1000000, 200},
      {"OPTION OBSERVATIONS = ALL;", -1, 0, 1, -99, 1, 500, 1000000, 200},
      {"OPTION DEVIATIONS=NO;", -1, 0, 1, -99, 1, 500, 1000000, 200},
      {"OPTIONS irrelevance check=no;", -1, 0, 0, -99, 1, 500, 1000000, 200},
      {"OPTION IRRELEVANCE CHECK=7; OPTION IRRELEVANCE CHECK;", -1, 0, 1, -99, 1, 500,
       1000000, 200},
      {"OPTION IRRELEVANCECHECK = YES;", -1, 0, 1, -99, 1, 500, 1000000, 200},
      {"OPTION CROSSMEANS=NO;", -1, 0, 1, -99, 0, 500, 1000000, 200},
      {"OPTION max number of level 2 branches = 40; OPTION MAXIMUM DATA SPACE=1000;\n"
       "OPTION MAX BRANCH SPACE = 3;",
       -1, 0, 1, -99, 1, 40, 1000, 3},
      {"OPTION BEEP=YES; OPTIONS OUTPUT DATA FILE = other.dat (REPLACE);", -1, 0, 1, -99, 1,
       500, 1000000, 200},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    PrepState st;
    std::string screen;
    ASSERT_EQ(readctl(st, std::string("ASCII DATA FILES = a.txt;\n") + r.option + "\n" + lists,
                      screen),
              0)
        << r.option << "\n"
        << screen;
    EXPECT_EQ(st.obslimit, r.obslimit) << r.option;
    EXPECT_EQ(st.deviations, r.deviations) << r.option;
    EXPECT_EQ(st.irrcheck, r.irrcheck) << r.option;
    EXPECT_EQ(st.irrvalue, r.irrvalue) << r.option;
    EXPECT_EQ(st.crossmeans, r.crossmeans) << r.option;
    EXPECT_EQ(st.maxl2, r.maxl2) << r.option;
    EXPECT_EQ(st.maxdata, r.maxdata) << r.option;
    EXPECT_EQ(st.maxbranch, r.maxbranch) << r.option;
    // The OPTIONS form of the output statement is not an output statement.
    EXPECT_EQ(st.dsname, "run.dat") << r.option;
  }
}

TEST(PrepCtl, DeviationsWithEveryVariableAbsoluteIsOff) {
  WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readctl(st, "ASCII DATA FILES = a.txt; OPTION DEVIATIONS; VAR = x(a) y(A);\n", screen),
            0);
  EXPECT_EQ(st.deviations, 0);
}

TEST(PrepCtl, NamesThatMayRepeat) {
  // The same name in two data structures is accepted, at the same level or
  // not; only one structure's own levels and level 1 must be unique.
  WorkDir wd;
  PrepState st;
  std::string screen;
  ASSERT_EQ(readctl(st,
                    "ASCII DATA FILES = a.txt;\n"
                    "LEVEL 1 VAR = x;\n"
                    "DATA STRUCTURE = 1; LEVEL 2 VAR = y; LEVEL 3 VAR = z;\n"
                    "DATA STRUCTURE = 2; LEVEL 2 VAR = z; LEVEL 3 VAR = y;\n",
                    screen),
            0)
      << screen;
  EXPECT_EQ(column(st.sp.samename), (std::vector<int>{0, 0, 0, 4, 5, 6, 4, 6, 5}));
}

TEST(PrepCtl, ErrorsStopWithTheirMessageOnBothChannels) {
  // Errors whose messages the end-to-end fixtures do not show.
  struct Row {
    const char* text;
    const char* message;  // a line of the message
  };
  const Row rows[] = {
      {"OPTION OBSERVATIONS = -1; VAR = x;",
       "ERROR encountered in OPTION statement.  The correct syntax is"},
      {"OPTION IRRELEVANCE = 3; VAR = x;",
       "ERROR encountered in OPTION statement.  The correct syntax is"},
      {"OPTION MAX DATA SPACE = 10 VAR = x;",
       "ERROR encountered in OPTION statement.  The correct syntax is"},
      {"OPTION MAXIMUM BRANCH SPACE = -5; VAR = x;", "ERROR: positive integer expected."},
      {"OPTION DEVIATIONS=MAYBE; VAR = x;", "ERROR:  ';' or '=yes;' or '=no;' expected."},
      {"OPTION CROSSMEANS=YES VAR = x;", "ERROR:  ';' expected."},
      {"VAR = x(D=abc);", "ERROR encountered while reading a variable list.  The syntax for"},
      {"VAR = x _y;", "ERROR:  illegal variable name, '_y'.  Variable names must start with a"},
      {"VAR = x uniform;", "ERROR: UNIFORM is a reserved name (upper- and lowercase)."},
      {"VAR = x; VAR = y;", "ERROR encountered in the level specification(s) of your data."},
      {"LEVEL 1 VAR = x; VAR = y;",
       "ERROR encountered in the level specification(s) of your data."},
      {"LEVEL 2 VAR (NB=x) = y;", "Syntax error in the control file."},
      {"LEVEL 1 VAR = x; LEVEL 2 VAR = y; DATA STRUCTURE = 1; LEVEL 2 VAR = z;",
       "ERROR:  unexpected statement in control file."},
      {"LEVEL 1 VAR = x; DATA STRUCTURE = 0; LEVEL 2 VAR = z;",
       "ERROR: positive integer expected."},
      {"LEVEL 1 VAR = x; DATA STRUCTURE = 1 2; LEVEL 2 VAR = z;",
       "ERROR:  unexpected statement in control file."},
      {"LEVEL 1 VAR = x; LEVEL 2 VAR = y; LEVEL 3 VAR (NB=0) = z;",
       "ERROR: positive integer expected."},
      {"VAR = x; LEVEL 1 VAR = y;",
       "ERROR encountered in the level specification(s) of your data."},
      {"VAR = x; DATA STRUCTURE = 1;", "ERROR:  unexpected statement in control file."},
      // A declared data structure needs a list, also the last one.
      {"LEVEL 1 VAR = x; DATA STRUCTURE = 1;", "Syntax error in the control file."},
  };
  for (const Row& r : rows) {
    WorkDir wd;
    PrepState st;
    std::string screen;
    std::string text = std::string("ASCII DATA FILES = a.txt;\n") + r.text + "\n";
    EXPECT_EQ(readctl(st, text, screen), 1) << r.text;
    EXPECT_NE(screen.find(std::string("\n") + r.message + "\n"), std::string::npos)
        << r.text << "\n"
        << screen;
    // The summary file holds the same message.
    EXPECT_EQ(slurp("run.sum"), screen) << r.text;
  }
}

TEST(PrepCtl, EmptyControlTextWithOutputFromCommandLine) {
  // With "-o" the output statement is not looked for, so the pre-scan is the
  // first to find the control text empty.
  WorkDir wd;
  put("run.kzp", "/* nothing */\n");
  PrepState st;
  std::string screen;
  EXPECT_EQ(runsetup(st, {"-o", "out.dat", "run"}, screen), 1);
  const std::string head =
      "\nERROR or END-OF-FILE encountered while reading the control file.\n"
      "It is probably empty.\n\nThe correct syntax is:\n";
  EXPECT_EQ(screen.substr(0, head.size()), head);
  // The message itself is for the screen only; the syntax summary goes to
  // the summary file as well.
  EXPECT_EQ(slurp("out.sum"), screen.substr(head.size() - 24));
}
