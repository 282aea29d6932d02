// The round report: the banners, the likelihood-ratio note, the convergence
// criteria, the variance estimators with their warning boxes, the result
// tables, the matrices, the table-format results and the block for a new
// control file. Each block goes to the output file, then in full to the
// screen, each by its own info level.
#include "estimate/run/estreport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/fixfmt.h"
#include "common/msgwriter.h"
#include "common/numwriter.h"
#include "common/reportkeys.h"
#include "common/runend.h"
#include "common/specials.h"
#include "numeric/chisq.h"
#include "numeric/corr.h"
#include "numeric/eigen.h"
#include "numeric/lu.h"
#include "numeric/symprod.h"
#include "numeric/syminv.h"

namespace kez {

namespace {

const std::string eqrule(70, '=');
const std::string dashrule(70, '-');
const std::string starrule(71, '*');
const std::string warnhead = std::string(31, '*') + " WARNING " + std::string(31, '*');

// A banner line of a round: its key text at the key's column (more text may
// follow), framed by "=" in columns 1 and 70.
std::string bannerline(KeyText k, std::string_view more = {}) {
  std::string s = "=" + std::string(static_cast<std::size_t>(k.col - 2), ' ');
  s += k.text;
  s += more;
  s.resize(eqrule.size() - 1, ' ');
  return s + "=";
}

inline std::int64_t at(std::int64_t i, std::int64_t j, std::int64_t q) {
  return (i - 1) + (j - 1) * q;
}

// A line of a warning box: the text, then "*" in column 71.
std::string boxline(std::string t) {
  t.resize(70, ' ');
  return t + "*";
}

// Writes a block to the output file when FILE INFO LEVEL is above t, then
// to the screen when SCREEN INFO LEVEL is above t.
template <class F>
void route(int fl, int sl, int t, F&& group) {
  if (fl > t) group(chout);
  if (sl > t) group(chscreen);
}

std::string name8(const char* names, std::int64_t i) {
  return std::string(names + (i - 1) * 8, 8);
}

// The standard error of free parameter j from the diagonal of V; a negative
// variance here is a fault that the warnings should have caught. A variance
// that is not finite (from sums that were not) gives NaN.
double stderrof(const double* V, std::int32_t q, std::int64_t j, int fl, int sl) {
  const double v = V[at(j, j, q)];
  if (!std::isfinite(v)) return dnan();
  if (v < 0) bugstop({fl, sl});
  return std::sqrt(v);
}

// Whether a standard error can be shown: a variance of 0 is one the
// (generalised) inverse could not give, and one that is not finite is none.
bool givenerr(double s) { return s > 0 && std::isfinite(s); }

// The smallest diagonal element of a q x q matrix.
double mindiag(const double* V, std::int32_t q) {
  double m = V[0];
  for (std::int64_t j = 2; j <= q; ++j) m = std::min(m, V[at(j, j, q)]);
  return m;
}

// The not-concave box as far as its line on numerical second derivatives;
// the full box adds the advice of the round and the search.
void notconcavebox(int ch, bool full, bool converged, int searchtype) {
  writeline(ch, "");
  writeline(ch, warnhead);
  writeline(ch, "*  The likelihood surface is not concave.  It is unlikely that the    *");
  writeline(ch, "*  results reported below reflect the global maximum.  Standard       *");
  writeline(ch, "*  errors of parameter estimates could not be calculated on the       *");
  writeline(ch, boxline("*  basis of numerical second derivatives."));
  if (full && converged) {
    writeline(ch, "*  Consider tightening the convergence criterion to ensure concavity  *");
    writeline(ch, boxline("*  of the likelihood surface upon convergence."));
  }
  if (full && searchtype == 1) {
    writeline(ch, "*  Consider searching using the default BHHH approximation to second  *");
    writeline(ch, "*  derivatives (i.e., without \"option numerical search\") and switch   *");
    writeline(ch, "*  back to the numerical search when the parameters are closer to     *");
    writeline(ch, boxline("*  the maximum."));
  }
  writeline(ch, starrule);
}

void huberbox(int ch) {
  writeline(ch, "");
  writeline(ch, warnhead);
  writeline(ch, "*  The likelihood surface is not concave.  It is unlikely that the    *");
  writeline(ch, "*  results reported below reflect the global maximum.  It is not      *");
  writeline(ch, "*  possible to compute Huber-corrected (robust) estimates of          *");
  writeline(ch, boxline("*  standard errors of parameter estimates."));
  writeline(ch, starrule);
}

// The matrices whose smallest eigenvalue a box reports.
enum class EigMatrix { hessian, bhhh };

// The box on a worrisomely small eigenvalue v of the numerical Hessian, or
// of the BHHH matrix, which it names.
void smalleigbox(int ch, double v, EigMatrix m) {
  writeline(ch, "");
  writeline(ch, warnhead);
  if (m == EigMatrix::bhhh) {
    writeline(ch, boxline("*  The smallest eigenvalue of the BHHH matrix (the outer products of"));
    writeline(ch, boxline("*  the scores) is worrisomely small:" + scitext(v, 13, 4)));
  } else {
    writeline(ch, "*  The smallest eigenvalue of the (numerically computed) matrix of    *");
    writeline(ch, boxline("*  second derivatives is worrisomely small:" + scitext(v, 13, 4)));
  }
  writeline(ch, "*  This indicates that your model is not identified, and may result   *");
  writeline(ch, boxline("*  in inaccurately reported standard errors."));
  writeline(ch, starrule);
}

void hessfailbox(int ch) {
  writeline(ch, "");
  writeline(ch, warnhead);
  writeline(ch, boxline("*  Numerical second derivatives could not be computed at the final"));
  writeline(ch, boxline("*  parameter values; no standard errors based on them are reported."));
  writeline(ch, starrule);
}

std::string lnlline(double lnl) {
  return std::string(keylnl) + fixtext(lnl, numwidth(lnl) + 7, 4);
}

// The start of a table row: number (its field grown from 1000 on), name,
// free flag and estimate.
std::string rowhead(std::int64_t i, Table<const char> names, bool free, double v) {
  return inttextfit(i, 3) + "  " + std::string(names.data() + (i - 1) * 8, 8) + "    " +
         (free ? "T" : "F") + realtext(v, -5, 13, 0);
}

// The t-statistic of a row: four decimals in 14 columns, the field grown
// as far as the value needs, always with a blank before it so that it never
// runs into the standard error.
std::string tstattext(double t) { return " " + fixtextfit(t, 13, 4); }

// A value of the block for a new control file: the number writer's text,
// with the letter E put back into a three-digit exponent ("1.000000-120"
// becomes "1.000000E-120"), the only form of it a control file takes.
std::string ctlvalue(double v) {
  std::string t = realtext(v, -3, 13, 0);
  const std::size_t n = t.size();
  auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  if (n >= 5 && (t[n - 4] == '+' || t[n - 4] == '-') && digit(n - 5) && digit(n - 3) &&
      digit(n - 2) && digit(n - 1))
    t.insert(n - 4, "E");
  return t;
}

const char* const tablehead =
    "  Parameter    Free?     Estimate         Std Err        T-statistic";

// The standard-error line of the table format: the last decimal under the
// last decimal of the value; dashes for a standard error that could not be
// given (a variance of 0).
std::string seline(double s, char open, char close) {
  if (!givenerr(s)) s = 0.0;
  // A value that rounds up to a new digit (9.99996 as 10.0000) widens its
  // field by that digit.
  const std::string t =
      s == 0.0 ? std::string(6, '-') : fixtextfit(s, numwidth(s) + 5, 4);
  const int m = static_cast<int>(t.size()) - 5;
  return std::string(static_cast<std::size_t>(std::max(17 - m, 0)), ' ') + open + t + close;
}

}  // namespace

void writeconv(int ch, const std::string& name, double value, double threshold) {
  std::string t = "   " + name;
  t.resize(34, ' ');
  t += " " + realtext(value, 0, -8, 0);
  if (!(value >= threshold) && value != dinf()) t += " <" + realtext(threshold, 1, -8, 0);
  writeline(ch, t);
}

void restable(int ch, std::int32_t n, std::int32_t q, double lnl, Table<const double> values,
              const double* V, Table<const char> names, Table<const std::int32_t> freeflag,
              const std::string& title, InfoLevels lv) {
  writeline(ch, "");
  writeline(ch, lnlline(lnl));
  writeline(ch, std::string(42, ' ') + title);
  writeline(ch, tablehead);
  writeline(ch, "");
  std::int64_t j = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const bool free = freeflag(i) == 1;
    std::string t = rowhead(i, names, free, values(i));
    if (free) {
      ++j;
      if (j > q) bugstop(lv);
      const double s = stderrof(V, q, j, lv.filelvl, lv.scrlvl);
      const double tstat = values(i) / s;
      t += givenerr(s) ? realtext(s, -5, 13, 0) : std::string(12, ' ') + "------";
      t += givenerr(s) && std::isfinite(tstat) ? tstattext(tstat)
                                               : std::string(8, ' ') + "------";
    }
    writeline(ch, t);
  }
}

void restabnose(int ch, std::int32_t n, double lnl, Table<const double> values,
                Table<const char> names, Table<const std::int32_t> freeflag) {
  writeline(ch, "");
  writeline(ch, lnlline(lnl));
  writeline(ch, "");
  writeline(ch, tablehead);
  writeline(ch, "");
  for (std::int64_t i = 1; i <= n; ++i) {
    const bool free = freeflag(i) == 1;
    std::string t = rowhead(i, names, free, values(i));
    if (free) t += std::string(11, ' ') + "?" + std::string(13, ' ') + "?";
    writeline(ch, t);
  }
}

void prtrimat(const std::string& title, std::int32_t q, const char* names, const double* M,
              int cols, int style, int ch) {
  writeline(ch, "");
  const int lead = (72 - static_cast<int>(title.size())) / 2;
  writeline(ch, std::string(static_cast<std::size_t>(std::max(lead, 0)), ' ') + title);
  if (cols < 1) cols = 5;
  for (std::int64_t first = 1; first <= q; first += cols) {
    const std::int64_t last = std::min<std::int64_t>(first + cols - 1, q);
    if (first > 1) writeline(ch, "");
    writeline(ch, "");
    std::string h(9, ' ');
    for (std::int64_t j = first; j <= last; ++j) h += "   " + name8(names, j);
    writeline(ch, h);
    writeline(ch, "");
    for (std::int64_t i = first; i <= q; ++i) {
      std::string t = name8(names, i) + "  ";
      for (std::int64_t j = first; j <= std::min(last, i); ++j)
        t += style == 1 ? scitext(M[at(i, j, q)], 11, 3) : fixtext(M[at(i, j, q)], 11, 4);
      writeline(ch, t);
    }
  }
}

void freenames(std::int32_t n, Table<const char> parname, Table<const std::int32_t> freeflag,
               char* names) {
  std::int64_t f = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (freeflag(i) != 1) continue;
    std::copy_n(parname.data() + (i - 1) * 8, 8, names + f * 8);
    ++f;
  }
}

std::string sigmark(double v, double s) {
  if (!givenerr(s) || !std::isfinite(v / s)) return "";
  // The bounds are single-precision constants, compared widened.
  const double t = std::fabs(v / s);
  if (t > static_cast<double>(2.575f)) return "***";
  if (t > static_cast<double>(1.96f)) return "**";
  if (t > static_cast<double>(1.645f)) return "*";
  return "";
}

namespace {

int filelevel(const ReportIn& in) { return outopt(in.outopts, OutOpt::fileinfolvl); }
int screenlevel(const ReportIn& in) { return outopt(in.outopts, OutOpt::scrinfolvl); }

// Writes a block to the output file and the screen at level above 0.
template <class F>
void toall(const ReportIn& in, F&& group) {
  route(filelevel(in), screenlevel(in), 0, group);
}

// The variance estimators of the report: which are reported (h the Huber
// sandwich V_R, u the numerical Hessian V_H; V_B the BHHH matrix whenever
// the search type is not the numerical one), and the matrices that hold
// them.
struct Estimators {
  bool h = false;
  bool u = false;
  double* VB = nullptr;
  double* VH = nullptr;
  double* VR = nullptr;
  // The small-eigenvalue box of the BHHH matrix, and of the numerical
  // Hessian, has been written (each matrix gets one at most).
  bool bhhhboxed = false;
  bool hessboxed = false;
};

void successbanner(const ReportIn& in) {
  toall(in, [](int ch) {
    writeline(ch, "");
    writeline(ch, "");
    writeline(ch, eqrule);
    writeline(ch, bannerline(keysuccess));
    writeline(ch, "=" + std::string(23, ' ') + "RESULTS OF ESTIMATION" + std::string(24, ' ') +
                      "=");
    writeline(ch, eqrule);
  });
}

// Steps 1-3: the banner of the round and, between converged rounds, the
// likelihood-ratio note. Returns false when the report of this round ends
// here (a converged round before the last).
bool banners(const ReportIn& in, PrevRound& prev) {
  const int fl = filelevel(in), sl = screenlevel(in);
  if (!in.converged) {
    toall(in, [](int ch) {
      writeline(ch, "");
      writeline(ch, "");
      writeline(ch, eqrule);
      writeline(ch, bannerline(keyfailed));
      writeline(ch, "=" + std::string(7, ' ') +
                        "THE FOLLOWING RESULTS OF ESTIMATION MAY BE INCORRECT!!" +
                        std::string(7, ' ') + "=");
      writeline(ch, eqrule);
    });
    return true;
  }
  if (in.R == 1) {
    successbanner(in);
    return true;
  }
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "");
    writeline(ch, eqrule);
    static_assert(keyroundok.col == keyround.col + 8, "ROUND, k in two columns, a blank");
    writeline(ch, bannerline(keyround, inttext(in.k, 2) + " " + std::string(keyroundok.text)));
    writeline(ch, eqrule);
  });
  const std::int64_t df = static_cast<std::int64_t>(in.q) - prev.nfree;
  if (in.k > 1 && df != 0) {
    const double d = in.lnl - prev.lnl;
    const double p = chisqp(2.0 * d, static_cast<std::int32_t>(df));
    route(fl, sl, 3, [&](int ch) {
      writeline(ch, "");
      writeline(ch, "The log-likelihood improved by" + realtext(d, 1, -8, 4) +
                        " relative to the previous round,");
      std::string t = "with " + std::to_string(df) +
                      " extra degrees of freedom.  P(chi2 > 2*" + realtext(d, 0, -8, 4);
      if (p < 1e-6)
        t += ") < 0.000001";
      else
        t += ") =" + realtext(p, 1, numwidth(1.0 / p) + 5, 0);
      writeline(ch, t);
    });
  }
  prev.lnl = in.lnl;
  prev.nfree = in.q;
  if (in.k < in.R) {
    route(fl, sl, 2, [](int ch) {
      writeline(ch, "");
      writeline(ch, "Continuing with the next round of estimation...");
    });
    return false;
  }
  successbanner(in);
  return true;
}

// Step 4: the criteria a converged round met.
void convergencelines(const ReportIn& in) {
  if (!in.converged) return;
  const CritWords& cc = in.convcrit;
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "Convergence based on:");
    writeconv(ch, "Weighted gradient norm:", critvalue(cc, Crit::wgn),
              critthreshold(cc, Crit::wgn));
    writeconv(ch, "Relative function improvement:", critvalue(cc, Crit::rfi),
              critthreshold(cc, Crit::rfi));
    writeconv(ch, "Gradient norm:", critvalue(cc, Crit::gn), critthreshold(cc, Crit::gn));
    writeconv(ch, "Relative parameter change:", critvalue(cc, Crit::rpc),
              critthreshold(cc, Crit::rpc));
  });
}

// Step 5: V_B = (-M1)^-1, a generalised inverse.
void bhhhvariance(const ReportIn& in, Estimators& e) {
  const std::int32_t q = in.q;
  const std::int64_t qq = static_cast<std::int64_t>(q) * q;
  double* VB = e.VB;
  for (std::int64_t i = 0; i < qq; ++i) VB[i] = -in.m1[i];
  std::int32_t flag = 0;
  syminv(1, VB, q, flag);
  if (flag != 0) {
    msgroute({filelevel(in), screenlevel(in)}, [](int ch) {
      writeline(ch, "");
      int col = 1;
      wraptext(ch, col, 72, false, true,
               "ERROR:  the BHHH matrix of second derivatives at the final parameter values "
               "cannot be inverted, so no standard errors can be computed.  The model may not "
               "be identified.");
    });
    endrun(1);
  }
  // A singular BHHH matrix leaves variances of 0 in the generalised
  // inverse: those standard errors cannot be given, and the box on its
  // smallest eigenvalue says why.
  bool zerovar = false;
  for (std::int64_t j = 1; j <= q; ++j) zerovar = zerovar || !(VB[at(j, j, q)] > 0);
  if (zerovar) {
    double* VR = e.VR;
    for (std::int64_t i = 0; i < qq; ++i) VR[i] = -in.m1[i];
    double smallest = 0.0;
    if (eigen(1, VR, nullptr, q) == 0) {
      smallest = std::fabs(VR[0]);
      for (std::int64_t i = 1; i < q; ++i) smallest = std::min(smallest, std::fabs(VR[i]));
    }
    toall(in, [&](int ch) { smalleigbox(ch, smallest, EigMatrix::bhhh); });
    e.bhhhboxed = true;
  }
}

// Step 6: a numerical Hessian that could not be computed reports nothing;
// one that was is judged by its eigenvalues.
void judgehessian(const ReportIn& in, Estimators& e) {
  if ((e.h || e.u) && in.hessfailed) {
    toall(in, [](int ch) { hessfailbox(ch); });
    e.h = false;
    e.u = false;
  }
  if (!(e.h || e.u)) return;
  const std::int32_t q = in.q;
  const std::int64_t qq = static_cast<std::int64_t>(q) * q;
  double* VR = e.VR;
  for (std::int64_t i = 0; i < qq; ++i) VR[i] = in.m2[i];
  eigen(1, VR, nullptr, q);
  const double largest = VR[0];
  double smallest = std::fabs(VR[0]);
  for (std::int64_t i = 1; i < q; ++i) smallest = std::min(smallest, std::fabs(VR[i]));
  if (largest >= 0.001) {
    toall(in, [&](int ch) { notconcavebox(ch, true, in.converged, in.searchtype); });
    e.u = false;
  }
  if (smallest < 0.001) {
    toall(in, [&](int ch) { smalleigbox(ch, smallest, EigMatrix::hessian); });
    e.hessboxed = true;
  }
}

// A round that ended where the optimiser's matrix (the BHHH matrix, or a
// numerical Hessian) is singular within rounding is no maximum of an
// identified model: the box on that matrix says so when the variance
// estimators have not (their inverse may keep a pivot that rounding left).
void singularend(const ReportIn& in, const Estimators& e) {
  if (!in.singularend) return;
  const EigMatrix m = in.singularbhhh ? EigMatrix::bhhh : EigMatrix::hessian;
  if (m == EigMatrix::bhhh ? e.bhhhboxed : e.hessboxed) return;
  toall(in, [&](int ch) { smalleigbox(ch, in.singulareig, m); });
}

// Step 7: V_H = (-M2)^-1 and the sandwich V_R = V_H (-M1) V_H. A singular
// M2 counts as a negative variance of both.
void sandwich(const ReportIn& in, Estimators& e) {
  if (!(e.h || e.u)) return;
  const std::int32_t q = in.q;
  const std::int64_t qq = static_cast<std::int64_t>(q) * q;
  double* VH = e.VH;
  double* VR = e.VR;
  for (std::int64_t i = 0; i < qq; ++i) VR[i] = -in.m2[i];
  std::int32_t flag = 0;
  double sign = 0.0, logdet = 0.0;
  luinvdet(1, VR, VH, q, sign, logdet, flag);
  if (flag == luorder) bugstop({1, 1});
  const bool singular = flag != 0;
  if (e.h && !singular) {
    symprod1(0, q, q, VH, in.m1, VR, 0);
    for (std::int64_t i = 0; i < qq; ++i) VR[i] = -VR[i];
  }
  if (e.u && (singular || mindiag(VH, q) < 0)) {
    toall(in, [&](int ch) { notconcavebox(ch, false, in.converged, in.searchtype); });
    e.u = false;
  }
  if (e.h && (singular || mindiag(VR, q) < 0)) {
    toall(in, [](int ch) { huberbox(ch); });
    e.h = false;
  }
}

// Steps 8-9: the result tables.
void resulttables(const ReportIn& in, const Estimators& e) {
  const int fl = filelevel(in), sl = screenlevel(in);
  const std::int32_t n = in.n, q = in.q;
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, eqrule);
    if (e.h) {
      restable(ch, n, q, in.lnl, in.parval, e.VR, in.parname, in.freeflag,
               "==== Huber-corrected ====", {fl, sl});
      writeline(ch, "");
      writeline(ch, dashrule);
    }
    if (e.u) {
      restable(ch, n, q, in.lnl, in.parval, e.VH, in.parname, in.freeflag,
               "Based on numerical Hessian", {fl, sl});
      if (in.searchtype == 0) {
        writeline(ch, "");
        writeline(ch, dashrule);
      }
    }
    if (in.searchtype == 0)
      restable(ch, n, q, in.lnl, in.parval, e.VB, in.parname, in.freeflag,
               "BHHH-based, non-corrected", {fl, sl});
    if (!e.h && !e.u && in.searchtype != 0)
      restabnose(ch, n, in.lnl, in.parval, in.parname, in.freeflag);
  });
}

// Step 12: second derivatives.
void secondderivatives(const ReportIn& in, const Estimators& e) {
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, dashrule);
    if (e.h || e.u) {
      prtrimat("Second derivatives:", in.q, in.names, in.m2, 5, 1, ch);
      writeline(ch, "");
      writeline(ch, "NOTE:  Second derivatives computed as numerical derivatives of");
      writeline(ch, std::string(7, ' ') + "analytical first derivatives.");
    } else {
      prtrimat("Second derivatives:", in.q, in.names, in.m1, 5, 1, ch);
    }
  });
}

// Step 13: variance-covariance matrices.
void covariances(const ReportIn& in, const Estimators& e) {
  const std::int32_t q = in.q;
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, dashrule);
    if (e.h) {
      prtrimat("Huber-corrected variance-covariance matrix:", q, in.names, e.VR, 5, 1, ch);
      writeline(ch, "");
      writeline(ch, dashrule);
    }
    if (e.u) {
      prtrimat("Variance-covariance matrix based on numerical Hessian:", q, in.names, e.VH, 5, 1,
               ch);
      writeline(ch, "");
      writeline(ch, dashrule);
    }
    if (in.searchtype == 0)
      prtrimat("BHHH-based variance-covariance matrix:", q, in.names, e.VB, 5, 1, ch);
  });
}

// Step 14: correlation matrices, formed in M1.
void correlations(const ReportIn& in, const Estimators& e) {
  const std::int32_t q = in.q;
  struct Est {
    bool on;
    const double* V;
    const char* title;
  };
  const Est ests[] = {{e.h, e.VR, "Huber-corrected correlation matrix:"},
                      {e.u, e.VH, "Correlation matrix based on numerical Hessian:"},
                      {in.searchtype == 0, e.VB, "BHHH-based correlation matrix:"}};
  for (const Est& est : ests) {
    if (!est.on) continue;
    std::int32_t status = 0;
    cov2corr(1, q, est.V, in.m1, nullptr, nullptr, status);
    if (status != 0) {
      toall(in, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  illegitimate correlation matrix.");
      });
      break;
    }
    for (std::int64_t j = 1; j <= q; ++j) in.m1[at(j, j, q)] = 1.0;
    toall(in, [&](int ch) {
      writeline(ch, "");
      writeline(ch, dashrule);
      prtrimat(est.title, q, in.names, in.m1, 5, 1, ch);
    });
  }
}

// Step 16: one parameter's lines of the table-format results; j counts the
// free parameters.
void tablerow(int ch, const ReportIn& in, const Estimators& e, std::int64_t i, std::int64_t& j) {
  const int fl = filelevel(in), sl = screenlevel(in);
  const bool h = e.h, u = e.u;
  const bool anyest = h || u || in.searchtype == 0;
  const double* first = h ? e.VR : (u ? e.VH : e.VB);
  const double v = in.parval(i);
  const std::string head = std::string(in.parname.data() + (i - 1) * 8, 8) +
                           std::string(5, ' ') + fixtextfit(v, 10, 4);
  const bool free = in.freeflag(i) == 1;
  if (free) ++j;
  if (!free || !anyest) {
    writeline(ch, "");
    writeline(ch, head);
    if (h && u) writeline(ch, "");
    if ((h || u) && in.searchtype != 1) writeline(ch, "");
    return;
  }
  const double s = stderrof(first, in.q, j, fl, sl);
  const std::string mark = sigmark(v, s);
  writeline(ch, "");
  writeline(ch, head + " " + (mark.empty() ? std::string(3, ' ') : mark));
  writeline(ch, seline(s, '(', ')'));
  if (h && u) writeline(ch, seline(stderrof(e.VH, in.q, j, fl, sl), '[', ']'));
  if ((h || u) && in.searchtype != 1)
    writeline(ch, seline(stderrof(e.VB, in.q, j, fl, sl), '{', '}'));
}

// Steps 16-18: the table-format results, the log-likelihood and the notes.
void tableformat(const ReportIn& in, const Estimators& e) {
  const bool h = e.h, u = e.u;
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, dashrule);
    writeline(ch, "");
    writeline(ch, "Results in table-format:");
    std::int64_t j = 0;
    for (std::int64_t i = 1; i <= in.n; ++i) tablerow(ch, in, e, i, j);
    writeline(ch, "");
    // The field widens for a log-likelihood below -999999.99999999, apart
    // from the key text.
    writeline(ch, std::string(keylnl) + fixtextapart(in.lnl, 16, 8));
    writeline(ch, "");
    writeline(ch, "NOTE: Asymptotic standard errors in parentheses;");
    const std::string six(6, ' ');
    writeline(ch, six + "Significance: '*'=10%;  '**'=5%;  '***'=1%.");
    if (h) {
      writeline(ch, six + "Standard errors in (...) are Huber-corrected;");
      if (u) writeline(ch, six + "Standard errors in [...] are based on numerical Hessian;");
    } else if (u) {
      writeline(ch, six + "Standard errors in (...) are based on numerical Hessian;");
    }
    if ((h || u) && in.searchtype != 1)
      writeline(ch, six + "Standard errors in {...} are BHHH-based;");
    if (h)
      writeline(ch, six + "Significance asterisks are Huber-corrected.");
    else if (u)
      writeline(ch, six + "Significance asterisks are based on numerical Hessian.");
  });
}

// Step 19: the results for a new control file.
void newcontrol(const ReportIn& in) {
  toall(in, [&](int ch) {
    writeline(ch, "");
    writeline(ch, dashrule);
    writeline(ch, "");
    writeline(ch, "Results for new control file:");
    writeline(ch, "");
    for (std::int64_t i = 1; i <= in.n; ++i)
      writeline(ch, std::string(in.parname.data() + (i - 1) * 8, 8) + "    " +
                        (in.freeflag(i) == 1 ? "T" : "F") + ctlvalue(in.parval(i)));
    writeline(ch, ";");
  });
}

}  // namespace

void estreport(const ReportIn& in, PrevRound& prev) {
  // 1.-3. Banners and the likelihood-ratio note.
  if (!banners(in, prev)) return;

  // 4. The names of the free parameters and the criteria.
  freenames(in.n, in.parname, in.freeflag, in.names);
  convergencelines(in);

  // 5.-7. The variance estimators.
  Estimators e;
  e.h = outon(in.outopts, OutOpt::huber);
  e.u = outon(in.outopts, OutOpt::numse) || in.searchtype == 1;
  e.VB = in.w1;
  e.VH = in.w2;
  e.VR = in.w3;
  if (in.searchtype != 1) bhhhvariance(in, e);
  judgehessian(in, e);
  sandwich(in, e);
  singularend(in, e);

  // 8.-9. The result tables, then the optional blocks.
  resulttables(in, e);
  if (outon(in.outopts, OutOpt::hessian)) secondderivatives(in, e);
  if (outon(in.outopts, OutOpt::varcov)) covariances(in, e);
  if (outon(in.outopts, OutOpt::corrmat)) correlations(in, e);
  if (outon(in.outopts, OutOpt::tableformat)) tableformat(in, e);
  if (outon(in.outopts, OutOpt::startformat)) newcontrol(in);

  // 20. The end of the report.
  toall(in, [](int ch) {
    writeline(ch, "");
    writeline(ch, eqrule);
  });
}

RoundReportFn roundreporter() {
  auto prev = std::make_shared<PrevRound>();
  return [prev](const RoundView& v) {
    OptCtx& c = *v.c;
    ReportIn in;
    in.n = c.nparm;
    in.q = c.nfree;
    in.parval = c.parval.sub(1, c.nparm);
    in.parname = c.parname;
    in.freeflag = c.a.freeflag;
    in.k = v.k;
    in.R = v.R;
    in.converged = v.converged;
    in.searchtype = c.searchtype;
    in.outopts = c.set.outopts;
    outopt(in.outopts, OutOpt::fileinfolvl) = c.fl();
    outopt(in.outopts, OutOpt::scrinfolvl) = c.sl();
    in.convcrit = critwords(c.set.convcrit, c.criteria);
    in.lnl = v.lnl;
    in.hessfailed = v.hessfailed;
    in.singularend = c.singularm1;
    in.singulareig = c.smallesteig;
    in.singularbhhh = !c.m1numhess;
    in.m1 = c.a.mat1.data();
    in.m2 = c.a.finhess.data();
    in.w1 = c.a.mat2.data();
    in.w2 = c.a.worka.data();
    in.w3 = c.a.workb.data();
    in.names = c.a.freenames.data();
    estreport(in, *prev);
  };
}

}  // namespace kez
