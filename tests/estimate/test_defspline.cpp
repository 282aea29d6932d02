// DEFINE SPLINE: names, nodes, intercept and effect, the coefficients taken,
// and every message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defspline.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

// Two splines' worth of tables and 20 starting values; exprlen words of
// exprcode already in use.
struct SplineDefs : testutil::SpecFixture {
  testutil::CtlRun run;
  // maxxnode is the limit on exprcode words, and exprlen is how many of them are already taken, so
  // the nodes of the first spline start at word exprlen + 1.
  explicit SplineDefs(std::int64_t maxxnode = 50, std::int64_t exprlen = 0) {
    sz.nspline = 2;
    sz.nstartval = 20;
    sz.nparext = 20;
    lim.maxxnode = static_cast<std::int32_t>(maxxnode);
    lim.maxref = 10;
    carve();
    n.exprlen = exprlen;
  }
  // Reads the DEFINE SPLINE statements of text, one after another.
  SplineDefs& read(const std::string& text) {
    // Each statement that starts with DEFINE SPLINE is read by defspline; the loop stops at the
    // first statement that does not.
    run = with(text, [](Pass2& p) {
      while (kwmatch(p.c, "DEFINE SPLINE")) defspline(p);
    });
    return *this;
  }
  // Each spline owns a 12-character slot of splname, padded with spaces, so spline k starts at
  // offset 12 * (k - 1).
  std::string name(int k) const { return std::string(t.splname.data() + 12 * (k - 1), 12); }
  std::vector<float> nodes(int k) const {
    std::vector<float> v;
    // The nodes are splnnode(k) consecutive exprcode words, starting at word splnode1(k).
    for (int i = 0; i < t.splnnode(k); ++i) v.push_back(t.exprcode(t.splnode1(k) + i));
    return v;
  }
};

// The type codes the two options: 1 is no intercept with full effect, 2 adds the intercept, 3 is
// right effect alone and 4 is both. The number of coefficients is the number of nodes, plus one,
// plus one more with an intercept; for example NODES = 1 2; INTERCEPT gives 2 + 1 + 1 = 4.
TEST(DefineSpline, Accepted) {
  struct {
    const char* text;
    std::int32_t type;
    std::int64_t coefficients;
    std::vector<float> nodes;
  } const t[] = {
      {"DEFINE SPLINE s; NODES = ;\n", 1, 1, {}},
      {"DEFINE SPLINE s; NODES = ; INTERCEPT;\n", 2, 2, {}},
      {"DEFINE SPLINE s; NODES = -1 3; EFFECT = FULL;\n", 1, 3, {-1, 3}},
      {"DEFINE SPLINE s; NODES = 1 2; INTERCEPT; EFFECT = RIGHT;\n", 4, 4, {1, 2}},
      {"DEFINE SPLINE s; EFFECT=RIGHT; INTERCEPT=NO; NODES = 0 2.5;\n", 3, 3, {0, 2.5f}},
      {"DEFINE SPLINE s; INTERCEPT=YES; NODES=1;\n", 2, 3, {1}},
      // Equal neighbours: a piece of length zero.
      {"DEFINE SPLINE s; NODES = 2 2 5;\n", 1, 4, {2, 2, 5}},
  };
  for (const auto& k : t) {
    // Every case gets a fresh fixture with 4 exprcode words already taken, so the cases cannot see
    // each other's tables.
    SplineDefs s(50, 4);
    s.n.parcount = 6;
    s.read(k.text);
    ASSERT_EQ(s.run.status, 0) << k.text << s.run.screen;
    EXPECT_EQ(s.name(1), "s           ");
    EXPECT_EQ(s.t.spltype(1), k.type) << k.text;
    // With parcount at 6, the spline's first coefficient is parameter 6 + 1.
    EXPECT_EQ(s.t.splpar1(1), 7) << k.text;
    EXPECT_EQ(s.n.parcount, 6 + k.coefficients) << k.text;
    // Nodes go right after the 4 words in use, and exprlen grows by exactly the node count.
    EXPECT_EQ(s.t.splnode1(1), 5) << k.text;
    EXPECT_EQ(s.nodes(1), k.nodes) << k.text;
    EXPECT_EQ(s.n.exprlen, 4 + static_cast<std::int64_t>(k.nodes.size())) << k.text;
    EXPECT_EQ(s.n.splines, 1);
  }
}

TEST(DefineSpline, NamesAndReferences) {
  SplineDefs s;
  // The reference numbers form one flat list in which each spline's sublist ends with a 0. Spline
  // 1 fills words 1 to 3 (4 2 0) and spline 2 fills words 4 and 5 (3 0). The empty REF= leaves
  // nothing that the later REF = 3 does not overwrite.
  s.read("DEFINE SPLINE ; REF = 4 2; NODES = 1;\nDEFINE SPLINE b; REF=; REF = 3; NODES = 2;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  EXPECT_EQ(s.name(1), "(unnamed)   ");
  EXPECT_EQ(s.name(2), "b           ");
  // A second clause after an empty one writes the sublist at the same place.
  EXPECT_EQ(s.t.splref(1), 4);
  EXPECT_EQ(s.t.splref(2), 2);
  EXPECT_EQ(s.t.splref(3), 0);
  EXPECT_EQ(s.t.splref(4), 3);
  EXPECT_EQ(s.t.splref(5), 0);
  // Spline 1 has one node and no intercept, so it takes parameters 1 and 2; spline 2 therefore
  // starts at 3.
  EXPECT_EQ(s.t.splpar1(2), 3);
  // Case matters in names.
  SplineDefs q;
  // BETA and beta are accepted as two different names, so no duplicate-name error is raised.
  q.read("DEFINE SPLINE beta; NODES=1;\nDEFINE SPLINE BETA; NODES=1;\n");
  EXPECT_EQ(q.run.status, 0) << q.run.screen;
}

// This one message serves every malformed clause: a missing semicolon, a repeated clause, a bad
// EFFECT value and a node that is not a number.
const std::string splinesyntaxmsg =
    "ERROR encountered while trying to read in a spline definition.\n"
    "The correct syntax is:\n"
    "      DEFINE SPLINE [name];  NODES = [x...x];\n"
    "                             [REF = [n...n];]\n"
    "                             [INTERCEPT = yes|no;]\n"
    "                             [EFFECT = full|right;]\n"
    "Note that you must name or assign reference numbers to a\n"
    "spline definition.  You must also specify \"NODES=\", though there\n"
    "may be zero nodes.  The default is no intercept, full effect.\n";

TEST(DefineSpline, Refused) {
  struct {
    const char* text;
    std::string message;
  } const t[] = {
      // Found at the start of the next statement, which the echo shows.
      {"DEFINE SPLINE s; INTERCEPT;\nSTARTING VALUES;\n", "\nSTARTING VALUES;\n^\n" + splinesyntaxmsg},
      {"DEFINE SPLINE; NODES = 1; STARTING VALUES;\n",
       "\nDEFINE SPLINE; NODES = 1; STARTING VALUES;\n                          ^\n" + splinesyntaxmsg},
      {"DEFINE SPLINE s; NODES = 1; NODES = 2;\n",
       "\nDEFINE SPLINE s; NODES = 1; NODES = 2;\n                                   ^\n" + splinesyntaxmsg},
      {"DEFINE SPLINE s; REF = 1; REF = 2; NODES = 1;\n",
       "\nDEFINE SPLINE s; REF = 1; REF = 2; NODES = 1;\n                               ^\n" +
           splinesyntaxmsg},
      {"DEFINE SPLINE s; NODES = 1; EFFECT = LEFT;\n",
       "\nDEFINE SPLINE s; NODES = 1; EFFECT = LEFT;\n                                     ^\n" +
           splinesyntaxmsg},
      {"DEFINE SPLINE s NODES = 1;\n", "\nDEFINE SPLINE s NODES = 1;\n                ^\n" + splinesyntaxmsg},
      {"DEFINE SPLINE s; NODES = 1 x;\n", "\nDEFINE SPLINE s; NODES = 1 x;\n                           ^\n" + splinesyntaxmsg},
      {"DEFINE SPLINE s; NODES = 5 2;\n",
       "\nDEFINE SPLINE s; NODES = 5 2;\n                             ^\n"
       "ERROR: the nodes in a spline definition are not in increasing order.\n"},
      // Equal nodes are taken, falling ones after them are not.
      {"DEFINE SPLINE s; NODES = 2 2 1;\n",
       "\nDEFINE SPLINE s; NODES = 2 2 1;\n                               ^\n"
       "ERROR: the nodes in a spline definition are not in increasing order.\n"},
      {"DEFINE SPLINE s; NODES = -1 3; EFFECT = RIGHT;\nSTARTING VALUES;\n",
       "\nSTARTING VALUES;\n^\n"
       "ERROR: negative nodes do not make sense for a spline that operates only\n"
       "after its starting moment, i.e., negative nodes may not be specified\n"
       "in combination with \"EFFECT=right;\" in the definition of a spline.\n"},
      {"DEFINE SPLINE abcdefghijklm; NODES = 1;\n",
       "\nDEFINE SPLINE abcdefghijklm; NODES = 1;\n                           ^\n"
       "ERROR: names of spline definitions may only be up to 12 characters.\n"
       "The following name is too long: 'abcdefghijklm'.\n"},
      {"DEFINE SPLINE s; NODES=1;\nDEFINE SPLINE s; NODES=1;\n",
       "\nDEFINE SPLINE s; NODES=1;\n                ^\n"
       "ERROR: you assigned duplicate names to spline definitions.\n"},
  };
  // For every refusal, the screen and the file get the same text: the echoed line, a caret at the
  // place where the fault was found, then the message.
  for (const auto& k : t) {
    SplineDefs s;
    s.read(k.text);
    EXPECT_EQ(s.run.status, 1) << k.text;
    EXPECT_EQ(s.run.screen, k.message) << k.text;
    EXPECT_EQ(s.run.file, k.message) << k.text;
  }
}

TEST(DefineSpline, Limits) {
  // Room for three nodes only: the limit report names the words needed.
  SplineDefs s(10, 7);
  // exprlen is 7 and the limit is 10, so only three words are free, and four nodes would need 7 +
  // 4 = 11. The report therefore asks for n>=11.
  s.read("DEFINE SPLINE s; NODES = 1 2 3 4;\n");
  EXPECT_EQ(s.run.status, 1);
  EXPECT_NE(s.run.screen.find("user-define constants (10) is exceeded"), std::string::npos)
      << s.run.screen;
  EXPECT_NE(s.run.screen.find("n>=11)"), std::string::npos) << s.run.screen;
  // More coefficients than starting values.
  SplineDefs q;
  // nstartval is 20, and two nodes with no intercept take 3 coefficients, which brings parcount to
  // 21. The definition is still accepted, but splpar1 stays 0.
  q.n.parcount = 18;
  q.read("DEFINE SPLINE s; NODES = 1 2;\n");
  EXPECT_EQ(q.run.status, 0) << q.run.screen;
  EXPECT_EQ(q.n.parcount, 21);
  EXPECT_EQ(q.t.splpar1(1), 0);
  // A third spline where the first pass counted two.
  SplineDefs r;
  // The fixture sizes the tables for two splines, so the third definition ends the run with the
  // internal-bug report instead of writing past them.
  r.read("DEFINE SPLINE a; NODES=1;\nDEFINE SPLINE b; NODES=1;\nDEFINE SPLINE c; NODES=1;\n");
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.screen.find("internal bug"), std::string::npos);
}

}  // namespace
}  // namespace kez
