// Estimates of the models of tests/fixtures/peers/ by R's own fitters, in
// kez's parameterisation: for each folder the estimates in the order of the
// STARTING VALUES entries of its model.kez, the maximised log-likelihood and
// the peer's standard errors (from the inverse of its information matrix,
// carried over to kez's parameters). Numbers at 17 significant digits.
// Regenerate from the repository root (R with MASS, nnet and ordinal) with
//     python3 tests/tools/peers/gen.py
//     Rscript tests/tools/peers/peers.R > tests/estimate/peerref.h
#pragma once

#include <array>

namespace kez::peerref {

inline constexpr int maxpar = 6;

struct PeerRef {
  const char* folder;  // under tests/fixtures/peers/
  int npar;
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the maximised log-likelihood
  double se[maxpar];   // the peer's standard errors of the same
};

// logit: glm(y ~ x1 + x2, binomial). b0 = (Intercept), g1 = x1, g2 = x2. The standard errors
// are glm's, the inverse of the information matrix. The peer's log-likelihood has its largest
// |gradient| (by central differences) 2.3e-08 there.
// Parameters: 1 b0, 2 g1, 3 g2.
inline constexpr PeerRef logit{
    "logit", 3,
    {-0.44641540036676941, 0.8506901350563506, 0.66645173975620953},
    -1626.6004938466572,
    {0.060884396296562268, 0.033613549709471141, 0.086886377391510658}};

// poisson: glm(y ~ x1 + x2 + offset(log(t)), poisson). kez's mean t exp(b0 + g1 x1 + g2 x2) is
// glm's: b0 = (Intercept), g1 = x1, g2 = x2; both log-likelihoods keep -log(y!). The peer's
// log-likelihood has its largest |gradient| (by central differences) 3.9e-07 there.
// Parameters: 1 b0, 2 g1, 3 g2.
inline constexpr PeerRef poisson{
    "poisson", 3,
    {0.20230062135086749, 0.44886992960750249, -0.31803689602010982},
    -3575.4092453458411,
    {0.018477653235051884, 0.0097197790650697374, 0.024778205994607415}};

// negbin: MASS glm.nb(y ~ x1 + x2 + offset(log(t))). glm.nb's variance is mu + mu^2 / theta,
// kez's mu + a mu^2 with DISPERSION a = exp(a0): a = 1 / theta, a0 = -log(theta) (theta =
// 1.6129530221668482, SE(a0) = SE(theta) / theta); b0 = (Intercept), g1 = x1, g2 = x2
// (INCIDENCE = EXP(b0 + g1 x1 + g2 x2), EXPOSURE t). The peer's log-likelihood has its largest
// |gradient| (by central differences) 4.5e-08 there.
// Parameters: 1 a0, 2 b0, 3 g1, 4 g2.
inline constexpr PeerRef negbin{
    "negbin", 4,
    {-0.47806667420986149, 0.25788393513584945, 0.49841274012641285, -0.33884896310799817},
    -4221.7212691808036,
    {0.054166886693723285, 0.031982504937663199, 0.016327845040037054, 0.046041106095314296}};

// mnlogit: nnet multinom(factor(y) ~ x1 + x2), baseline level 0 = kez's base alternative 0.
// a0, ga1, ga2 = coef row "1" (MODEL 1); c0, gc1, gc2 = coef row "2" (MODEL 2), signs as they
// stand. The peer's log-likelihood has its largest |gradient| (by central differences) 7e-07
// there.
// Parameters: 1 a0, 2 ga1, 3 ga2, 4 c0, 5 gc1, 6 gc2.
inline constexpr PeerRef mnlogit{
    "mnlogit", 6,
    {0.27545463586560964, 0.72794550330681396, -0.49279681720090968, -0.18157575413405425, -0.56059224621071613, 0.60411707863358832},
    -2603.8102535135636,
    {0.071504358500994375, 0.042375806848304311, 0.10356304581112406, 0.077687404229182938, 0.040435773726941203, 0.10068624134550913}};

// oprobit: ordinal clm(factor(ylo) ~ x1 + x2, link = "probit"). c1, c2, c3 = the thresholds
// 0|1, 1|2, 2|3 (category k is the pair ylo = k, yhi = k + 1; 0 and 4 the open ends); g1 = x1,
// g2 = x2, same sign: clm's P(Y <= k) = Phi(theta_k - eta) is kez's P(latent <= c_k+1), latent
// = eta + e. The peer's log-likelihood has its largest |gradient| (by central differences)
// 4.5e-08 there. MASS polr(method = "probit") reaches -2287.4798376066547, its estimates
// differing by at most 4.4e-08.
// Parameters: 1 c1, 2 c2, 3 c3, 4 g1, 5 g2.
inline constexpr PeerRef oprobit{
    "oprobit", 5,
    {-0.80296104686931236, 0.11155323534875755, 0.98054215338062611, 0.88092133301392617, -0.60854990491516503},
    -2287.4798376066537,
    {0.04188448914699653, 0.039639164545641488, 0.043390168908222247, 0.021967609366426458, 0.050184622840270691}};

// linear: lm(w ~ x1 + x2), CONTINUOUS MODEL with RES(DRAW=_IID, REF=e). b0 = (Intercept), b1 =
// x1, b2 = x2; sd = the ML standard deviation sqrt(RSS / n), not lm's sigma = sqrt(RSS / (n -
// 3)) = 1.2945128629124198; logLik(lm) is the maximum at sd. Standard errors: lm's times
// sqrt((n - 3) / n), sd / sqrt(2 n).
// Parameters: 1 b0, 2 b1, 3 b2, 4 sd.
inline constexpr PeerRef linear{
    "linear", 4,
    {2.0378979321326023, 1.524557633868131, -0.77087352827033662, 1.2935416139101752},
    -3352.6448537781012,
    {0.04040399067656622, 0.019893207690178927, 0.057868302180863619, 0.02045268874083149}};

inline constexpr std::array<const PeerRef*, 6> all = {&logit, &poisson, &negbin,
                                                      &mnlogit, &oprobit, &linear};

}  // namespace kez::peerref
