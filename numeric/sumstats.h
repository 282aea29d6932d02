// Summary statistics from accumulated records, and the small vector
// reductions used throughout the estimation program. Arrays are 1-based in
// the callers' terms: the pointer is to element 1.
#pragma once

#include <cstdint>

namespace kez {

// Turns n summary records (count, sum, sum of squares, minimum, maximum; five
// doubles each, one after the other) into (count, mean, standard deviation,
// minimum, maximum) in place. A record with count 0 is left as it is.
void sumstats(std::int32_t n, double* records);

// dst(i) = src(i), i = 1..n ascending, 32-bit word for word: a destination
// overlapping the source at a lower position is copied correctly.
void copyword(const float* src, float* dst, std::int32_t n);
void copyword(const std::int32_t* src, std::int32_t* dst, std::int32_t n);

// dst(i) = src(i), i = n down to 1: a destination overlapping the source at a
// higher position is copied correctly.
void copydbl(const double* src, double* dst, std::int32_t n);
void copyint(const std::int32_t* src, std::int32_t* dst, std::int32_t n);

// Over v(1), v(1+k), ..., v(1+(n-1)k): the smallest (0 when n = 0), the
// product (from 1) and the sum (from 0). A NaN never replaces the running
// minimum.
double minstride(const double* v, std::int32_t k, std::int32_t n);
double prodstride(const double* v, std::int32_t k, std::int32_t n);
double sumstride(const double* v, std::int32_t k, std::int32_t n);

// The smallest of |v(1)|, ..., |v(n)|; 0 when n = 0.
double minabs(const double* v, std::int32_t n);

// v(1) + ... + v(n) from 0 in index order.
double sumvec(const double* v, std::int32_t n);

// y(i) = exp(x(i)), i = 1..n.
void expvec(const double* x, double* y, std::int32_t n);

// The largest argument for which exp does not overflow: the natural logarithm
// of the largest double, written to twelve decimals.
constexpr double expmaxarg() { return 709.782712893384; }

}  // namespace kez
