// Vector and list helpers: single loops over 1-based arrays with no state and
// no messages. Integer results wrap at 32 bits (computed in unsigned words);
// strided positions are computed in 64 bits so that a long stride cannot wrap.
// Routines that differ only in element type, direction or stride share one
// loop.
#include "common/vecutil.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/fatal.h"

namespace kez {

namespace {

// Offset of element 1 + k * inc from element 1.
inline std::ptrdiff_t stride(int k, int inc) {
  return static_cast<std::ptrdiff_t>(k) * static_cast<std::ptrdiff_t>(inc);
}

// The first position 1..n holding the value (numeric equality, so a NaN is
// never found); 0 when absent. Stored into position and returned.
template <class T>
int findfirst(T value, const T* a, int n, int& position) {
  position = 0;
  for (int i = 0; i < n; ++i) {
    if (a[i] == value) {
      position = i + 1;
      break;
    }
  }
  return position;
}

// Column-major offset of element (i, j) of a matrix with leading dimension ld.
inline std::ptrdiff_t at(int i, int j, int ld) {
  return static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld;
}

// The 32-bit integer with the bits of an unsigned word (wraps, as integer
// arithmetic here does).
inline std::int32_t wrap32(std::uint32_t u) { return static_cast<std::int32_t>(u); }

template <typename T>
void compressword(int n, const std::int32_t* mask, T* a) {
  // The k-th kept element goes to position k <= i; mask(i) is read before
  // anything at or after position i is written, so the mask may be a itself.
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (mask[i] != 0) {
      a[k] = a[i];
      ++k;
    }
  }
}

// One element moves through a copy of its bytes, so that every bit pattern
// passes unchanged (a signalling NaN among reals is not quieted).
template <typename T>
inline void moveone(const T* from, T* to) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, from, sizeof(T));
  std::memcpy(to, bytes, sizeof(T));
}

// y(i) := x(i), ascending (copyup) or descending (copydown).
template <typename T>
void copyup(const T* x, T* y, int n) {
  for (int i = 0; i < n; ++i) moveone(x + i, y + i);
}

template <typename T>
void copydown(const T* x, T* y, int n) {
  for (int i = n - 1; i >= 0; --i) moveone(x + i, y + i);
}

// The running minimum (leastof) or maximum (greatestof) of f(a(1)),
// f(a(1 + inc)), ..., n elements, starting from the first: a candidate
// replaces the running value when it compares at least as small (as large),
// so a NaN after the first is passed over and a NaN first stays. 0 when n < 1.
template <typename T, typename F>
T leastof(const T* a, int inc, int n, F f) {
  if (n < 1) return T(0);
  T m = f(a[0]);
  for (int k = 1; k < n; ++k) {
    const T c = f(a[stride(k, inc)]);
    if (c <= m) m = c;
  }
  return m;
}

template <typename T>
T greatestof(const T* a, int inc, int n) {
  if (n < 1) return T(0);
  T m = a[0];
  for (int k = 1; k < n; ++k) {
    const T c = a[stride(k, inc)];
    if (c >= m) m = c;
  }
  return m;
}

template <typename T>
T itself(T x) {
  return x;
}

template <typename T>
void wfillword(std::uint32_t value, T* v, int n) {
  static_assert(sizeof(T) == sizeof value);
  for (int i = 0; i < n; ++i) std::memcpy(&v[i], &value, sizeof value);
}

}  // namespace

// ---- copies and fills ------------------------------------------------------

void dcopy(const double* x, double* y, int n) { copyup(x, y, n); }

void icopy(const std::int32_t* x, std::int32_t* y, int n) { copyup(x, y, n); }

void copyword(const float* src, float* dst, int n) { copyup(src, dst, n); }

void copyword(const std::int32_t* src, std::int32_t* dst, int n) { copyup(src, dst, n); }

void copydbl(const double* src, double* dst, int n) { copydown(src, dst, n); }

void copyint(const std::int32_t* src, std::int32_t* dst, int n) { copydown(src, dst, n); }

void dzero(int n, double* x) {
  for (int i = 0; i < n; ++i) x[i] = 0.0;
}

void izero(int n, std::int32_t* a) {
  for (int i = 0; i < n; ++i) a[i] = 0;
}

void rzero(int n, float* a) {
  for (int i = 0; i < n; ++i) a[i] = 0.0f;
}

void dfill(double value, double* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = value;
}

void ifill(std::int32_t value, std::int32_t* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = value;
}

void wfill(std::uint32_t value, float* v, int n) { wfillword(value, v, n); }

void wfill(std::uint32_t value, std::int32_t* v, int n) { wfillword(value, v, n); }

void dfillstride(double value, double* v, int n, int step) {
  // The round count (n step + step - 1) / step is n for every step >= 1; a
  // step below 1 has no rounds (it would divide by zero or run before v(1)).
  if (step < 1) return;
  for (int k = 0; k < n; ++k) v[stride(k, step)] = value;
}

void drepeat(const double* src, int n, double* dst, int m, int step) {
  if (step < 1) return;
  for (int k = 0; k < m; ++k) dcopy(src, dst + stride(k, step), n);
}

// ---- element-wise arithmetic -----------------------------------------------

void vaddd(const double* x, const double* y, double* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = x[i] + y[i];
}

void vaddr(const float* x, const float* y, float* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = x[i] + y[i];
}

void vsubd(const double* x, const double* y, double* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = x[i] - y[i];
}

void vsubr(const float* x, const float* y, float* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = x[i] - y[i];
}

void addscalar(const double* x, double s, double* z, int n) {
  for (int i = 0; i < n; ++i) z[i] = x[i] + s;
}

void dscale(const double* x, double a, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = x[i] * a;
}

void dnegate(const double* x, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = -x[i];
}

void rnegate(const float* x, float* y, int n) {
  // The sign bit is flipped on the stored word, so that zeros and NaNs
  // change sign too and a NaN keeps its payload.
  for (int i = 0; i < n; ++i) {
    std::uint32_t w;
    std::memcpy(&w, &x[i], sizeof w);
    w ^= 0x80000000u;
    std::memcpy(&y[i], &w, sizeof w);
  }
}

void iabsv(const std::int32_t* x, std::int32_t* y, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t u = static_cast<std::uint32_t>(x[i]);
    y[i] = x[i] < 0 ? wrap32(0u - u) : x[i];
  }
}

void daxpy(const double* x, double* y, double a, int n) {
  for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
}

void axpby(const double* p, const double* q, double* r, double a, double b, int n) {
  for (int i = 0; i < n; ++i) r[i] = a * p[i] + r[i] + b * q[i];
}

void addstride(double s, double* x, int n, int inc) {
  for (int k = 0; k < n; ++k) x[stride(k, inc)] += s;
}

// ---- dot products ----------------------------------------------------------

double ddot(const double* x, const double* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

double sddot(const double* x, const float* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * static_cast<double>(y[i]);
  return s;
}

double ddotrev(const double* x, const double* y, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i] * y[n - 1 - i];
  return s;
}

double ddotstr(int n, int incx, int incy, const double* x, const double* y) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[stride(k, incx)] * y[stride(k, incy)];
  return s;
}

void ddotsub(int n, int incx, int incy, const double* x, const double* y, double& result) {
  result = ddotstr(n, incx, incy, x, y);
}

std::int32_t idot(const std::int32_t* x, const std::int32_t* y, int n) {
  std::uint32_t s = 0;
  for (int i = 0; i < n; ++i)
    s += static_cast<std::uint32_t>(x[i]) * static_cast<std::uint32_t>(y[i]);
  return wrap32(s);
}

// ---- reductions ------------------------------------------------------------

std::int32_t isum(const std::int32_t* a, int n) {
  std::uint32_t s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<std::uint32_t>(a[i]);
  return wrap32(s);
}

std::int32_t iprod(const std::int32_t* a, int n) {
  std::uint32_t p = 1;
  for (int i = 0; i < n; ++i) p *= static_cast<std::uint32_t>(a[i]);
  return wrap32(p);
}

std::int32_t imax(const std::int32_t* a, int n) { return greatestof(a, 1, n); }

std::int32_t imaxstride(const std::int32_t* a, int inc, int n) {
  if (inc < 1) return 0;
  return greatestof(a, inc, n);
}

float rmax(const float* a, int n) { return greatestof(a, 1, n); }

float rmin(const float* a, int n) { return leastof(a, 1, n, itself<float>); }

double dmin(const double* a, int n) { return leastof(a, 1, n, itself<double>); }

double minstride(const double* v, int k, int n) { return leastof(v, k, n, itself<double>); }

double minabs(const double* v, int n) {
  return leastof(v, 1, n, [](double x) { return std::fabs(x); });
}

double sumstride(const double* v, int k, int n) {
  double r = 0.0;
  for (int i = 0; i < n; ++i) r = r + v[stride(i, k)];
  return r;
}

double prodstride(const double* v, int k, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r = r * v[stride(i, k)];
  return r;
}

double sumvec(const double* v, int n) { return sumstride(v, 1, n); }

// ---- searches and tests ----------------------------------------------------

int dfind(double value, const double* a, int n, int& position) {
  return findfirst(value, a, n, position);
}

int rfind(float value, const float* a, int n, int& position) {
  return findfirst(value, a, n, position);
}

int ifind(std::int32_t value, const std::int32_t* a, int n, int& position) {
  return findfirst(value, a, n, position);
}

int inlist(std::int32_t value, const std::int32_t* a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] == value) return 1;
  return 0;
}

int icount(std::int32_t value, const std::int32_t* a, int n) {
  int c = 0;
  for (int i = 0; i < n; ++i)
    if (a[i] == value) ++c;
  return c;
}

int ileadeq(std::int32_t value, const std::int32_t* a, int n) {
  int k = 0;
  while (k < n && a[k] == value) ++k;
  return k;
}

int leadequal(float value, const float* a, int n) {
  int k = 0;
  while (k < n && a[k] == value) ++k;
  return k;
}

int anynz(const std::int32_t* a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != 0) return 1;
  return 0;
}

int allzeroi(const std::int32_t* a, int n) { return 1 - anynz(a, n); }

int iequal(const std::int32_t* x, const std::int32_t* y, int n) {
  for (int i = 0; i < n; ++i)
    if (x[i] != y[i]) return 0;
  return 1;
}

int lastnonzero(int n, const double* x) {
  for (int i = n; i >= 1; --i)
    if (x[i - 1] != 0.0) return i;
  return 0;
}

int rowzero(const double* x, int inc, int n) {
  for (int k = 0; k < n; ++k)
    if (!(x[stride(k, inc)] == 0.0)) return 0;
  return 1;
}

int isnondecr(const float* a, int n) {
  if (n < 0) return 0;
  for (int i = 1; i < n; ++i)
    if (!(a[i - 1] <= a[i])) return 0;
  return 1;
}

int isincr(const float* a, int n) {
  if (n < 0) return 0;
  for (int i = 1; i < n; ++i)
    if (!(a[i - 1] < a[i])) return 0;
  return 1;
}

// ---- packing, blocks and lag buffers ---------------------------------------

void compress(int n, const std::int32_t* mask, std::int32_t* a) { compressword(n, mask, a); }

void compress(int n, const std::int32_t* mask, float* a) { compressword(n, mask, a); }

void dcompress(const double* x, double* y, const std::int32_t* mask, int n) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (mask[i] != 0) {
      y[k] = x[i];
      ++k;
    }
  }
}

void packfree(int mode, int n, int m, const double* a, double* p, double* a2, const double* p2,
              const std::int32_t* flags) {
  if (mode != 2) {
    // Forward: each p(l, k) lies at or before its source a(j, i), and the
    // sources are read in increasing order, so p may overlay a.
    int k = 0;
    for (int i = 1; i <= n; ++i) {
      if (flags[i - 1] == 0) continue;
      ++k;
      int l = 0;
      for (int j = 1; j <= n; ++j) {
        if (flags[j - 1] == 0) continue;
        ++l;
        p[at(l, k, m)] = a[at(j, i, n)];
      }
    }
    return;
  }
  // Backward: each a2(j, i) lies at or after its source p2(l, k), and the
  // sources are read in decreasing order, so p2 may overlay a2.
  int k = m + 1;
  for (int i = n; i >= 1; --i) {
    if (flags[i - 1] == 0) continue;
    --k;
    int l = m + 1;
    for (int j = n; j >= 1; --j) {
      if (flags[j - 1] == 0) continue;
      --l;
      a2[at(j, i, n)] = p2[at(l, k, m)];
    }
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (flags[i - 1] != 1 || flags[j - 1] != 1) a2[at(i, j, n)] = 0.0;
}

void copysubmat(const double* a, int lda, int /*acols*/, int ra, int ca, double* b, int ldb,
                int /*bcols*/, int rb, int cb, int rows, int cols) {
  for (int s = 1; s <= cols; ++s)
    for (int r = 1; r <= rows; ++r)
      b[at(rb + r - 1, cb + s - 1, ldb)] = a[at(ra + r - 1, ca + s - 1, lda)];
}

void shiftleft(int n, double* x, double v) {
  if (n < 1) return;
  for (int i = 0; i < n - 1; ++i) x[i] = x[i + 1];
  x[n - 1] = v;
}

void shiftright(int n, double* x, double v) {
  if (n < 1) return;
  for (int i = n - 1; i >= 1; --i) x[i] = x[i - 1];
  x[0] = v;
}

// ---- exponential -----------------------------------------------------------

void expvec(const double* x, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

// ---- covariance blocks -----------------------------------------------------

std::int64_t ncovpar(int p, int q, int code) {
  switch (code) {
    case -1:
    case 1:
      return 0;
    case 0:
      return static_cast<std::int64_t>(p) * q;
    case 4:
      return 2 * static_cast<std::int64_t>(p);
    default:
      bugstop({0, 1});
  }
}

}  // namespace kez
