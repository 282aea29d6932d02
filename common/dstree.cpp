// Walks of the observation tree (node table and level offsets) that locate a
// record, count the records below it, rank it within its level-2 branch and
// find its values; the mixed-radix code, the branch label, the observation
// context of messages and the lookup of a variable's level.
#include "common/dstree.h"

#include "common/channels.h"
#include "common/msgwriter.h"

#include <algorithm>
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

}  // namespace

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
               int filelvl, int scrlvl) {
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
      if ((ch == chout ? filelvl : scrlvl) <= 0) continue;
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
