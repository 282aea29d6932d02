// References of the bundled examples under examples/, each a maximum of the
// example's log-likelihood found without the program: R's fitters where
// they fit the same likelihood, otherwise the likelihood written from the
// model's mathematics (the same fixed Gauss-Hermite rule for integrated
// residuals) in python3, maximised by Newton's method and evaluated in
// 40-digit arithmetic with mpmath. Estimates are the free parameters in
// the order of the control file's STARTING VALUES entries. Numbers at 17
// significant digits. Regenerate from the repository root (R with lme4 and
// ordinal, python3 with mpmath) with
//     sh tests/tools/examples/mkref.sh
#pragma once

#include <array>

namespace kez::exampleref {

inline constexpr int maxpar = 12;

struct ExampleRef {
  const char* folder;  // under examples/
  const char* stem;    // of its control files
  int npar;            // free parameters
  double est[maxpar];
  double lnl;          // the maximised log-likelihood
};

// ri_linear: lme4 lmer(score ~ hours + girl + small + (1 | id), REML = FALSE). b0 = (Intercept),
// the slopes as they stand, sdclass = the standard deviation of the class's intercept (theta
// sigma), sdpupil = sigma. The profiled log-likelihood has its largest |gradient| 6.2e-06 there.
// Parameters: 1 b0, 2 bhours, 3 bgirl, 4 bsmall, 5 sdclass, 6 sdpupil.
inline constexpr ExampleRef ri_linear{
    "ri_linear", "scores", 6,
    {50.223159875078537, 1.4705111635843096, 2.125163323302508, 3.2594155316031674, 3.8282252308187714, 6.0568494683998235},
    -4730.8575763860108};

// oprobit: ordinal clm(factor(rating) ~ days + planned + age, link = "probit"). c1, c2, c3 = the
// thresholds 0|1, 1|2, 2|3; the coefficients with the same sign. clm's largest |gradient| at its
// estimates is 6.3e-13.
// Parameters: 1 c1, 2 c2, 3 c3, 4 bdays, 5 bplanned, 6 bage.
inline constexpr ExampleRef oprobit{
    "oprobit", "ratings", 6,
    {-0.95064118238666084, -0.14816898090836209, 0.87033187689400693, -0.082569197949296874, 0.55258538131657964, 0.094779157523258301},
    -1526.4244731998072};

// ri_poisson: the 24-point Gauss-Hermite log-likelihood of sickdays.kez, written from the model's
// mathematics and maximised by Newton's method (ri_poisson.py); the value at the maximum in
// 40-digit arithmetic. Largest |gradient| of the reference's log-likelihood there (central
// differences): 2.2e-05.
// Parameters: 1 b0, 2 bage, 3 bmanual, 4 bshifts, 5 sdfirm.
inline constexpr ExampleRef ri_poisson{
    "ri_poisson", "sickdays", 5,
    {-2.3063679369668777, 0.17889393234479567, 0.36628329788034136, 0.47505599933174253, 0.58274560870555636},
    -1078.5807698206984};

// nested3: the log-likelihood of classes.kez with 12 Gauss-Hermite points in each of the school's
// and the class's dimension, written from the model's mathematics and maximised by Newton's method
// (nested3.py); the value at the maximum in 40-digit arithmetic. Largest |gradient| of the
// reference's log-likelihood there (central differences): 9.5e-09.
// Parameters: 1 b0, 2 bprior, 3 btown, 4 sdschool, 5 sdclass.
inline constexpr ExampleRef nested3{
    "nested3", "classes", 5,
    {-0.32150990176395361, 0.92688873941137728, 1.07974508530014, 0.62966790621719892, 0.38851233428699605},
    -457.37030360775771};

// selection: the closed-form log-likelihood of the sample selection model of wages.kez (sdwork
// fixed at 1 and left out), written from the model's mathematics and maximised by Newton's method
// (selection.py); the value at the maximum in 40-digit arithmetic. Largest |gradient| of the
// reference's log-likelihood there (central differences): 3.2e-05.
// Parameters: 1 a0, 2 aeduc, 3 akids, 4 b0, 5 beduc, 6 bexper, 7 sdwage, 8 rho.
inline constexpr ExampleRef selection{
    "selection", "wages", 8,
    {0.26441167415737643, 0.11441019569466773, -0.47765822294330879, 1.4766503163580658, 0.077654169809038151, 0.022883365258587245, 0.40382750566584297, 0.48016182568813309},
    -800.56973337326622};

// hazard: the log-likelihood of spells.kez with 12 Gauss-Hermite points for the frailty, written
// from the model's mathematics and maximised by Newton's method (hazard.py); the value at the
// maximum in 40-digit arithmetic. Largest |gradient| of the reference's log-likelihood there
// (central differences): 5.3e-07.
// Parameters: 1 k, 2 slope1, 3 slope2, 4 slope3, 5 bdegree, 6 bage, 7 sdperson.
inline constexpr ExampleRef hazard{
    "hazard", "spells", 7,
    {-2.0651166873687989, 0.34626227485401301, -0.11837608540639792, -0.048489959092044607, 0.32861560520774313, -0.28843983384710709, 0.58287041878410129},
    -1608.0860042268};

// joint: the log-likelihood of stays.kez, the lengths of stay in closed form and the readmission
// effect integrated given them with 24 Gauss-Hermite points, written from the model's mathematics
// and maximised by Newton's method (joint.py); the value at the maximum in 40-digit arithmetic.
// The exact log-likelihood there (the readmission effect integrated by adaptive quadrature,
// mpmath.quad): -815.27451040768. Largest |gradient| of the reference's log-likelihood there
// (central differences): 9.9e-05.
// Parameters: 1 b0, 2 bage, 3 bemerg, 4 bteach, 5 a0, 6 aage, 7 aemerg, 8 sdhstay, 9 sdhreadm, 10 rho, 11 sdpat.
inline constexpr ExampleRef joint{
    "joint", "stays", 11,
    {1.2086193919993304, 0.086225785984918049, 0.31832574800056568, -0.19015123456063632, -1.0393977097860514, 0.22261662025958381, 0.50467238198720443, 0.28053277833680346, 0.79940318749908257, 0.36594527776965424, 0.48352911750556588},
    -815.27451279724892};
// The exact log-likelihood at the same estimates, which the example's fit must match as well.
inline constexpr double joint_exactlnl = -815.27451040768;

inline constexpr std::array<const ExampleRef*, 7> all = {&ri_linear, &ri_poisson, &oprobit,
                                                         &nested3,   &selection,  &hazard,
                                                         &joint};

}  // namespace kez::exampleref
