// Summary statistics from accumulated records. The vector routines that the
// estimation program uses beside them (copies, strided reductions, sums, the
// element-wise exponential) live with the other vector helpers in
// common/vecutil.h.
#pragma once

#include <cstdint>

namespace kez {

// Turns n summary records (count, sum, sum of squares, minimum, maximum; five
// doubles each, one after the other) into (count, mean, standard deviation,
// minimum, maximum) in place. A record with count 0 is left as it is.
void sumstats(std::int32_t n, double* records);

// Running moments of a stream of values, in double precision: Welford's
// update (B. P. Welford, "Note on a method for calculating corrected sums of
// squares and products", Technometrics 4, 1962) of the mean and the sum of
// squared deviations m2 by a value x that occurs w times, n being the count
// with x's occurrences included. Unlike a sum of squares less the squared
// mean it keeps the digits of values whose spread is small against their
// size, and it stays finite for every finite single-precision value. A
// stream starts from mean 0 and m2 0; its variance is m2 / (n - 1).
void momadd(double& mean, double& m2, double n, double x, double w);

// Pools the moments (nb, meanb, m2b) of a second set of values into those
// of a first (na, mean, m2), as Chan, Golub and LeVeque give them ("Updating
// formulae and a pairwise algorithm for computing sample variances", 1979):
// afterwards na is the joint count, mean and m2 the joint moments. A set
// without values (nb = 0) changes nothing.
void mompool(double& na, double& mean, double& m2, double nb, double meanb, double m2b);

}  // namespace kez
