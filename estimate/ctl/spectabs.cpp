// The layout of the statement tables: one fixed order, runs of one
// element type, the size checked once when the whole layout is known.
#include "estimate/ctl/spectabs.h"

#include <algorithm>
#include <vector>

namespace kez {

namespace {

constexpr PlaceRule runfirst{StartRule::skipone, 0};    // u / s + 2
constexpr PlaceRule runnext{StartRule::firstwhole, 0};  // right after the piece before
constexpr PlaceRule runend{StartRule::firstwhole, 1};   // an empty piece: one spare element

// The pieces of one run, laid out and later bound to their tables.
template <class T>
class Run {
 public:
  void add(Table<T>& t, SpaceCount n) { pieces_.push_back({&t, n}); }
  void plan(Layout& lay) {
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      slots_.push_back(lay.add<T>(pieces_[i].n, i == 0 ? runfirst : runnext));
    lay.add<T>(0, runend);
  }
  void bind(WorkSpace& ws, int filelvl, int scrlvl) {
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      *pieces_[i].t = ws.view(slots_[i], {filelvl, scrlvl});
  }

 private:
  struct Piece {
    Table<T>* t;
    SpaceCount n;
  };
  std::vector<Piece> pieces_;
  std::vector<Slot<T>> slots_;
};

}  // namespace

void carvespec(WorkSpace& ws, const SpecSize& sz, const Limits& lim, SpecTabs& t, InfoLevels lv) {
  const SpaceCount nparext = sz.nparext, ngrid = sz.ngrid, nmodel = sz.nmodel, ndist = sz.ndist,
                   sumdim = sz.sumdim, sumdim2 = sz.sumdim2, nregset = sz.nregset,
                   nparname = sz.nparname, nspline = sz.nspline;
  Run<double> dbl;
  dbl.add(t.parval, nparext);
  dbl.add(t.gridreal, ngrid * 2);
  Run<float> real;
  real.add(t.exprcode, lim.maxxnode);
  Run<std::int32_t> in;
  in.add(t.gridint, ngrid * 4);
  in.add(t.eqlevel, nmodel);
  in.add(t.distdim, ndist);
  in.add(t.intpoints, sumdim);
  in.add(t.dimwork, sumdim);
  in.add(t.parmrange, nparext);
  in.add(t.distpar1, ndist);
  in.add(t.distnpar, ndist);
  in.add(t.distcode, ndist);
  in.add(t.distrestr, ndist);
  in.add(t.restrmap, sumdim2 + 1);
  in.add(t.meqcode, lim.maxmeno);
  in.add(t.meqstart, nmodel);
  in.add(t.modeldsnum, nmodel);
  in.add(t.modeltype, nmodel);
  in.add(t.numden, nmodel);
  in.add(t.modeldsidx, nmodel);
  in.add(t.regsetnvar, nregset);
  in.add(t.regsetpos, nregset);
  in.add(t.pvmref, lim.maxref);
  in.add(t.regsetref, lim.maxref);
  in.add(t.distref, lim.maxref);
  in.add(t.pvmpar1, nparname);
  in.add(t.pvmdim, nparname);
  in.add(t.statvarptr, nmodel);
  in.add(t.statvarlist, lim.maxstatvar);
  in.add(t.tfmask, nparext);
  in.add(t.splpar1, nspline);
  in.add(t.splnode1, nspline);
  in.add(t.splnnode, nspline);
  in.add(t.spltype, nspline);
  in.add(t.splref, lim.maxref);
  Run<std::int32_t> one;
  one.add(t.stdnormonly, 1);
  Run<char> chr;
  chr.add(t.parname, nparext * 8);
  chr.add(t.dimname, sumdim * 12);
  chr.add(t.timevar, ndist * 8);
  chr.add(t.pvmname, nparname * 12);
  chr.add(t.regsetname, nregset * 12);
  chr.add(t.splname, nspline * 12);

  Layout lay(ws.workused());
  dbl.plan(lay);
  real.plan(lay);
  in.plan(lay);
  one.plan(lay);
  chr.plan(lay);
  ws.take(lay, lv);
  dbl.bind(ws, lv.filelvl, lv.scrlvl);
  real.bind(ws, lv.filelvl, lv.scrlvl);
  in.bind(ws, lv.filelvl, lv.scrlvl);
  one.bind(ws, lv.filelvl, lv.scrlvl);
  chr.bind(ws, lv.filelvl, lv.scrlvl);
  t.distnoincr.assign(static_cast<std::size_t>(std::max<std::int64_t>(sz.ndist, 0)), 0);
}

}  // namespace kez
