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

void spaceround(std::int64_t& start, int elsize, std::int64_t count, SpaceCount& used) {
  start = placepiece(spaceroundrule, elsize, count, used).value();
}

namespace {

// The pieces of the scratch space in layout order, for the maxima l2, d and
// b: calls piece(table, count) once per piece with the table of PrepSpace that
// receives it and its number of elements. The counts are checked products,
// so that no maxima the options can give make one wrap.
template <class Piece>
void preppieces(const PrepState& st, PrepSpace& sp, SpaceCount l2, SpaceCount d, SpaceCount b,
                Piece&& piece) {
  const SpaceCount nvars = st.nvars, nds = st.nds, nlev = st.nlev, nv1 = st.nv1;
  const SpaceCount lvtab = nlev * nds;
  piece(sp.sums, nvars);
  piece(sp.sumsq, nvars);
  piece(sp.mins, nvars);
  piece(sp.maxs, nvars);
  piece(sp.dsvalvec, d);
  piece(sp.lev1blk, nv1 + 2);
  piece(sp.devcode, nvars);
  piece(sp.levcount, lvtab);
  piece(sp.firstvar, lvtab);
  piece(sp.nbnum, lvtab);
  piece(sp.nvals, nvars);
  piece(sp.dslvloff, nlev * l2);
  piece(sp.subcounts, b * l2);
  piece(sp.dsnodetab, 2 * b * l2);
  piece(sp.branchmax, (nlev - 1) * (nlev - 1));
  piece(sp.brpos, nlev - 1);
  piece(sp.sccopy, b);
  piece(sp.brdsno, l2);
  piece(sp.brdsidx, l2);
  piece(sp.dsnum, nds);
  piece(sp.depth, nds);
  piece(sp.dsbranches, nds);
  piece(sp.rectflag, nds);
  piece(sp.samename, nvars);
  piece(sp.names, 8 * nvars);
  piece(sp.started, nds * (nlev - 1));
}

[[noreturn]] void nospace(std::int64_t l2, std::int64_t d, std::int64_t b) {
  msgroute({1, 1}, [&](int ch) {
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
  PrepSpace& sp = st.sp;
  WorkSpace& ws = st.ws;
  auto pieces = [&](auto&& piece) { preppieces(st, sp, l2, d, b, piece); };
  // Values of the last trial, for the message.
  std::int64_t triedl2 = l2, triedd = d, triedb = b;
  bool fits = false;
  while (l2 != 0 && d != 0 && b != 0) {
    triedl2 = l2;
    triedd = d;
    triedb = b;
    const Layout trial = planpieces(ws.workused(), spaceroundrule, pieces);
    if (trial.faulty()) bugstop({1, 1});
    if (trial.fits(ws.worksize())) {
      fits = true;
      break;
    }
    // Only the maxima left to us shrink, and every one that shrinks makes the
    // total smaller; with all three set a further trial would give the same
    // total, so the search ends here.
    if (st.maxl2 != 0 && st.maxdata != 0 && st.maxbranch != 0) break;
    if (st.maxl2 == 0) l2 = l2 * 95 / 100;
    if (st.maxdata == 0) d = d * 95 / 100;
    if (st.maxbranch == 0) b = b * 95 / 100;
  }
  if (!fits) nospace(triedl2, triedd, triedb);

  st.maxl2 = static_cast<int>(l2);
  st.maxdata = static_cast<int>(d);
  st.maxbranch = static_cast<int>(b);
  carvepieces(ws, spaceroundrule, pieces, {1, 1});
  int k = 0;
  pieces([&](const auto& table, SpaceCount) {
    if (k < nprepieces) sp.start[k] = ws.startof(table);
    ++k;
  });
  if (k != nprepieces) bugstop({1, 1});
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
