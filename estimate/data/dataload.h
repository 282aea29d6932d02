// The work-space pieces of the data pass: laid out once, after everything
// the earlier phases laid out, in a fixed order; the draw table, whose size
// only the pass itself fixes, and the Gauss-Hermite table after the pass.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/layout.h"
#include "common/workspace.h"

namespace kez {

// What sizes the pieces.
struct PassDims {
  std::int64_t nspline = 0, npar = 0;   // splines, parameters
  std::int64_t maxr = 0, maxs = 0;      // largest R and S of an observation
  std::int64_t maxk = 0;                // largest K (the largest S - 2 with one level)
  std::int64_t nlev = 1;                // data levels
  std::int64_t nds = 1;                 // data structures
  std::int64_t ndist = 0, ndim = 0;     // distributions, residual dimensions
  std::int64_t vdimmax = 0, maxnmapmoel = 0, maxdraws = 0;
  std::int64_t maxfreqcat = 0, maxstatvar = 0;
};

// The pieces, in layout order.
struct PassPieces {
  Table<double> splstat;         //  1: 5 x splines, one statistics record per spline
  Table<double> parstat;         //  2: 5 x parameters, one per parameter
  Table<float> valvec;           //  3: largest R, the observation's values
  Table<float> casevals;         //  4: vdimmax, the case's values
  Table<float> freqval;          //  5: maxfreqcat x maxstatvar, frequency-record values
  Table<float> sumwt;            //  6: 1, the sum of the case weights
  Table<std::int32_t> mapmoel;   //  7: maxnmapmoel, the case's mapped elements
  Table<std::int32_t> nodetab;   //  8: 2 x largest S, the node table
  Table<std::int32_t> pos1;      //  9: NLEV, the record being visited
  Table<std::int32_t> pos2;      // 10: NLEV, a second record position
  Table<std::int32_t> structno;  // 11: largest K, structure number of each branch
  Table<std::int32_t> lvloff;    // 12: largest K x (NLEV - 1), the level offsets
  Table<std::int32_t> probuse;   // 13: ndist, probit use of each distribution
  Table<std::int32_t> contuse;   // 14: ndist, continuous-model use
  Table<std::int32_t> intdimuse; // 15: residual dimensions, integrated in the case
  Table<std::int32_t> clscode;   // 16: 8 x ndist, class codes of the case
  Table<std::int32_t> clsuse;    // 17: 8 x ndist, class-usage counts
  Table<std::int32_t> distlevel; // 18: 2 x ndist, nesting levels and parents
  Table<std::int32_t> nestwork;  // 19: ndist x ndist, nesting work matrix
  Table<std::int32_t> freqcnt;   // 20: maxfreqcat x maxstatvar, frequency-record counts
  Table<std::int32_t> dsfreq;    // 21: 3 x data structures, structure frequencies
  Table<std::int32_t> drawlist;  // 22: ndist x maxdraws, the distributions' draw codes
  Table<std::int32_t> distdraws; // 23: ndist, draws of each distribution in the case
  Table<std::int32_t> distwork;  // 24: ndist, per-distribution list of the builders
  Table<std::int32_t> runval;    // 25: 1, a run value of the logit and probit builder
};

// The piece list of the data pass (see carvepieces).
template <class F>
void passpieces(PassPieces& p, const PassDims& d, F&& piece) {
  const SpaceCount ndist = d.ndist, stat = SpaceCount(d.maxfreqcat) * d.maxstatvar;
  piece(p.splstat, SpaceCount(5) * d.nspline);
  piece(p.parstat, SpaceCount(5) * d.npar);
  piece(p.valvec, d.maxr);
  piece(p.casevals, d.vdimmax);
  piece(p.freqval, stat);
  piece(p.sumwt, 1);
  piece(p.mapmoel, d.maxnmapmoel);
  piece(p.nodetab, SpaceCount(2) * d.maxs);
  piece(p.pos1, d.nlev);
  piece(p.pos2, d.nlev);
  piece(p.structno, d.maxk);
  piece(p.lvloff, SpaceCount(d.maxk) * (SpaceCount(d.nlev) - 1));
  piece(p.probuse, ndist);
  piece(p.contuse, ndist);
  piece(p.intdimuse, d.ndim);
  piece(p.clscode, SpaceCount(8) * ndist);
  piece(p.clsuse, SpaceCount(8) * ndist);
  piece(p.distlevel, SpaceCount(2) * ndist);
  piece(p.nestwork, ndist * ndist);
  piece(p.freqcnt, stat);
  piece(p.dsfreq, SpaceCount(3) * d.nds);
  piece(p.drawlist, ndist * d.maxdraws);
  piece(p.distdraws, ndist);
  piece(p.distwork, ndist);
  piece(p.runval, 1);
}

// Each piece starts at element index workused / s + 2 of the work space seen
// as an array of its element size s, directly after the one before.
inline constexpr PlaceRule passrule{StartRule::skipone, 0};

// Lays the pieces out after the bytes in use; stops through wsfull (without
// an outcome count) when they do not fit.
void passlayout(WorkSpace& ws, const PassDims& d, PassPieces& p, InfoLevels lv);

// The number of outcomes a case may have while the draw table takes the
// free integer space after the pieces: (worksize / 4 - first free integer
// index) / ndist, or the whole free integer space without distributions.
std::int64_t casecapacity(const WorkSpace& ws, std::int64_t ndist);

// The draw table of a case of up to `capacity` outcomes during the pass: the
// free integer space after the pieces (its first element the first free
// integer index), capacity x ndist entries, or capacity without
// distributions.
Table<std::int32_t> passdrawtab(WorkSpace& ws, std::int64_t capacity, std::int64_t ndist,
                                InfoLevels lv);

// After the pass: the draw table of the largest case, T x (ndist + 1)
// integers, laid out after the pieces; stops through wsfull naming T when it
// does not fit.
Table<std::int32_t> drawlayout(WorkSpace& ws, std::int64_t T, std::int64_t ndist, InfoLevels lv);

}  // namespace kez
