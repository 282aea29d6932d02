// The trial-vector map of the optimiser's unrestricted coordinates, its
// relative-parameter-change criterion and the step search: halving after a
// failure to improve, doubling after an improvement at the first try, over
// steps that are powers of 2 within STEP RANGE.
#include "estimate/run/stepsearch.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/channels.h"
#include "common/fixfmt.h"
#include "common/specials.h"
#include "common/vecutil.h"
#include "estimate/ctl/restrict.h"

namespace kez {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double halfpi = 1.5707963267948966;

// Raises rpc to term; a NaN term changes nothing.
void raise(double& rpc, double term) {
  if (term > rpc) rpc = term;
}

}  // namespace

double pow2(int e) { return std::ldexp(1.0, e); }

void trialchol(int mode, int d, Table<const double> xblk, double lambda, Table<double> tblk,
               Table<const double> lblk, Table<const double> dblk, double& rpc, int& fail) {
  const double guard = expmaxarg() / 2;
  // The new factor's elements, formed from the old factor and the direction
  // each time they are needed.
  auto at = [&](int r, int w) { return sdcorridx(w, r, d); };
  bool bad = false;
  for (int r = 1; r <= d && !bad; ++r)
    if (!(std::log(lblk(r)) + lambda * dblk(r) < guard)) bad = true;
  if (bad) {
    fail = 1;
    if (mode == 1) {
      for (std::int64_t k = 1; k <= tblk.size(); ++k) tblk(k) = dinf();
    } else {
      rpc = dinf();
    }
    return;
  }
  auto lnew = [&](int r, int w) {
    if (r == w) return std::exp(std::log(lblk(r)) + lambda * dblk(r));
    return lblk(at(r, w)) + lambda * dblk(at(r, w));
  };
  auto sdnew = [&](int r) {
    double s = 0.0;
    for (int w = 1; w <= r; ++w) {
      const double l = lnew(r, w);
      s += l * l;
    }
    return std::sqrt(s);
  };
  auto put = [&](std::int64_t pos, double v) {
    if (mode == 1) {
      tblk(pos) = v;
    } else if (xblk(pos) != 0.0) {
      raise(rpc, std::fabs(v / xblk(pos) - 1.0));
    }
  };
  for (int r = 1; r <= d; ++r) {
    const double sr = sdnew(r);
    put(r, sr);
    for (int e = 1; e < r; ++e) {
      double s = 0.0;
      for (int w = 1; w <= e; ++w) s += lnew(e, w) * lnew(r, w);
      put(at(r, e), s / (sdnew(e) * sr));
    }
  }
}

void trialparm(int mode, std::int32_t nparm, Table<const std::int32_t> parmrange,
               Table<const std::int32_t> freeflag, Table<const double> x, Table<const double> dir,
               double lambda, Table<double> trial, double& rpc, Table<const double> chol,
               int& fail) {
  fail = 0;
  if (mode == 1) {
    for (std::int64_t i = 1; i <= trial.size() && i <= x.size(); ++i) trial(i) = x(i);
  } else {
    rpc = 0.0;
    std::int64_t k = 0;
    for (std::int32_t i = 1; i <= nparm; ++i) {
      if (freeflag(i) != 1) continue;
      ++k;
      if (x(i) == 0.0 && dir(k) != 0.0) {
        rpc = dinf();
        return;
      }
    }
  }
  // The value of parameter i at the step, as mode 1 stores it; in mode 2 the
  // value of a free predecessor of an increasing vector is kept here.
  double prevtrial = 0.0;
  std::int64_t k = 0;  // position in the direction
  std::int64_t w = 1;  // position in the Cholesky factor array
  std::int32_t i = 1;
  while (i <= nparm) {
    const std::int32_t code = parmrange(i);
    if (code == domchol) {
      // A block: d standard deviations, then their correlations.
      std::int32_t d = 0;
      while (i + d <= nparm && parmrange(i + d) == domchol) ++d;
      const std::int64_t len = static_cast<std::int64_t>(d) * (d + 1) / 2;
      if (freeflag(i) == 1) {
        Table<double> tblk = mode == 1 ? trial.sub(i, len) : Table<double>();
        trialchol(mode, d, x.sub(i, len), lambda, tblk, chol.sub(w, len), dir.sub(k + 1, len), rpc,
                  fail);
        k += len;
      }
      w += len;
      i += static_cast<std::int32_t>(len);
      prevtrial = 0.0;
      continue;
    }
    if (freeflag(i) != 1) {
      prevtrial = x(i);
      ++i;
      continue;
    }
    ++k;
    const double step = lambda * dir(k);
    double t = x(i);
    switch (code) {
      case domfree:
      case domincr1:
        t = x(i) + step;
        break;
      case dompos: {
        const double u = std::log(x(i)) + step;
        if (u < expmaxarg()) {
          t = std::exp(u);
        } else {
          t = dinf();
          fail = 1;
        }
        break;
      }
      case domcorr:
        t = (2.0 / pi) * std::atan(std::tan(x(i) * halfpi) + step);
        break;
      case domprob:
        t = std::atan(std::tan(x(i) * pi - halfpi) + step) / pi + 0.5;
        break;
      case domincr: {
        const double base = (i > 1 && freeflag(i - 1) == 1) ? prevtrial : x(i - 1);
        if (step < expmaxarg()) {
          t = base + std::exp(step) * (x(i) - x(i - 1));
        } else {
          t = dinf();
          fail = 1;
        }
        break;
      }
      default:
        t = x(i) + step;
        break;
    }
    if (mode == 1) {
      trial(i) = t;
    } else if (x(i) != 0.0) {
      raise(rpc, t == dinf() ? dinf() : std::fabs(t / x(i) - 1.0));
    }
    prevtrial = t;
    ++i;
  }
  if (mode == 2 && fail) rpc = dinf();
}

namespace {

// The decimal digits of 2^k, k >= 0, exactly (2^80 and beyond have more
// digits than a 64-bit integer holds).
std::string powtwodigits(int k) {
  std::string d = "1";  // least significant digit first
  for (int i = 0; i < k; ++i) {
    int carry = 0;
    for (char& c : d) {
      const int v = (c - '0') * 2 + carry;
      c = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry != 0) d += static_cast<char>('0' + carry);
  }
  return std::string(d.rbegin(), d.rend());
}

// The digits of n (lambda >= 1) or of m (lambda = 1/m): the step is a power
// of 2 (halved and doubled from 1), written exactly at every exponent the
// doubles hold; a step beyond them (0, or Infinity) is written as the word.
std::string stepdigits(double lambda) {
  if (lambda == 0.0 || std::isinf(lambda)) return "Infinity";
  int e = 0;
  const double f = std::frexp(lambda, &e);  // lambda = f 2^e, f in [0.5, 1)
  if (f == 0.5) return powtwodigits(std::abs(e - 1));
  // Not a power of 2 (never the case): the nearest integer, exactly.
  char buf[400];
  const double v = std::round(lambda >= 1.0 ? lambda : 1.0 / lambda);
  if (std::isinf(v)) return "Infinity";
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

// "STEPSIZE:" and the step, so that what follows starts in column 38.
std::string steptext(double lambda) {
  std::string t(18, ' ');
  const std::string digits = stepdigits(lambda);
  const int nd = static_cast<int>(digits.size());
  if (lambda >= 1.0) {
    t += "STEPSIZE:" + std::string(2, ' ') + digits;
    t += std::string(static_cast<std::size_t>(nd < 6 ? 8 - nd : 2), ' ');
  } else {
    t += "STEPSIZE:  1/" + digits;
    t += std::string(static_cast<std::size_t>(nd < 4 ? 6 - nd : 2), ' ');
  }
  return t;
}

}  // namespace

int stepsearch(OptCtx& c, double curlnl, double& lnl, double& kept) {
  double best = curlnl;
  routeabove(c, 2, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "SEARCHING TO IMPROVE FUNCTION VALUE (OLD LN-L =" + lnltext(curlnl) + "):");
  });
  if (c.fl() > 2) flushch(chout);
  const std::int32_t lo = c.set.step(StepWord::lowexp), hi = c.set.step(StepWord::highexp);
  if (c.set.step(StepWord::savestep) == 0) kept = 1.0;
  double lambda = kept;
  enum { first, halving, doubling } mode = first;
  const Table<const double> x = c.parval;
  double rpc = 0.0;
  for (;;) {
    int fail = 0;
    trialparm(1, c.nparm, c.parmrange, c.a.freeflag, x, c.a.dir, lambda, c.a.trial, rpc, c.a.chol,
              fail);
    double tl = dnan();
    if (!fail) c.evaluate(c.withlevels(EvalRequest::loglik(), true), c.a.trial, c.a.chol, tl);
    if (isnand(tl)) rewindch(chscratch);
    routeabove(c, 2, [&](int ch) {
      writeline(ch, steptext(lambda) + "NEW LN-L =" + (isnand(tl) ? "   NaN" : lnltext(tl)));
    });
    if (c.fl() > 2) flushch(chout);
    const bool better = !isnand(tl) && tl > best;
    if (!better) {
      if (mode == doubling) {
        // Back to the last improving step, which was evaluated already.
        trialparm(1, c.nparm, c.parmrange, c.a.freeflag, x, c.a.dir, kept, c.a.trial, rpc, c.a.chol,
                  fail);
        break;
      }
      if (pow2(lo) >= lambda) return 1;
      lambda /= 2;
      mode = halving;
      continue;
    }
    kept = lambda;
    best = tl;
    if (mode == halving || lambda >= pow2(hi)) break;
    lambda *= 2;
    mode = doubling;
  }
  for (std::int64_t i = 1; i <= c.parval.size() && i <= c.a.trial.size(); ++i)
    c.parval(i) = c.a.trial(i);
  lnl = best;
  return 0;
}

}  // namespace kez
