// The layout of the statement tables: runs of one element type, each
// starting two elements after the bytes in use and followed by one spare
// element; the size checked once.
#include <gtest/gtest.h>

#include "common/runend.h"
#include "estimate/ctl/spectabs.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

TEST(SpecTables, LayoutInRuns) {
  SpecSize sz;
  sz.nparext = 3;
  sz.nmodel = 1;
  sz.ndist = 1;
  sz.sumdim = 2;
  sz.sumdim2 = 4;
  sz.nparname = 1;
  Limits lim;
  lim.maxxnode = 5;
  lim.maxmeno = 10;
  lim.maxref = 2;
  lim.maxstatvar = 3;
  WorkSpace ws(16000000);
  SpecTabs t;
  carvespec(ws, sz, lim, t, {5, 3});
  // Start indices worked out by hand from the run rule.
  EXPECT_EQ(ws.startof(t.parval), 2);
  EXPECT_EQ(ws.startof(t.gridreal), 5);
  EXPECT_EQ(ws.startof(t.exprcode), 12);
  // No GRID entry: both pieces empty, the next still two words on.
  EXPECT_EQ(ws.startof(t.gridint), 19);
  EXPECT_EQ(ws.startof(t.eqlevel), 19);
  EXPECT_EQ(ws.startof(t.intpoints), 21);
  EXPECT_EQ(ws.startof(t.restrmap), 32);
  EXPECT_EQ(t.restrmap.size(), 5);
  EXPECT_EQ(ws.startof(t.meqcode), 37);
  EXPECT_EQ(ws.startof(t.pvmref), 52);
  EXPECT_EQ(ws.startof(t.tfmask), 64);
  EXPECT_EQ(ws.startof(t.splref), 67);
  EXPECT_EQ(ws.startof(t.stdnormonly), 71);
  EXPECT_EQ(ws.startof(t.parname), 290);
  EXPECT_EQ(ws.startof(t.dimname), 314);
  EXPECT_EQ(ws.startof(t.timevar), 338);
  EXPECT_EQ(ws.startof(t.pvmname), 346);
  EXPECT_EQ(t.pvmname.size(), 12);
  EXPECT_EQ(ws.workused(), 358);
  EXPECT_EQ(t.meqcode(10), 0);
  EXPECT_EQ(t.stdnormonly(1), 0);
}

TEST(SpecTables, TooLargeForTheWorkSpace) {
  SpecSize sz;
  sz.nparext = 3000000;  // 24 MB of values alone
  Limits lim;
  auto r = testutil::runctl("", [&] {
    WorkSpace ws(16000000);
    SpecTabs t;
    carvespec(ws, sz, lim, t, {0, 3});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.screen.substr(0, 68),
            "\nERROR:  the maximum dimension of scratch arrays (16000000 bytes) is");
}

}  // namespace
}  // namespace kez
