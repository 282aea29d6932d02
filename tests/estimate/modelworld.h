// Test support for the MODEL readers: the statement tables over a data
// set of one structure with two levels (or one), the variables Y, X, T1 and
// T2 at level 1 and G and TM at level 2, and four definitions for the
// threshold clause: the PARAMETER cut, the VECTOR cuts of three elements
// (not increasing), the INCREASING VECTOR incr and the 2 x 2 MATRIX mat;
// and one normal distribution of the single dimension e.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/pass2.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez::testutil {

struct ModelWorld : SpecFixture {
  std::vector<float> structs{1};
  std::vector<std::int32_t> count, first, depth;
  CtlRun run;

  explicit ModelWorld(int nlev = 2, std::int32_t maxmeno = 200) {
    sz.nmodel = 3;
    sz.nparname = 4;
    sz.nstartval = 20;
    sz.nparext = 24;
    sz.ndist = 1;
    sz.sumdim = 1;
    sz.sumdim2 = 1;
    lim.maxmeno = maxmeno;
    lim.maxxnode = 2000;
    lim.maxstatvar = 50;
    lim.maxref = 10;
    ds.head.nlev = nlev;
    ds.head.nds = 1;
    ds.head.nvars = 6;
    ds.names = {"Y       ", "X       ", "T1      ", "T2      ", "G       ", "TM      "};
    if (nlev == 2) {
      count = {4, 2};
      first = {1, 5};
    } else {
      count = {6};
      first = {1};
    }
    ds.dsstructno = Table<float>(structs.data(), 1);
    ds.dsvarcount = Table<std::int32_t>(count.data(), nlev);
    ds.dsvarfirst = Table<std::int32_t>(first.data(), nlev);
    depth = {nlev};
    ds.dsnlevels = Table<std::int32_t>(depth.data(), 1);
    carve(200000);
    t.stdnormonly(1) = 1;
    // The definitions, numbered 1 to 4, on the parameters 1, 2-4, 5-7, 8-11.
    const char* names[] = {"cut", "cuts", "incr", "mat"};
    const std::int32_t dims[] = {*pvmencode(pvmparameter, 1, 1, sz.nstartval),
                                 *pvmencode(pvmvector, 3, 1, sz.nstartval),
                                 *pvmencode(pvmvector, 3, 1, sz.nstartval),
                                 *pvmencode(pvmmatrix, 2, 2, sz.nstartval)};
    const std::int32_t par1[] = {1, 2, 5, 8};
    for (int k = 1; k <= 4; ++k) {
      std::string nm = names[k - 1];
      nm.resize(12, ' ');
      std::copy(nm.begin(), nm.end(), t.pvmname.data() + (k - 1) * 12);
      t.pvmdim(k) = dims[k - 1];
      t.pvmpar1(k) = par1[k - 1];
    }
    t.parmrange(5) = 41;
    // The distribution of one dimension e.
    t.distdim(1) = 1;
    const std::string e = "e           ";
    std::copy(e.begin(), e.end(), t.dimname.data());
    n.dists = 1;
    n.pardefs = 4;
    n.parcount = 11;
  }

  // Runs body on the control text, the cursor on its first line.
  ModelWorld& read(const std::string& text, const std::function<void(Pass2&)>& body) {
    run = runctl(text, [&] {
      CtlLine c(chctl);
      nextline(c);
      Pass2 p{c, set, lim, sz, ds, t, n};
      body(p);
    });
    return *this;
  }

  // meqcode from word a to word b.
  std::vector<std::int32_t> words(std::int64_t a, std::int64_t b) const {
    std::vector<std::int32_t> w;
    for (std::int64_t i = a; i <= b; ++i) w.push_back(t.meqcode(i));
    return w;
  }
};

}  // namespace kez::testutil
