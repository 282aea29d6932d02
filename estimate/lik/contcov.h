// The covariance of the continuous outcomes' residuals of one case, from
// every distribution whose residuals enter them without being integrated:
// S built from the distributions' covariances and the outcomes' loadings,
// inverted with its log-determinant (contcov); and the derivatives by S
// carried back onto the distributions' covariance elements, the loadings
// and the autocorrelation coefficients (contcovgrad).
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/eqeval.h"

namespace kez {

// What contcov reads of the case and the run.
struct ContIn {
  const CaseView* c = nullptr;  // the case: levels and draws of its distributions
  ClassLoads* lc = nullptr;  // the continuous outcomes' loadings; mode 2 adds into its dload
  const DistView* dv = nullptr;
  CovStore* cov = nullptr;  // covariances; mode 2 adds into its dcov
  std::int64_t ncont = 0;
  // The autocorrelated residuals: the parameter values, the case gradient
  // (mode 2 adds the coefficients' derivatives there), and the continuous
  // outcomes' values, whose fixed block holds per autocorrelated
  // distribution the outcomes' group values and times.
  Table<const double> par;
  Table<double> grad;
  const float* cvcont = nullptr;
  // Scratch of two matrices over an autocorrelated residual's draws.
  Table<double> awork, dawork;
  InfoLevels lv;
  // The continuous outcomes use the residuals of integrated distributions
  // without integrating them out: those enter S too.
  bool condint = false;
};

// An autocorrelated residual of a case's continuous outcomes over its k
// stacked draws: its coefficient rho and innovation variance sigma2, per
// outcome (ncont of them) its group value (0: no draw) and time, outcomes
// of one group following one another and forming one block; its
// covariance A (k x k, column-major) and the derivatives dA of a function
// by A. car: CAR(1), starting from 0 before time 1; else a stationary
// AR(1).
struct AutoTerm {
  bool car = false;
  std::int64_t k = 0, ncont = 0;
  double rho = 0.0, sigma2 = 0.0;
  const float* group = nullptr;
  const float* time = nullptr;
  Table<double> A;
  Table<const double> dA;
};

// t.A := the covariance of an AR(1) or CAR(1) residual's draws.
void autoregterm(AutoTerm& t, InfoLevels lv);

// With t.A as autoregterm left it, adds the derivatives by sigma2 and rho
// of the function whose derivatives by A are t.dA.
void autoreggrad(const AutoTerm& t, double& dsigma2, double& drho, InfoLevels lv);

// S (ncont x ncont, column-major) := the sum over the distributions that
// load the continuous outcomes and are not integrated in the case (or are,
// with in.condint) of L (I_k (x) Sigma_d) L', by the loading form; then S
// := S^-1 and logdet := log det S, using work (ncont^2 doubles) and, for an
// autocorrelated residual, in.awork. Returns
// true, after its message, when S is singular or its determinant is not
// positive, or an autocorrelated residual's process is not valid.
// Distributions other than normal and autocorrelated ones are not handled
// (an internal error).
bool contcov(ContIn& in, Table<double> S, double& logdet, Table<double> work, InfoLevels lv);

// With dS the derivative of the log-likelihood by S (need not be
// symmetric), adds the derivatives by the covariance elements into
// cov->dcov, by the loadings into lc->dload and by the autocorrelation
// coefficients into in.grad. Returns true, after its message, when an
// autocorrelated residual's process is not valid.
bool contcovgrad(ContIn in, Table<const double> dS, InfoLevels lv);

// The terms the last contcovgrad on this thread summed for the derivatives
// by the normal distributions' covariances and loadings in the general
// form: about n times the number of non-zero loadings.
std::int64_t contcovgradwork();

}  // namespace kez
