// The optimiser of one estimation round: Newton directions from the second
// matrix of the evaluation, the four convergence criteria from the first,
// the step search between iterations, the positive-definiteness check of
// the covariance blocks searched through a Cholesky factor and the
// iteration log.
#pragma once

#include <array>
#include <cstdint>

#include "estimate/run/optctx.h"

namespace kez {

// Fills c.a.chol with the Cholesky factor of every block of standard
// deviations coded 5 and their correlations, in parameter order. A block
// that is not positive definite ends the run with its message.
void covpdcheck(OptCtx& c);

// Ends the run whose log-likelihood cannot be computed (is not finite) at
// the starting values, after the evaluation's own message: the error line
// and, where the evaluation named one, the first observation concerned.
[[noreturn]] void startfailed(const OptCtx& c);

// The largest eigenvalues of a second-derivative matrix, descending.
struct EigenList {
  std::array<double, 5> v{};
  int n = 0;
};

// The log of iteration J: log-likelihood, improvement, the free parameters
// with their gradients and full-step changes, the smallest eigenvalues of
// minus matrix 1 and the criteria c.criteria.
void iterlog(OptCtx& c, int J, const EigenList& eig, double prevlnl, double lnl);

// Maximises the log-likelihood over the free parameters of the round from
// the values in c.parval; lnl holds the log-likelihood at the end. Returns 1
// when the round converged, 0 when it did not.
int optimize(OptCtx& c, double& lnl);

}  // namespace kez
