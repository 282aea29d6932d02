// The data-set writer: counting rules on subbranch-count lists; node tables,
// level offsets and branch maxima checked against counts taken directly from
// explicit observation trees; the records and trailer of a small data set
// compared byte for byte with a file assembled here from the format; and the
// stops on write failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/dstree.h"
#include "common/runend.h"
#include "common/specials.h"
#include "common/dataset.h"
#include "prep/dswriter.h"
#include "prep/prepstats.h"
#include "dsimage.h"
#include "tests/tempdir.h"

namespace fs = std::filesystem;
using namespace kez;
using kez::testutil::TempDir;
using kez::testutil::slurp;
using namespace dsimage;

namespace {

using I32 = std::int32_t;

// ---- explicit observation trees -------------------------------------------------

// A record and the records of the next level below it.
struct Rec {
  std::vector<Rec> kids;
};
Rec leaves(int n) { return Rec{std::vector<Rec>(static_cast<std::size_t>(n))}; }
Rec parentof(std::vector<int> counts) {
  Rec r;
  for (int c : counts) r.kids.push_back(leaves(c));
  return r;
}
Rec node(std::vector<Rec> kids) { return Rec{std::move(kids)}; }

struct Struct {
  int depth;
  std::vector<int> nv;  // names listed per level 1..nlev (level 1 is NV1)
};
struct Branch {
  int st;  // structure index
  Rec rec;
};
struct Case {
  const char* name;
  int nlev;
  std::vector<Struct> sts;
  std::vector<Branch> br;
};

using Path = std::vector<int>;  // branch numbers from level 1 on

// The level-`want` records below r (r at level lev), in tree order.
void collect(const Rec& r, Path& p, int lev, int want, std::vector<std::pair<Path, const Rec*>>& out) {
  if (lev == want) {
    out.emplace_back(p, &r);
    return;
  }
  for (std::size_t k = 0; k < r.kids.size(); ++k) {
    p.push_back(static_cast<int>(k) + 1);
    collect(r.kids[k], p, lev + 1, want, out);
    p.pop_back();
  }
}

// Number of level-`want` records below r (r at level lev).
int below(const Rec& r, int lev, int want) {
  if (lev == want) return 1;
  int n = 0;
  for (const Rec& c : r.kids) n += below(c, lev + 1, want);
  return n;
}

// Everything the writer should produce for one observation, counted from the
// trees directly.
struct Expect {
  int k = 0, s = 0, r = 0, bspace = 12;
  std::vector<I32> subcounts, stidx, depth, nvarlev;
  std::vector<I32> nodetab;           // 2s entries
  std::map<Path, int> nodeno;         // records that are nodes
  std::vector<float> valvec;          // tagged values, laid out as the reader does
  std::vector<I32> bm;                // branch maxima, (j-2)(nlev-1)+i
};

// A value that tells where it belongs: branch, level, record rank, index.
float tag(int b, int l, int j, int i) { return static_cast<float>(b * 100000 + l * 10000 + j * 100 + i); }

Expect expect(const Case& c) {
  Expect e;
  const int nlev = c.nlev;
  e.k = static_cast<int>(c.br.size());
  const int k = e.k;
  for (const Struct& st : c.sts) {
    e.depth.push_back(st.depth);
    for (int l = 1; l <= nlev; ++l) e.nvarlev.push_back(st.nv[l - 1]);
  }
  auto depthof = [&](int b) { return c.sts[c.br[b - 1].st - 1].depth; };
  auto records = [&](int b, int l) {
    std::vector<std::pair<Path, const Rec*>> out;
    Path p{1, b};
    if (l <= depthof(b)) collect(c.br[b - 1].rec, p, 2, l, out);
    return out;
  };

  // Subbranch-count lists, level by level; unused room holds junk.
  e.subcounts.assign(static_cast<std::size_t>(e.bspace) * k, 777);
  for (int b = 1; b <= k; ++b) {
    std::vector<I32> list;
    const int d = depthof(b);
    if (d >= 3) list.push_back(static_cast<I32>(c.br[b - 1].rec.kids.size()));
    for (int l = 3; l <= d - 1; ++l)
      for (auto& [p, r] : records(b, l)) list.push_back(static_cast<I32>(r->kids.size()));
    EXPECT_LE(static_cast<int>(list.size()), e.bspace);
    for (std::size_t i = 0; i < list.size(); ++i) e.subcounts[(b - 1) * e.bspace + i] = list[i];
    e.stidx.push_back(c.br[b - 1].st);
  }

  // Nodes: 1, 2, the level-2 branches, then for p = 4..nlev every
  // level-(p-1) record of every branch deep enough.
  struct N {
    int b, level;
    Path path;
    const Rec* r;
  };
  std::vector<N> nodes;
  for (int b = 1; b <= k; ++b) nodes.push_back({b, 2, {1, b}, &c.br[b - 1].rec});
  for (int p = 4; p <= nlev; ++p)
    for (int b = 1; b <= k; ++b)
      if (depthof(b) >= p)
        for (auto& [path, r] : records(b, p - 1)) nodes.push_back({b, p - 1, path, r});
  e.s = 2 + static_cast<int>(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) e.nodeno[nodes[i].path] = static_cast<int>(i) + 3;
  e.nodeno[{1}] = 2;
  e.nodetab.assign(2 * static_cast<std::size_t>(e.s), 0);
  e.nodetab[0] = 1;
  e.nodetab[e.s] = 2;
  e.nodetab[1] = k;
  e.nodetab[e.s + 1] = 3;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const N& n = nodes[i];
    const int d = depthof(n.b);
    const int num = static_cast<int>(i) + 3;
    const bool kidsarenodes = n.level + 1 <= d - 1;
    int count = nlev <= 2 ? 0 : static_cast<int>(n.r->kids.size());
    int first = 0;
    if (kidsarenodes && !n.r->kids.empty()) {
      Path kp = n.path;
      kp.push_back(1);
      first = e.nodeno.at(kp);
    } else if (n.level == 2 && d >= 4) {
      // No level-3 branches: the place where they would have been numbered,
      // after the level-3 nodes of the branches before it.
      first = k + 3;
      for (int b2 = 1; b2 < n.b; ++b2)
        if (depthof(b2) >= 4) first += static_cast<int>(c.br[b2 - 1].rec.kids.size());
    }
    e.nodetab[num - 1] = count;
    e.nodetab[e.s + num - 1] = first;
  }

  // Values as the reader stores them: _id, _one, the level-1 values; then per
  // branch _branch2 and its level-2 values, all its level-3 records, all its
  // level-4 records, ...
  const int nv1 = c.sts[0].nv[0];
  e.valvec = {123.0f, 1.0f};
  for (int i = 1; i <= nv1; ++i) e.valvec.push_back(tag(0, 1, 1, i));
  if (nlev > 1) {
    for (int b = 1; b <= k; ++b) {
      const std::vector<int>& nv = c.sts[c.br[b - 1].st - 1].nv;
      e.valvec.push_back(tag(b, 2, 1, 1));
      if (depthof(b) >= 2)
        for (int i = 1; i <= nv[1]; ++i) e.valvec.push_back(tag(b, 2, 1, i + 1));
      for (int l = 3; l <= depthof(b); ++l) {
        const int m = static_cast<int>(records(b, l).size());
        for (int j = 1; j <= m; ++j)
          for (int i = 1; i <= nv[l - 1]; ++i) e.valvec.push_back(tag(b, l, j, i));
      }
    }
  }
  e.r = static_cast<int>(e.valvec.size());

  // Branch maxima: the most level-j records inside one level-i record.
  const int m1 = std::max(nlev - 1, 0);
  e.bm.assign(static_cast<std::size_t>(m1) * m1, 0);
  auto bmax = [&](int i, int j, int n) {
    I32& x = e.bm[(j - 2) * (nlev - 1) + i - 1];
    x = std::max(x, n);
  };
  for (int j = 2; j <= nlev; ++j) {
    int n = 0;
    for (int b = 1; b <= k; ++b)
      if (j <= depthof(b)) n += below(c.br[b - 1].rec, 2, j);
    bmax(1, j, n);
  }
  for (int b = 1; b <= k; ++b)
    for (int i = 2; i <= std::min(depthof(b), nlev - 1); ++i)
      for (auto& [p, r] : records(b, i))
        for (int j = i + 1; j <= depthof(b); ++j) bmax(i, j, below(*r, i, j));
  return e;
}

// Observation trees of one to five levels. Depths below the number of
// levels, branches without subbranches and nodes without children are mixed
// in on purpose.
std::vector<Case> cases() {
  return {
      {"one level, two records", 1, {{1, {3}}}, {{1, {}}, {1, {}}}},
      {"two levels", 2, {{2, {2, 3}}}, {{1, {}}, {1, {}}, {1, {}}}},
      {"three levels, mixed depths",
       3,
       {{3, {1, 2, 2}}, {2, {1, 1, 0}}},
       {{1, leaves(2)}, {2, {}}, {1, leaves(0)}, {1, leaves(3)}}},
      {"four levels",
       4,
       {{4, {1, 1, 2, 1}}, {3, {1, 0, 1, 0}}, {2, {1, 2, 0, 0}}},
       {{1, parentof({1, 3})},
        {1, parentof({})},  // depth 4 without level-3 branches
        {2, leaves(2)},
        {1, parentof({0, 2, 0})},
        {3, {}},
        {1, parentof({})}}},  // and once more as the last branch
      {"five levels",
       5,
       {{5, {1, 1, 1, 1, 2}}, {4, {1, 2, 1, 3, 0}}, {3, {1, 0, 2, 0, 0}}},
       {{1, node({parentof({2, 0}), parentof({}), parentof({1})})},
        {2, parentof({2, 1})},
        {1, node({})},
        {3, leaves(1)},
        {1, node({parentof({0, 0})})},
        {2, parentof({0})}}},
  };
}

const std::string fixeddate = "Mon Dec 14 09:05:07 2026";

// Names as the name table holds them: 8 characters each, blank-padded.
std::string names8(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (n + std::string(8, ' ')).substr(0, 8);
  return out;
}

// The trailer's contents over the test's own vectors (which must outlive
// the call that writes them).
DsInfo trailer(I32 nobs, I32 maxr, I32 maxs, const std::vector<I32>& bm,
               const std::vector<I32>& dsno, const std::string& names,
               const std::vector<float>& dev, const std::vector<double>& mean,
               const std::vector<double>& sd, const std::vector<double>& vmin,
               const std::vector<double>& vmax) {
  DsInfo info;
  info.version = 2095;
  info.nobs = nobs;
  info.maxr = maxr;
  info.maxs = maxs;
  info.nvars = static_cast<int>(names.size() / 8);
  info.branchmax = ctab(bm);
  info.structno = ctab(dsno);
  info.names = Table<const char>(names.data(), static_cast<std::int64_t>(names.size()));
  info.devcode = ctab(dev);
  info.mean = ctab(mean);
  info.sd = ctab(sd);
  info.vmin = ctab(vmin);
  info.vmax = ctab(vmax);
  info.date = fixeddate;
  return info;
}

}  // namespace

// ---- counting rules --------------------------------------------------------------

TEST(SubCounts, LevelCountsAndStarts) {
  // A depth-5 branch: 2 level-3 branches with 1 and 3 level-4 children, whose
  // 4 level-4 branches have 0, 2, 1 and 4 level-5 children.
  const std::vector<I32> list = {2, 1, 3, 0, 2, 1, 4};
  const int len = static_cast<int>(list.size());
  struct Row {
    int p;
    std::int64_t n, start;
  };
  for (const Row& row : {Row{1, 1, 0}, Row{2, 1, 0}, Row{3, 2, 1}, Row{4, 4, 3}, Row{5, 7, 7}}) {
    SCOPED_TRACE(row.p);
    EXPECT_EQ(nbrlevel(row.p, Table<const I32>(list.data(), len)), row.n);
    EXPECT_EQ(cntstart(row.p, Table<const I32>(list.data(), len)), row.start);
  }
  // A list that claims more entries than its room: nothing past the room is
  // read, and the start of the next level shows the overrun.
  const std::vector<I32> big = {5, 1, 1};
  EXPECT_EQ(nbrlevel(4, ctab(big)), 2);
  EXPECT_EQ(cntstart(4, ctab(big)), 6);
}

// ---- tree description ----------------------------------------------------------------

TEST(NodeTable, MatchesTreesCountedDirectly) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Expect e = expect(c);
    // Room for more than this observation, holding junk from an earlier one.
    std::vector<I32> room(2 * static_cast<std::size_t>(e.bspace) * (e.k + 2), -7);
    nodetable(structs(c.nlev, e.depth), e.bspace, e.k, e.s, ctab(e.subcounts), ctab(e.stidx),
              tab(room));
    EXPECT_EQ(std::vector<I32>(room.begin(), room.begin() + 2 * e.s), e.nodetab);
    // Entries past the observation's 2S are left alone.
    EXPECT_EQ(room[2 * e.s], -7);

    // The tree is navigable: every node is found where it was numbered, and
    // the records below every record are counted right.
    for (int b = 1; b <= e.k; ++b) {
      const int d = c.sts[c.br[b - 1].st - 1].depth;
      for (int lev = 2; lev <= std::min(d, c.nlev); ++lev) {
        std::vector<std::pair<Path, const Rec*>> recs;
        Path p{1, b};
        collect(c.br[b - 1].rec, p, 2, lev, recs);
        for (auto& [path, r] : recs) {
          auto it = e.nodeno.find(path);
          EXPECT_EQ(branchfind(lev, path.data(), e.s, room.data()), it == e.nodeno.end() ? 0 : it->second);
          for (int l2 = lev; l2 <= d; ++l2)
            EXPECT_EQ(branchsize(lev, path.data(), l2, e.s, room.data()), below(*r, lev, l2))
                << "level " << lev << " to " << l2;
        }
      }
    }
  }
}

TEST(NodeTable, TwoLevelsWhateverCameBefore) {
  // Observations of 5, then 2 branches in one table: the second has S = K + 2
  // and childless level-2 nodes, with nothing left of the first.
  std::vector<I32> room(40, 0);
  Table<I32> t(room.data(), 40);
  const std::vector<I32> sub(10, 3), st(5, 1), depth = {2};
  nodetable(structs(2, depth), 2, 5, 7, ctab(sub), ctab(st), t);
  EXPECT_EQ(std::vector<I32>(room.begin(), room.begin() + 14),
            (std::vector<I32>{1, 5, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0}));
  nodetable(structs(2, depth), 2, 2, 4, ctab(sub), ctab(st), t);
  EXPECT_EQ(std::vector<I32>(room.begin(), room.begin() + 8),
            (std::vector<I32>{1, 2, 0, 0, 2, 3, 0, 0}));
}

TEST(NodeTable, InconsistentCountsStop) {
  // A depth-4 branch with two level-3 branches has S = 5. An S that does not
  // match the lists, or a table too short for 2S entries, is an internal
  // fault of the caller and stops the run.
  const std::vector<I32> sub = {2, 1, 1, 0}, st = {1}, depth = {4};
  struct Row {
    int s, len, status;
  };
  for (const Row& row : {Row{5, 10, 0}, Row{3, 10, 1}, Row{6, 12, 1}, Row{5, 9, 1}}) {
    std::string out;
    std::vector<I32> room(static_cast<std::size_t>(row.len), 0);
    const int status = runprogram([&] {
      attachoutput(chscreen, &out);
      nodetable(structs(4, depth), 4, 1, row.s, ctab(sub), ctab(st), Table<I32>(room.data(), row.len));
      return 0;
    });
    EXPECT_EQ(status, row.status) << row.s << " " << row.len;
    EXPECT_EQ(out.find("ERROR:  the program detected an internal bug.") != std::string::npos,
              row.status == 1);
  }
}

TEST(LevelOffsets, PointAtEveryRecordsValues) {
  for (const Case& c : cases()) {
    if (c.nlev < 2) continue;
    SCOPED_TRACE(c.name);
    const Expect e = expect(c);
    const int nlev = c.nlev;
    std::vector<I32> nodetab(2 * static_cast<std::size_t>(e.s));
    nodetable(structs(nlev, e.depth), e.bspace, e.k, e.s, ctab(e.subcounts), ctab(e.stidx),
              Table<I32>(nodetab.data(), 2 * e.s));
    std::vector<I32> off(static_cast<std::size_t>(nlev) * e.k, -5);
    mklvloff(structs(nlev, e.depth, e.nvarlev), e.bspace, e.k, ctab(e.subcounts), ctab(e.stidx),
             tab(off));
    for (int b = 1; b <= e.k; ++b) {
      const Struct& st = c.sts[c.br[b - 1].st - 1];
      const I32* row = off.data() + (nlev - 1) * (b - 1);
      // Values per record of each level, built-ins included.
      std::vector<int> nvals = {st.nv[0] + 2, st.nv[1] + 1};
      for (int l = 3; l <= nlev; ++l) nvals.push_back(st.nv[l - 1]);
      for (int l = 2; l <= nlev; ++l) {
        if (l > st.depth) {
          EXPECT_EQ(row[l - 2], 0) << "branch " << b << " level " << l;
          continue;
        }
        std::vector<std::pair<Path, const Rec*>> recs;
        Path p{1, b};
        collect(c.br[b - 1].rec, p, 2, l, recs);
        const int ev = nvals[l - 1];
        for (std::size_t j = 1; j <= recs.size(); ++j) {
          for (int i = 1; i <= ev; ++i) {
            const int pos0 = row[l - 2] + static_cast<int>(j - 1) * ev + (i - 1);
            ASSERT_LT(pos0, e.r);
            EXPECT_EQ(e.valvec[pos0], tag(b, l, static_cast<int>(j), i)) << "branch " << b << " level " << l;
            // The estimation program's walk finds the same value.
            EXPECT_EQ(branchpos(l, e.s, nodetab.data(), recs[j - 1].first.data(), row, nvals.data(), i),
                      pos0 + 1);
          }
        }
      }
    }
  }
}

TEST(BranchMax, MatchesTreesCountedDirectly) {
  for (const Case& c : cases()) {
    if (c.nlev < 2) continue;
    SCOPED_TRACE(c.name);
    const Expect e = expect(c);
    const int m1 = c.nlev - 1;
    std::vector<I32> nodetab(2 * static_cast<std::size_t>(e.s));
    nodetable(structs(c.nlev, e.depth), e.bspace, e.k, e.s, ctab(e.subcounts), ctab(e.stidx),
              Table<I32>(nodetab.data(), 2 * e.s));
    std::vector<I32> bm(static_cast<std::size_t>(m1) * m1, 0), bpos(m1, 0);
    maxbranch(c.nlev, Table<I32>(bm.data(), m1 * m1), e.s, ctab(nodetab), Table<I32>(bpos.data(), m1));
    EXPECT_EQ(bm, e.bm);
    // A later observation with a single childless branch lowers nothing.
    std::vector<I32> sub(12, 0), st1 = {1}, dep = {c.nlev}, small(6);
    nodetable(structs(c.nlev, dep), 12, 1, 3, ctab(sub), ctab(st1), Table<I32>(small.data(), 6));
    maxbranch(c.nlev, Table<I32>(bm.data(), m1 * m1), 3, ctab(small), Table<I32>(bpos.data(), m1));
    EXPECT_EQ(bm, e.bm);
  }
}

// ---- the data set byte for byte -------------------------------------------------------

TEST(DataSet, SmallThreeLevelFileByteForByte) {
  // Three levels, two data structures: structure 1 (declared 1) has x at
  // level 2 and y, z at level 3; structure 2 (declared 2) has w at level 2.
  // Observation 7: a structure-1 branch with three level-3 branches and a
  // structure-2 branch; observation 9: one structure-1 branch with one
  // level-3 branch.
  TempDir tmp("kez_dsw");
  const std::string path = tmp.file("small.dat");
  ASSERT_TRUE(openfile(chscratch, path, Access::write));

  const int nlev = 3, nds = 2, nvars = 9, bspace = 4;
  const std::vector<I32> structno = {1, 2}, depth = {3, 2};
  const std::vector<I32> nvarlev = {1, 1, 2, 1, 1, 0}, firstvar = {1, 4, 6, 1, 8, 10};
  const std::vector<std::string> names = {"_id", "_one", "age", "_branch2", "x",
                                          "y",   "z",    "_branch2", "w"};
  const std::vector<float> devcode = {0, 0, 2.5f, 0, 0, 0, 0, 0, 0};

  std::vector<double> sum(nvars), sumsq(nvars), vmin(nvars), vmax(nvars);
  std::vector<I32> nval(nvars), brcount(nds), started(nds * (nlev - 1));
  int allstarted = 0;
  std::vector<I32> nodetab(2 * bspace * 4), lvloff(nlev * 4), bm((nlev - 1) * (nlev - 1)), bpos(nlev - 1);
  I32 maxr = 0, maxs = 0;

  struct Ob {
    I32 id;
    std::vector<I32> dsno, stidx, subcounts;
    int s;
    std::vector<float> values;
  };
  const std::vector<Ob> obs = {
      {7, {1, 2}, {1, 2}, {3, 9, 9, 9, 9, 9, 9, 9}, 4,
       {7, 1, 30, 1, 5, 1, 10, 2, 20, 3, 30, 2, 4}},
      {9, {1}, {1}, {1, 9, 9, 9}, 3, {9, 1, 40, 1, 7, 4, 40}},
  };
  I32 nobs = 0;
  const StructTabs sts = structs(nlev, depth, nvarlev, firstvar);
  const VarStats stats{tab(nval), tab(sum), tab(sumsq), tab(vmin), tab(vmax)};
  for (const Ob& o : obs) {
    ++nobs;
    const int k = static_cast<int>(o.stidx.size());
    const int r = static_cast<int>(o.values.size());
    nodetable(sts, bspace, k, o.s, ctab(o.subcounts), ctab(o.stidx), tab(nodetab));
    maxs = std::max(maxs, o.s);
    maxr = std::max(maxr, r);
    maxbranch(nlev, Table<I32>(bm.data(), 4), o.s, ctab(nodetab), Table<I32>(bpos.data(), 2));
    mklvloff(sts, bspace, k, ctab(o.subcounts), ctab(o.stidx), tab(lvloff));
    const ObsView view{k, o.s, ctab(o.values), Table<const I32>(nodetab.data(), 2 * o.s),
                       Table<const I32>(lvloff.data(), (nlev - 1) * k), ctab(o.stidx)};
    statacc(view, sts, nobs, stats, tab(brcount), tab(started), allstarted);
    wrobs(o.id, nlev, view, ctab(o.dsno));
  }
  statfin(nvars, sts, nobs, stats);
  const std::string namebytes = names8(names);
  wrdsinfo(sts, trailer(nobs, maxr, maxs, bm, structno, namebytes, devcode, sum, sumsq, vmin, vmax));
  EXPECT_FALSE(isopen(chscratch));
  EXPECT_EQ(brcount, (std::vector<I32>{2, 1}));

  // The file, assembled from the format.
  std::string want;
  // Observation 7: record A; record B with structure numbers, node table
  // (S = 4), level offsets per branch (levels 2 and 3; the depth-2 branch
  // has 0 at level 3), values.
  want += frame(Bytes().i32s({7, 2, 4, 13}));
  want += frame(Bytes()
                    .i32s({1, 2})
                    .i32s({1, 2, 3, 0, 2, 3, 0, 0})
                    .i32s({3, 5, 11, 0})
                    .f32s({7, 1, 30, 1, 5, 1, 10, 2, 20, 3, 30, 2, 4}));
  // Observation 9.
  want += frame(Bytes().i32s({9, 1, 3, 7}));
  want += frame(Bytes().i32s({1}).i32s({1, 1, 1, 2, 3, 0}).i32s({3, 5}).f32s({9, 1, 40, 1, 7, 4, 40}));
  // T1..T8.
  want += frame(Bytes().text(fixeddate));
  want += frame(Bytes().i32(2095));
  want += frame(Bytes().i32s({2, 2, 9, 3, 13, 4}));
  // Branch maxima row by row: (1,2) (1,3) (2,2) (2,3).
  want += frame(Bytes().i32s({2, 3, 0, 3}));
  want += frame(Bytes().i32s({1, 2}));
  want += frame(Bytes().i32s({3, 2}));
  want += frame(Bytes().i32s({3, 2, 2, 3, 2, 1, 4, 6, 1, 8}));
  Bytes t8;
  t8.text("_id     _one    age     _branch2x       y       z       _branch2w       ");
  t8.f32s({0, 0, 2.5f, 0, 0, 0, 0, 0, 0});
  t8.f64s({8, 1, 35, 1, 6, 2.5, 25, 2, 4});
  t8.f64s({std::sqrt(2.0), 0, std::sqrt(50.0), 0, std::sqrt(2.0), std::sqrt(5.0 / 3.0),
           std::sqrt(500.0 / 3.0), dnan(), dnan()});
  t8.f64s({7, 1, 30, 1, 5, 1, 10, 2, 4});
  t8.f64s({9, 1, 40, 1, 7, 4, 40, 2, 4});
  want += frame(t8);

  const std::string got = slurp(path);
  readback(got);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  // Record by record, for a readable difference.
  const auto gr = records(got), wr = records(want);
  ASSERT_EQ(gr.size(), wr.size());
  for (std::size_t i = 0; i < gr.size(); ++i) EXPECT_TRUE(gr[i] == wr[i]) << "record " << i + 1;
}

TEST(DataSet, OneLevel) {
  // Two records of one ID in a one-level data set: K = 2, S = 4, R = NV1 + 2,
  // no level offsets; T4 is an empty record and T7 holds NV1 + 2 and 1.
  TempDir tmp("kez_dsw");
  const std::string path = tmp.file("one.dat");
  ASSERT_TRUE(openfile(chscratch, path, Access::write));
  const std::vector<I32> sub(4, 0), st = {1, 1}, dsno = {0, 0}, depth = {1}, nvarlev = {2},
                         firstvar = {1};
  std::vector<I32> nodetab(8, 99);
  nodetable(structs(1, depth), 2, 2, 4, ctab(sub), ctab(st), Table<I32>(nodetab.data(), 8));
  const std::vector<float> values = {3, 1, 0.5f, -2};
  wrobs(3, 1, ObsView{2, 4, ctab(values), ctab(nodetab), {}, ctab(st)}, ctab(dsno));
  const std::vector<double> mean = {3, 1, 0.5, -2}, sd = {dnan(), dnan(), dnan(), dnan()};
  const std::vector<float> dev(4, 0.0f);
  const std::string names = names8({"_id", "_one", "a", "b"});
  wrdsinfo(structs(1, depth, nvarlev, firstvar),
           trailer(1, 4, 4, {}, dsno, names, dev, mean, sd, mean, mean));
  readback(slurp(path));
  const auto recs = records(slurp(path));
  ASSERT_EQ(recs.size(), 10u);
  EXPECT_TRUE(recs[0] == Bytes().i32s({3, 2, 4, 4}).b);
  EXPECT_TRUE(recs[1] == Bytes().i32s({0, 0, 1, 2, 0, 0, 2, 3, 0, 0}).f32s({3, 1, 0.5f, -2}).b);
  EXPECT_TRUE(recs[4] == Bytes().i32s({1, 1, 4, 1, 4, 4}).b);
  EXPECT_TRUE(recs[5].empty());
  EXPECT_TRUE(recs[6] == Bytes().i32(0).b);
  EXPECT_TRUE(recs[7] == Bytes().i32(1).b);
  EXPECT_TRUE(recs[8] == Bytes().i32s({4, 1}).b);
}

TEST(DataSet, NoValuesGiveTheMarkersInTheTrailer) {
  // An empty data set: every mean is the no-data mean and every standard
  // deviation the NaN, with their exact bits.
  TempDir tmp("kez_dsw");
  const std::string path = tmp.file("empty.dat");
  ASSERT_TRUE(openfile(chscratch, path, Access::write));
  const int nvars = 3;
  const std::vector<I32> nval(nvars, 0), depth = {1}, nvarlev = {1}, firstvar = {1}, dsno = {0};
  std::vector<double> sum(nvars, 0.0), sumsq(nvars, 0.0), vmin(nvars, 0.0), vmax(nvars, 0.0);
  statfin(nvars, structs(1, depth, nvarlev, firstvar), 0,
          VarStats{Table<I32>(const_cast<I32*>(nval.data()), nvars), tab(sum), tab(sumsq),
                   tab(vmin), tab(vmax)});
  const std::vector<float> dev(nvars, 0.0f);
  const std::string names = names8({"_id", "_one", "a"});
  wrdsinfo(structs(1, depth, nvarlev, firstvar),
           trailer(0, 0, 0, {}, dsno, names, dev, sum, sumsq, vmin, vmax));
  readback(slurp(path));
  const auto recs = records(slurp(path));
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_TRUE(recs[2] == Bytes().i32s({1, 0, 3, 1, 0, 0}).b);
  const std::string& t8 = recs[7];
  ASSERT_EQ(t8.size(), 3u * 8 + 3 * 4 + 4 * 3 * 8);
  const std::string nodata("\xB3\x15\x00\x00\xB3\x15\x00\x00", 8);
  const std::string nan("\x00\x00\x00\x00\x00\x00\xF8\xFF", 8);
  for (int v = 0; v < nvars; ++v) {
    EXPECT_TRUE(t8.substr(36 + 8 * v, 8) == nodata) << v;
    EXPECT_TRUE(t8.substr(36 + 24 + 8 * v, 8) == nan) << v;
  }
}

// ---- write failures -----------------------------------------------------------------------

namespace {
const char* obsfailmsg =
    "\nERROR encountered while writing the output data set.  Is there\n"
    "sufficient space on the disk?  Does the data set already exist\n"
    "and is it owned by someone else?\n";
const char* trailerfailmsg =
    "\nERROR encountered while writing the output data set.\n"
    "Is there sufficient space on the disk?\n";
// /dev/full fails every write with ENOSPC, which the message names.
const std::string fullcause = "The disk is full.\n";
const std::string obsfull = obsfailmsg + fullcause;
const std::string trailerfull = trailerfailmsg + fullcause;
}  // namespace

TEST(DataSetFailure, ObservationWriteStopsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Small observations on a full disk: the failure is found while the data
  // set is being written, not only at its end.
  std::string out;
  int written = 0;
  const std::vector<I32> dsno = {0}, stidx = {1}, nodetab = {1, 1, 0, 2, 3, 0}, lvloff = {2};
  const std::vector<float> values(10, 1.0f);
  const int status = runprogram([&] {
    attachoutput(chout, &out);
    attachoutput(chscreen, &out);
    if (!openfile(chscratch, "/dev/full", Access::write)) return 2;
    for (int i = 1; i <= 200000; ++i) {
      wrobs(i, 2, ObsView{1, 3, ctab(values), ctab(nodetab), ctab(lvloff), ctab(stidx)}, ctab(dsno));
      ++written;
    }
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_LT(written, 200000);
  EXPECT_EQ(out, obsfull + obsfull);
}

TEST(DataSetFailure, TrailerWriteStopsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The trailer fits in the buffer; its failure shows when it is flushed.
  std::string out;
  const std::vector<I32> dsno = {0}, depth = {1}, nvarlev = {0}, firstvar = {1};
  const std::vector<double> x = {1, 1};
  const std::vector<float> dev = {0, 0};
  const std::string names = names8({"_id", "_one"});
  const int status = runprogram([&] {
    attachoutput(chout, &out);
    attachoutput(chscreen, &out);
    if (!openfile(chscratch, "/dev/full", Access::write)) return 2;
    wrdsinfo(structs(1, depth, nvarlev, firstvar),
             trailer(1, 2, 3, {}, dsno, names, dev, x, x, x, x));
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, trailerfull + trailerfull);
}

TEST(DataSetFailure, BufferedObservationsFailAsObservations) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A few observations, far fewer bytes than the output buffer holds: every
  // write succeeds until the trailer is due. Their failure still gets the
  // observations' message, and no trailer record is attempted.
  std::string out;
  int written = 0;
  const std::vector<I32> dsno = {0}, stidx = {1}, depth = {1}, nvarlev = {0}, firstvar = {1},
                         nodetab = {1, 1, 0, 2, 3, 0};
  const std::vector<float> values = {1, 1};
  const std::vector<double> x = {1, 1};
  const std::vector<float> dev = {0, 0};
  const std::string names = names8({"_id", "_one"});
  const int status = runprogram([&] {
    attachoutput(chout, &out);
    attachoutput(chscreen, &out);
    if (!openfile(chscratch, "/dev/full", Access::write)) return 2;
    for (int i = 1; i <= 3; ++i) {
      wrobs(i, 1, ObsView{1, 3, ctab(values), ctab(nodetab), {}, ctab(stidx)}, ctab(dsno));
      ++written;
    }
    wrdsinfo(structs(1, depth, nvarlev, firstvar),
             trailer(3, 2, 3, {}, dsno, names, dev, x, x, x, x));
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(out, obsfull + obsfull);
}
