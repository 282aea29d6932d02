// Test support for the readers of the distribution statements: the tables of
// a small specification in a work space of their own, DEFINE statements of
// the distribution kinds read one after another, and views of what they
// wrote.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ctlcursor.h"
#include "estimate/ctl/defarma.h"
#include "estimate/ctl/defmixture.h"
#include "estimate/ctl/defnormal.h"
#include "estimate/ctl/pass2.h"
#include "estimate/ctl/stmtkinds.h"
#include "tests/estimate/ctltest.h"
#include "tests/estimate/specfixture.h"

namespace kez::testutil {

using Ints = std::vector<std::int32_t>;

struct DistSpec : SpecFixture {
  CtlRun run;
  int col = 0;  // the cursor's column after the last statement read

  // ndist distributions with sumdim dimensions in all, the largest of
  // dimension maxdim; nstartval starting values; nparname definitions of
  // parameters, vectors and matrices; a data set of nlev levels.
  explicit DistSpec(std::int64_t ndist = 3, std::int64_t sumdim = 8, std::int64_t maxdim = 4,
                    std::int64_t nstartval = 40, std::int64_t nparname = 8, int nlev = 3) {
    sz.ndist = ndist;
    sz.sumdim = sumdim;
    sz.sumdim2 = sumdim * maxdim;  // at least the sum of the squares
    sz.nstartval = nstartval;
    sz.nparext = nstartval;
    sz.nparname = nparname;
    lim.maxref = 20;
    lim.maxxnode = 4;
    lim.maxmeno = 4;
    lim.maxstatvar = 2;
    ds.head.nlev = nlev;
    carve(2000000);
  }

  // Reads the DEFINE statements of text, one after another, as the
  // statement loop hands them on; stops at the first other text.
  DistSpec& read(const std::string& text) {
    run = runctl(text, [&] {
      CtlLine c(chctl);
      nextline(c);
      Pass2 p{c, set, lim, sz, ds, t, n};
      while (kwmatch(c, "DEFINE")) {
        switch (matchdefine2(c)) {
          case DefKind::normal:
            defnormal(p);
            break;
          case DefKind::mixture:
            defmixture(p);
            break;
          case DefKind::ar:
            defarma(p, armaar);
            break;
          case DefKind::ma:
            defarma(p, armama);
            break;
          case DefKind::arma:
            defarma(p, armaarma);
            break;
          case DefKind::cumar:
            defarma(p, armacumar);
            break;
          case DefKind::cumma:
            defarma(p, armacumma);
            break;
          case DefKind::cumarma:
            defarma(p, armacumarma);
            break;
          default:
            return;
        }
        col = c.col;
      }
    });
    return *this;
  }

  // Dimension e's name, distref's first n words, n domain codes from
  // parameter `first`, the first n words of restrmap.
  std::string dimname(std::int64_t e) const {
    return std::string(t.dimname.data() + 12 * (e - 1), 12);
  }
  std::string timevar(std::int64_t k) const {
    return std::string(t.timevar.data() + 8 * (k - 1), 8);
  }
  static Ints words(const Table<std::int32_t>& tab, std::int64_t first, std::int64_t n) {
    Ints v;
    for (std::int64_t i = first; i < first + n; ++i) v.push_back(tab(i));
    return v;
  }
  Ints refs(std::int64_t n) const { return words(t.distref, 1, n); }
  Ints codes(std::int64_t first, std::int64_t n) const { return words(t.parmrange, first, n); }
  Ints restrmap(std::int64_t first, std::int64_t n) const { return words(t.restrmap, first, n); }
  Ints points(std::int64_t first, std::int64_t n) const { return words(t.intpoints, first, n); }
};

// The end of a run through the internal-error stop.
inline const std::string bugtext =
    "\nERROR:  the program detected an internal bug.\n"
    "Please report this problem to technical support.\n";

}  // namespace kez::testutil
