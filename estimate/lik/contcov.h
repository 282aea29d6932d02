// The covariance of the continuous outcomes' residuals of one case, from
// every distribution whose residuals enter them without being integrated:
// S built from the distributions' covariances and the outcomes' loadings,
// inverted with its log-determinant (mode 1); and the derivatives by S
// carried back onto the distributions' covariance elements and the
// loadings (mode 2).
#pragma once

#include <cstdint>

#include "common/workspace.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/eqeval.h"

namespace kez {

// What contcov reads of the case and the run.
struct ContIn {
  const CaseView* c = nullptr;  // the case: levels and draws of its distributions
  const ClassLoads* lc = nullptr;  // the continuous outcomes' loadings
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
  int filelvl = 0, scrlvl = 0;
  // The continuous outcomes use the residuals of integrated distributions
  // without integrating them out: those enter S too.
  bool condint = false;
};

// The covariance A (k x k, column-major) of the k stacked draws of an AR(1)
// residual over the continuous outcomes (mode 1), stationary or, with car,
// starting from 0 before time 1, from rho, the innovation variance sigma2,
// and per outcome its group value (0: no draw) and time; outcomes of one
// group follow one another and form one block. Mode 2 adds the derivatives
// by sigma2 and rho of the function whose derivatives by A are dA.
void autoregterm(int mode, bool car, std::int64_t k, std::int64_t ncont, double rho,
                 double sigma2, Table<double> A, Table<const double> dA, double& dsigma2,
                 double& drho, const float* group, const float* time, int filelvl, int scrlvl);

// Mode 1: S (ncont x ncont, column-major) := the sum over the distributions
// that load the continuous outcomes and are not integrated in the case (or
// are, with in.condint) of
// L (I_k (x) Sigma_d) L', by the loading form (general, one draw per
// outcome, one element per outcome); then S := S^-1 and logdet := log det S,
// using work (ncont^2 doubles). Returns true, after its message, when S is
// singular or its determinant is not positive. Mode 2: with dS the
// derivative of the log-likelihood by S (symmetric), adds the derivatives by
// the covariance elements into cov->dcov and by the loadings into lc->dload.
// Distributions other than normal ones are not handled (an internal error).
bool contcov(int mode, const ContIn& in, Table<double> S, Table<const double> dS, double& logdet,
             Table<double> work, int filelvl, int scrlvl);

}  // namespace kez
