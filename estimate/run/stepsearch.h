// The step search of the optimiser and the map from a step in unrestricted
// coordinates to trial parameter values that stay inside their domains
// (positive, correlations, probabilities, increasing vectors, covariance
// blocks searched through their Cholesky factor).
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/run/optctx.h"

namespace kez {

// The trial-vector map. mode 1: trial := x moved by lambda x dir in the
// unrestricted coordinates of every free parameter (dir packed over the free
// parameters in parameter order); a transform that would overflow gives
// +Infinity and fail = 1. mode 2: rpc := the largest relative change of a
// free parameter at that step (+Infinity when a free parameter is exactly 0
// while its direction is not, or when a transform overflows, which also sets
// fail); trial is not written. chol holds the Cholesky factor of every block
// of standard deviations coded 5, in parameter order.
void trialparm(int mode, std::int32_t nparm, Table<const std::int32_t> parmrange,
               Table<const std::int32_t> freeflag, Table<const double> x, Table<const double> dir,
               double lambda, Table<double> trial, double& rpc, Table<const double> chol,
               int& fail);

// One block of d standard deviations and d(d-1)/2 correlations searched
// through its Cholesky factor lblk (same packing): the diagonal moves in its
// log, the off-diagonal elements linearly, and the trial values are the
// standard deviations and correlations of the new factor's covariance. A
// diagonal whose log would reach expmaxarg / 2 fails the block (all trial
// values +Infinity in mode 1, rpc +Infinity in mode 2). mode 2 raises rpc to
// the largest relative change of a non-zero value of the block.
void trialchol(int mode, int d, Table<const double> xblk, double lambda, Table<double> tblk,
               Table<const double> lblk, Table<const double> dblk, double& rpc, int& fail);

// The halving and doubling search along c.a.dir from the kept step. Accepts
// only a strict improvement of curlnl: the parameter values become the
// trial's and lnl its log-likelihood, and 0 is returned. Returns 1 when no
// step down to the smallest improves (nothing changed).
int stepsearch(OptCtx& c, double curlnl, double& lnl, double& kept);

// 2^e, exact.
double pow2(int e);

}  // namespace kez
