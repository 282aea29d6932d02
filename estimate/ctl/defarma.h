// DEFINE AR(p), MA(q), ARMA(p,q) and cumulative AR(1) DISTRIBUTION: a
// one-dimensional residual whose draws are autocorrelated over the time
// variable of an observation.
#pragma once

#include "estimate/ctl/pass2.h"

namespace kez {

// The kinds, as the DEFINE dispatch hands them on.
inline constexpr int armaar = 1;      // AR(
inline constexpr int armama = 2;      // MA(
inline constexpr int armaarma = 3;    // ARMA(
inline constexpr int armacumar = 11;  // Cumulative AR(
inline constexpr int armacumma = 12;  // Cumulative MA(
inline constexpr int armacumarma = 13;  // Cumulative ARMA(

// Reads the statement from the column after the kind's "(" up to its last
// ';': the orders and ") DISTribution;", then DIMension, TIMEVAR (with
// INCReasing), ARDOMAIN, MADOMAIN and NAME clauses in any order. The
// distribution takes the next p + q + 1 parameters: the autoregressive
// coefficients, the innovation's standard deviation, the moving-average
// coefficients. Every error ends the run.
void defarma(Pass2& p, int armakind);

}  // namespace kez
