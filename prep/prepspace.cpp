// The scratch space of kezprep: every variable-size table of the run lives in
// one region of 8,000,000 bytes, laid out once after the pre-scan in a fixed
// order, and is never freed. Also the accessors of the name table.
#include "prep/prepspace.h"

#include <algorithm>
#include <string>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "common/runend.h"

namespace kez {

std::string_view prepname(const PrepState& st, int i) {
  return std::string_view(st.sp.names.data() + 8 * static_cast<std::int64_t>(i - 1), 8);
}

void setprepname(PrepState& st, int i, std::string_view name) {
  std::string v(name.substr(0, std::min<std::size_t>(name.size(), 8)));
  v.resize(8, ' ');
  std::copy(v.begin(), v.end(), st.sp.names.data() + 8 * static_cast<std::int64_t>(i - 1));
}

void spaceround(std::int64_t& start, int elsize, std::int64_t count, spacebytes& used) {
  spacebytes s = used % elsize == 0 ? used / elsize + 1 : used / elsize + 2;
  start = static_cast<std::int64_t>(s);
  used = static_cast<spacebytes>(elsize) * (count + s - 1);
}

namespace {

// Element size and count of every piece, in layout order.
struct PieceSize {
  int elsize;
  std::int64_t count;
};

std::array<PieceSize, nprepieces> piecesizes(const PrepState& st, std::int64_t l2,
                                             std::int64_t d, std::int64_t b) {
  const std::int64_t nvars = st.nvars, nds = st.nds, nlev = st.nlev, nv1 = st.nv1;
  const std::int64_t lvtab = nlev * nds;
  return {{{8, nvars},  {8, nvars},          {8, nvars},
           {8, nvars},  {4, d},              {4, nv1 + 2},
           {4, nvars},  {4, lvtab},          {4, lvtab},
           {4, lvtab},  {4, nvars},          {4, nlev * l2},
           {4, b * l2}, {4, 2 * b * l2},     {4, (nlev - 1) * (nlev - 1)},
           {4, nlev - 1}, {4, b},            {4, l2},
           {4, l2},     {4, nds},            {4, nds},
           {4, nds},    {4, nds},            {4, nvars},
           {1, 8 * nvars}, {4, nds * (nlev - 1)}}};
}

[[noreturn]] void nospace(std::int64_t l2, std::int64_t d, std::int64_t b) {
  msgroute(1, 1, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: insufficient scratch space is available.  Try reducing the size");
    writeline(ch, "of allocated scratch arrays by setting the following options");
    writeline(ch, "(current values indicated):");
    msg1int(ch, 72, true, "   maximum number of level 2 branches = ", l2, ";");
    msg1int(ch, 72, true, "   maximum data space = ", d, ";");
    msg1int(ch, 72, true, "   maximum branch space = ", b, ";");
  });
  endrun(1);
}

}  // namespace

void prepspace(PrepState& st) {
  std::int64_t l2 = st.maxl2 != 0 ? st.maxl2 : 500;
  std::int64_t d = st.maxdata != 0 ? st.maxdata : 1000000;
  std::int64_t b = st.maxbranch != 0 ? st.maxbranch : 200;
  // Values of the last trial, for the message.
  std::int64_t triedl2 = l2, triedd = d, triedb = b;
  spacebytes previous = 0;
  std::array<std::int64_t, nprepieces> start{};
  std::array<spacebytes, nprepieces> end{};
  bool fits = false;
  while (l2 != 0 && d != 0 && b != 0) {
    triedl2 = l2;
    triedd = d;
    triedb = b;
    auto sizes = piecesizes(st, l2, d, b);
    spacebytes used = 0;
    for (int k = 0; k < nprepieces; ++k) {
      spaceround(start[k], sizes[k].elsize, sizes[k].count, used);
      end[k] = used;
    }
    if (used <= prepworksize) {
      fits = true;
      break;
    }
    // Only the maxima left to us shrink; with all three set the next trial
    // would give the same total.
    if (used == previous) break;
    previous = used;
    if (st.maxl2 == 0) l2 = l2 * 95 / 100;
    if (st.maxdata == 0) d = d * 95 / 100;
    if (st.maxbranch == 0) b = b * 95 / 100;
  }
  if (!fits) nospace(triedl2, triedd, triedb);

  st.maxl2 = static_cast<int>(l2);
  st.maxdata = static_cast<int>(d);
  st.maxbranch = static_cast<int>(b);
  st.sp.start = start;
  auto sizes = piecesizes(st, l2, d, b);
  auto n = [&](int k) { return sizes[k - 1].count; };
  auto e = [&](int k) { return static_cast<std::int64_t>(end[k - 1]); };
  PrepSpace& sp = st.sp;
  WorkSpace& ws = st.ws;
  sp.sums = ws.place<double>(n(1), e(1), 1, 1);
  sp.sumsq = ws.place<double>(n(2), e(2), 1, 1);
  sp.mins = ws.place<double>(n(3), e(3), 1, 1);
  sp.maxs = ws.place<double>(n(4), e(4), 1, 1);
  sp.dsvalvec = ws.place<float>(n(5), e(5), 1, 1);
  sp.lev1blk = ws.place<float>(n(6), e(6), 1, 1);
  sp.devcode = ws.place<float>(n(7), e(7), 1, 1);
  sp.levcount = ws.place<std::int32_t>(n(8), e(8), 1, 1);
  sp.firstvar = ws.place<std::int32_t>(n(9), e(9), 1, 1);
  sp.nbnum = ws.place<std::int32_t>(n(10), e(10), 1, 1);
  sp.nvals = ws.place<std::int32_t>(n(11), e(11), 1, 1);
  sp.dslvloff = ws.place<std::int32_t>(n(12), e(12), 1, 1);
  sp.subcounts = ws.place<std::int32_t>(n(13), e(13), 1, 1);
  sp.dsnodetab = ws.place<std::int32_t>(n(14), e(14), 1, 1);
  sp.branchmax = ws.place<std::int32_t>(n(15), e(15), 1, 1);
  sp.brpos = ws.place<std::int32_t>(n(16), e(16), 1, 1);
  sp.sccopy = ws.place<std::int32_t>(n(17), e(17), 1, 1);
  sp.brdsno = ws.place<std::int32_t>(n(18), e(18), 1, 1);
  sp.brdsidx = ws.place<std::int32_t>(n(19), e(19), 1, 1);
  sp.dsnum = ws.place<std::int32_t>(n(20), e(20), 1, 1);
  sp.depth = ws.place<std::int32_t>(n(21), e(21), 1, 1);
  sp.dsbranches = ws.place<std::int32_t>(n(22), e(22), 1, 1);
  sp.rectflag = ws.place<std::int32_t>(n(23), e(23), 1, 1);
  sp.samename = ws.place<std::int32_t>(n(24), e(24), 1, 1);
  sp.names = ws.place<char>(n(25), e(25), 1, 1);
  sp.started = ws.place<std::int32_t>(n(26), e(26), 1, 1);
}

void prepinit(PrepState& st) {
  PrepSpace& sp = st.sp;
  // Every piece starts at zero; only these differ.
  if (st.deviations != 0)
    for (int v = 3; v <= st.nvars; ++v) sp.devcode(v) = devmean();
  setprepname(st, 1, "_id");
  setprepname(st, 2, "_one");
}

}  // namespace kez
