// The frame of the MODEL statements: numbering, statistics blocks, and the
// DATA STRUCTURE and NUMERATOR / DENOMINATOR clauses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/modelframe.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez {
namespace {

struct Models : testutil::SpecFixture {
  std::vector<float> structs;
  // The statistics list's capacity defaults to 100 words and is narrowed to 32 bits; the fixture
  // counts two models and 50 words of model code, and carve() runs only after every size is set.
  Models(std::vector<float> s, std::int64_t maxstatvar = 100) : structs(std::move(s)) {
    sz.nmodel = 2;
    lim.maxstatvar = static_cast<std::int32_t>(maxstatvar);
    lim.maxmeno = 50;
    ds.head.nds = static_cast<int>(structs.size());
    ds.dsstructno = Table<float>(structs.data(), static_cast<std::int64_t>(structs.size()));
    carve();
  }
  testutil::CtlRun run(const std::string& text, const std::function<void(Pass2&)>& body) {
    return with(text, body);
  }
};

// With one structure and no DATA STRUCTURE clause, that structure is taken (number 5, index 1);
// with two, a clause is required. The index is the structure's position in structs, so 7 among {3,
// 7} gives 2, and on any error both the number and the index stay 0.
TEST(ModelFrame, DataStructure) {
  struct {
    std::vector<float> structs;
    const char* text;
    int status;
    std::int32_t num, idx;
    std::string message;
  } const t[] = {
      {{5}, "KEEP IF x;\n", 0, 5, 1, ""},
      {{5}, "DATA STRUCTURE = 5;\n", 0, 5, 1, ""},
      {{3, 7}, "DATA STRUCTURE=7;\n", 0, 7, 2, ""},
      {{3, 7}, "KEEP IF x;\n", 1, 0, 0,
       "\nKEEP IF x;\n^\nERROR: you must specify a data structure.\n"},
      {{3, 7}, "DATA STRUCTURE = 4;\n", 1, 0, 0,
       "\nDATA STRUCTURE = 4;\n                  ^\n\nERROR: structure 4 not found.\n"},
      {{3, 7}, "DATA STRUCTURE = x;\n", 1, 0, 0,
       "\nDATA STRUCTURE = x;\n                ^\n"
       "ERROR in a data structure specification.  The syntax is:\n\n   DATA STRUCTURE = n;\n"},
      {{3, 7}, "DATA STRUCTURE = 3 KEEP\n", 1, 0, 0,
       "\nDATA STRUCTURE = 3 KEEP\n                   ^\n"
       "ERROR in a data structure specification.  The syntax is:\n\n   DATA STRUCTURE = n;\n"},
  };
  for (const auto& k : t) {
    Models s(k.structs);
    testutil::CtlRun r = s.run(k.text, [](Pass2& p) { rddatastr(p, 1); });
    EXPECT_EQ(r.status, k.status) << k.text;
    EXPECT_EQ(r.screen, k.message) << k.text;
    EXPECT_EQ(s.t.modeldsnum(1), k.num) << k.text;
    EXPECT_EQ(s.t.modeldsidx(1), k.idx) << k.text;
  }
}

// Per the table, DENOMINATOR alone gives 1 and both clauses in either order give 2. A repeated
// DENOMINATOR after NUMERATOR still gives 2, while NUMERATOR alone or neither gives 0. The clauses
// are read until another statement appears.
TEST(ModelFrame, NumeratorAndDenominator) {
  struct {
    const char* text;
    std::int32_t numden;
  } const t[] = {
      {"DENOMINATOR; NUMERATOR; MODEL\n", 2},
      {"NUMERATOR; DENOMINATOR; DENOMINATOR;\n", 2},
      {"DENOMINATOR;\n", 1},
      {"NUMERATOR;\n", 0},
      {"OUTCOME = y;\n", 0},
  };
  for (const auto& k : t) {
    Models s({1});
    testutil::CtlRun r = s.run(k.text, [](Pass2& p) { rdnumden(p, 1); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.t.numden(1), k.numden) << k.text;
  }
}

TEST(ModelFrame, NumbersHeadersAndStatisticsBlocks) {
  // With 96 of 100 words in use a block of four still opens; with 97 it
  // does not, and the list then counts as full.
  for (std::int64_t used : {96, 97}) {
    Models s({1});
    s.n.statfill = used;
    // Twelve header words are already in use, so the new model's code starts at word 13.
    s.n.meqlen = 12;
    testutil::CtlRun r = s.run("", [&](Pass2& p) {
      const ModelOpen mo = modelopen(p, ModelType::hazard, 4);
      EXPECT_EQ(mo.m, 1);
      modelclose(p, mo);
    });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(s.t.modeltype(1), 1);
    EXPECT_EQ(s.t.meqstart(1), 13);
    // Either way the list ends up counted as full at its 100 words.
    EXPECT_EQ(s.n.statfill, 100);
    if (used == 96) {
      EXPECT_EQ(s.t.statvarlist(97), -1);
      EXPECT_EQ(s.t.statvarlist(100), -1);
      // The pointer packs the block as start + 101 * length (97 + 404 = 501), which statvarblock
      // splits back with the limit 100.
      EXPECT_EQ(s.t.statvarptr(1), 97 + 101 * 4);
      std::int64_t start = 0, length = 0;
      statvarblock(s.t.statvarptr(1), 100, start, length);
      EXPECT_EQ(start, 97);
      EXPECT_EQ(length, 4);
    } else {
      EXPECT_EQ(s.t.statvarptr(1), 0);
    }
  }
  // The slack of a block that wants a free word beyond its own.
  Models s({1}, 10);
  s.n.statfill = 8;
  s.run("", [](Pass2& p) { modelclose(p, modelopen(p, ModelType::tobit, 2, 1)); });
  EXPECT_EQ(s.t.statvarptr(1), 0);
  // More models than the first pass counted.
  Models q({1});
  // The fixture counted two models, so the third open ends the run with status 1.
  testutil::CtlRun r = q.run("", [](Pass2& p) {
    modelopen(p, ModelType::continuous, 1);
    modelopen(p, ModelType::continuous, 1);
    modelopen(p, ModelType::continuous, 1);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.screen.find("internal bug"), std::string::npos);
}

}  // namespace
}  // namespace kez
