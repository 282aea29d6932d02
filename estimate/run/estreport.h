// The report of an estimation round: banners and the likelihood-ratio note
// between rounds, the convergence criteria, the variance estimators (BHHH,
// numerical Hessian, Huber sandwich) with their warnings, the result tables,
// the optional matrices, the table-format results and the block for a new
// control file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/run/estround.h"

namespace kez {

// What the round driver keeps between rounds for the likelihood-ratio note:
// the log-likelihood and free count of the previous converged round.
struct PrevRound {
  double lnl = 0.0;
  std::int32_t nfree = 0;
};

// One round's report. Matrices are q x q, column-major with leading
// dimension q, over the free parameters in parameter order.
struct ReportIn {
  std::int32_t n = 0;              // parameters
  std::int32_t q = 0;              // free parameters of the round
  Table<const double> parval;      // n values
  Table<const char> parname;       // 8 characters per parameter
  Table<const std::int32_t> freeflag;
  int k = 1, R = 1;                // the round and the number of rounds
  bool converged = false;
  int searchtype = 0;              // 0 outer products, 1 numerical Hessian
  // FILE INFO LEVEL, SCREEN INFO LEVEL, GRADIENTCHECK, HESSIAN, VARIANCE-
  // COVARIANCE MATRIX, CORRELATION MATRIX, TABLE FORMAT, STARTING VALUE
  // FORMAT, HUBER, NUMERICAL STANDARD ERRORS.
  OutOpts outopts{};
  CritWords convcrit{};  // thresholds, then the values at the last iterate
  double lnl = 0.0;
  // The final numerical Hessian was asked for and could not be computed.
  bool hessfailed = false;
  // The round ended at a point where matrix 1 is singular within rounding
  // (converged there, or not, as where the gradient has a component along
  // a direction in which it is); the smallest absolute eigenvalue of
  // matrix 1 there; whether matrix 1 there held the outer products of the
  // scores (else a numerical Hessian).
  bool singularend = false;
  double singulareig = 0.0;
  bool singularbhhh = true;
  double* m1 = nullptr;  // minus the outer products; scratch for correlations
  double* m2 = nullptr;  // the final numerical Hessian
  double* w1 = nullptr;  // three work matrices
  double* w2 = nullptr;
  double* w3 = nullptr;
  char* names = nullptr;  // 8 characters per free parameter (filled here)
};

// The whole report of one finished round; updates prev after a converged
// round of a multi-round run. A BHHH matrix that cannot be inverted ends
// the run after its message.
void estreport(const ReportIn& in, PrevRound& prev);

// One criterion line of "Convergence based on:".
void writeconv(int ch, const std::string& name, double value, double threshold);

// A result table with the standard errors from the diagonal of V (q x q).
void restable(int ch, std::int32_t n, std::int32_t q, double lnl, Table<const double> values,
              const double* V, Table<const char> names, Table<const std::int32_t> freeflag,
              const std::string& title, InfoLevels lv);

// The result table when no variance estimator is usable.
void restabnose(int ch, std::int32_t n, double lnl, Table<const double> values,
                Table<const char> names, Table<const std::int32_t> freeflag);

// The lower triangle of a q x q matrix under a centred title, in blocks of
// `cols` columns headed by the names (8 characters each). Style 1 writes
// the elements in scientific form with three decimals.
void prtrimat(const std::string& title, std::int32_t q, const char* names, const double* M,
              int cols, int style, int ch);

// The names of the free parameters, in order, into names (8 characters
// each).
void freenames(std::int32_t n, Table<const char> parname, Table<const std::int32_t> freeflag,
               char* names);

// The significance mark of an estimate with standard error s: "" when s is 0
// or |v / s| is at most 1.645; "*", "**" or "***" above 1.645, 1.96, 2.575.
std::string sigmark(double v, double s);

// The round report as the round driver's seam: each call reports one round
// from the driver's arrays and keeps the previous converged round between
// calls.
RoundReportFn roundreporter();

}  // namespace kez
