// Reference log-likelihoods and gradients of the fixtures under
// tests/fixtures/condint/: group intercepts that probit and Poisson outcomes
// integrate out while continuous outcomes keep them as residuals; each
// observation's continuous outcomes by their marginal normal density, the
// other outcomes by the 8-point Gauss-Hermite product rule over the
// intercepts' normal distribution given the continuous residuals (from
// the full joint covariance).  Total log-likelihood (weights 1) and its
// gradient by the parameters in the order of the STARTING VALUES entries
// at three vectors; exact values at 17 significant digits, computed in
// 50-digit arithmetic by tests/oracles/condint_oracle.py.
// Regenerate from the repository root with
//     python3 tests/oracles/condint_oracle.py --header > tests/estimate/condintref.h
#pragma once

#include <array>

namespace kez::condintref {

inline constexpr int maxpar = 8;

struct CondIntRef {
    const char* folder;  // under tests/fixtures/condint/
    int npar;            // number of parameters (STARTING VALUES entries)
    double theta[3][maxpar];  // vectors (a), (b), (c)
    double lnl[3];            // total log-likelihood at each vector
    double grad[3][maxpar];   // gradient by the parameters at each vector
};

// probit: parameters 1 c0, 2 a0, 3 a1, 4 su, 5 se.
// (a) the generating values, (b) another point, (c) su 2.5, se 0.25.
inline constexpr CondIntRef probit{
    "probit", 5,
    {{1.5, -0.3, 0.8, 0.8, 0.6},
     {1.2, 0.1, 0.5, 1.1, 0.9},
     {1.7, -0.6, 1.2, 2.5, 0.25}},
    {-154.67601079426774, -171.12710101061038, -196.47537724844947},
    {{0.86938636493394742, 3.8173650547907067, -3.0891061871038673, 1.5478189284134501, -6.7606690197612168},
     {22.534425576857686, -20.005817905167375, 15.150099718363831, -18.313306442056514, -12.531109397696033},
     {-27.440255571065004, 26.324658126775654, -17.657316724141979, -20.001300019546953, 7.7704652914455216}}};

// poisson: parameters 1 c0, 2 lc, 3 a0, 4 a1, 5 p0, 6 lam, 7 su, 8 se.
// (a) the generating values, (b) another point, (c) su 2.5, se 0.25,
// a negative continuous loading.
inline constexpr CondIntRef poisson{
    "poisson", 8,
    {{1.5, 0.75, -0.3, 0.8, 0.2, 0.5, 0.8, 0.6},
     {1.2, 1.1, 0.1, 0.5, 0.4, 0.3, 1.1, 0.9},
     {1.7, -0.6, -0.6, 1.2, 0.1, 0.9, 2.5, 0.25}},
    {-234.46311224048106, -274.68381802077001, -422.09185750034114},
    {{9.0184952178623604, -2.6154010251493557, -16.112723123263945, 1.7850992130925343, -3.0982685737258540, 17.426672701701195, 8.6479736400140968, -13.125854723927821},
     {31.680836038143745, -28.155609806857207, -36.953860256108348, 14.688024774970614, -17.140436347263909, 22.127412683726525, -21.400209730967819, -8.4430196378387988},
     {-88.998381003672880, -165.04011822241980, -23.258084852248544, -17.613371338697608, -30.994537148166366, -70.199646239763533, -20.228915421076190, 466.97635911981331}}};

// twogroups: parameters 1 c0, 2 a0, 3 a1, 4 su, 5 se.
// (a) the generating values, (b) another point, (c) su 2.5, se 0.25.
inline constexpr CondIntRef twogroups{
    "twogroups", 5,
    {{1.5, -0.3, 0.8, 0.8, 0.6},
     {1.2, 0.1, 0.5, 1.1, 0.9},
     {1.7, -0.6, 1.2, 2.5, 0.25}},
    {-235.72736873476594, -257.95229509968330, -307.38425208716387},
    {{3.9700450705156784, -3.6153047976807474, -14.730090237015301, -6.9093314399850953, 4.9507794608630680},
     {35.206183272923043, -37.570446455623591, 10.822075867767632, -25.817341384564180, -6.1041761712195356},
     {-36.412600034904554, 34.481726035253600, -34.755994217149083, -27.134100342660601, 34.253016941709619}}};

inline constexpr std::array<const CondIntRef*, 3> all{
    &probit, &poisson, &twogroups};

}  // namespace kez::condintref
