// The model-equation code: appends checked against the limit, and the walk
// over terms and factor items that the data pass and the report share.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "estimate/ctl/meqcode.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

// Walks the code from position 1, keeping each term meqterm reports and jumping to its next, until
// meqterm reports no further term.
std::vector<MeqTerm> terms(const std::vector<std::int32_t>& code) {
  std::vector<MeqTerm> v;
  const Table<const std::int32_t> t(code.data(), static_cast<std::int64_t>(code.size()));
  std::int64_t pos = 1;
  MeqTerm m;
  while (meqterm(t, pos, m, {1, 1})) {
    v.push_back(m);
    pos = m.next;
  }
  // Positions are 1-based, so code[pos - 1] is the entry at pos; the walk must stop exactly on the
  // -99 end marker.
  EXPECT_EQ(code[static_cast<std::size_t>(pos - 1)], -99);
  return v;
}

TEST(ModelEquationCode, TermsAndItems) {
  // PAR b0 + PAR b1 * AGE - RES(DRAW=_IID, REF=e), then -99.
  const std::vector<std::int32_t> code{-3, 1, 2, 1, 1, -3, 2, 2, 1, 2, 9, 14,
                                       -7, -1, 7, 3, 1, 1, 1, 1, -99};
  const std::vector<MeqTerm> t = terms(code);
  // Trace: the first term spans entries 1 to 5; the second starts at 6 with header -3, 2, its
  // items fill 8 to 12 and it hands on 13; the third starts at 13 and hands on 21, where the -99
  // sits.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].kind, -3);
  EXPECT_EQ(t[1].count, 2);
  EXPECT_EQ(t[1].first, 8);
  EXPECT_EQ(t[1].next, 13);
  EXPECT_EQ(t[2].kind, -7);
  EXPECT_EQ(t[2].sign, -1);
  EXPECT_EQ(t[2].next, 21);
  // Every item kind and its length.
  const std::vector<std::int32_t> items{2, 3, 7,  3, 2, 9,  8, 4, 1, 2,  5, 4, 2, 6,
                                        7, 4,    4, 1, 9, 2, 11,  7, 2, 1, 1, 3, 1};
  const Table<const std::int32_t> v(items.data(), static_cast<std::int64_t>(items.size()));
  std::vector<std::int64_t> lens;
  // Each item's length moves p to the next item's start, so the seven lengths must tile all 27
  // entries exactly: 3+3+4+4+2+5+6.
  for (std::int64_t p = 1; p <= v.size();) {
    lens.push_back(meqitemlen(v, p, {1, 1}));
    p += lens.back();
  }
  EXPECT_EQ(lens, (std::vector<std::int64_t>{3, 3, 4, 4, 2, 5, 6}));
  // The empty right-hand side: one header 0, 0.
  const std::vector<MeqTerm> e = terms({0, 0, -99});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].count, 0);
  EXPECT_EQ(e[0].next, 3);
}

TEST(ModelEquationCode, DamagedCodeIsAnInternalFault) {
  // The third code has no -99 end marker; each code must stop the run with status 1 and the
  // internal-bug message.
  for (const std::vector<std::int32_t>& code :
       std::vector<std::vector<std::int32_t>>{{-3, 1, 6, 1, 1, -99}, {-3, 2, 2, 1, 1, -99},
                                              {-3, 1, 2, 1}}) {
    testutil::CtlRun r = testutil::runctl("", [&] { terms(code); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("internal bug"), std::string::npos);
  }
}

TEST(ModelEquationCode, AppendsWithinTheLimit) {
  SpecSize sz;
  Limits lim;
  // With a limit of 5 entries, three appended entries and a set at position 5 fit, but three more
  // would need 6.
  lim.maxmeno = 5;
  RunSettings set;
  set.fileinfolvl = 0;
  set.scrinfolvl = 1;
  DsnInfo ds;
  WorkSpace ws(100000);
  SpecTabs t;
  carvespec(ws, sz, lim, t, {0, 1});
  Pass2Counts n;
  CtlLine c;
  Pass2 p{c, set, lim, sz, ds, t, n};
  testutil::CtlRun r = testutil::runctl("", [&] {
    meqput(p, {-3, 1, 9});
    meqset(p, 5, 7);
    EXPECT_EQ(n.meqlen, 3);
    meqput(p, {14, -99, 0});
  });
  EXPECT_EQ(r.status, 1);
  // Entries written before the failed append are kept, and meqlen stays 3.
  EXPECT_EQ(t.meqcode(3), 9);
  EXPECT_EQ(t.meqcode(5), 7);
  EXPECT_EQ(n.meqlen, 3);
  EXPECT_NE(r.screen.find("specification space (5) is exceeded"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("n>=6)"), std::string::npos) << r.screen;
  // Setting position 6 is past the limit and reports the same needed size.
  r = testutil::runctl("", [&] { meqset(p, 6, 1); });
  EXPECT_NE(r.screen.find("n>=6)"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace kez
