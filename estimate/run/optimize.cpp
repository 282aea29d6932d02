// The optimiser of one round. Every iteration evaluates the log-likelihood
// with two gradients and two second-derivative matrices (outer products, or
// forward-difference Hessians under NUMERICAL SEARCH), takes a Newton
// direction from the unrestricted set, judges convergence by the weighted
// gradient norm, the relative function improvement, the gradient norm and
// the relative parameter change, logs the iteration and searches a step.
#include "estimate/run/optimize.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/reportkeys.h"
#include "common/runend.h"
#include "common/specials.h"
#include "estimate/ctl/restrict.h"
#include "estimate/run/gridsearch.h"
#include "estimate/run/stepsearch.h"
#include "numeric/cholesky.h"
#include "numeric/eigen.h"
#include "numeric/lu.h"
#include "numeric/syminv.h"

namespace kez {

namespace {

const std::string rule70(70, '=');

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// B := A^-1 through the LU factor (A is overwritten); 1 when A is singular.
int luinverse(OptCtx& c, double* A, double* B, int n) {
  std::int32_t flag = 0;
  double d = 1.0;
  ludecomp(A, n, c.lupiv.data(), d, c.luscale.data(), flag);
  if (flag != 0) return 1;
  identmat(n, B);
  for (int v = 0; v < n; ++v) lusolve(A, n, c.lupiv.data(), B + static_cast<std::int64_t>(v) * n);
  return 0;
}

// The eigenvalues of the n x n matrix M: A := M is destroyed by the
// eigenvalues, the min(n, 5) largest are kept (and, when asked, the
// smallest absolute one), then A := -M. Returns eigen's status (1: the
// eigenvalues could not be found).
int eigenof(const double* M, double* A, int n, EigenList& eig, double* smallest = nullptr) {
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  for (std::int64_t i = 0; i < nn; ++i) A[i] = M[i];
  const int st = eigen(1, A, nullptr, n);
  eig.n = n < 5 ? n : 5;
  for (int i = 0; i < eig.n; ++i) eig.v[static_cast<std::size_t>(i)] = A[i];
  if (smallest) {
    *smallest = std::fabs(A[0]);
    for (int i = 1; i < n; ++i) *smallest = std::min(*smallest, std::fabs(A[i]));
  }
  for (std::int64_t i = 0; i < nn; ++i) A[i] = -M[i];
  return st;
}

bool allfinite(const double* M, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i)
    if (!std::isfinite(M[i])) return false;
  return true;
}

// A failing generalised inverse ends the round.
void inversefailed(OptCtx& c) {
  routeabove(c, 0, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  the matrix of second derivatives could not be inverted;");
    writeline(ch, "optimum may not have been reached.");
  });
}


// Whether a point that meets the convergence criteria may be reported as
// converged: no case at the log-zero floor, a finite log-likelihood and
// gradient. Otherwise says why and returns false.
bool trustworthy(OptCtx& c, double lnl) {
  const std::int32_t floor = c.eval.floorcases();
  if (floor > 0) {
    routeabove(c, 0, [&](int ch) {
      writeline(ch, "");
      msg1int(ch, 72, true, "ERROR:  the likelihood underflows to zero for ", floor,
              " cases at this point;");
      writeline(ch, "optimum may not have been reached.");
    });
    return false;
  }
  if (!std::isfinite(lnl) || !allfinite(c.a.grad1.data(), c.nfree)) {
    routeabove(c, 0, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  the log-likelihood or its gradient is not finite at this point;");
      writeline(ch, "optimum may not have been reached.");
    });
    return false;
  }
  return true;
}

}  // namespace

[[noreturn]] void startfailed(const OptCtx& c) {
  const std::int32_t id = c.eval.badcase();
  routeabove(c, 0, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: the log-likelihood cannot be computed at the starting values.");
    if (id != 0) msg1int(ch, 72, true, "The first observation concerned has ID=", id, ".");
  });
  endrun(1);
}

void covpdcheck(OptCtx& c) {
  const std::int32_t np = c.nparm;
  std::int32_t p = 1;
  std::int64_t w = 1;
  while (p <= np) {
    while (p <= np && c.parmrange(p) != domchol) ++p;
    if (p > np) return;
    std::int32_t d = 0;
    while (p + d <= np && c.parmrange(p + d) == domchol) ++d;
    const std::int64_t len = static_cast<std::int64_t>(d) * (d + 1) / 2;
    if (w + len - 1 > c.a.chol.size() || p + len - 1 > c.parval.size()) bugstop(c.lv());
    std::int32_t flag = 0;
    cholpack(d, &c.parval(p), &c.a.chol(w), flag);
    if (flag != 0) {
      const std::string first = trimmed(c.name8(p));
      const std::string last = trimmed(c.name8(p + len - 1));
      msgroute(c.lv(), [&](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR: the covariance matrix formed by '" + first + "'");
        writeline(ch, "through '" + last + "' is not positive definite.");
      });
      endrun(1);
    }
    w += len;
    p += static_cast<std::int32_t>(len);
  }
}

void iterlog(OptCtx& c, int J, const EigenList& eig, double prevlnl, double lnl) {
  const bool gc = c.set.outon(OutOpt::gradcheck);
  const CritValues& cc = c.criteria;
  if (J > 1 || gc) {
    routeabove(c, 2, [](int ch) {
      writeline(ch, "");
      writeline(ch, std::string(70, '-'));
    });
  }
  routeabove(c, 1, [&](int ch) {
    writeline(ch, "");
    std::string t = "ITERATION " + std::to_string(J);
    t.resize(23, ' ');
    t += "LOG-LIKELIHOOD:" + realtext(lnl, 2, -15, 6);
    if (eig.n > 0 && eig.v[0] >= 0.001) t += "  (not concave)";
    writeline(ch, t);
  });
  if (J > 1) {
    routeabove(c, 2, [&](int ch) {
      writeline(
          ch, std::string(23, ' ') + "ABSOLUTE IMPROVEMENT:" + realtext(lnl - prevlnl, 2, -13, 6));
    });
  }
  if (c.fl() > 2 || c.sl() > 2) {
    // The trial values at a full step.
    int fail = 0;
    double rpc = 0.0;
    trialparm(1, c.nparm, c.parmrange, c.a.freeflag, c.parval, c.a.dir, 1.0, c.a.trial, rpc,
              c.a.chol, fail);
    routeabove(c, 2, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "PARAMETER        VALUE     GRADIENT   SEARCH DIR");
      std::int64_t k = 0;
      for (std::int32_t i = 1; i <= c.nparm; ++i) {
        if (c.a.freeflag(i) != 1) continue;
        ++k;
        const double x = c.parval(i);
        writeline(ch, c.name8(i) + realtext(x, -6, 9, 0) + realtext(c.a.grad1(k), -5, 9, 0) +
                          realtext(c.a.trial(i) - x, -5, 9, 0));
      }
      writeline(ch, "");
      writeline(ch, "SMALLEST EIGENVALUES:");
      std::string t;
      for (int e = 0; e < eig.n; ++e) t += realtext(-eig.v[static_cast<std::size_t>(e)], 4, 8, 0);
      writeline(ch, t);
      writeline(ch, "");
      writeline(ch, "REL PARAM CHG:" + realtext(crit(cc, Crit::rpc), 2, 8, 0) +
                        std::string(6, ' ') + "WGTD GRAD NORM:" +
                        realtext(crit(cc, Crit::wgn), 2, 8, 0));
      writeline(ch, std::string(4, ' ') + "GRAD NORM:" + realtext(crit(cc, Crit::gn), 2, 8, 0) +
                        std::string(7, ' ') + "REL LN-L IMPR:" +
                        realtext(crit(cc, Crit::rfi), 2, 8, 0));
    });
  }
  if (c.fl() > 1) flushch(chout);
}

namespace {

// ITERATIONS 0: the gradient check at the starting values instead of any
// estimation (without GRADIENTCHECK an error).
void zeroiterations(OptCtx& c, double& lnl) {
  if (!c.set.outon(OutOpt::gradcheck)) {
    routeabove(c, 0, [](int ch) {
      writeline(ch, "");
      writeline(ch, "ERROR:  zero iterations specified.");
    });
    endrun(1);
  }
  if (c.a.chol.size() > 0) covpdcheck(c);
  gradcheck(c, lnl);
  routeabove(c, 0, [&](int ch) {
    writeline(ch, "");
    writeline(ch, rule70);
    writeline(ch, "");
    writeline(ch, std::string(keylnl) + fixtextapart(lnl, 23, 8));
    writeline(ch, "");
    writeline(ch, rule70);
  });
}

// The evaluation of iteration J at the current values: at J = 1 (the
// banner first) the log-likelihood with the sums, or the gradient check;
// later the sums alone. Returns true when the numerical Hessian asked for
// could not be formed.
bool iterationeval(OptCtx& c, int J, double& lnl) {
  const std::int64_t nn = static_cast<std::int64_t>(c.nfree) * c.nfree;
  const bool numfail = c.numhess();
  if (J == 1) {
    routeabove(c, 0, [](int ch) {
      writeline(ch, "");
      writeline(ch, rule70);
      writeline(ch, "=" + std::string(22, ' ') + "RESULTS OF OPTIMIZATION" +
                        std::string(23, ' ') + "=");
      writeline(ch, rule70);
      writeline(ch, "");
    });
    if (c.set.outon(OutOpt::gradcheck))
      gradcheck(c, lnl);
    else
      c.evaluate(c.withlevels(EvalRequest::bothsets(true, c.numhess()), true), c.parval, c.a.chol,
                 lnl);
    if (!std::isfinite(lnl)) startfailed(c);
    return numfail && !(allfinite(c.a.mat1.data(), nn) && allfinite(c.a.mat2.data(), nn));
  }
  double scratch = 0.0;
  c.evaluate(c.withlevels(EvalRequest::bothsets(false, c.numhess()), true), c.parval, c.a.chol,
             scratch);
  return numfail &&
         (isnand(scratch) || !(allfinite(c.a.mat1.data(), nn) && allfinite(c.a.mat2.data(), nn)));
}

// The outer products in place of a numerical Hessian, for this iteration.
void bhhhfallback(OptCtx& c) {
  double scratch = 0.0;
  c.evaluate(c.withlevels(EvalRequest::bothsets(false, false), true), c.parval, c.a.chol, scratch);
  c.m1numhess = false;
}

// The Newton direction from the unrestricted set into c.a.dir, leaving the
// eigenvalues of matrix 2 in eig. A numerical Hessian of a surface that is
// not concave and singular is replaced by the outer products. Returns false
// when no inverse could be formed (the round ends).
bool newtondirection(OptCtx& c, double* A, double* B, EigenList& eig) {
  const int n = c.nfree;
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  for (;;) {
    if (eigenof(c.a.mat2.data(), A, n, eig) != 0) {
      inversefailed(c);
      return false;
    }
    if (eig.v[0] > 0 && c.searchtype == 1) {
      if (luinverse(c, A, B, n) == 0) {
        for (std::int64_t i = 0; i < nn; ++i) A[i] = B[i];
        break;
      }
      c.searchtype = 2;
      routeabove(c, 1, [](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING: the likelihood surface is not concave.  In addition, the matrix");
        writeline(ch, "of second derivatives is singular, i.e., the model is not identified (or");
        writeline(ch, "very far from convergence).  For this iteration only, Kez switches to");
        writeline(ch, "the BHHH approximation of second derivatives.");
      });
      bhhhfallback(c);
      continue;
    }
    std::int32_t flag = 0;
    syminv(1, A, n, flag);
    if (flag != 0) {
      inversefailed(c);
      return false;
    }
    break;
  }
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += A[i + static_cast<std::int64_t>(j) * n] * c.a.grad2(j + 1);
    c.a.dir(i + 1) = s;
  }
  return true;
}

// Whether matrix 1 is singular is judged on its scaled form S = D A D, A
// minus matrix 1 and D the inverse square roots of A's diagonal (of the
// largest diagonal element where one is 0), so that the units of the
// parameters do not matter. An eigenvalue of S is zero within rounding when
// its absolute value is at most nullrel x n times the largest: the accuracy
// to which double precision gives the eigenvalues of an n x n matrix.
constexpr double nullrel = 1e-15;

// When S (formed in A, which holds minus matrix 1; its eigenvectors in B) is
// singular: the weighted gradient norm through the generalised inverse on
// the eigenvectors whose eigenvalues are not zero within rounding (NA when
// the form is negative), and the scaled gradient's component along the
// others, g0, judged on its own. g0 is beyond rounding when even the largest
// curvature that rounding hides there, delta, leaves a weighted norm above
// the threshold: g0 * g0 > t * t * delta, t the WGN threshold (0.1 where
// WGN is not a criterion). Returns 1 then, 0 when S has full rank (A is
// minus matrix 1 again), -1 when the eigenvectors could not be found.
int singularnorm(OptCtx& c, double* A, double* B, double& wgn) {
  const int n = c.nfree;
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  auto a = [&](int i, int j) -> double& { return A[i + static_cast<std::int64_t>(j) * n]; };
  double top = 0.0;
  for (int i = 0; i < n; ++i) top = std::max(top, std::fabs(a(i, i)));
  std::vector<double>& d = c.nullscale;
  for (int i = 0; i < n; ++i) {
    const double aii = std::fabs(a(i, i)) > 0 ? std::fabs(a(i, i)) : top;
    d[static_cast<std::size_t>(i)] = aii > 0 ? 1.0 / std::sqrt(aii) : 1.0;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a(i, j) *= d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
  if (eigen(0, A, B, n) != 0) return -1;
  double smallest = std::fabs(A[0]), largest = std::fabs(A[0]);
  for (int k = 1; k < n; ++k) {
    smallest = std::min(smallest, std::fabs(A[k]));
    largest = std::max(largest, std::fabs(A[k]));
  }
  const double delta = nullrel * n * largest;
  if (smallest > delta) {
    for (std::int64_t i = 0; i < nn; ++i) A[i] = -c.a.mat1.data()[i];
    return 0;
  }
  double q = 0.0, g0 = 0.0;
  for (int k = 0; k < n; ++k) {
    double ck = 0.0;
    for (int i = 0; i < n; ++i)
      ck += B[i + static_cast<std::int64_t>(k) * n] * d[static_cast<std::size_t>(i)] *
            c.a.grad1(i + 1);
    if (std::fabs(A[k]) <= delta)
      g0 += ck * ck;
    else
      q += ck * ck / A[k];
  }
  wgn = q >= 0 ? std::sqrt(q) : navalue();
  const double set = c.set.threshold(Crit::wgn);
  const double t = set > 0 ? set : 0.1;
  c.singularm1 = true;
  c.singulargrad = g0 > t * t * delta;
  return 1;
}

// The weighted gradient norm from the reported set (NA when its inverse
// fails or the form is negative), the eigenvalues of matrix 1 left in eig.
// Where matrix 1 is singular within rounding, the norm comes from
// singularnorm, which also judges the gradient along the directions it
// leaves out. Returns false when no inverse could be formed (the round
// ends).
bool weightednorm(OptCtx& c, double* A, double* B, EigenList& eig, double& wgn) {
  const int n = c.nfree;
  const std::int64_t nn = static_cast<std::int64_t>(n) * n;
  if (eigenof(c.a.mat1.data(), A, n, eig, &c.smallesteig) != 0) {
    inversefailed(c);
    return false;
  }
  const int singular = singularnorm(c, A, B, wgn);
  if (singular != 0) {
    if (singular < 0) inversefailed(c);
    return singular > 0;
  }
  bool lufail = false;
  if (!(eig.v[0] > 0)) {
    std::int32_t flag = 0;
    syminv(1, A, n, flag);
    if (flag != 0) {
      inversefailed(c);
      return false;
    }
  } else if (luinverse(c, A, B, n) != 0) {
    lufail = true;
  } else {
    for (std::int64_t i = 0; i < nn; ++i) A[i] = B[i];
  }
  wgn = navalue();
  if (!lufail) {
    double q = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        q += c.a.grad1(i + 1) * A[i + static_cast<std::int64_t>(j) * n] * c.a.grad1(j + 1);
    if (q >= 0) wgn = std::sqrt(q);
  }
  return true;
}

// Whether the criteria of the iterate meet a threshold; comparisons with
// NaN never hold.
bool meetsthreshold(const RunSettings& set, const CritValues& v) {
  const double wgn = crit(v, Crit::wgn), rfi = crit(v, Crit::rfi);
  const double gn = crit(v, Crit::gn), rpc = crit(v, Crit::rpc);
  return (wgn != navalue() && wgn <= set.threshold(Crit::wgn)) ||
         (rfi != navalue() && rfi <= set.threshold(Crit::rfi)) || gn <= set.threshold(Crit::gn) ||
         (rpc != dinf() && rpc <= set.threshold(Crit::rpc));
}

}  // namespace

int optimize(OptCtx& c, double& lnl) {
  const int n = c.nfree;
  const int iters = c.set.maxiter;
  const bool haschol = c.a.chol.size() > 0;
  c.lupiv.resize(static_cast<std::size_t>(n));
  c.luscale.resize(static_cast<std::size_t>(n));
  c.nullscale.resize(static_cast<std::size_t>(n));
  double prev = 0.0;
  double kept = 1.0;
  c.m1numhess = false;
  c.singularm1 = false;
  c.singulargrad = false;
  auto done = [&](int conv) {
    if (c.searchtype == 2) c.searchtype = 1;
    return conv;
  };

  if (iters == 0) {
    zeroiterations(c, lnl);
    return 0;
  }

  double* A = c.a.worka.data();
  double* B = c.a.workb.data();
  EigenList eig;
  for (int J = 1;; ++J) {
    c.singularm1 = false;
    c.singulargrad = false;
    if (haschol) covpdcheck(c);
    // 1. The evaluation at the current values. A numerical Hessian that
    // could not be formed is replaced by the outer products for this
    // iteration.
    const bool hessfail = iterationeval(c, J, lnl);
    c.m1numhess = c.searchtype == 1 && !hessfail;
    if (hessfail) {
      c.searchtype = 2;
      routeabove(c, 1, [](int ch) {
        writeline(ch, "");
        writeline(ch, "WARNING: the numerical matrix of second derivatives could not be computed");
        writeline(ch, "at this point.  For this iteration only, Kez switches to the BHHH");
        writeline(ch, "approximation of second derivatives.");
      });
      bhhhfallback(c);
    }

    // A gradient that is not a number gives no direction, and its point is
    // no maximum: the round ends here, saying why.
    if (!allfinite(c.a.grad1.data(), n) || !allfinite(c.a.grad2.data(), n)) {
      trustworthy(c, lnl);
      return done(0);
    }

    // 2. The direction from the unrestricted set.
    if (!newtondirection(c, A, B, eig)) return done(0);

    // 3. The criteria from the reported set.
    double wgn = 0.0;
    if (!weightednorm(c, A, B, eig, wgn)) return done(0);
    const double rfi = (J >= 2 && prev != 0.0) ? (lnl - prev) / std::fabs(prev) : navalue();
    double gg = 0.0;
    for (int i = 1; i <= n; ++i) gg += c.a.grad1(i) * c.a.grad1(i);
    const double gn = std::sqrt(gg);
    double rpc = 0.0;
    int rpcfail = 0;
    trialparm(2, c.nparm, c.parmrange, c.a.freeflag, c.parval, c.a.dir, 1.0, c.a.trial, rpc,
              c.a.chol, rpcfail);
    c.criteria = {wgn, rfi, gn, rpc};

    // 4. The decision.
    bool conv = false;
    if (c.searchtype == 2) {
      c.searchtype = 1;
    } else if (rpcfail || (eig.v[0] > 0 && c.searchtype == 1)) {
      conv = false;
    } else {
      // A gradient along a direction that matrix 1 cannot see is no
      // maximum, whatever the criteria say.
      conv = meetsthreshold(c.set, c.criteria) && !c.singulargrad;
    }
    iterlog(c, J, eig, prev, lnl);
    prev = lnl;
    // A point where the likelihood of some case is zero, or where the
    // log-likelihood or its gradient is not a number, is no maximum.
    if (conv && !trustworthy(c, lnl)) return done(0);
    if (conv) return done(1);
    if (J >= iters) {
      routeabove(c, 0, [&](int ch) {
        msg1int(ch, 72, true, "ERROR:  convergence not achieved after ", iters, " iterations.");
        writeline(ch, " ");
      });
      return done(0);
    }
    if (stepsearch(c, lnl, lnl, kept) != 0) {
      routeabove(c, 0, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  failure to improve likelihood function;");
        writeline(ch, "optimum may not have been reached.");
      });
      crit(c.criteria, Crit::rfi) = 0.0;
      return done(0);
    }
  }
}

}  // namespace kez
