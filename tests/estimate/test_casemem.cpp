// What the cases held in memory cost: the store keeps one copy of the
// header and integer arrays that many cases share, and the compiled
// equations are kept once per shape; bytes per binary outcome stay small.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/data/casestore.h"
#include "estimate/lik/eqcomp.h"
#include "tests/estimate/likharness.h"

namespace kez {
namespace {

using testutil::LikWorld;
using testutil::TempDir;

// Cases of two shapes, interleaved, each seen with its own ID, weight,
// values and arrays.
TEST(CaseMemory, SharedShapesViewEachCaseAsAdded) {
  std::vector<std::int32_t> map1{7}, map2{8, 9};
  std::vector<std::int32_t> lev{1, 0}, dd{3}, cls{0}, none;
  CaseStore s;
  s.reset(1, 0);
  for (int k = 1; k <= 9; ++k) {
    const bool two = k % 3 == 0;
    ScrHead h;
    h.id() = 500 + k;
    h.nmap() = two ? 2 : 1;
    h.nvals() = 2;
    h.setweight(0.5f * static_cast<float>(k));
    const std::vector<float> vals{static_cast<float>(k), -static_cast<float>(k)};
    const std::vector<std::int32_t>& map = two ? map2 : map1;
    s.add(h, ScrArrays{Table<const std::int32_t>(map.data(), h.nmap()),
                       Table<const std::int32_t>(lev.data(), 2), Table<const std::int32_t>(none.data(), 0),
                       Table<const std::int32_t>(dd.data(), 1), Table<const std::int32_t>(none.data(), 0),
                       Table<const std::int32_t>(cls.data(), 1), Table<const float>(vals.data(), 2)});
  }
  s.seal();
  ASSERT_EQ(s.size(), 9);
  EXPECT_EQ(s.nshapes(), 2);
  for (int k = 1; k <= 9; ++k) {
    const CaseView v = s.at(k);
    const bool two = k % 3 == 0;
    EXPECT_EQ(v.id, 500 + k);
    EXPECT_EQ(v.weight, 0.5f * static_cast<float>(k));
    EXPECT_EQ(v.h->id(), 0);  // the shape's, not the case's
    ASSERT_EQ(v.mapmoel.size(), two ? 2 : 1);
    EXPECT_EQ(v.mapmoel(1), two ? 8 : 7);
    EXPECT_EQ(v.distdraws(1), 3);
    ASSERT_EQ(v.casevals.size(), 2);
    EXPECT_EQ(v.casevals(1), static_cast<float>(k));
    EXPECT_EQ(v.casevals(2), -static_cast<float>(k));
    EXPECT_EQ(s.shape(k), two ? 1u : 0u);
  }
}

// A probit of binary outcomes, with and without a random intercept per
// group: the store and the compiled equations together take at most 64
// bytes per outcome (each case kept its whole header and lists before:
// about 125 bytes per outcome in groups of 10, over 200 for cases of one).
struct MemCase {
  const char* name;
  int groups, size;  // groups of size outcomes
  bool intercept;
};

std::string rawdata(const MemCase& m) {
  std::ostringstream raw;
  std::uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  for (int g = 1; g <= m.groups; ++g)
    for (int i = 1; i <= m.size; ++i)
      raw << g << ' ' << g << ' ' << (next() % 2) << ' ' << static_cast<int>(next() % 41) - 20 << '\n';
  return raw.str();
}

TEST(CaseMemory, BytesPerBinaryOutcome) {
  const MemCase cases[] = {{"random intercept, groups of 10", 300, 10, true},
                           {"plain, cases of one", 3000, 1, false}};
  for (const MemCase& m : cases) {
    TempDir t;
    const std::string control =
        std::string("DSN = cm;\nDEFINE PARAMETER b0;\nDEFINE PARAMETER b1;\n") +
        (m.intercept ? "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;\n"
                       "  NUMBER OF INTEGRATION POINTS = 4;\n"
                     : "") +
        "PROBIT MODEL; OUTCOME = y;\n  MODEL = PAR b0 + PAR b1 * x" +
        (m.intercept ? " + INTRES(DRAW=_id, REF=u);\n" : ";\n") + "STARTING VALUES; b0 T 0 b1 T 0" +
        (m.intercept ? " sd T 0.5;\n" : ";\n");
    LikWorld w(t, "cm", "LEVEL 1 VAR = g;\nLEVEL 2 VAR = y x;\n", rawdata(m), control);
    ASSERT_TRUE(w.ready()) << m.name << ": " << w.messages();
    const CaseStore& s = w.pass().store;
    ASSERT_EQ(s.size(), m.groups) << m.name;
    EXPECT_EQ(s.nshapes(), 1) << m.name;
    EqProgram prog;
    prog.build(s, w.nparm(), 0, w.world().spec.t.distdim, InfoLevels{1, 1});
    EXPECT_EQ(prog.compiled(), static_cast<std::int64_t>(m.groups) * m.size) << m.name;
    const double outcomes = static_cast<double>(m.groups) * m.size;
    const double per = static_cast<double>(s.bytes() + prog.bytes()) / outcomes;
    EXPECT_LE(per, 64.0) << m.name;
    // The values themselves: a running number, two bounds and x each.
    EXPECT_GE(per, 16.0) << m.name;
  }
}

}  // namespace
}  // namespace kez
