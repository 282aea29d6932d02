// The observation tree: its building from the subbranch counts (node table,
// level offsets, branch maxima), the check of a node table read from a file,
// the walks that locate a record, count the records below it, rank it within
// its level-2 branch and find its values; the mixed-radix code, the branch
// label, the observation context of messages and the lookup of a variable's
// level.
#include "common/dstree.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace kez {

namespace {

// A number in decimal without blanks.
std::string dec(std::int64_t v) {
  std::string t = int2txt(v);
  return t.substr(0, t.find_last_not_of(' ') + 1);
}

// Child count and first child of node n (1-based) in a table of s nodes.
inline int nchild(const int* nodetab, int n) { return nodetab[n - 1]; }
inline int firstchild(const int* nodetab, int s, int n) { return nodetab[s + n - 1]; }

// A state the reading of the observation should have excluded. The builders
// run in kezprep, which has no info levels: both channels get the message.
[[noreturn]] void internal() { bugstop({1, 1}); }

// A count or position stored back into a 32-bit table entry.
std::int32_t narrow(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    internal();
  return static_cast<std::int32_t>(v);
}

// Branch b's subbranch-count list: bspace entries of the table, or what is
// left of them when the table is shorter.
Table<const std::int32_t> column(Table<const std::int32_t> subcounts, int bspace, int b) {
  const std::int64_t first = static_cast<std::int64_t>(b - 1) * bspace;
  if (bspace < 0 || b < 1 || first > subcounts.size()) internal();
  return subcounts.sub(first + 1, std::min<std::int64_t>(bspace, subcounts.size() - first));
}

// The depth of branch b's structure.
int branchdepth(const StructTabs& st, Table<const std::int32_t> stidx, int b) {
  if (b > stidx.size()) internal();
  const std::int32_t sx = stidx(b);
  if (sx < 1 || sx > st.depth.size()) internal();
  return st.depth(sx);
}

// The walk shared by nbrlevel and cntstart: p-2 steps from m = 1 at the
// list's first entry, each summing the child counts of the m branches of one
// level into the number of branches of the next.
void countwalk(int p, Table<const std::int32_t> list, std::int64_t& m, std::int64_t& t) {
  const std::int32_t* v = list.data();
  const std::int64_t len = list.size();
  m = 1;
  t = 1;
  for (int step = 1; step <= p - 2; ++step) {
    std::int64_t next = 0;
    const std::int64_t hi = std::min(t + m, len + 1);
    for (std::int64_t i = std::max<std::int64_t>(t, 1); i < hi; ++i) next += v[i - 1];
    t += m;
    m = next;
  }
}

// Recursive part of maxbranch: visits every level-i branch below the
// positions b(1..i-1) (the deepest level turning fastest, like an odometer)
// and folds the counts of the levels below each into the maxima.
void visitlevel(int i, int nlev, std::int32_t* bm, int s, const std::int32_t* nodetab,
                std::int32_t* b) {
  const int nb = branchsize(i - 1, b, i, s, nodetab);
  for (b[i - 1] = 1; b[i - 1] <= nb; ++b[i - 1]) {
    for (int j = i + 1; j <= nlev; ++j) {
      const int n = branchsize(i, b, j, s, nodetab);
      if (n == 0) break;
      std::int32_t& e = bm[static_cast<std::int64_t>(j - 2) * (nlev - 1) + i - 1];
      if (n > e) e = n;
    }
    if (i < nlev - 1) visitlevel(i + 1, nlev, bm, s, nodetab, b);
  }
}

}  // namespace

// ---- subbranch-count lists ----------------------------------------------------

std::int64_t nbrlevel(int p, Table<const std::int32_t> list) {
  if (p <= 2) return 1;
  std::int64_t m, t;
  countwalk(p, list, m, t);
  return m;
}

std::int64_t cntstart(int p, Table<const std::int32_t> list) {
  if (p <= 2) return 0;
  std::int64_t m, t;
  countwalk(p, list, m, t);
  return t - 1;
}

// ---- building the tree ------------------------------------------------------------

void nodetable(const StructTabs& st, int bspace, int k, int s,
               Table<const std::int32_t> subcounts, Table<const std::int32_t> stidx,
               Table<std::int32_t> nodetab) {
  const int nlev = st.nlev;
  const std::int64_t ns = s;
  if (k < 0 || ns < static_cast<std::int64_t>(k) + 2 || 2 * ns > nodetab.size()) internal();
  std::int32_t* nt = nodetab.data();
  auto count = [&](std::int64_t n) -> std::int32_t& { return nt[n - 1]; };
  auto first = [&](std::int64_t n) -> std::int32_t& { return nt[ns + n - 1]; };

  // 1. The node above the tree and the observation's own node.
  count(1) = 1;
  first(1) = 2;
  count(2) = k;
  first(2) = 3;

  // 2. Two levels: the level-2 branches have no nodes below them.
  if (nlev <= 2) {
    if (ns != static_cast<std::int64_t>(k) + 2) internal();
    for (std::int64_t n = 3; n <= k + 2; ++n) {
      count(n) = 0;
      first(n) = 0;
    }
    return;
  }

  // 3. The level-2 nodes; children that are nodes themselves are numbered
  // from `next` on, level by level.
  std::int64_t next = static_cast<std::int64_t>(k) + 3;
  for (int b = 1; b <= k; ++b) {
    const std::int64_t n = b + 2;
    const int d = branchdepth(st, stidx, b);
    if (d <= 2) {
      count(n) = 0;
      first(n) = 0;
      continue;
    }
    const Table<const std::int32_t> list = column(subcounts, bspace, b);
    if (list.size() < 1) internal();
    const std::int32_t n3 = list(1);
    count(n) = n3;
    if (d == 3) {
      first(n) = 0;
    } else {
      first(n) = narrow(next);
      next += n3;
    }
  }

  // 4. The nodes of levels 3 .. nlev-1: all level-(p-1) branches of every
  // deep enough level-2 branch, before any branch of level p.
  std::int64_t n = static_cast<std::int64_t>(k) + 2;
  for (int p = 4; p <= nlev; ++p) {
    for (int b = 1; b <= k; ++b) {
      const int d = branchdepth(st, stidx, b);
      if (d < p) continue;
      const Table<const std::int32_t> list = column(subcounts, bspace, b);
      const std::int64_t m = nbrlevel(p - 1, list);
      const std::int64_t c0 = cntstart(p - 1, list);
      if (m < 0 || c0 + m > list.size() || n + m > ns) internal();
      for (std::int64_t kk = 1; kk <= m; ++kk) {
        n += 1;
        const std::int32_t c = list(c0 + kk);
        count(n) = c;
        if (c == 0 || d == p) {
          first(n) = 0;
        } else {
          first(n) = narrow(next);
          next += c;
        }
      }
    }
  }
  // The node count must be the one counted while the observation was read.
  if (n != ns || next != ns + 1) internal();
}

void mklvloff(const StructTabs& st, int bspace, int k, Table<const std::int32_t> subcounts,
              Table<const std::int32_t> stidx, Table<std::int32_t> lvloff) {
  const int nlev = st.nlev;
  if (nlev <= 1 || k <= 0) return;
  if (static_cast<std::int64_t>(nlev - 1) * k > lvloff.size()) internal();
  std::int32_t* off = lvloff.data();
  // Names listed at level l of structure sx.
  auto nv = [&](int sx, int l) -> std::int64_t {
    const std::int64_t i = static_cast<std::int64_t>(sx - 1) * nlev + l;
    if (i < 1 || i > st.nvarlev.size()) internal();
    return st.nvarlev(i);
  };
  // The running position runs through the whole observation: after _id,
  // _one and the level-1 values, branch after branch.
  branchdepth(st, stidx, 1);
  std::int64_t pos = nv(stidx(1), 1) + 2;
  for (int b = 1; b <= k; ++b) {
    const int d = branchdepth(st, stidx, b);
    const int sx = stidx(b);
    const Table<const std::int32_t> list = column(subcounts, bspace, b);
    std::int32_t* row = off + static_cast<std::int64_t>(nlev - 1) * (b - 1);  // row[l-2]
    // Level 2: _branch2 and the level-2 values of the branch.
    row[0] = d >= 2 ? narrow(pos) : 0;
    pos += nv(sx, 2) + 1;
    // Levels 3 .. d: the values of all level-l branches of b, one after the other.
    for (int l = 3; l <= nlev; ++l) {
      if (l <= d) {
        row[l - 2] = narrow(pos);
        pos += nv(sx, l) * nbrlevel(l, list);
      } else {
        row[l - 2] = 0;
      }
    }
  }
}

void maxbranch(int nlev, Table<std::int32_t> branchmax, int s, Table<const std::int32_t> nodetab,
               Table<std::int32_t> bpos) {
  if (nlev <= 1) return;
  if (branchmax.size() < static_cast<std::int64_t>(nlev - 1) * (nlev - 1) ||
      bpos.size() < nlev - 1 || nodetab.size() < 2 * static_cast<std::int64_t>(s))
    internal();
  std::int32_t* bm = branchmax.data();
  std::int32_t* b = bpos.data();
  const std::int32_t* nt = nodetab.data();
  b[0] = 1;
  // Inside the observation as a whole.
  for (int j = 2; j <= nlev; ++j) {
    const int n = branchsize(1, b, j, s, nt);
    std::int32_t& e = bm[static_cast<std::int64_t>(j - 2) * (nlev - 1)];  // element (1, j)
    if (n > e) e = n;
  }
  // Inside every branch of levels 2 .. nlev-1.
  if (nlev > 2) visitlevel(2, nlev, bm, s, nt, b);
}

bool nodetabok(int k, int s, Table<const std::int32_t> nodetab) {
  const std::int64_t ns = s;
  if (k < 0 || ns < static_cast<std::int64_t>(k) + 2 || nodetab.size() < 2 * ns) return false;
  const std::int32_t* nt = nodetab.data();
  if (nt[0] != 1 || nt[ns] != 2 || nt[1] != k || nt[ns + 1] != 3) return false;
  // Nodes 3.. are numbered as children in node order: node n's children, when
  // they are nodes, start at the next number not yet given.
  std::int64_t next = static_cast<std::int64_t>(k) + 3;
  for (std::int64_t n = 3; n <= ns; ++n) {
    if (n >= next) return false;  // nothing above it has it as a child
    const std::int64_t count = nt[n - 1], first = nt[ns + n - 1];
    if (count < 0) return false;
    if (first == 0) continue;
    if (first != next) return false;
    next += count;
    if (next > ns + 1) return false;
  }
  return next == ns + 1;
}

int branchfind(int lev, const int* b, int s, const int* nodetab) {
  if (lev < 0) return 0;
  int node = 2;
  for (int i = 2; i <= lev; ++i) {
    const int bi = b[i - 1];
    // A branch number below 1 names no branch at all.
    if (bi < 1 || bi > nchild(nodetab, node) || firstchild(nodetab, s, node) == 0) return 0;
    node = firstchild(nodetab, s, node) + bi - 1;
  }
  return node;
}

int branchsize(int lev1, const int* b, int lev2, int s, const int* nodetab) {
  // 1. The record itself.
  if (lev2 < lev1) return 0;
  int node = branchfind(lev1, b, s, nodetab);
  if (node == 0) {
    // A record of the lowest level is not a node; it still exists when its
    // parent node has that many children, and then it counts itself.
    if (lev2 != lev1 || lev1 < 3) return 0;
    const int parent = branchfind(lev1 - 1, b, s, nodetab);
    const int bl = b[lev1 - 1];
    if (parent == 0 || firstchild(nodetab, s, parent) != 0) return 0;
    return (bl >= 1 && bl <= nchild(nodetab, parent)) ? 1 : 0;
  }
  int n = 1;
  // 2. Level by level: the records of level i below the record are the
  // children of a run of n consecutive nodes of level i-1.
  for (int i = lev1 + 1; i <= lev2; ++i) {
    int sum = 0;
    int next = 0;
    for (int m = node; m < node + n; ++m) {
      const int fc = firstchild(nodetab, s, m);
      // Above the target level only nodes whose children are nodes lead on.
      if (fc != 0 || i == lev2) sum += nchild(nodetab, m);
      if (fc != 0 && next == 0) next = fc;
    }
    if (i != lev2) {
      if (next == 0) return 0;
      node = next;
    }
    n = sum;
  }
  // 3.
  return n;
}

int branchcnt(int lev, const int* b, int s, const int* nodetab) {
  if (lev <= 2) return 1;
  // The records before this one: its earlier siblings, and every level-lev
  // record below an earlier sibling of each of its ancestors from level 3 on.
  std::vector<int> path(b, b + lev);
  int cnt = b[lev - 1];
  for (int l = 3; l <= lev - 1; ++l) {
    const int keep = path[l - 1];
    for (int k = 1; k <= keep - 1; ++k) {
      path[l - 1] = k;
      cnt += branchsize(l, path.data(), lev, s, nodetab);
    }
    path[l - 1] = keep;
  }
  return cnt;
}

int branchpos(int lev, int s, const int* nodetab, const int* b, const int* lvloff,
              const int* nvals, int index) {
  if (lev <= 1) return index;
  if (lev == 2) return lvloff[0] + index;
  return lvloff[lev - 2] + (branchcnt(lev, b, s, nodetab) - 1) * nvals[lev - 1] + index;
}

std::int64_t mixradix(int n, const int* digits, const int* flags, const int* radices) {
  std::int64_t code = 0;
  for (int i = 1; i <= n; ++i) {
    if (flags[i - 1] != 0) {
      code = code * (static_cast<std::int64_t>(radices[i - 1]) + 1) + digits[i - 1];
    }
  }
  return code;
}

std::string dslabel(int nlev, const int* b) {
  std::string label = "1";
  for (int i = 2; i <= nlev && label.size() < 12; ++i) {
    label += '-';
    label += std::to_string(b[i - 1]);
  }
  label.resize(12, ' ');
  return label;
}

std::string obsctx(int dsno, int id, int obsno, int nlev, const int* b) {
  std::string ctx;
  if (id == 0 && obsno == 0 && nlev == 0) {
    // 1. Compile time: only the data structure is known.
    ctx = dsno != 0 ? " for data structure " + dec(dsno) + "." : ".";
  } else {
    // 2. A record of an observation.
    if (dsno != 0 && nlev > 1) {
      ctx = "data structure=" + dec(dsno) + ", obs=" + dec(obsno);
    } else {
      ctx = "obs=" + dec(obsno);
    }
    ctx += ", ID=" + dec(id);
    if (nlev > 1) {
      std::string label = dslabel(nlev, b);
      ctx += ", branch=" + label.substr(0, label.find_last_not_of(' ') + 1);
    }
  }
  ctx.resize(60, ' ');
  return ctx;
}

int findvarlev(int nlev, int levreq, int& lev, std::string_view name, const std::string* names,
               const int* first, const int* count, int& index, CtlLine& cur, int dsno,
               InfoLevels lv) {
  // Messages show the name's first 8 characters without trailing blanks.
  std::string_view shown = name.substr(0, std::min<std::size_t>(name.size(), 8));
  shown = shown.substr(0, static_cast<std::size_t>(
                              std::min<int>(lentrim(shown), static_cast<int>(shown.size()))));
  // Puts the column back on the start of the name, for the caret.
  auto backup = [&] {
    if (cur.col > 0) cur.col -= std::min<int>(lentrim(name), static_cast<int>(name.size()));
  };
  // The caret echo and a message, on the channels the info levels choose.
  auto report = [&](auto&& write) {
    for (int ch : {chout, chscreen}) {
      if ((ch == chout ? lv.filelvl : lv.scrlvl) <= 0) continue;
      showcaret(ch, cur.buf, cur.col);
      write(ch);
    }
  };

  // 1. The first level that holds the name.
  int found = 0;
  for (int l = 1; l <= nlev && found == 0; ++l) {
    const int k = findname8(name, names + (first[l - 1] - 1), count[l - 1]);
    if (k > 0) {
      index = k;
      lev = l;
      found = l;
    }
  }

  // 2. Not found at any level.
  if (found == 0) {
    backup();
    std::string ctx = obsctx(dsno, 0, 0, 0, nullptr);
    ctx.resize(ctx.find_last_not_of(' ') + 1);
    const std::string text = "ERROR:  variable '" + std::string(shown) + "' not found" + ctx;
    report([&](int ch) {
      int col = 1;
      wraptext(ch, col, 72, false, true, text);
    });
    return 1;
  }

  const std::string lead = "ERROR:  '" + std::string(shown) + "' is a level ";
  if (levreq < 0) {
    // 3. Exactly level -levreq.
    if (found == -levreq) return 0;
    backup();
    report([&](int ch) {
      msg2int(ch, 72, true, lead, found, " variable.  Expected a level ", -levreq,
              " variable here.");
    });
    return 2;
  }
  // 4. At most level levreq.
  if (found <= levreq) return 0;
  backup();
  report([&](int ch) {
    msg2int(ch, 72, true, lead, found,
            " variable.  The lowest permissible level here is level ", levreq, ".");
  });
  return found == levreq + 1 ? 3 : 4;
}

}  // namespace kez
