// The evaluation arrays of one case: sizes, layout and binding.
#include "estimate/lik/evalwork.h"

#include <algorithm>
#include <cstdlib>

#include "common/fatal.h"
#include "common/layout.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/mapcode.h"

namespace kez {

namespace {

// Blocks of one equation, and what a hazard equation asks besides.
struct EqShape {
  // Summed over every term of the equation whatever its kind; caseshape keeps the largest such sum
  // as d.blocks, which later sets the width 1 + blocks of every predictor matrix.
  std::int64_t blocks = 0;
  std::int64_t cols = 0, resf = 0, durf = 0;  // ordinary, residual, duration-spline factors
  std::int64_t refs = 0, coef = 0, nodes = 0;  // duration-spline references
};

}  // namespace

// p is the 1-based position, in intpoints and ghqoffset, of the first dimension of distribution d.
// For example, with distdim {2,1} and intpoints {0,5,0}, distribution 1 gets intflag 1 and pushes
// limit {0,5}, offset {0, ghqoffset(2)} and haspoints {0,1}; distribution 2 gets intflag 0 and
// pushes nothing; p ends at 4.
IntegTabs integtabs(Table<const std::int32_t> distdim, Table<const std::int32_t> intpoints,
                    Table<const std::int32_t> ghqoffset, Table<const double> nodes,
                    Table<const double> weights) {
  IntegTabs g;
  g.nodes = nodes;
  g.weights = weights;
  // A distribution with points in some dimension is integrated with all its
  // dimensions in place; one without points there (no model integrates it)
  // has limit 0 and is never active, so it adds no node.
  std::int64_t p = 1;
  // Positions past the end of intpoints read as 0 points, so a shorter table leaves its trailing
  // dimensions without points instead of reading outside it.
  auto points = [&](std::int64_t q) { return q <= intpoints.size() ? intpoints(q) : 0; };
  for (std::int64_t d = 1; d <= distdim.size(); ++d) {
    const std::int32_t n = distdim(d);
    std::int32_t flag = 0;
    // Once any dimension of the distribution has points, flag stays 1.
    for (std::int32_t i = 0; i < n; ++i) flag = points(p + i) > 0 ? 1 : flag;
    g.intflag.push_back(flag);
    for (std::int32_t i = 0; i < n && flag == 1; ++i) {
      const bool has = points(p + i) > 0;
      g.limit.push_back(has ? points(p + i) : 0);
      g.offset.push_back(has ? ghqoffset(p + i) : 0);
      g.haspoints.push_back(has ? 1 : 0);
    }
    p += n;
  }
  return g;
}

SplineView splview(const SpecTabs& t) {
  SplineView v;
  v.spltype = t.spltype;
  v.splnnode = t.splnnode;
  v.splnode1 = t.splnode1;
  v.splpar1 = t.splpar1;
  v.exprcode = t.exprcode;
  return v;
}

// kind holds the kind of the current term, and the entries after a term belong to it until the
// next term. An end entry closes the equation and folds its sums into d, into the hazard maxima
// only when its position lies before hazend. With an empty map hazend is 1.
void caseshape(const CaseView& c, const SplineView& spl, EvalDims& d, InfoLevels lv) {
  const ScrHead& h = *c.h;
  // The hazard equations are the first storage group.
  const std::int64_t hazend = h.nmap() > 0 ? h.mapstart(2) : 1;
  EqShape e;
  int kind = 0;
  mapwalk(
      c.mapmoel,
      [&](const MapEntry& en) {
        switch (en.kind) {
          case MapKind::end:
            d.blocks = std::max(d.blocks, e.blocks);
            if (en.pos < hazend) {
              d.haz.maxcols = std::max(d.haz.maxcols, e.cols);
              d.haz.maxresf = std::max(d.haz.maxresf, e.resf);
              d.haz.maxdurf = std::max(d.haz.maxdurf, e.durf);
              d.haz.maxrefs = std::max(d.haz.maxrefs, e.refs);
              d.haz.maxcoef = std::max(d.haz.maxcoef, e.coef);
              d.haz.maxnodes = std::max(d.haz.maxnodes, e.nodes);
            }
            // Resetting kind to 0 makes any later non-term entry that comes before a term of the
            // next equation stop at the check below.
            e = EqShape{};
            kind = 0;
            return;
          // Thresholds and bounds entries add nothing to the shape and may come before the first
          // term.
          case MapKind::thresholds:
          case MapKind::bounds:
            return;
          case MapKind::term: {
            kind = en.termkind();
            const std::int64_t m = en.blocks();
            if (m < 0) bugstop(lv);
            e.blocks += m;
            if (kind == mapc::ordinary) e.cols += m;
            if (kind == mapc::intresid) e.resf += m;
            if (kind == mapc::durspline) e.durf += m;
            return;
          }
          default:
            break;
        }
        // Every other entry kind must follow a term of the same equation.
        if (kind == 0) bugstop(lv);
        if (en.kind == MapKind::spline) {
          const std::int32_t s = en.splineno();
          // The spline number is checked against splpar1 before splcoef and splnnode read it.
          if (s < 1 || s > spl.splpar1.size()) bugstop(lv);
          ++e.refs;
          e.coef += splcoef(spl, s);
          e.nodes += spl.splnnode(s);
        }
      },
      lv);
  // The spells: sub-records and time marks (4 words each at the start of
  // the hazard values).
  const std::int64_t nhaz = h.ncls(clhazard);
  if (nhaz > 0) {
    const std::int64_t b = h.valstart(1);
    // The spells take 4 words each from valstart(1). With nhaz = 2 and b = 10, it reads words 11,
    // 13, 15 and 17, and the last word, 17, must lie within casevals.
    if (b < 1 || b + 4 * nhaz - 1 > c.casevals.size()) bugstop(lv);
    for (std::int64_t u = 0; u < nhaz; ++u) {
      const auto t = static_cast<std::int64_t>(c.casevals(b + 4 * u + 1));
      const auto en = static_cast<std::int64_t>(c.casevals(b + 4 * u + 3));
      d.haz.maxsub = std::max(d.haz.maxsub, t);
      // Word 4 of a spell is its last mark index e; marks run from 0 to e, so e + 1 of them are
      // needed.
      d.haz.maxmarks = std::max(d.haz.maxmarks, en + 1);
    }
    d.haz.maxhaz = std::max(d.haz.maxhaz, nhaz);
  }
}

EvalDims evaldims(const CaseStore& s, Table<const std::int32_t> distdim, const SplineView& spl,
                  std::int64_t nslots, InfoLevels lv) {
  // d starts at zero with nslots and ndist set, and each case visited only raises the maxima.
  EvalDims d;
  d.nslots = nslots;
  d.ndist = distdim.size();
  s.each(lv, [&](std::int64_t, const CaseView& c) {
    evaldimscase(d, c, distdim, spl, lv);
    return true;
  });
  return d;
}

void evaldimscase(EvalDims& d, const CaseView& c, Table<const std::int32_t> distdim,
                  const SplineView& spl, InfoLevels lv) {
  {
    const ScrHead& h = *c.h;
    for (int cl = 1; cl <= neqclass; ++cl) {
      // For the multinomial-logit class the rows are its equations (mnleqs), not its outcome
      // count.
      const std::int64_t rows = cl == clmnl ? h.mnleqs() : h.ncls(cl);
      d.rows[cl] = std::max(d.rows[cl], rows);
      // The loading entries of the class in this case.
      std::int64_t n = 0;
      for (std::int64_t j = 1; j <= d.ndist; ++j) {
        LoadForm f{};
        // Class codes are stored class by class with ndist codes each. With ndist = 3, class 2 and
        // distribution 1 read clscode(4). A code that does not decode stops the run.
        if (!decodeload(c.clscode((cl - 1) * d.ndist + j), f)) bugstop(lv);
        // Draws count at least 1, so a distribution without draws still adds its dimensions once.
        // bindcase lays the blocks out with the same formula, so its totals never exceed these
        // maxima.
        n += loadblocklen(f, rows, distdim(j) * std::max<std::int64_t>(c.distdraws(j), 1));
      }
      d.loads[cl] = std::max(d.loads[cl], n);
    }
    // Logit and probit outcomes share the matrices lpp and lpw, so their counts are added.
    d.lprows = std::max<std::int64_t>(d.lprows, h.ncls(cllogit) + h.ncls(clprobit));
    caseshape(c, spl, d, lv);
  }
}

void carvecasework(WorkSpace& ws, const EvalDims& d, const SplineView& spl, CaseWork& w,
                   InfoLevels lv) {
  w.dims = d;
  w.spl = spl;
  // For example, with blocks = 3 and no continuous outcome in any case, rowsof gives 1 row, and
  // contp still gets 1 x 4 entries, so every piece is non-empty.
  const SpaceCount cols = SpaceCount(1) + d.blocks;
  auto rowsof = [&](std::int64_t r) { return SpaceCount(std::max<std::int64_t>(r, 1)); };
  const SpaceCount hrows = rowsof(d.rows[clhazard]);
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(w.grad, SpaceCount(std::max<std::int64_t>(d.nslots, 1)));
        for (int cl = 1; cl <= neqclass; ++cl) {
          piece(w.start[cl], SpaceCount(std::max<std::int64_t>(d.ndist, 1)));
          // One entry more than the largest block total: the starts are 0-based offsets with entry
          // 1 at start + 1, and bindcase binds at + 1 entries.
          piece(w.load[cl], SpaceCount(d.loads[cl]) + 1);
          piece(w.dload[cl], SpaceCount(d.loads[cl]) + 1);
        }
        piece(w.lpp, rowsof(d.lprows) * cols);
        piece(w.lpw, rowsof(d.lprows) * cols);
        piece(w.contp, rowsof(d.rows[clcontin]) * cols);
        piece(w.contw, rowsof(d.rows[clcontin]) * cols);
        piece(w.binp, rowsof(d.rows[clbinom]) * cols);
        piece(w.binw, rowsof(d.rows[clbinom]) * cols);
        piece(w.nbdp, rowsof(d.rows[clnegbin]) * cols);
        piece(w.nbdw, rowsof(d.rows[clnegbin]) * cols);
        piece(w.nbip, rowsof(d.rows[clnegbin]) * cols);
        piece(w.nbiw, rowsof(d.rows[clnegbin]) * cols);
        piece(w.poip, rowsof(d.rows[clpoisson]) * cols);
        piece(w.poiw, rowsof(d.rows[clpoisson]) * cols);
        piece(w.mnlp, rowsof(d.rows[clmnl]) * cols);
        piece(w.mnlw, rowsof(d.rows[clmnl]) * cols);
        // Two bounds per logit or probit row, lower and upper.
        piece(w.bounds, SpaceCount(2) * rowsof(d.lprows));
        piece(w.dbounds, SpaceCount(2) * rowsof(d.lprows));
        piece(w.n01, rowsof(d.rows[clprobit]));
        piece(w.i1, hrows);
        piece(w.i2, hrows);
        piece(w.di1, hrows * SpaceCount(std::max<std::int64_t>(d.nslots, 1)));
        piece(w.di2, hrows * SpaceCount(std::max<std::int64_t>(d.nslots, 1)));
      },
      lv);
  // The hazard work is carved only when some case has hazard outcomes; otherwise a.hw is left null
  // below.
  if (d.rows[clhazard] > 0) carvehazwork(ws, w.hw, d.haz, lv);

  // What stays the same from case to case.
  EqArrays& a = w.a;
  auto pred = [](std::int64_t rows, Table<double> p, Table<double> wt) {
    PredMat m;
    // The stride matches the row count carved for the matrix, floored at 1 in the same way.
    m.stride = std::max<std::int64_t>(rows, 1);
    m.p = p;
    m.w = wt;
    return m;
  };
  a.lp = pred(d.lprows, w.lpp, w.lpw);
  a.cont = pred(d.rows[clcontin], w.contp, w.contw);
  a.binom = pred(d.rows[clbinom], w.binp, w.binw);
  a.nbdisp = pred(d.rows[clnegbin], w.nbdp, w.nbdw);
  a.nbinc = pred(d.rows[clnegbin], w.nbip, w.nbiw);
  a.pois = pred(d.rows[clpoisson], w.poip, w.poiw);
  a.mnl = pred(d.rows[clmnl], w.mnlp, w.mnlw);
  a.bounds = w.bounds;
  a.dbounds = w.dbounds;
  a.n01 = w.n01;
  // a keeps the addresses of w.spl, w.hw and w.caselnl, so a copy of w would still point into the
  // original.
  a.spl = &w.spl;
  a.hw = d.rows[clhazard] > 0 ? &w.hw : nullptr;
  a.haz.i1 = w.i1;
  a.haz.i2 = w.i2;
  a.haz.di1 = w.di1;
  a.haz.di2 = w.di2;
  a.caselnl = &w.caselnl;
}

void bindcase(const CaseView& c, Table<const std::int32_t> distdim, CaseWork& w, InfoLevels lv,
              bool noloads) {
  const ScrHead& h = *c.h;
  const EvalDims& d = w.dims;
  EqArrays& a = w.a;
  a.nhaz = h.ncls(clhazard);
  a.nlogit = h.ncls(cllogit);
  a.nprobit = h.ncls(clprobit);
  a.ncont = h.ncls(clcontin);
  a.nbinom = h.ncls(clbinom);
  a.nnegbin = h.ncls(clnegbin);
  a.npois = h.ncls(clpoisson);
  a.nmnl = h.ncls(clmnl);
  a.nmnleq = h.mnleqs();
  // The five storage groups: entry g holds the starts of group g + 1 in the map and in the values.
  for (int g = 0; g < 5; ++g) {
    a.mapgroup[g] = h.mapstart(g + 1);
    a.cvgroup[g] = h.valstart(g + 1);
  }
  a.maplen = h.nmap();
  a.cvlen = h.nvals();
  // Indexed by class number; slot 0 is unused so that cl can index it directly.
  ClassLoads* loads[neqclass + 1] = {nullptr,   &a.lhaz,   &a.llogit, &a.lprobit, &a.lcont,
                                     &a.lbinom, &a.lnegbin, &a.lpois, &a.lmnl};
  for (int cl = 1; cl <= neqclass; ++cl) {
    const std::int64_t rows = cl == clmnl ? h.mnleqs() : h.ncls(cl);
    // The arrays were carved for the run maxima, so a case larger than they are stops here.
    if (rows > d.rows[cl]) bugstop(lv);
    ClassLoads& ld = *loads[cl];
    ld.rows = rows;
    // A view of this class's ndist codes in place in the case; null when there is no distribution.
    ld.code = Table<const std::int32_t>(d.ndist > 0 ? &c.clscode((cl - 1) * d.ndist + 1) : nullptr,
                                        d.ndist);
    if (noloads) {
      // No block to lay out or clear: every class code is -1.
      ld.start = Table<const std::int64_t>(w.start[cl].data(), d.ndist);
      ld.load = Table<double>(w.load[cl].data(), 1);
      ld.dload = Table<double>(w.dload[cl].data(), 1);
      continue;
    }
    if (!ld.checkforms()) bugstop(lv);
    std::int64_t at = 0;
    for (std::int64_t j = 1; j <= d.ndist; ++j) {
      w.start[cl](j) = at;
      // For example, with block lengths 6 and 4, the starts become {0, 6}, at ends at 10, and load
      // and dload are bound to 11 entries.
      at += loadblocklen(ld.form(j), rows, distdim(j) * std::max<std::int64_t>(c.distdraws(j), 1));
    }
    if (at > d.loads[cl]) bugstop(lv);
    ld.start = Table<const std::int64_t>(w.start[cl].data(), d.ndist);
    ld.load = Table<double>(w.load[cl].data(), at + 1);
    ld.dload = Table<double>(w.dload[cl].data(), at + 1);
  }
  if (!noloads) clearloads(w);
}

// Zeroes exactly the extents bound last: at + 1 entries per class, or 1 entry when the case was
// bound with noloads.
void clearloads(CaseWork& w) {
  EqArrays& a = w.a;
  for (ClassLoads* ld : {&a.lhaz, &a.llogit, &a.lprobit, &a.lcont, &a.lbinom, &a.lnegbin,
                         &a.lpois, &a.lmnl}) {
    std::fill(ld->load.data(), ld->load.data() + ld->load.size(), 0.0);
    std::fill(ld->dload.data(), ld->dload.data() + ld->dload.size(), 0.0);
  }
}

}  // namespace kez
