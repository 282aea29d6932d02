// The work-space pieces of the data pass and the room of its draw table.
#include <gtest/gtest.h>

#include "common/workspace.h"
#include "estimate/data/dataload.h"
#include "tests/estimate/ctltest.h"

namespace kez {
namespace {

using testutil::runctl;

PassDims dims() {
  PassDims d;
  d.nspline = 2;
  d.npar = 3;
  d.maxr = 7;
  d.maxs = 5;
  d.maxk = 3;
  d.nlev = 3;
  d.nds = 2;
  d.ndist = 2;
  d.ndim = 3;
  d.vdimmax = 11;
  d.maxnmapmoel = 13;
  d.maxdraws = 4;
  d.maxfreqcat = 5;
  d.maxstatvar = 6;
  return d;
}

TEST(DataLoad, PiecesFollowOneAnotherByTheirStartRule) {
  WorkSpace ws(100000);
  ws.carve<char>(999, {0, 0});  // 1000 bytes in use
  ASSERT_EQ(ws.workused(), 1000);
  PassPieces p;
  passlayout(ws, dims(), p, InfoLevels{0, 0});
  // Piece 1 (doubles) at 1000 / 8 + 2 = 127, ten of them: 1088 bytes in use;
  // piece 2 at 1088 / 8 + 2 = 138 (fifteen: 1216); piece 3 (reals) at
  // 1216 / 4 + 2 = 306 (seven: 1248); piece 4 at 314.
  EXPECT_EQ(ws.startof(p.splstat), 127);
  EXPECT_EQ(p.splstat.size(), 10);
  EXPECT_EQ(ws.startof(p.parstat), 138);
  EXPECT_EQ(ws.startof(p.valvec), 306);
  EXPECT_EQ(ws.startof(p.casevals), 314);
  EXPECT_EQ(p.freqval.size(), 30);
  EXPECT_EQ(p.lvloff.size(), 6);
  EXPECT_EQ(p.nestwork.size(), 4);
  EXPECT_EQ(p.drawlist.size(), 8);
  EXPECT_EQ(p.dsfreq.size(), 6);
  // The last piece ends the bytes in use.
  EXPECT_EQ(ws.workused(), 4 * ws.startof(p.runval));

  // The draw table takes the free integers after the pieces: rows of ndist.
  const std::int64_t first = ws.workused() / 4 + 2;
  EXPECT_EQ(casecapacity(ws, 2), (100000 / 4 - first) / 2);
  EXPECT_EQ(casecapacity(ws, 0), 100000 / 4 - first);
  Table<std::int32_t> d = passdrawtab(ws, casecapacity(ws, 2), 2, InfoLevels{0, 0});
  EXPECT_EQ(ws.startof(d), first);
  d(d.size()) = 1;  // the last entry is inside the work space
}

TEST(DataLoad, WorkSpaceTooSmall) {
  // The pieces themselves: the overflow stop without an outcome count.
  auto r = runctl("", [] {
    WorkSpace ws(400);
    PassPieces p;
    passlayout(ws, dims(), p, InfoLevels{1, 0});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.file.find("ERROR:  the maximum dimension of scratch arrays (400 bytes) is exceeded."),
            std::string::npos);
  EXPECT_EQ(r.file.find("outcomes per observation"), std::string::npos);

  // The draw table after the pass names the largest number of outcomes.
  r = runctl("", [] {
    WorkSpace ws(4000);
    PassPieces p;
    passlayout(ws, dims(), p, InfoLevels{1, 0});
    drawlayout(ws, 1000, 2, InfoLevels{1, 0});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.file.find("as many as 1000 outcomes per observation"), std::string::npos);
}

}  // namespace
}  // namespace kez
