// Estimates of the models of tests/fixtures/peers3/ by AER's tobit and
// lme4's lmer, in kez's parameterisation: for each folder the estimates in
// the order of the STARTING VALUES entries of its model.kez, the maximised
// log-likelihood and the peer's standard errors (carried over to kez's
// parameters). Numbers at 17 significant digits.
// Regenerate from the repository root (R with AER and lme4) with
//     python3 tests/tools/peers3/gen.py
//     Rscript tests/tools/peers3/peers3.R > tests/estimate/peercontref.h
#pragma once

#include <array>

namespace kez::peer3ref {

inline constexpr int maxpar = 4;

struct Peer3Ref {
  const char* folder;  // under tests/fixtures/peers3/
  int npar;
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the maximised log-likelihood
  double se[maxpar];   // the peer's standard errors of the same
};

// tobit: AER tobit(y ~ x1 + x2, left = 0), TOBIT MODEL with LOWER LIMIT = 0 and RES(DRAW=_IID,
// REF=e). b0 = (Intercept), b1 = x1, b2 = x2; sd = exp(Log(scale)) = scale (Log(scale) =
// 0.18262467133445703, SE(sd) = sd SE(Log(scale))). 1512 of 3000 outcomes censored. The
// log-likelihood written out in R is -3063.6182563465568. The log-likelihood written out in R
// has its largest |gradient| (by central differences) 2.5e-07 there.
// Parameters: 1 b0, 2 b1, 3 b2, 4 sd.
inline constexpr Peer3Ref tobit{
    "tobit", 4,
    {0.39169783527466351, 0.87404214703750371, -0.82050644838095932, 1.2003637925812281},
    -3063.6182563465622,
    {0.037720136106413074, 0.02174615551624158, 0.052616568223857636, 0.023251345722607092}};

// ranint: lme4 lmer(y ~ x + (1 | g), REML = FALSE), CONTINUOUS MODEL with RES(DRAW=_id, REF=u)
// + RES(DRAW=_IID, REF=e). b0 = (Intercept), b1 = x; su = the standard deviation of the
// intercept of g, se = the residual standard deviation (sigma), both from VarCorr. 600 groups,
// 2979 outcomes. The log-likelihood written out in R is -4861.5132781905477. The
// log-likelihood written out in R has its largest |gradient| (by central differences) 7.3e-07
// there. Standard errors: lmer's for b0, b1; su and se from the numerical Hessian (those of
// b0, b1 from it: 0.035941142616741986, 0.01500114377035754).
// Parameters: 1 b0, 2 b1, 3 su, 4 se.
inline constexpr Peer3Ref ranint{
    "ranint", 4,
    {1.4590996549232256, 0.77071361842082042, 0.70266233544964452, 1.1127873368562669},
    -4861.5132781905468,
    {0.035939136404898861, 0.015000956622383387, 0.031868642995221776, 0.016079122114841096}};

inline constexpr std::array<const Peer3Ref*, 2> all = {&tobit, &ranint};

}  // namespace kez::peer3ref
