// DEFINE FINITE MIXTURE DISTRIBUTION: the two vectors it takes its points and
// weights from, its codes and their decoding, its one dimension, and every
// message. The vectors' definitions are written into the tables by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defmixture.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/ctl/restrict.h"
#include "tests/estimate/distspec.h"

namespace kez {
namespace {

using testutil::DistSpec;
using testutil::Ints;

// This block is the tail of every syntax error in the Messages table. It is also the tail of both
// cases where a packed code cannot name the vectors.
const std::string syntaxmsg =
    "\n"
    "ERROR encountered in the definition of a finite mixture\n"
    "definition.  The syntax is:\n"
    "\n"
    "DEFINE FINITE MIXTURE DISTRIBUTION;  DIM = 1;\n"
    "   FORM = ASYMMETRIC;\n"
    "   POINTS = vector;  WEIGHTS = vector;\n"
    "   NAME = [name]; [REF = ...;]\n";

// Definition v of the PARAMETER/VECTOR/MATRIX family: its name, size code
// and first parameter, and the domain codes of its elements (41, 4, 4, ...
// when increasing, else 0).
void define(DistSpec& s, std::int64_t v, const std::string& name, std::int32_t dim,
            std::int32_t par1, bool increasing) {
  // Names sit in 12-character slots, with slot v at offset 12*(v-1), so a lookup by name finds
  // definition v.
  const std::string n = name12(name);
  std::copy(n.begin(), n.end(), s.t.pvmname.data() + 12 * (v - 1));
  s.t.pvmdim(v) = dim;
  s.t.pvmpar1(v) = par1;
  // In an increasing vector, the first element gets domincr1 and the rest get domincr. Otherwise
  // every element gets domfree, which the mixture refuses with its strictly-increasing message.
  for (std::int32_t i = 0; i < dim; ++i)
    s.t.parmrange(par1 + i) = increasing ? (i == 0 ? domincr1 : domincr) : domfree;
  // Raising pardefs makes definition v visible to lookups. A name stored beyond pardefs is
  // reported as not defined.
  s.n.pardefs = std::max(s.n.pardefs, v);
}

// pts (3 points from parameter 2) and wts (2 weights from parameter 5).
DistSpec vectors() {
  // pts owns parameters 2 to 4 and wts owns 5 and 6, so parcount is set to 6.
  DistSpec s;
  define(s, 1, "pts", 3, 2, true);
  define(s, 2, "wts", 2, 5, true);
  s.n.parcount = 6;
  return s;
}

TEST(DefineMixture, CodesOfTheTwoVectors) {
  const char* const t[] = {
      "POINTS = pts; WEIGHTS = wts; NAME = u;",
      "FORM = ASYMMETRIC; DIM = 1; NAME = u; WEIGHTS = wts; POINTS = pts;",
      "DIMENSION = 1; FORM = ASYM; POINTS=pts; WEIGHTS=wts; NAME=u; REF=4;",
  };
  // The clause order, FORM = ASYM, DIMENSION = 1 and a REF clause all leave the same codes.
  for (const char* k : t) {
    DistSpec s = vectors();
    s.read(std::string("DEFINE FINITE MIXTURE DISTRIBUTION;\n") + k + "\n");
    ASSERT_EQ(s.run.status, 0) << k << s.run.screen;
    // The code packs the two definition numbers: 10000*1 for pts plus 10*2 for wts plus 4 gives
    // 10024. decmixture recovers 1 and 2.
    EXPECT_EQ(s.t.distcode(1), 10024) << k;
    // distpar1 packs the two first parameters the same way: 10000*2+5 = 20005.
    EXPECT_EQ(s.t.distpar1(1), 10000 * 2 + 5) << k;
    // The mixture's one dimension gets as many integration points as pts has elements, which is 3.
    EXPECT_EQ(s.points(1, 2), (Ints{3, 0})) << k;
    EXPECT_EQ(s.t.distdim(1), 1) << k;
    // The mixture takes no parameters of its own, so parcount stays 6 and narma stays 0.
    EXPECT_EQ(s.t.distnpar(1), 0) << k;
    EXPECT_EQ(s.t.distrestr(1), 0) << k;
    EXPECT_EQ(s.n.parcount, 6) << k;
    EXPECT_EQ(s.n.narma, 0) << k;
    EXPECT_EQ(s.dimname(1), "u           ") << k;
    const MixCode c = decmixture(s.t.distcode(1));
    EXPECT_EQ(c.vp, 1);
    EXPECT_EQ(c.vw, 2);
    const MixPar1 f = decmixpar1(s.t.distpar1(1));
    EXPECT_EQ(f.points, 2);
    EXPECT_EQ(f.weights, 5);
    EXPECT_EQ(distkind(s.t.distcode(1)), distmixture);
  }
  // A single weight, or a PARAMETER, for two points; the mixture's
  // dimension follows those of the distributions before it.
  DistSpec s;
  // p is a one-element PARAMETER at parameter 1, two is a vector at 2 and 3, and w is a single
  // weight at 4.
  define(s, 1, "p", 1, 1, false);
  define(s, 2, "two", 2, 2, true);
  define(s, 3, "w", 1, 4, false);
  s.n.parcount = 4;
  s.read(
      "DEFINE NORMAL DISTRIBUTION; DIM = 2; NAME = a; NAME = b;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = two; WEIGHTS = p;\nNAME = u; REF = 9;\n"
      "DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = two; WEIGHTS = w;\nNAME = ; REF = 8;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  // Points from definition 2 with weights from definition 1 give 20000+10+4 = 20014. With w
  // (definition 3) the code is 20034. distpar1 packs first parameter 2 with 1 or with 4.
  EXPECT_EQ(s.t.distcode(2), 20014);
  EXPECT_EQ(s.t.distpar1(2), 20001);
  EXPECT_EQ(s.t.distcode(3), 20034);
  EXPECT_EQ(s.t.distpar1(3), 20004);
  // The normal's dimensions 1 and 2 keep 0 points. Each mixture's dimension (3 and 4) gets the 2
  // points of two.
  EXPECT_EQ(s.points(1, 4), (Ints{0, 0, 2, 2}));
  // Each distribution's reference part ends in -1: first the normal's, then the mixtures' 9 and 8.
  EXPECT_EQ(s.refs(7), (Ints{0, -1, 9, -1, 8, -1, 0}));
  EXPECT_EQ(s.dimname(4), "(noname)    ");
}

TEST(DefineMixture, Messages) {
  const std::string increasing =
      "ERROR:  the vector used for support points in a finite mixture\n"
      "distribution (flat) must be strictly increasing.\n"
      "Specify option \"INCREASING;\" in the vector definition.\n";
  struct {
    const char* text;
    std::string message;
  } const t[] = {
      {"POINTS = pts; WEIGHTS = wts; NAME = u; FORM = SYMMETRIC;",
       "ERROR:  only asymmetric finite mixtures are currently supported.\n"},
      {"POINTS = pts; WEIGHTS = three; NAME = u;",
       "\nERROR in the definition of a finite mixture distribution.  The vectors\n"
       "with mixture points and weights have dimensions 3 and 3, respectively. \n"
       "However, since weights are restricted to add up to one, there may only\n"
       "be 3-1=2 weights.\n"},
      {"POINTS = flat; WEIGHTS = wts; NAME = u;", increasing},
      {"POINTS = pts; WEIGHTS = flat; NAME = u;",
       "ERROR:  the vector used for weights in a finite mixture\n"
       "distribution (flat) must be strictly increasing.\n"
       "Specify option \"INCREASING;\" in the vector definition.\n"},
      // Defined only after the mixture, or not a vector at all.
      {"POINTS = Pts; WEIGHTS = wts; NAME = u;", "ERROR:  vector 'Pts' not defined.\n"},
      {"POINTS = pts; WEIGHTS = later; NAME = u;", "ERROR:  vector 'later' not defined.\n"},
      {"POINTS = M; WEIGHTS = wts; NAME = u;", "ERROR:  vector 'M' not defined.\n"},
      {"NAME = u; NAME = v; POINTS = pts; WEIGHTS = wts;", syntaxmsg},
      {"POINTS = pts; WEIGHTS = wts; NAME = v; DIM = 2;", syntaxmsg},
      {"POINTS = pts; NAME = u;", syntaxmsg},
      {"WEIGHTS = wts; NAME = u;", syntaxmsg},
      {"POINTS = pts; WEIGHTS = wts;", syntaxmsg},
      {"POINTS = pts WEIGHTS = wts; NAME = u;", syntaxmsg},
      {"POINTS = pts; WEIGHTS = wts; NAME = ;", syntaxmsg},
      // Each vector once: a repeated clause would name a definition that
      // does not exist.
      {"POINTS = pts; POINTS = pts; WEIGHTS = wts; NAME = u;", syntaxmsg},
      {"POINTS = pts; WEIGHTS = wts; WEIGHTS = wts; NAME = u;", syntaxmsg},
      {"POINTS = pts; WEIGHTS = wts; NAME = a;",
       "\nERROR in FINITE MIXTURE DISTRIBUTION definition.\n"
       "You assigned duplicate residual names.\n"},
  };
  for (const auto& k : t) {
    DistSpec s = vectors();
    // Each row's tables also hold three (three weights at parameter 14, one too many for three
    // points) and flat (not increasing, at 17). They also hold M as definition 5 and the name
    // later in slot 6, which lies beyond pardefs.
    define(s, 3, "three", 3, 14, true);
    define(s, 4, "flat", 3, 17, false);
    s.t.pvmdim(4 + 1) = -(2 * 40 + 2);  // a 2 x 2 matrix, its inverse not used
    const std::string m = name12("M");
    std::copy(m.begin(), m.end(), s.t.pvmname.data() + 12 * 4);
    s.t.pvmpar1(5) = 20;
    s.n.pardefs = 5;
    const std::string later = name12("later");
    std::copy(later.begin(), later.end(), s.t.pvmname.data() + 12 * 5);
    // A normal named a comes first, so the row with NAME = a repeats a residual name.
    s.read(std::string("DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = a;\n"
                       "DEFINE FINITE MIXTURE DISTRIBUTION;\n") +
           k.text + "\n");
    EXPECT_EQ(s.run.status, 1) << k.text;
    // Only the tail is compared, because the screen starts with the echoed statements and the
    // caret.
    EXPECT_TRUE(s.run.screen.ends_with(k.message)) << k.text << "\n" << s.run.screen;
    EXPECT_EQ(s.run.file, s.run.screen) << k.text;
  }
  // The caret after the name that was looked up.
  DistSpec s = vectors();
  s.read("DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = x; WEIGHTS = wts; NAME = u;\n");
  // The caret lands at column 48, one past the semicolon that ends POINTS = x.
  EXPECT_EQ(s.run.screen,
            "\nDEFINE FINITE MIXTURE DISTRIBUTION; POINTS = x; WEIGHTS = wts; NAME = u;\n" +
                std::string(47, ' ') + "^\nERROR:  vector 'x' not defined.\n");
}

TEST(DefineMixture, CodesThatCannotNameTheVectors) {
  // A weights vector from definition 1000 on, or from parameter 10000 on,
  // cannot be told apart in the packed codes.
  struct {
    std::int64_t vw;
    std::int32_t par1;
  } const t[] = {{1000, 100}, {999, 10000}};
  // A weights definition of 1000 would reach the 10000s place that holds the points vector. A
  // first parameter of 10000 would do the same in distpar1. Both end with the syntax block.
  for (const auto& k : t) {
    DistSpec s(1, 1, 1, 10002, 1000);
    define(s, 1, "pts", 2, 1, true);
    define(s, k.vw, "wts", 1, k.par1, false);
    s.read("DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts; NAME = u;\n");
    EXPECT_EQ(s.run.status, 1) << k.vw;
    EXPECT_TRUE(s.run.screen.ends_with(syntaxmsg)) << s.run.screen;
  }
  // The largest that can.
  DistSpec s(1, 1, 1, 10002, 1000);
  define(s, 1, "pts", 2, 1, true);
  define(s, 999, "wts", 1, 9999, false);
  s.read("DEFINE FINITE MIXTURE DISTRIBUTION; POINTS = pts; WEIGHTS = wts; NAME = u;\n");
  ASSERT_EQ(s.run.status, 0) << s.run.screen;
  // Definition 999 and parameter 9999 are the largest that still pack: 10000+9990+4 = 19994 and
  // 10000+9999 = 19999.
  EXPECT_EQ(s.t.distcode(1), 19994);
  EXPECT_EQ(s.t.distpar1(1), 19999);

  std::int32_t code = 3;
  // vp 214748 is refused even with vw 1. vp 214747 with vw 999 packs to 2147479994 and decodes
  // back.
  EXPECT_FALSE(encmixture({214748, 1}, code));
  EXPECT_TRUE(encmixture({214747, 999}, code));
  EXPECT_EQ(code, 2147479994);
  EXPECT_EQ(decmixture(code).vp, 214747);
  EXPECT_EQ(decmixture(code).vw, 999);
  // distpar1 packing refuses points 214748 and a weights parameter of 0. Points 214747 with
  // weights 9999 pack and decode back.
  EXPECT_FALSE(encmixpar1({214748, 1}, code));
  EXPECT_FALSE(encmixpar1({1, 0}, code));
  EXPECT_TRUE(encmixpar1({214747, 9999}, code));
  EXPECT_EQ(decmixpar1(code).points, 214747);
  EXPECT_EQ(decmixpar1(code).weights, 9999);
}

}  // namespace
}  // namespace kez
