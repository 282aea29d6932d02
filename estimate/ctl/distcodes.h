// The packed codes of the residual distributions: `distcode` (the kind of a
// distribution and what it needs besides its parameters) and, for a finite
// mixture, `distpar1` (the first parameters of its two vectors). The DEFINE
// readers write them and the data pass and the likelihood read them, always
// through the one encoder and decoder of each code below. Codes are formed
// in 64 bits; an encoder returns false when a part lies outside its range,
// so that no code is ever stored that does not decode to what was meant.
#pragma once

#include <cstdint>
#include <limits>

namespace kez {

// The kind of a distribution: the units digit of |distcode|.
inline constexpr int distnormal = 1;   // normal, of any dimension
inline constexpr int distarma = 2;     // AR, MA or ARMA
inline constexpr int distcar = 3;      // cumulative AR(1)
inline constexpr int distmixture = 4;  // finite mixture

inline int distkind(std::int32_t code) {
  const std::int64_t a = code < 0 ? -static_cast<std::int64_t>(code) : code;
  return static_cast<int>(a % 10);
}

// A normal distribution's code is its kind alone.
inline constexpr std::int32_t normalcode = distnormal;

// ---- AR, MA, ARMA and cumulative AR(1) --------------------------------------
//
// distcode = s (1000 L + 100 p + 10 q + t): t the kind (2 or 3), p and q the
// orders (0 to 9), L the level within whose units the residuals are
// autocorrelated (1 or more), s = -1 when the time variable need not
// increase, else +1.

inline constexpr int maxarmaorder = 9;

struct ArmaCode {
  int kind = distarma;  // distarma or distcar
  int p = 0;            // autoregressive order
  int q = 0;            // moving-average order
  std::int64_t level = 1;
  bool increasing = true;
};

// An ARMA residual with an autoregressive part other than AR(1) (which has
// a closed form) forms its autocovariances by the lag recursion up to the
// largest time gap of a unit: the work grows with the gap, which may
// therefore not exceed maxarmagap (a pure moving average needs none beyond
// its order).
inline constexpr int maxarmagap = 10000;

inline bool armalagrecursion(const ArmaCode& a) {
  return a.kind == distarma && a.p > 0 && !(a.p == 1 && a.q == 0);
}

inline bool encarma(const ArmaCode& a, std::int32_t& code) {
  if ((a.kind != distarma && a.kind != distcar) || a.p < 0 || a.p > maxarmaorder || a.q < 0 ||
      a.q > maxarmaorder || a.level < 1 ||
      a.level > (std::numeric_limits<std::int32_t>::max() - 999) / 1000)
    return false;
  const std::int64_t v = 1000 * a.level + 100 * a.p + 10 * a.q + a.kind;
  code = static_cast<std::int32_t>(a.increasing ? v : -v);
  return true;
}

inline ArmaCode decarma(std::int32_t code) {
  const std::int64_t a = code < 0 ? -static_cast<std::int64_t>(code) : code;
  ArmaCode r;
  r.kind = static_cast<int>(a % 10);
  r.p = static_cast<int>(a % 1000 / 100);
  r.q = static_cast<int>(a % 100 / 10);
  r.level = a / 1000;
  r.increasing = code >= 0;
  return r;
}

// ---- Finite mixture ----------------------------------------------------------
//
// distcode = 4 + 10 vw + 10000 vp, with vp and vw the definition numbers
// (among the PARAMETER, VECTOR and MATRIX definitions) of the POINTS and the
// WEIGHTS vector; vw stays below 1000. distpar1 = 10000 fp + fw, with fp and
// fw the first parameters of the two vectors; fw stays below 10000.

struct MixCode {
  std::int64_t vp = 0;  // definition of the support points
  std::int64_t vw = 0;  // definition of the weights
};

inline bool encmixture(const MixCode& m, std::int32_t& code) {
  if (m.vp < 1 || m.vw < 1 || m.vw > 999 ||
      m.vp > (std::numeric_limits<std::int32_t>::max() - 9994) / 10000)
    return false;
  code = static_cast<std::int32_t>(distmixture + 10 * m.vw + 10000 * m.vp);
  return true;
}

inline MixCode decmixture(std::int32_t code) {
  return {code / 10000, code % 10000 / 10};
}

struct MixPar1 {
  std::int64_t points = 0;   // first parameter of the support points
  std::int64_t weights = 0;  // first parameter of the weights
};

inline bool encmixpar1(const MixPar1& m, std::int32_t& par1) {
  if (m.points < 1 || m.weights < 1 || m.weights > 9999 ||
      m.points > (std::numeric_limits<std::int32_t>::max() - 9999) / 10000)
    return false;
  par1 = static_cast<std::int32_t>(10000 * m.points + m.weights);
  return true;
}

inline MixPar1 decmixpar1(std::int32_t par1) { return {par1 / 10000, par1 % 10000}; }

}  // namespace kez
