// Reference values for the models of tests/fixtures/peers2/, two-level
// models with a random intercept of the group, in kez's parameterisation
// (parameters in the order of the STARTING VALUES entries of the folder's
// control files): the 12-point Gauss-Hermite log-likelihood under kez's
// rule at fixed parameters, summed by brute force in mpmath (ghsum.py), and
// the estimates and maximised log-likelihood of R's mixed-model fitters
// with 20 adaptive points. Numbers at 17 significant digits.
// Regenerate from the repository root (R with lme4 and ordinal, python3
// with mpmath) with
//     python3 tests/tools/peers2/gen.py
//     python3 tests/tools/peers2/ghsum.py > tests/tools/peers2/ghsum.txt
//     Rscript tests/tools/peers2/peers2.R > tests/estimate/peerquadref.h
#pragma once

#include <array>

namespace kez::peer2ref {

inline constexpr int maxpar = 6;

struct Peer2Ref {
  const char* folder;  // under tests/fixtures/peers2/
  int npar;
  double at[maxpar];   // the fixed parameters of the 12-point evaluation
  double lnl12;        // the 12-point log-likelihood there
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the peer's maximised log-likelihood
};

// rilogit: lme4 glmer(y ~ x1 + x2 + (1 | g), binomial, nAGQ = 20). b0 = (Intercept), g1 = x1,
// g2 = x2, sd = the standard deviation of the intercept of g (theta). The peer's
// log-likelihood has its largest |gradient| (by central differences) 1.8e-05 there.
// Parameters: 1 b0, 2 g1, 3 g2, 4 sd.
inline constexpr Peer2Ref rilogit{
    "rilogit", 4,
    {-0.375, 0.8125, 0.4375, 0.75},
    -1637.4835332416219,
    {-0.38510791158810415, 0.81813257165507458, 0.44739405152657036, 0.76702848338709362},
    -1637.4750271601133};

// riprobit: lme4 glmer(y ~ x1 + x2 + (1 | g), binomial(link = "probit"), nAGQ = 20). b0 =
// (Intercept), g1 = x1, g2 = x2, sd = the standard deviation of the intercept of g (theta).
// The peer's log-likelihood has its largest |gradient| (by central differences) 1e-05 there.
// Parameters: 1 b0, 2 g1, 3 g2, 4 sd.
inline constexpr Peer2Ref riprobit{
    "riprobit", 4,
    {0.1875, -0.6875, 0.625, 0.6875},
    -1228.1554806904544,
    {0.14515973170777197, -0.73593409372588581, 0.58848375825194155, 0.72440714657640559},
    -1224.5569329043055};

// rioprobit: ordinal clmm(factor(ylo) ~ x1 + x2 + (1 | g), link = "probit", nAGQ = 20). c1,
// c2, c3 = the thresholds 0|1, 1|2, 2|3 (category k is the pair ylo = k, yhi = k + 1; 0 and 4
// the open ends); g1 = x1, g2 = x2, same sign: clmm's P(Y <= k) = Phi(theta_k - eta - b) is
// kez's P(latent <= c_k+1), latent = eta + sd z + e; sd = the standard deviation of the
// intercept of g. clmm's largest |gradient| at its estimates is 6e-06.
// Parameters: 1 c1, 2 c2, 3 c3, 4 g1, 5 g2, 6 sd.
inline constexpr Peer2Ref rioprobit{
    "rioprobit", 6,
    {-0.6875, 0.1875, 1.0625, 0.875, -0.625, 0.5},
    -2458.1221036386214,
    {-0.85785958879576196, 0.064969627035558419, 0.96508965314050921, 0.9332555450969684, -0.63945297539391965, 0.4815310007460355},
    -2451.2454001603014};

inline constexpr std::array<const Peer2Ref*, 3> all = {&rilogit, &riprobit, &rioprobit};

}  // namespace kez::peer2ref
