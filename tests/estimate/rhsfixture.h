// Test support for model right-hand sides: the tables of a small
// specification whose definitions are entered directly, a data set of two
// structures with two levels each, and one right-hand side read from a line
// that starts with "MODEL =".
//
// Level 1 holds _id, _one, AGE, FAMILY, SETNO, K, T0 (codes 12 to 18 with
// NVARS 10: AGE is 14), level 2 holds SPELL, X2, LONGNAME (codes 23 to 25).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defframe.h"
#include "estimate/ctl/defparm.h"
#include "estimate/ctl/modelrhs.h"
#include "estimate/ctl/pass2.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez::testutil {

using Ints = std::vector<std::int32_t>;

struct RhsSpec : SpecFixture {
  std::vector<float> structno{1, 2};
  std::vector<std::int32_t> nlevels{2, 2}, varcount{7, 3, 7, 3}, varfirst{1, 8, 1, 8};
  std::vector<char> varnames;
  CtlRun run;
  // What rdmodelrhs is called with.
  int outlevel = 1;
  std::int32_t type = 43;
  RhsStates st{0, 99, -1};
  std::string prefix = "MODEL = ", tname = "probit", term = ";";
  std::int64_t model = 1;

  // A specification with nstartval starting values and nparext parameters
  // with the matrices' inverses; maxmeno and maxstatvar as given.
  explicit RhsSpec(std::int64_t nstartval = 40, std::int64_t nparext = 100,
                   std::int32_t maxmeno = 200, std::int32_t maxstatvar = 20) {
    sz.nmodel = 2;
    sz.ndist = 3;
    sz.sumdim = 6;
    sz.sumdim2 = 36;
    sz.nregset = 3;
    sz.nparname = 6;
    sz.nspline = 3;
    sz.nstartval = nstartval;
    sz.nparext = nparext;
    lim.maxmeno = maxmeno;
    lim.maxxnode = 500;
    lim.maxref = 10;
    lim.maxstatvar = maxstatvar;
    set.proficiency = 1;
    ds.head.nlev = 2;
    ds.head.nds = 2;
    ds.head.nvars = 10;
    ds.names = {"_id     ", "_one    ", "AGE     ", "FAMILY  ", "SETNO   ",
                "K       ", "T0      ", "SPELL   ", "X2      ", "LONGNAME"};
    for (const std::string& s : ds.names) varnames.insert(varnames.end(), s.begin(), s.end());
    ds.dsstructno = Table<float>(structno.data(), 2);
    ds.dsnlevels = Table<std::int32_t>(nlevels.data(), 2);
    ds.dsvarcount = Table<std::int32_t>(varcount.data(), 4);
    ds.dsvarfirst = Table<std::int32_t>(varfirst.data(), 4);
    ds.dsvarname = Table<char>(varnames.data(), static_cast<std::int64_t>(varnames.size()));
    carve(400000);
    // Model 1 in structure 1, model 2 in structure 2; model 1's statistics
    // block is open with its one outcome slot.
    t.modeldsnum(1) = 1;
    t.modeldsidx(1) = 1;
    t.modeldsnum(2) = 2;
    t.modeldsidx(2) = 2;
    t.statvarlist(1) = -1;
    n.statfill = 1;
  }

  // ---- definitions, as their readers would leave them ----
  void name12at(Table<char> tab, std::int64_t k, const std::string& name) {
    const std::string s = name12(name);
    std::copy(s.begin(), s.end(), tab.data() + 12 * (k - 1));
  }
  // A PARAMETER (rows 1), VECTOR (cols 1) or MATRIX taking parameters from
  // par1 on.
  void defpar(const std::string& name, int kind, std::int64_t rows, std::int64_t cols,
              std::int32_t par1) {
    const std::int64_t k = ++n.pardefs;
    name12at(t.pvmname, k, name);
    t.pvmdim(k) = *pvmencode(kind, rows, cols, sz.nstartval);
    t.pvmpar1(k) = par1;
  }
  void defregset(const std::string& name) { name12at(t.regsetname, ++n.regsets, name); }
  void defspline(const std::string& name) { name12at(t.splname, ++n.splines, name); }
  // A distribution whose dimensions have these names.
  void defdist(const std::vector<std::string>& dims) {
    std::int64_t before = 0;
    for (std::int64_t d = 1; d <= n.dists; ++d) before += t.distdim(d);
    const std::int64_t k = ++n.dists;
    t.distdim(k) = static_cast<std::int32_t>(dims.size());
    for (std::size_t e = 0; e < dims.size(); ++e)
      name12at(t.dimname, before + static_cast<std::int64_t>(e) + 1, dims[e]);
  }

  // Reads the right-hand side after "MODEL =" on the first line of text.
  RhsSpec& read(const std::string& text) {
    run = runctl(text, [&] {
      CtlLine c(chctl);
      nextline(c);
      Pass2 p{c, set, lim, sz, ds, t, n};
      kwmatch(c, "MODEL =");
      rdmodelrhs(p, model, outlevel, modeltypeof(type), st, RhsTexts{prefix, tname, term});
      col = c.col;
    });
    return *this;
  }
  int col = 0;  // the column after the right-hand side

  // The meqcode words from..meqlen.
  Ints words(std::int64_t from = 1) const {
    Ints w;
    for (std::int64_t i = from; i <= n.meqlen; ++i) w.push_back(t.meqcode(i));
    return w;
  }
  // The statistics words 1..statfill.
  Ints stats() const {
    Ints w;
    for (std::int64_t i = 1; i <= n.statfill; ++i) w.push_back(t.statvarlist(i));
    return w;
  }
};

}  // namespace kez::testutil
