// Observation tree walks checked against brute-force counts on trees built
// from a nested description; branch labels, mixed-radix codes, observation
// contexts and the variable-level lookup with its messages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/dstree.h"

using namespace kez;

namespace {

// ---- a small observation built from a nested description --------------------

// A record and the records of the next level below it.
struct Rec {
  std::vector<Rec> kids;
};
// Shorthand: a record whose children have the given numbers of children.
Rec parentof(std::vector<int> counts) {
  Rec r;
  for (int c : counts) r.kids.push_back(Rec{std::vector<Rec>(c)});
  return r;
}
Rec leaves(int n) { return Rec{std::vector<Rec>(n)}; }

// A level-2 branch: the depth of its structure and the branch record itself.
struct Branch {
  int depth;
  Rec rec;
};

using Path = std::vector<int>;  // branch numbers from level 1 on

// The level-l records of a branch in tree order, as paths.
void collect(const Rec& r, Path& p, int lev, int want, std::vector<Path>& out) {
  if (lev == want) {
    out.push_back(p);
    return;
  }
  for (std::size_t k = 0; k < r.kids.size(); ++k) {
    p.push_back(static_cast<int>(k) + 1);
    collect(r.kids[k], p, lev + 1, want, out);
    p.pop_back();
  }
}

// An observation with its node table, level-offset rows and value layout,
// laid out the way the data-set writer lays them out.
struct Obs {
  int nlev;
  std::vector<Branch> br;
  std::vector<int> nv;  // values of one record per level (same for all structures)
  int s = 0;
  std::vector<int> nodetab;
  std::map<Path, int> node;                  // node number of every record that is a node
  std::vector<std::vector<int>> lvloff;      // per branch, nlev-1 entries
  std::map<Path, int> firstpos;              // 1-based position of each record's first value

  Obs(int nlev_, std::vector<Branch> br_, std::vector<int> nv_)
      : nlev(nlev_), br(std::move(br_)), nv(std::move(nv_)) {
    const int k = static_cast<int>(br.size());
    // records of level l of branch b
    auto records = [&](int b, int l) {
      std::vector<Path> out;
      Path p{1, b};
      if (l <= br[b - 1].depth) collect(br[b - 1].rec, p, 2, l, out);
      return out;
    };
    s = 2 + k;
    for (int b = 1; b <= k; ++b)
      for (int l = 3; l <= br[b - 1].depth - 1; ++l) s += static_cast<int>(records(b, l).size());
    nodetab.assign(2 * s, -999);
    auto set = [&](int n, int count, int first) {
      nodetab[n - 1] = count;
      nodetab[s + n - 1] = first;
    };
    auto kidsof = [&](const Path& p) {
      const Rec* r = &br[p[1] - 1].rec;
      for (std::size_t i = 2; i < p.size(); ++i) r = &r->kids[p[i] - 1];
      return static_cast<int>(r->kids.size());
    };
    // Nodes 1 and 2, the level-2 nodes, then the level-(p-1) nodes for
    // p = 4..nlev, branch after branch; first children from a running number.
    set(1, 1, 2);
    set(2, k, 3);
    node[{1}] = 2;
    int next = k + 3;
    for (int b = 1; b <= k; ++b) {
      const int d = br[b - 1].depth;
      const int cnt = nlev <= 2 || d <= 2 ? 0 : kidsof({1, b});
      int first = 0;
      if (nlev > 2 && d >= 4) {
        first = next;
        next += cnt;
      }
      set(b + 2, cnt, first);
      node[{1, b}] = b + 2;
    }
    int n = k + 2;
    for (int p = 4; p <= nlev; ++p) {
      for (int b = 1; b <= k; ++b) {
        const int d = br[b - 1].depth;
        if (d < p) continue;
        for (const Path& rp : records(b, p - 1)) {
          ++n;
          const int cnt = kidsof(rp);
          int first = 0;
          if (cnt != 0 && d != p) {
            first = next;
            next += cnt;
          }
          set(n, cnt, first);
          node[rp] = n;
        }
      }
    }
    EXPECT_EQ(n, s);
    // Value vector: level 1, then per branch its level-2 values, all its
    // level-3 records, all its level-4 records, ...; level offsets by the
    // running position.
    int pos = nv[0];
    firstpos[{1}] = 1;
    for (int b = 1; b <= k; ++b) {
      const int d = br[b - 1].depth;
      std::vector<int> row(std::max(nlev - 1, 0), 0);
      for (int l = 2; l <= d; ++l) {
        row[l - 2] = pos;
        for (const Path& rp : records(b, l)) {
          firstpos[rp] = pos + 1;
          pos += nv[l - 1];
        }
      }
      lvloff.push_back(row);
    }
  }

  // Brute force on the nested description.
  const Rec* find(const Path& p) const {
    if (p.size() < 2) return nullptr;
    if (p[1] < 1 || p[1] > static_cast<int>(br.size())) return nullptr;
    const Rec* r = &br[p[1] - 1].rec;
    for (std::size_t i = 2; i < p.size(); ++i) {
      if (static_cast<int>(i) + 1 > br[p[1] - 1].depth) return nullptr;
      if (p[i] < 1 || p[i] > static_cast<int>(r->kids.size())) return nullptr;
      r = &r->kids[p[i] - 1];
    }
    return r;
  }
  bool exists(const Path& p) const { return p.size() == 1 || find(p) != nullptr; }
  int below(const Path& p, int lev2) const {
    const int lev1 = static_cast<int>(p.size());
    if (lev2 < lev1 || !exists(p)) return 0;
    if (lev2 == lev1) return 1;
    if (lev1 == 1) {
      int c = 0;
      for (int b = 1; b <= static_cast<int>(br.size()); ++b) c += below({1, b}, lev2);
      return c;
    }
    const int d = br[p[1] - 1].depth;
    if (lev2 > d) return 0;
    std::vector<Path> out;
    Path q = p;
    collect(*find(p), q, lev1, lev2, out);
    return static_cast<int>(out.size());
  }
  int rank(const Path& p) const {
    const int lev = static_cast<int>(p.size());
    if (lev <= 2) return 1;
    std::vector<Path> all;
    Path q{1, p[1]};
    collect(br[p[1] - 1].rec, q, 2, lev, all);
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == p) return static_cast<int>(i) + 1;
    return 0;
  }
};

// Every path of length lev whose numbers run from 0 to one past the largest
// that occurs, so that missing branches are asked for too.
void allpaths(int lev, int maxb, Path& p, std::vector<Path>& out) {
  if (static_cast<int>(p.size()) == lev) {
    out.push_back(p);
    return;
  }
  for (int v = 0; v <= maxb + 1; ++v) {
    p.push_back(v);
    allpaths(lev, maxb, p, out);
    p.pop_back();
  }
}

struct TreeCase {
  const char* name;
  int nlev;
  std::vector<Branch> br;
};

std::vector<TreeCase> treecases() {
  return {
      {"one level", 1, {}},
      {"two levels", 2, {{2, {}}, {2, {}}, {2, {}}}},
      {"three levels with an empty branch", 3,
       {{3, leaves(2)}, {3, leaves(0)}, {2, {}}, {3, leaves(3)}}},
      {"depth 4 with a branch without level-3 branches", 4,
       {{4, parentof({2, 0, 3})}, {4, leaves(0)}, {2, {}}, {3, leaves(2)}, {4, parentof({1})}}},
      {"depth 5: level-3 nodes of all branches before level-4 nodes", 5,
       {{5, Rec{{parentof({1, 2}), parentof({0})}}},
        {4, leaves(0)},
        {3, leaves(2)},
        {5, Rec{{leaves(0), parentof({3}), parentof({})}}},
        {4, parentof({2, 2})},
        {2, {}}}},
  };
}

int largestnumber(const TreeCase& c) {
  int m = static_cast<int>(c.br.size());
  std::vector<const Rec*> stack;
  for (const Branch& b : c.br) stack.push_back(&b.rec);
  while (!stack.empty()) {
    const Rec* r = stack.back();
    stack.pop_back();
    m = std::max(m, static_cast<int>(r->kids.size()));
    for (const Rec& k : r->kids) stack.push_back(&k);
  }
  return m;
}

}  // namespace

// ---- node table walks ----------------------------------------------------------

TEST(DsTree, BuilderLaysOutTheNodeTableAsWritten) {
  // Two depth-4 branches: the first with level-3 branches of 2 and 1 level-4
  // records, the second with no level-3 branch at all (it still takes the
  // running number as its first child).
  Obs o(4, {{4, parentof({2, 1})}, {4, leaves(0)}}, {3, 2, 2, 2});
  EXPECT_EQ(o.s, 6);
  EXPECT_EQ(o.nodetab, (std::vector<int>{1, 2, 2, 0, 2, 1, 2, 3, 5, 7, 0, 0}));
  EXPECT_EQ(branchsize(2, Path{1, 1}.data(), 4, o.s, o.nodetab.data()), 3);
  EXPECT_EQ(branchcnt(4, Path{1, 1, 2, 1}.data(), o.s, o.nodetab.data()), 3);
  EXPECT_EQ(branchsize(2, Path{1, 2}.data(), 4, o.s, o.nodetab.data()), 0);
  EXPECT_EQ(branchsize(1, Path{1}.data(), 4, o.s, o.nodetab.data()), 3);
}

TEST(DsTree, WalksAgreeWithBruteForceCounts) {
  for (const TreeCase& c : treecases()) {
    SCOPED_TRACE(c.name);
    std::vector<int> nv{4, 3, 2, 5, 1};
    nv.resize(c.nlev);
    Obs o(c.nlev, c.br, nv);
    const int* nt = o.nodetab.data();
    if (c.nlev == 5) {
      // Every level-3 node comes before every level-4 node.
      int last3 = 0, first4 = o.s + 1;
      for (const auto& [p, n] : o.node) {
        if (p.size() == 3) last3 = std::max(last3, n);
        if (p.size() == 4) first4 = std::min(first4, n);
      }
      EXPECT_LT(last3, first4);
      EXPECT_LE(first4, o.s);
    }
    const int maxb = largestnumber(c);
    for (int lev = 1; lev <= c.nlev + 1; ++lev) {
      std::vector<Path> paths;
      Path start{1};
      allpaths(lev, maxb, start, paths);
      for (const Path& p : paths) {
        SCOPED_TRACE(::testing::PrintToString(p));
        auto it = o.node.find(p);
        const int wantnode = it == o.node.end() ? 0 : it->second;
        EXPECT_EQ(branchfind(lev, p.data(), o.s, nt), wantnode);
        for (int lev2 = 1; lev2 <= c.nlev + 1; ++lev2)
          EXPECT_EQ(branchsize(lev, p.data(), lev2, o.s, nt), o.below(p, lev2)) << "level " << lev2;
        if (!o.exists(p) || lev > c.nlev) continue;
        EXPECT_EQ(branchcnt(lev, p.data(), o.s, nt), o.rank(p));
        // Level 1 has no level-offset row.
        const int* row = lev >= 2 ? o.lvloff[p[1] - 1].data() : nullptr;
        for (int index = 1; index <= nv[lev - 1]; ++index)
          EXPECT_EQ(branchpos(lev, o.s, nt, p.data(), row, nv.data(), index),
                    o.firstpos.at(p) + index - 1);
      }
    }
  }
}

TEST(DsTree, NodeTableCheck) {
  // Every table the writer's numbering makes passes. Of the tables one entry
  // away from them, those that pass are walked in full: no walk may leave
  // the table (the checked build sees any read past it).
  for (const TreeCase& c : treecases()) {
    SCOPED_TRACE(c.name);
    std::vector<int> nv{4, 3, 2, 5, 1};
    nv.resize(c.nlev);
    Obs o(c.nlev, c.br, nv);
    const int k = static_cast<int>(c.br.size());
    auto check = [&](const std::vector<int>& t) {
      return nodetabok(k, o.s, Table<const int>(t.data(), static_cast<std::int64_t>(t.size())));
    };
    EXPECT_TRUE(check(o.nodetab));
    const int maxb = largestnumber(c) + 1;
    for (std::size_t i = 0; i < o.nodetab.size(); ++i) {
      for (int v : {o.nodetab[i] - 1, o.nodetab[i] + 1, 0, o.s, o.s + 1, -1}) {
        if (v == o.nodetab[i]) continue;
        std::vector<int> t = o.nodetab;
        t[i] = v;
        if (!check(t)) continue;
        for (int lev = 1; lev <= c.nlev + 1; ++lev) {
          std::vector<Path> paths;
          Path start{1};
          allpaths(lev, maxb, start, paths);
          for (const Path& p : paths) {
            branchfind(lev, p.data(), o.s, t.data());
            for (int lev2 = lev; lev2 <= c.nlev + 1; ++lev2) branchsize(lev, p.data(), lev2, o.s, t.data());
            if (lev <= c.nlev) branchcnt(lev, p.data(), o.s, t.data());
          }
        }
      }
    }
  }
  // K = 2 branches, the first of depth 4 with one level-3 branch (node 5)
  // of three records; then tables no writer makes: node 2 without its K
  // children, a first child that skips a number, a node that is its own
  // child, a negative count, a table shorter than 2S, S below K + 2.
  struct Row {
    int k, s;
    std::vector<int> t;
    bool ok;
  } rows[] = {
      {2, 5, {1, 2, 1, 0, 3, 2, 3, 5, 0, 0}, true},
      {2, 5, {1, 1, 1, 0, 3, 2, 3, 5, 0, 0}, false},
      {2, 5, {1, 2, 1, 0, 3, 2, 3, 6, 0, 0}, false},
      {2, 5, {1, 2, 1, 0, 1, 2, 3, 5, 0, 5}, false},
      {2, 5, {1, 2, -1, 0, 3, 2, 3, 5, 0, 0}, false},
      {2, 5, {1, 2, 1, 0, 3, 2, 3, 5, 0}, false},
      {2, 3, {1, 2, 0, 2, 3, 0}, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(nodetabok(r.k, r.s, Table<const int>(r.t.data(), static_cast<std::int64_t>(r.t.size()))),
              r.ok)
        << ::testing::PrintToString(r.t);
}

TEST(DsTree, BranchNumbersAreLeftAsGiven) {
  Obs o(4, {{4, parentof({2, 0, 3})}}, {3, 2, 2, 2});
  Path p{1, 1, 3, 2};
  EXPECT_EQ(branchcnt(4, p.data(), o.s, o.nodetab.data()), 4);
  EXPECT_EQ(p, (Path{1, 1, 3, 2}));
}

TEST(DsTree, LevelsOutsideTheTree) {
  Obs o(3, {{3, leaves(2)}}, {3, 2, 2});
  const int b[] = {1, 1, 1};
  EXPECT_EQ(branchfind(0, b, o.s, o.nodetab.data()), 2);
  EXPECT_EQ(branchfind(-1, b, o.s, o.nodetab.data()), 0);
  EXPECT_EQ(branchcnt(0, b, o.s, o.nodetab.data()), 1);
  EXPECT_EQ(branchsize(-1, b, 2, o.s, o.nodetab.data()), 0);
}

// ---- mixed-radix code and branch label -----------------------------------------

TEST(DsTree, MixedRadixCode) {
  const int digits[] = {2, 9, 1}, flags[] = {1, 0, 1}, radices[] = {3, 5, 4};
  EXPECT_EQ(mixradix(3, digits, flags, radices), 11);
  const int none[] = {0, 0, 0};
  EXPECT_EQ(mixradix(3, digits, none, radices), 0);
  EXPECT_EQ(mixradix(0, digits, flags, radices), 0);
  // Large radices do not wrap around in 32 bits.
  const int bd[] = {5, 7}, bf[] = {1, 1}, br[] = {99999, 99999};
  EXPECT_EQ(mixradix(2, bd, bf, br), 500007LL);
  const int hd[] = {1, 0, 0}, hf[] = {1, 1, 1}, hr[] = {65535, 65535, 65535};
  EXPECT_EQ(mixradix(3, hd, hf, hr), 4294967296LL);
}

TEST(DsTree, BranchLabel) {
  const int b3[] = {1, 3, 2};
  EXPECT_EQ(dslabel(3, b3), "1-3-2       ");
  EXPECT_EQ(dslabel(1, b3), "1           ");
  const int b8[] = {1, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(dslabel(8, b8), "1-10-11-12-1");
  // The first entry is always shown as 1.
  const int b0[] = {7, 2};
  EXPECT_EQ(dslabel(2, b0), "1-2         ");
}

// ---- observation context ---------------------------------------------------------

TEST(DsTree, ObservationContext) {
  auto pad = [](std::string t) {
    t.resize(60, ' ');
    return t;
  };
  const int b[] = {1, 3, 2};
  const int b8[] = {1, 10, 11, 12, 13, 14, 15, 16};
  struct {
    int dsno, id, obsno, nlev;
    const int* b;
    std::string want;
  } cases[] = {
      {0, 1043, 12, 1, b, "obs=12, ID=1043"},
      {2, 1043, 12, 1, b, "obs=12, ID=1043"},  // one level: no structure, no branch
      {2, 1043, 12, 3, b, "data structure=2, obs=12, ID=1043, branch=1-3-2"},
      {0, 1043, 12, 3, b, "obs=12, ID=1043, branch=1-3-2"},
      {2, 0, 0, 0, nullptr, " for data structure 2."},
      {0, 0, 0, 0, nullptr, "."},
      {17, -5, 3, 2, b, "data structure=17, obs=3, ID=-5, branch=1-3"},
      // Cut at 60 characters.
      {123456, -2147483647, 2147483647, 8, b8,
       "data structure=123456, obs=2147483647, ID=-2147483647, branc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obsctx(c.dsno, c.id, c.obsno, c.nlev, c.b), pad(c.want)) << c.want;
  }
}

// ---- variable lookup by level -------------------------------------------------------

namespace {

// A three-level structure; AGE is both a level-1 and a level-2 name.
struct VarList {
  std::vector<std::string> names;
  int first[3] = {1, 5, 8};
  int count[3] = {4, 3, 2};
  VarList() {
    for (const char* n : {"_id", "_one", "AGE", "SEX", "_branch2", "INCOME", "AGE", "WAGE", "HOURS"}) {
      std::string t = n;
      t.resize(8, ' ');
      names.push_back(t);
    }
  }
};

// Captures channels 8 and 6 for the life of one lookup.
struct Captured {
  std::string file, screen;
  Captured() {
    attachoutput(chout, &file);
    attachoutput(chscreen, &screen);
  }
  ~Captured() {
    closech(chout);
    resetstdchannels();
  }
};

}  // namespace

TEST(DsTree, FindVarLevelStatuses) {
  VarList v;
  struct {
    const char* name;
    int nlev, levreq;
    int status, lev, index;
  } cases[] = {
      {"AGE", 3, 3, 0, 1, 3},      // found at levels 1 and 2: level 1 wins
      {"AGE", 3, -1, 0, 1, 3},
      {"INCOME", 3, -2, 0, 2, 2},
      {"HOURS", 3, 3, 0, 3, 2},
      {"INCOME", 3, 2, 0, 2, 2},
      {"AGE", 3, -2, 2, 1, 3},     // a level-1 variable where level 2 is required
      {"WAGE", 3, -2, 2, 3, 1},
      {"INCOME", 3, 1, 3, 2, 2},   // one level too deep
      {"WAGE", 3, 1, 4, 3, 1},     // two levels too deep
      {"WAGE", 3, 2, 3, 3, 1},
      {"WAGE", 2, 3, 1, -7, -7},   // only two levels searched
      {"age", 3, 3, 1, -7, -7},    // names compare exactly
      {"NOSUCH", 3, 3, 1, -7, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.levreq));
    Captured cap;
    CtlLine cur = CtlLine::fromtext("X", 10);
    int lev = -7, index = -7;
    // Info levels 0: silent whatever the outcome.
    EXPECT_EQ(findvarlev(c.nlev, c.levreq, lev, c.name, v.names.data(), v.first, v.count, index,
                         cur, 2, {0, 0}),
              c.status);
    EXPECT_EQ(lev, c.lev);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(cap.file + cap.screen, "");
    EXPECT_EQ(cur.col, c.status == 0 ? 10 : 10 - static_cast<int>(std::string(c.name).size()));
  }
}

TEST(DsTree, FindVarLevelMessages) {
  VarList v;
  const std::string line = "  MODEL = WAGE + AGE + NOSUCH;";
  struct {
    const char* name;
    int levreq, dsno, col;
    std::string want;  // what each channel receives
  } cases[] = {
      {"AGE", -2, 2, 21,
       "\n" + line + "\n                 ^\n"
       "\nERROR:  'AGE' is a level 1 variable.  Expected a level 2 variable here.\n"},
      {"WAGE", 1, 2, 15,
       "\n" + line + "\n          ^\n"
       "\nERROR:  'WAGE' is a level 3 variable.  The lowest permissible level here\n"
       "is level 1.\n"},
      {"NOSUCH", 3, 2, 30,
       "\n" + line + "\n                       ^\n"
       "ERROR:  variable 'NOSUCH' not found for data structure 2.\n"},
      {"NOSUCH", 3, 0, 30,
       "\n" + line + "\n                       ^\n"
       "ERROR:  variable 'NOSUCH' not found.\n"},
      // Without a caret echo (a negative column) only the sentence is written.
      {"NOSUCH", 3, 0, -1, "ERROR:  variable 'NOSUCH' not found.\n"},
      {"AGE", -2, 0, -1,
       "\nERROR:  'AGE' is a level 1 variable.  Expected a level 2 variable here.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int route = 0; route < 3; ++route) {
      const int filelvl = route != 1 ? 1 : 0, scrlvl = route != 0 ? 2 : 0;
      Captured cap;
      CtlLine cur = CtlLine::fromtext(line, c.col);
      int lev = 0, index = 0;
      findvarlev(3, c.levreq, lev, c.name, v.names.data(), v.first, v.count, index, cur, c.dsno,
                 {filelvl, scrlvl});
      EXPECT_EQ(cap.file, filelvl > 0 ? c.want : "");
      EXPECT_EQ(cap.screen, scrlvl > 0 ? c.want : "");
    }
  }
  // The column is put back on the start of the name.
  Captured cap;
  CtlLine cur = CtlLine::fromtext(line, 15);
  int lev = 0, index = 0;
  std::string padded = "WAGE    ";
  EXPECT_EQ(
      findvarlev(3, 1, lev, padded, v.names.data(), v.first, v.count, index, cur, 2, {1, 1}), 4);
  EXPECT_EQ(cur.col, 11);
}
