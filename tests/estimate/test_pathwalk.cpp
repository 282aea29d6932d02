// The record walk: the records it yields against a list made by walking the
// node table directly, for every pair of levels, on trees of four levels
// with structures of different depths and empty branches; the ranks it keeps
// against the tree; and its edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dstree.h"
#include "common/runend.h"
#include "estimate/data/pathwalk.h"
#include "tests/estimate/passfixture.h"

namespace kez {
namespace {

using testutil::ObsImage;
using testutil::TempDir;
using WalkPath = std::vector<int>;

// Four levels: structure 1 goes down to level 4, structure 2 has level 2
// only, structure 3 goes down to level 3. Branches without level-3 records,
// level-3 records without level-4 records, an observation without any record
// below level 2.
const char* const deepkzp =
    "LEVEL 1 VAR = a;\n"
    "DATA STRUCTURE = 1;\n"
    "  LEVEL 2 VAR = b;\n"
    "  LEVEL 3 VAR = c;\n"
    "  LEVEL 4 VAR = d;\n"
    "DATA STRUCTURE = 2;\n"
    "  LEVEL 2 VAR = e;\n"
    "DATA STRUCTURE = 3;\n"
    "  LEVEL 2 VAR = f;\n"
    "  LEVEL 3 VAR = g;\n";
const char* const deepraw =
    "1 1  2 1 0  10 20  30 31  40\n"
    "1 2  10 21\n"
    "1 1  0  10 22\n"
    "1 3  3  10 23  50 51 52\n"
    "1 1  3 0 2 1  10 24  32 33 34  41 42 43\n"
    "2 2  11 25\n"
    "3 1  1 0  12 26  35\n"
    "4 1  2 2 2  13 27  36 37  44 45 46 47\n"
    "4 1  1 3  13 28  38  48 49 50\n"
    "4 3  0  13 29\n";

// The records of level t below the record b(1..lev) whose node is `node` (0
// for a record of the lowest level, which is not a node), in tree order,
// read from the node table alone.
void brute(const ObsImage& o, int node, int lev, int t, WalkPath& b, std::vector<WalkPath>& out) {
  if (lev == t) {
    out.emplace_back(b.begin(), b.begin() + t);
    return;
  }
  if (node == 0) return;
  const int s = o.a.s;
  const int count = o.nodetab[node - 1], first = o.nodetab[s + node - 1];
  for (int i = 1; i <= count; ++i) {
    b[lev] = i;
    brute(o, first != 0 ? first + i - 1 : 0, lev + 1, t, b, out);
  }
}

std::vector<WalkPath> walkrecords(const ObsImage& o, int nlev, int t) {
  WalkPath b(nlev, 0);
  b[0] = 1;
  std::vector<WalkPath> out;
  brute(o, 2, 1, t, b, out);
  return out;
}

// The rank of a level-l record among the level-l records of its level-2
// branch, from the list.
int bruterank(const ObsImage& o, int nlev, const WalkPath& rec, int l) {
  if (l <= 2) return 1;
  int r = 0;
  for (const WalkPath& p : walkrecords(o, nlev, l)) {
    if (p[1] != rec[1]) continue;
    ++r;
    if (std::equal(p.begin(), p.begin() + l, rec.begin())) return r;
  }
  return -1;
}

struct Tree {
  TempDir dir;
  DsTrailer tr;
  std::vector<ObsImage> obs;
  int nlev = 0;
  Tree(const std::string& kzp, const std::string& raw) {
    EXPECT_EQ(testutil::makedataset(dir, "walk", kzp, raw), 0);
    obs = testutil::readobs(dir.file("walk.dat"), tr);
    nlev = tr.head.nlev;
  }
};

// Checks the walk from f to t below every record of level f, each record's
// walk started as given: after the walk to level f that yielded it (the
// next record's walk follows the last), skipping every other record, or
// twice over the same record.
enum class Order { each, everyother, twice };

void checkwalks(const ObsImage& o, int nlev, int f, int t, Order order) {
  std::vector<std::int32_t> posv(nlev, 0);
  RecPos rp;
  rp.bind(testutil::tab(posv), InfoLevels{1, 1});
  const std::int32_t* nt = o.nodetab.data();
  const int s = o.a.s;
  const std::vector<WalkPath> fixed = walkrecords(o, nlev, f);
  std::int64_t outer = 0;
  std::size_t i = 0;
  while (pathnext(1, f, rp, s, nt, outer)) {
    ASSERT_LT(i, fixed.size());
    const WalkPath& r = fixed[i++];
    ASSERT_TRUE(std::equal(r.begin(), r.end(), posv.begin())) << "record " << i << " of level " << f;
    if (order == Order::everyother && i % 2 == 0) continue;
    const int reps = order == Order::twice ? 2 : 1;
    for (int rep = 0; rep < reps; ++rep) {
      WalkPath b = r;
      b.resize(nlev, 0);
      std::vector<WalkPath> expect;
      brute(o, branchfind(f, b.data(), s, nt), f, t, b, expect);
      std::int64_t state = 0;
      std::size_t j = 0;
      while (pathnext(f, t, rp, s, nt, state)) {
        ASSERT_LT(j, expect.size()) << f << "->" << t;
        const WalkPath& e = expect[j++];
        ASSERT_EQ(state, static_cast<std::int64_t>(j));
        ASSERT_TRUE(std::equal(e.begin(), e.end(), posv.begin()))
            << f << "->" << t << " record " << j;
        for (int l = 1; l <= t; ++l) {
          ASSERT_EQ(rp.rank[l - 1], bruterank(o, nlev, e, l)) << "level " << l;
          ASSERT_EQ(rp.rank[l - 1], branchcnt(l, posv.data(), s, nt)) << "level " << l;
        }
      }
      EXPECT_EQ(state, 0);
      EXPECT_EQ(j, expect.size()) << f << "->" << t;
      // The fixed levels are as the walk found them.
      EXPECT_TRUE(std::equal(r.begin(), r.end(), posv.begin()));
    }
  }
  EXPECT_EQ(i, fixed.size()) << "level " << f;
}

TEST(PathWalk, EveryPairOfLevelsAgainstTheNodeTable) {
  Tree tr(deepkzp, deepraw);
  ASSERT_EQ(tr.nlev, 4);
  ASSERT_EQ(tr.obs.size(), 4u);
  for (std::size_t n = 0; n < tr.obs.size(); ++n) {
    for (int f = 1; f <= 4; ++f) {
      for (int t = f; t <= 4; ++t) {
        for (Order ord : {Order::each, Order::everyother, Order::twice}) {
          SCOPED_TRACE("observation " + std::to_string(n + 1) + ", " + std::to_string(f) +
                       "->" + std::to_string(t) + ", order " +
                       std::to_string(static_cast<int>(ord)));
          checkwalks(tr.obs[n], 4, f, t, ord);
        }
      }
    }
  }
  // The lists are not trivial: the first observation has records at every
  // level, and empty branches between them.
  EXPECT_EQ(walkrecords(tr.obs[0], 4, 2).size(), 5u);
  EXPECT_EQ(walkrecords(tr.obs[0], 4, 3).size(), 8u);
  EXPECT_EQ(walkrecords(tr.obs[0], 4, 4).size(), 4u);
  EXPECT_EQ(walkrecords(tr.obs[1], 4, 3).size(), 0u);
}

TEST(PathWalk, ThreeLevelsAndOne) {
  // The families of two levels below the observation, and a data set of one
  // level, whose walks have the observation only.
  Tree fam("LEVEL 1 VAR = region income;\nLEVEL 2 VAR = age girl;\nLEVEL 3 VAR = month weight;\n",
           "1001 2 1 30000 4 1 3 12 3 18\n1001 1 1 30000 6 0 5 20\n1002 1 2 41000 2 1 7 11\n");
  ASSERT_EQ(fam.nlev, 3);
  for (const ObsImage& o : fam.obs) {
    for (int f = 1; f <= 3; ++f) {
      for (int t = f; t <= 3; ++t) checkwalks(o, 3, f, t, Order::each);
    }
  }
  Tree one("VAR = x;\n", "1 5\n2 6\n");
  ASSERT_EQ(one.nlev, 1);
  std::vector<std::int32_t> posv(1, 7);
  RecPos rp;
  rp.bind(testutil::tab(posv), InfoLevels{1, 1});
  std::int64_t state = 0;
  EXPECT_TRUE(pathnext(1, 1, rp, one.obs[0].a.s, one.obs[0].nodetab.data(), state));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(posv[0], 1);
  EXPECT_FALSE(pathnext(1, 1, rp, one.obs[0].a.s, one.obs[0].nodetab.data(), state));
  EXPECT_EQ(state, 0);
}

TEST(PathWalk, EdgeCases) {
  Tree tr(deepkzp, deepraw);
  const ObsImage& o = tr.obs[1];  // one level-2 branch of structure 2
  std::vector<std::int32_t> posv(4, 0);
  RecPos rp;
  rp.bind(testutil::tab(posv), InfoLevels{1, 1});
  const int s = o.a.s;
  const std::int32_t* nt = o.nodetab.data();
  // No records at levels 3 and 4: no record at once.
  for (int t : {3, 4}) {
    std::int64_t state = 0;
    EXPECT_FALSE(pathnext(1, t, rp, s, nt, state));
    EXPECT_EQ(state, 0);
  }
  // Below the only level-2 branch, from level 2.
  posv = {1, 1, 0, 0};
  std::int64_t state = 0;
  EXPECT_FALSE(pathnext(2, 3, rp, s, nt, state));
  EXPECT_EQ(state, 0);
  // A level-f walk keeps the record fixed at level f.
  const ObsImage& deep = tr.obs[0];
  posv = {1, 5, 2, 0};
  rp.setranks(3, deep.a.s, deep.nodetab.data());
  EXPECT_EQ(rp.rank[2], 2);
  state = 0;
  EXPECT_TRUE(pathnext(3, 3, rp, deep.a.s, deep.nodetab.data(), state));
  EXPECT_EQ(posv, (std::vector<std::int32_t>{1, 5, 2, 0}));
  EXPECT_FALSE(pathnext(3, 3, rp, deep.a.s, deep.nodetab.data(), state));
  EXPECT_EQ(state, 0);
  // Positions set by hand, ranks recounted: record 1-5-2 has the branch's
  // first two level-4 records (record 1-5-1 has none).
  state = 0;
  std::vector<WalkPath> got;
  std::vector<int> ranks;
  while (pathnext(3, 4, rp, deep.a.s, deep.nodetab.data(), state)) {
    got.push_back(WalkPath(posv.begin(), posv.end()));
    ranks.push_back(rp.rank[3]);
  }
  EXPECT_EQ(got, (std::vector<WalkPath>{{1, 5, 2, 1}, {1, 5, 2, 2}}));
  EXPECT_EQ(ranks, (std::vector<int>{1, 2}));
  // A target above the fixed level: nothing, nothing changed.
  state = 3;
  EXPECT_FALSE(pathnext(3, 2, rp, deep.a.s, deep.nodetab.data(), state));
  EXPECT_EQ(state, 3);
  // A level outside the positions is an internal fault.
  const int status = runprogram([&] {
    std::string screen;
    attachoutput(chscreen, &screen);
    std::int64_t st = 0;
    pathnext(1, 5, rp, deep.a.s, deep.nodetab.data(), st);
    return 0;
  });
  resetstdchannels();
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace kez
