// Binds the views through which contcov and contcovgrad read one case's
// continuous block to the vectors of a test world: the case's distribution
// levels and draws, the class's loadings, the distributions, their
// covariances, the parameters and the continuous values.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/lik/contcov.h"

namespace kez::testutil {

template <class T>
Table<T> contview(std::vector<T>& v) {
  return Table<T>(v.data(), static_cast<std::int64_t>(v.size()));
}

// The views a world binds: the case, the class's loadings, the
// distributions, the covariances and what contcov reads.
struct ContViews {
  ScrHead head;
  CaseView c;
  ClassLoads lc;
  DistView dv;
  CovStore cs;
  ContIn in;
};

// W, a ContViews, holds n and the vectors named below.
template <class W>
void bindcontworld(W& w) {
  w.c.h = &w.head;
  w.c.distlevel = contview(w.distlevel);
  w.c.distdraws = contview(w.distdraws);
  w.lc.rows = w.n;
  w.lc.code = contview(w.lcode);
  w.lc.start = contview(w.lstart);
  w.lc.load = contview(w.load);
  w.lc.dload = contview(w.dload);
  w.dv.distcode = contview(w.distcode);
  w.dv.distdim = contview(w.distdim);
  w.dv.distpar1 = contview(w.distpar1);
  w.dv.distrestr = contview(w.distrestr);
  w.dv.restrmap = contview(w.restrmap);
  w.cs.cov = contview(w.cov);
  w.cs.dcov = contview(w.dcov);
  w.cs.work = contview(w.covwork);
  w.in.c = &w.c;
  w.in.lc = &w.lc;
  w.in.dv = &w.dv;
  w.in.cov = &w.cs;
  w.in.ncont = w.n;
  w.in.par = contview(w.par);
  w.in.grad = contview(w.grad);
  w.in.cvcont = w.cv.data();
  w.in.awork = contview(w.awork);
  w.in.dawork = contview(w.dawork);
  w.in.lv = InfoLevels{1, 1};
}

}  // namespace kez::testutil
