// Log-likelihood contributions of the outcomes of one class at one node, for
// every class but the continuous one. The probabilities are formed so that
// they stay accurate far in the tails: logistic terms by the log-sigmoid
// (at the nodes of the integration, below the floor of the product their
// probabilities enter), normal ones by the complementary error function
// (far in the tails, and for narrow intervals, on the log scale by the
// numerical library's far-tail forms), differences of survivals by expm1, sums of exponentials by a shifted
// log-sum-exp.
#include "estimate/lik/contrib.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/specials.h"
#include "common/vecutil.h"
#include "estimate/lik/probitmsg.h"
#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"
#include "numeric/normtail.h"

namespace kez {

namespace {

void binommsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: The function evaluation failed because of an illegitimate");
    writeline(ch, "binomial probability.  Use the LOGISTIC or PROBIT");
    writeline(ch, "probability transformation, or restrict the range of the probability");
    writeline(ch, "parameter to be in (0,1).");
  });
}

void negbinmsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR: The function evaluation failed because of an illegitimate");
    writeline(ch, "negative binomial probability.  Use the LOGISTIC or NORMPROB");
    writeline(ch, "probability transformation, or restrict the range of the probability");
    writeline(ch, "parameter to be in (0,1).");
  });
}

// What the probit routines share of one call.
struct ProbitCall {
  std::int32_t n;
  double& lnl;
  const double* lower;
  const double* upper;
  double* dlower;
  double* dupper;
  double* dmean;
  const double* S;
  double* dS;
  const double* shift;
  const double* r;
  bool deriv;
  InfoLevels lv;
};

// Outcome i (0-based) alone, with its own deviation.
void probitone(const ProbitCall& c, std::int32_t i, std::int32_t& code, double& prod) {
  const std::int64_t d = i + static_cast<std::int64_t>(i) * c.n;
  ProbitTerm t;
  code = probitterm(NormInterval{c.shift[i] + c.r[i], c.S[d], c.lower[i], c.upper[i]}, c.deriv,
                    c.lv, t);
  if (code != 0) return;
  if (t.tail)
    c.lnl += t.lnp;
  else
    mulprob(t.p, c.lnl, prod);
  if (!c.deriv) return;
  c.dlower[i] = t.d.dlower;
  c.dupper[i] = t.d.dupper;
  c.dmean[i] = t.d.dmean;
  c.dS[d] = t.d.dsd;
}

// Outcomes at[0 .. m - 1] (0-based, m = 2 or 3, ascending) as one
// correlated block.
void probitblock(const ProbitCall& c, const std::int32_t* at, std::int32_t m,
                 std::int32_t& code) {
  double lim[6], dlim[6] = {0, 0, 0, 0, 0, 0};
  double s[9], ds[9], sh[3], rr[3], dm[3] = {0, 0, 0};
  const std::int64_t n = c.n;
  for (std::int32_t j = 0; j < m; ++j) {
    const std::int64_t u = at[j];
    lim[2 * j] = c.lower[u];
    lim[2 * j + 1] = c.upper[u];
    sh[j] = c.shift[u];
    rr[j] = c.r[u];
    for (std::int32_t i = 0; i < m; ++i) s[i + m * j] = c.S[at[i] + n * u];
  }
  double p = 0.0;
  std::int32_t status = 0;
  mvprobit(m, sh, rr, lim, s, p, c.deriv ? 1 : 0, dlim, dm, ds, status);
  if (status != 0) {
    probitstatus(status, c.lv, p);
    code = status;
    return;
  }
  c.lnl += std::log(p);
  if (!c.deriv) return;
  for (std::int32_t j = 0; j < m; ++j) {
    const std::int64_t u = at[j];
    c.dlower[u] = dlim[2 * j] / p;
    c.dupper[u] = dlim[2 * j + 1] / p;
    c.dmean[u] = dm[j] / p;
    for (std::int32_t i = 0; i < m; ++i) c.dS[at[i] + n * u] = ds[i + m * j] / p;
  }
}

// The binomial success probability and its complement by probcode 2 or 3
// (the logistic link is handled on the log scale by the callers), with the
// derivative of p by the linear predictor; for the NORMPROB link, its tail
// form where tail is set.
struct LinkProb {
  double p, q, dp;
  NormLink tl;
};
inline LinkProb linkprob(int probcode, double xb, double eta) {
  if (probcode == 2) {
    const NormLink k = normlink(eta);
    return {k.p, k.q, k.dp, k};
  }
  return {xb, 1.0 - xb, 1.0, NormLink{}};
}

}  // namespace

ProbitTail probittail(double zl, double zu, bool lopen, bool uopen, double isd, bool deriv) {
  ProbitTail r;
  const NormLogInterval v = lnnorminterval(lopen ? -dinf() : zl, uopen ? dinf() : zu);
  if (std::isnan(v.lnp)) {
    r.code = contribnan;
    return r;
  }
  if (!(v.lnp >= lnlzero())) {
    r.code = -1;
    return r;
  }
  ProbitTerm& t = r.t;
  t.tail = true;
  t.lnp = v.lnp;
  if (!deriv) return r;
  t.d.dlower = v.dlo * isd;
  t.d.dupper = v.dhi * isd;
  t.d.dmean = -v.dshift * isd;
  t.d.dsd = -v.dscale * isd;
  const bool finite = std::isfinite(t.d.dlower) && std::isfinite(t.d.dupper) &&
                      std::isfinite(t.d.dmean) && std::isfinite(t.d.dsd);
  if (!finite) r.code = contribnan;
  return r;
}

// P = Phi(eta) and Q = Phi(-eta) are both above 0 here, so their logs are
// finite; phi(eta)/P is the reciprocal of the Mills ratio at -eta, and
// phi(eta)/Q of that at eta.
void normlinktail(double eta, NormLink& k) {
  k.tail = true;
  k.lp = lnnormcdf(eta);
  k.lq = lnnormcdf(-eta);
  k.rp = 1.0 / millsratio(-eta);
  k.rq = 1.0 / millsratio(eta);
}

void logitordermsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because ordered logit thresholds are not ordered.");
  });
}

void probitordermsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because ordered probit thresholds");
    writeline(ch, "are not ordered.");
  });
}

void zerosdmsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the standard deviation of a probit");
    writeline(ch, "residual is zero.");
  });
}

void lnlprobit(const ClassDraws& cd, const ProbitIn& in, ProbitOut out,
               const ContribCtl& ctl, double& lnl, std::int32_t& code) {
  code = 0;
  const auto n = static_cast<std::int32_t>(cd.draw.size());
  const std::int32_t* draw = cd.draw.data();
  const std::int32_t cur = cd.cur;
  const std::int32_t* block = in.block.data();
  const std::int32_t* next = in.next.data();
  const bool indep = in.indep;
  const InfoLevels lv = ctl.lv;
  assert(in.lower.size() >= n && in.upper.size() >= n && in.shift.size() >= n &&
         in.r.size() >= n && in.S.size() >= std::int64_t{n} * n);
  assert(!ctl.deriv || (out.dlower.size() >= n && out.dupper.size() >= n &&
                        out.dmean.size() >= n && out.dS.size() >= std::int64_t{n} * n));
  const ProbitCall c{n,
                     lnl,
                     in.lower.data(),
                     in.upper.data(),
                     out.dlower.data(),
                     out.dupper.data(),
                     out.dmean.data(),
                     in.S.data(),
                     out.dS.data(),
                     in.shift.data(),
                     in.r.data(),
                     ctl.deriv,
                     lv};
  double prod = 1.0;
  if (n == 1 || indep) {
    for (std::int32_t i = 0; i < n; ++i) {
      if (draw[i] != cur) continue;
      probitone(c, i, code, prod);
      if (code != 0) break;
    }
    if (prod != 1.0) lnl += std::log(prod);
    return;
  }
  // Two or three outcomes at one node (or without block numbers): one
  // block.
  bool onecode = n <= 3;
  for (std::int32_t i = 1; i < n && onecode && block != nullptr; ++i)
    onecode = draw[i] == draw[0];
  if (onecode) {
    const std::int32_t all[3] = {0, 1, 2};
    if (draw[0] == cur) probitblock(c, all, n, code);
    return;
  }
  // Blocks of correlated outcomes: outcome i + 1 starts the block numbered
  // i + 1, whose members follow it anywhere in the class.
  for (std::int32_t i = 0; i < n; ++i) {
    if (block[i] < 1 || block[i] > i + 1 || block[block[i] - 1] != block[i])
      bugstop(lv);
    if (block[i] != i + 1) continue;
    std::int32_t at[3] = {i, 0, 0};
    std::int32_t m = 1;
    if (next != nullptr) {
      for (std::int32_t j = next[i]; j > 0; j = next[j - 1]) {
        if (m == 3 || j <= at[m - 1] + 1 || j > n) bugstop(lv);
        at[m++] = j - 1;
      }
    } else {
      for (std::int32_t j = i + 1; j < n; ++j) {
        if (block[j] != i + 1) continue;
        if (m == 3) bugstop(lv);
        at[m++] = j;
      }
    }
    // A block is evaluated at one node: its members share the draw code.
    bool here = false;
    for (std::int32_t j = 0; j < m; ++j) {
      if ((draw[at[j]] == cur) != (draw[i] == cur)) bugstop(lv);
      here = draw[at[j]] == cur;
    }
    if (!here) continue;
    if (m == 1) {
      probitone(c, i, code, prod);
    } else {
      probitblock(c, at, m, code);
    }
    if (code != 0) break;
  }
  if (prod != 1.0) lnl += std::log(prod);
}

void ologitprob(double& p, double& lnp, const LogitInterval& x, LogitIntervalDeriv& d,
                const ContribCtl& ctl, std::int32_t& code) {
  const double r = x.r, lower = x.lower, upper = x.upper;
  const bool deriv = ctl.deriv;
  code = 0;
  const bool lopen = lower == -dinf();
  const bool uopen = upper == dinf();
  if (lopen || uopen) {
    // P = F(u - r), d log P / du = 1 - F(u - r) = F(r - u); or
    // P = 1 - F(l - r) = F(r - l), d log P / dl = -F(l - r).
    const double a = lopen ? upper - r : -(lower - r);
    const LogisticPair f = logisticpair(a);
    p = f.pos;
    lnp = logsigof(a, f);
    if (deriv) {
      d.dlower = lopen ? 0.0 : -f.neg;
      d.dupper = lopen ? f.neg : 0.0;
      d.dr = lopen ? -d.dupper : -d.dlower;
    }
    if (lnp == -dinf()) code = -1;
    return;
  }
  code = logitfinite(x, d, ctl, p);
  if (code == 2) lnp = dnan();
  if (code == 0) lnp = std::log(p);
}

void likologit(const ClassDraws& c, const LogitIn& in, LogitOut out, const ContribCtl& ctl,
               bool atnode, double& lnl, std::int32_t& code) {
  code = 0;
  const std::int64_t n = c.draw.size();
  assert(in.lower.size() >= n && in.upper.size() >= n && in.r.size() >= n);
  assert(!ctl.deriv || (out.dlower.size() >= n && out.dupper.size() >= n && out.dr.size() >= n));
  const std::int32_t* draw = c.draw.data();
  double prod = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (draw[i] != c.cur) continue;
    const LogitInterval x{in.r.data()[i], in.lower.data()[i], in.upper.data()[i]};
    LogitIntervalDeriv d;
    if (atnode) {
      code = logitmul(x, d, ctl, lnl, prod);
    } else {
      double p = 0.0, lnp = 0.0;
      ologitprob(p, lnp, x, d, ctl, code);
      if (code == 0) lnl += lnp;
    }
    if (code != 0) break;
    if (ctl.deriv) {
      out.dlower.data()[i] = d.dlower;
      out.dupper.data()[i] = d.dupper;
      out.dr.data()[i] = d.dr;
    }
  }
  if (prod != 1.0) lnl += std::log(prod);
}

void likhazard(const ClassDraws& c, const HazardIn& in, HazardOut out, bool deriv,
               double& lnl, std::int32_t& code) {
  code = 0;
  const std::int64_t npar = in.npar;
  const auto n = static_cast<std::int32_t>(c.draw.size());
  const std::int32_t* draw = c.draw.data();
  const std::int32_t cur = c.cur;
  assert(in.r.size() >= n && in.i1.size() >= n && in.i2.size() >= n && in.cv.size() >= 4 * n);
  assert(!deriv || (out.dr.size() >= n && out.grad.size() >= npar && in.di1.size() >= npar * n &&
                    in.di2.size() >= npar * n));
  const double* r = in.r.data();
  const double* i1 = in.i1.data();
  const double* i2 = in.i2.data();
  const double* di1 = in.di1.data();
  const double* di2 = in.di2.data();
  const float* cv = in.cv.data();
  double* dr = out.dr.data();
  double* grad = out.grad.data();
  for (std::int32_t i = 0; i < n; ++i) {
    if (draw[i] != cur) continue;
    const double e = std::exp(r[i]);
    const double l1 = i1[i] * e;
    const double* col1 = di1 + static_cast<std::int64_t>(i) * npar;
    const bool censored = cv[4 * static_cast<std::int64_t>(i)] != 0.0f;
    if (censored) {
      // The log-survival to the end of the spell, below the floor or not:
      // it is a log computed as one. A survival of exactly zero (an
      // infinite integral, or an exponential of the residual that
      // overflows) is a probability of zero, the floor as in every class.
      if (l1 == -dinf()) {
        code = -1;
        return;
      }
      lnl += l1;
      if (deriv) {
        for (std::int64_t k = 0; k < npar; ++k) grad[k] += e * col1[k];
        dr[i] = l1;
      }
      continue;
    }
    // An event in the window (d1, d2]: log(S1 - S2) = L1 + log(1 - exp(LW))
    // with LW the window's own log-survival. The second integral is the
    // log-survival to the end, LW = L2 - L1, or (positive) minus the
    // window's log-survival integrated over the window itself, where the
    // difference would lose it. A spell whose probability is nil (no
    // survival to the window, or no hazard in it) or whose log falls below
    // the log-zero floor is the floor, as in every other class.
    const bool window = i2[i] > 0.0;
    const double l2 = window ? 0.0 : i2[i] * e;
    const double lw = window ? -i2[i] * e : l2 - l1;
    const double den = -std::expm1(lw);
    if (l1 == -dinf() || !(den > 0.0)) {
      code = std::isnan(den) && l1 != -dinf() ? contribnan : -1;
      return;
    }
    const double lnd = l1 + std::log(den);
    if (std::isnan(lnd)) {
      code = contribnan;
      return;
    }
    if (!(lnd >= lnlzero())) {
      code = -1;
      return;
    }
    lnl += lnd;
    if (deriv) {
      // d log D = dL1 - q / (1 - q) dLW with q = exp(LW): S1 / D = 1 / den
      // and S2 / D = q / den. Over the window alone its column is that of
      // minus LW / E; else dLW = dL2 - dL1. Where no survival is left at
      // the window's end (q = 0, LW perhaps -Infinity) the value is log S1
      // and so are its derivatives; the second column is not read.
      const double q = std::exp(lw);
      if (q == 0.0) {
        for (std::int64_t k = 0; k < npar; ++k) grad[k] += e * col1[k];
        dr[i] = l1;
        continue;
      }
      const double c2 = e * q / den;
      const double* col2 = di2 + static_cast<std::int64_t>(i) * npar;
      if (window) {
        for (std::int64_t k = 0; k < npar; ++k) grad[k] += e * col1[k] + c2 * col2[k];
        dr[i] = l1 - q * lw / den;
      } else {
        const double c1 = e / den;
        for (std::int64_t k = 0; k < npar; ++k) grad[k] += c1 * col1[k] - c2 * col2[k];
        dr[i] = (l1 - q * l2) / den;
      }
    }
  }
}

void likbinom(const ClassDraws& c, const CountIn& in, Table<double> dxbv, const ContribCtl& ctl,
              double& lnl, std::int32_t& code) {
  code = 0;
  const auto n = static_cast<std::int32_t>(c.draw.size());
  assert(in.xb.size() >= n && in.r.size() >= n && in.cv.size() >= 3 * n);
  assert(!ctl.deriv || dxbv.size() >= n);
  const std::int32_t* draw = c.draw.data();
  const std::int32_t cur = c.cur;
  const double* xb = in.xb.data();
  const double* r = in.r.data();
  const float* cv = in.cv.data();
  double* dxb = dxbv.data();
  const bool deriv = ctl.deriv;
  const InfoLevels lv = ctl.lv;
  for (std::int32_t i = 0; i < n; ++i) {
    if (draw[i] != cur) continue;
    const double k = std::trunc(static_cast<double>(cv[i]));
    const int probcode = static_cast<int>(cv[n + i]);
    const double ntr = std::trunc(static_cast<double>(cv[2 * n + i]));
    const double eta = xb[i] + r[i];
    if (probcode == 1) {
      // k log p + (N - k) log(1 - p) by the log-sigmoid; a term whose count
      // is 0 is left out, so only an infinite predictor gives a zero
      // probability.
      double t = 0.0;
      if (k != 0.0) t += k * logsig(eta);
      if (ntr - k != 0.0) t += (ntr - k) * logsig(-eta);
      if (t == -dinf()) {
        code = -1;
        return;
      }
      lnl += t;
      if (deriv) dxb[i] = k * logistic(-eta) - (ntr - k) * logistic(eta);
      continue;
    }
    if (probcode != 2 && probcode != 3) bugstop(lv);
    const LinkProb lp = linkprob(probcode, xb[i], eta);
    if (lp.p < 0.0 || lp.p > 1.0) {
      binommsg(lv);
      code = 3;
      return;
    }
    if (lp.p == 0.0 || lp.q == 0.0) {
      if ((lp.p == 0.0 && k != 0.0) || (lp.q == 0.0 && k != ntr)) {
        code = -1;
        return;
      }
      if (deriv) dxb[i] = 0.0;
      continue;
    }
    if (lp.tl.tail) {
      const NormLink& g = lp.tl;
      lnl += (k != 0.0 ? k * g.lp : 0.0) + (ntr - k != 0.0 ? (ntr - k) * g.lq : 0.0);
      if (deriv) dxb[i] = k * g.rp - (ntr - k) * g.rq;
      continue;
    }
    lnl += k * std::log(lp.p) + (ntr - k) * std::log(lp.q);
    if (deriv) dxb[i] = (k / lp.p - (ntr - k) / lp.q) * lp.dp;
  }
}

void liknegbin(const ClassDraws& c, const CountIn& in, Table<const double> dispv,
               NegbinOut out, const ContribCtl& ctl, double& lnl, std::int32_t& code) {
  code = 0;
  const auto n = static_cast<std::int32_t>(c.draw.size());
  const InfoLevels lv = ctl.lv;
  if (n < 1) bugstop(lv);
  assert(in.xb.size() >= n && in.r.size() >= n && dispv.size() >= n && in.cv.size() >= 4 * n);
  assert(!ctl.deriv || (out.dxb.size() >= n && out.ddisp.size() >= n));
  const std::int32_t* draw = c.draw.data();
  const std::int32_t cur = c.cur;
  const double* xb = in.xb.data();
  const double* r = in.r.data();
  const double* disp = dispv.data();
  const float* cv = in.cv.data();
  double* dxb = out.dxb.data();
  double* ddisp = out.ddisp.data();
  const bool deriv = ctl.deriv;
  const int form = static_cast<int>(cv[n]);
  if (form < 1 || form > 4) bugstop(lv);
  for (std::int32_t i = 0; i < n; ++i) {
    if (draw[i] != cur) continue;
    const double y = cv[i];
    const double eta = xb[i] + r[i];
    if (form == 4) {
      // p = 1 / (1 + a mu): log p = -log1p(a mu), log(1 - p) = log(a mu) -
      // log1p(a mu).
      const double a = disp[i];
      const double mu = std::exp(eta) * static_cast<double>(cv[3 * n + i]);
      if (!std::isfinite(mu)) {
        // A mean that overflows fails the evaluation, as in the Poisson.
        code = contribnan;
        return;
      }
      const double am = a * mu;
      // p is outside [0, 1] exactly when a mu is negative; p is 0 when a mu
      // is infinite and 1 when it is 0 (1 / (1 + a mu) rounds to 1 long
      // before, where the log forms still hold). p = 1 is certain for a
      // count of 0.
      if (am < 0.0) {
        negbinmsg(lv);
        code = 3;
        return;
      }
      if (am == dinf() || (am == 0.0 && y != 0.0)) {
        code = -1;
        return;
      }
      const double p = 1.0 / (1.0 + am);
      const double l1p = std::log1p(am);
      double t = -l1p / a;
      if (y != 0.0) t += y * (std::log(am) - l1p);
      lnl += t;
      if (deriv) {
        dxb[i] = p * (y - mu);
        // log1p(a mu) / a^2: a^2 underflows where a is below about 1.5e-154
        // (near the Poisson limit), though the quotient, about mu / a, does
        // not.
        const double aa = a * a;
        const double l1paa = aa >= std::numeric_limits<double>::min() ? l1p / aa : l1p / a / a;
        ddisp[i] = p * (y - mu) / a + l1paa;
      }
      continue;
    }
    // Probability forms: w log p + y log(1 - p).
    const double w = disp[i];
    if (form == 1) {
      const double lp = logsig(eta);
      const double lq = logsig(-eta);
      if (lp == -dinf() || lq == -dinf()) {
        code = -1;
        return;
      }
      lnl += w * lp + y * lq;
      if (deriv) {
        ddisp[i] = lp;
        dxb[i] = w * logistic(-eta) - y * logistic(eta);
      }
      continue;
    }
    const LinkProb lp = linkprob(form, xb[i], eta);
    if (lp.p < 0.0 || lp.p > 1.0) {
      negbinmsg(lv);
      code = 3;
      return;
    }
    if (lp.p == 0.0 || lp.q == 0.0) {
      code = -1;
      return;
    }
    if (lp.tl.tail) {
      const NormLink& g = lp.tl;
      lnl += w * g.lp + (y != 0.0 ? y * g.lq : 0.0);
      if (deriv) {
        ddisp[i] = g.lp;
        dxb[i] = w * g.rp - y * g.rq;
      }
      continue;
    }
    const double logp = std::log(lp.p);
    lnl += w * logp + y * std::log(lp.q);
    if (deriv) {
      ddisp[i] = logp;
      dxb[i] = (w / lp.p - y / lp.q) * lp.dp;
    }
  }
}

void lnlpoisson(const ClassDraws& c, const CountIn& in, Table<double> dxbv, bool deriv,
                double& lnl) {
  const auto n = static_cast<std::int32_t>(c.draw.size());
  assert(in.xb.size() >= n && in.r.size() >= n && in.cv.size() >= 2 * n);
  assert(!deriv || dxbv.size() >= n);
  const std::int32_t* draw = c.draw.data();
  const std::int32_t cur = c.cur;
  const double* xb = in.xb.data();
  const double* r = in.r.data();
  const float* cv = in.cv.data();
  double* dxb = dxbv.data();
  for (std::int32_t i = 0; i < n; ++i) {
    if (draw[i] != cur) continue;
    double mu = 0.0;
    lnl += poissonterm(cv[i], cv[n + i], xb[i] + r[i], mu);
    if (deriv) dxb[i] = cv[i] - mu;
  }
}

void likmnlogit(const ClassDraws& c, const CountIn& in, Table<double> dxbv, const ContribCtl& ctl,
                double& lnl, std::int32_t& code) {
  code = 0;
  const auto nmod = static_cast<std::int32_t>(c.draw.size());
  assert(in.cv.size() >= 2 * static_cast<std::int64_t>(nmod));
  const std::int32_t* draw = c.draw.data();
  const std::int32_t cur = c.cur;
  const double* xb = in.xb.data();
  const double* r = in.r.data();
  const float* cv = in.cv.data();
  double* dxb = dxbv.data();
  const bool deriv = ctl.deriv;
  const InfoLevels lv = ctl.lv;
  std::int64_t pos = 0;
  for (std::int32_t k = 0; k < nmod; ++k) {
    const auto neq = static_cast<std::int64_t>(cv[2 * k]);
    const auto chosen = static_cast<std::int64_t>(cv[2 * k + 1]);
    if (neq < 1 || chosen < 0 || chosen > neq) bugstop(lv);
    assert(pos + neq <= in.xb.size() && pos + neq <= in.r.size() &&
           (!deriv || pos + neq <= dxbv.size()));
    if (draw[k] != cur) {
      pos += neq;
      continue;
    }
    // log(1 + sum exp(v_j)) shifted by m = max(0, v_j): the largest term
    // (alternative top, 0 the base) is 1 and the others sum to t, so that
    // the log is m + log1p(t) and 1 - P(top) = t / (1 + t).
    std::int64_t top = 0;
    double m = 0.0;
    for (std::int64_t j = 1; j <= neq; ++j) {
      const double v = xb[pos + j - 1] + r[pos + j - 1];
      if (v > m) {
        m = v;
        top = j;
      }
    }
    double t = top == 0 ? 0.0 : std::exp(-m);
    for (std::int64_t j = 1; j <= neq; ++j)
      if (j != top) t += std::exp(xb[pos + j - 1] + r[pos + j - 1] - m);
    const double l1p = std::log1p(t);
    const double lse = m + l1p;
    if (chosen == top) {
      lnl += -l1p;
    } else {
      const double vch = chosen > 0 ? xb[pos + chosen - 1] + r[pos + chosen - 1] : 0.0;
      lnl += (vch - m) - l1p;
    }
    if (deriv) {
      for (std::int64_t j = 1; j <= neq; ++j) {
        double& d = dxb[pos + j - 1];
        if (j == chosen && j == top) {
          d = t / (1.0 + t);
        } else {
          d = (j == chosen ? 1.0 : 0.0) - std::exp(xb[pos + j - 1] + r[pos + j - 1] - lse);
        }
      }
    }
    pos += neq;
  }
}

}  // namespace kez
