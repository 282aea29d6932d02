// The closed form of the probit residuals that are not integrated out.
#include "estimate/lik/closed.h"

#include <algorithm>
#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/msgwriter.h"
#include "estimate/ctl/distcodes.h"
#include "estimate/data/scratch.h"
#include "numeric/corr.h"

namespace kez {

namespace {

// Column-major element (i, j) of a matrix with ld rows.
inline std::int64_t ix(std::int64_t i, std::int64_t j, std::int64_t ld) { return i + (j - 1) * ld; }

// The loadings of a class on distribution d made dense: rows x K (K = m k).
void dense(const ClassLoads& ld, std::int64_t d, std::int64_t K, double* L, InfoLevels lv) {
  if (!ld.block(d).dense(K, L)) bugstop(lv);
}

// out (r x K) := L (r x K) times the draws' covariance I_k (x) Sigma (m x m).
void timessigma(const double* L, std::int64_t r, std::int64_t m, std::int64_t k,
                const double* sig, double* out) {
  for (std::int64_t b = 0; b < k; ++b)
    for (std::int64_t j = 1; j <= m; ++j)
      for (std::int64_t u = 1; u <= r; ++u) {
        // Loadings of zero add nothing (also beside a covariance that is not
        // finite, which must not spread to outcomes that do not load it).
        double s = 0.0;
        for (std::int64_t i = 1; i <= m; ++i) {
          const double l = L[ix(u, b * m + i, r) - 1];
          if (l != 0.0) s += l * sig[ix(i, j, m) - 1];
        }
        out[ix(u, b * m + j, r) - 1] = s;
      }
}

// C (p x q) := A (p x K) B' (B q x K), or added when add is set.
void abt(const double* A, std::int64_t p, const double* B, std::int64_t q, std::int64_t K,
         double* C, bool add) {
  for (std::int64_t j = 1; j <= q; ++j)
    for (std::int64_t i = 1; i <= p; ++i) {
      double s = 0.0;
      for (std::int64_t c = 1; c <= K; ++c) {
        const double b = B[ix(j, c, q) - 1];
        if (b != 0.0) s += A[ix(i, c, p) - 1] * b;
      }
      C[ix(i, j, p) - 1] = add ? C[ix(i, j, p) - 1] + s : s;
    }
}

// The probit outcomes' blocks are the connected groups of outcomes whose
// residuals are correlated, whatever their order: block holds, during the
// joining, a pointer towards a smaller outcome of the same group (itself at
// the group's first outcome).
std::int32_t blockroot(std::int32_t* block, std::int64_t i) {
  while (block[i - 1] != i) i = block[i - 1];
  return static_cast<std::int32_t>(i);
}
void joinblocks(std::int32_t* block, std::int64_t i, std::int64_t j) {
  const std::int32_t a = blockroot(block, i), b = blockroot(block, j);
  if (a < b) block[b - 1] = a;
  if (b < a) block[a - 1] = b;
}

// Joins the probit outcomes that load one draw of distribution d (dense
// loadings L, P x m k).
void joinshared(std::int64_t P, const double* L, std::int64_t m, std::int64_t k,
                std::int32_t* block, bool& indep) {
  for (std::int64_t j = 1; j <= k; ++j) {
    std::int64_t first = 0;
    for (std::int64_t i = 1; i <= P; ++i) {
      bool loads = false;
      for (std::int64_t c = (j - 1) * m + 1; c <= j * m && !loads; ++c)
        loads = L[ix(i, c, P) - 1] != 0.0;
      if (!loads) continue;
      if (first == 0) {
        first = i;
        continue;
      }
      indep = false;
      joinblocks(block, first, i);
    }
  }
}

// Every outcome's block number := its group's first outcome; with next
// (P entries, or null), each member linked to the following member of its
// group (1-based, 0 after the last). Returns true when a group holds more
// than three outcomes.
bool finishblocks(std::int64_t P, std::int32_t* block, std::int32_t* next) {
  bool big = false;
  for (std::int64_t i = 1; i <= P; ++i) block[i - 1] = blockroot(block, i);
  if (next != nullptr)
    for (std::int64_t i = 1; i <= P; ++i) next[i - 1] = 0;
  for (std::int64_t i = 1; i <= P && !big; ++i) {
    const std::int64_t f = block[i - 1];
    if (f == i) continue;
    std::int64_t m = 1;
    if (next != nullptr) {
      std::int64_t last = f;
      for (; next[last - 1] != 0; ++m) last = next[last - 1];
      next[last - 1] = static_cast<std::int32_t>(i);
    } else {
      for (std::int64_t j = f + 1; j < i; ++j) m += block[j - 1] == f ? 1 : 0;
    }
    big = m + 1 > 3;
  }
  return big;
}

void blocksmsg(bool conditional, InfoLevels lv) {
  msgroute(lv, [&](int ch) {
    writeline(ch, "");
    writeline(ch, "The function evaluation failed because the joint covariance matrix of");
    writeline(ch, "(simple, ordered, multinomial) probit residuals is not diagonal.");
    writeline(ch, "Block-diagonality is allowed up to blocksizes of 3-by-3, but they");
    writeline(ch, "are larger in your model.  This implies that there exists correlation");
    writeline(ch, "across probit equations and requires multivariate cumulative normal");
    writeline(ch, "normal routines, which are only implemented up to trivariate.");
    if (conditional) {
      writeline(ch, "This correlation may be due to correlation between residuals in");
      writeline(ch, "continuous outcomes.  Remove this correlation by integrating out");
      writeline(ch, "the higher-level residuals out of continuous models.");
      writeline(ch, "");
    }
  });
}

void singularmsg(InfoLevels lv) {
  msgroute(lv, [](int ch) {
    writeline(ch, "");
    writeline(ch, "ERROR:  a covariance matrix of probit residuals is singular.");
    writeline(ch, "Is it perhaps the case that multiple probit residuals are the");
    writeline(ch, "same, with the same draw?");
  });
}

// The derivatives by S^-1 and by w = S^-1 e (cw.dsinv, cw.dw) onto S and
// the continuous means: dS^-1 += dw e'; dS -= S^-1 dS^-1 S^-1; dmean -=
// S^-1 dw.
void sinvchain(const ClosedIn& in, ClosedWork& cw, Table<double> dS, double* dmean) {
  const std::int64_t Y = in.ncont;
  const double* sinv = in.sinv;
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= Y; ++i) cw.dsinv(ix(i, j, Y)) += cw.dw(i) * in.e[j - 1];
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= Y; ++i) {
      double x = 0.0;
      for (std::int64_t a = 1; a <= Y; ++a)
        for (std::int64_t b = 1; b <= Y; ++b)
          x += sinv[ix(i, a, Y) - 1] * cw.dsinv(ix(a, b, Y)) * sinv[ix(b, j, Y) - 1];
      dS(ix(i, j, Y)) -= x;
    }
  for (std::int64_t i = 1; i <= Y; ++i) {
    double x = 0.0;
    for (std::int64_t l = 1; l <= Y; ++l) x += sinv[ix(i, l, Y) - 1] * cw.dw(l);
    dmean[i - 1] -= x;
  }
}

// The draws of the integrated distributions that the continuous outcomes
// load without integrating them, given the continuous residuals e (S the
// covariance of e, w = S^-1 e). For draw j of d with covariance Sigma and
// continuous loadings Lc_j (Y x m), G = Sigma Lc_j' (m x Y) is the draw's
// covariance with e, so that given e the draw has mean G w and covariance
// Sigma - G S^-1 G'. Only each draw's own block is formed: the data pass
// admits a case only when no two such draws, and no such draw and a probit
// residual that is not integrated, share a coupled block of continuous
// outcomes, and then the draws are independent of one another given e.
// Mode 1 fills cond.V, cond.I; mode 2 chains cond.dV and cond.dI onto
// Sigma's derivative, the loadings' derivatives, dS and dmean.
void condclosed(int mode, const ClosedIn& in, Table<double> dS, double* dmean, ClosedWork& cw,
                InfoLevels lv) {
  const CaseView& c = *in.c;
  const DistView& dv = *in.dv;
  CondWork& cd = *in.cond;
  CovStore& cs = *in.cov;
  ClassLoads& lcs = *in.lc;
  const std::int64_t Y = in.ncont;
  const std::int64_t nd = dv.distdim.size();
  const double* sinv = in.sinv;
  double* G = cd.G.data();
  double* GS = cd.GS.data();
  if (mode == 1) {
    cd.active = false;
    cd.nv = cd.ni = 0;
  } else {
    if (!cd.active) return;
    for (std::int64_t i = 1; i <= Y * Y; ++i) cw.dsinv(i) = 0.0;
    for (std::int64_t i = 1; i <= Y; ++i) cw.dw(i) = 0.0;
  }
  std::int64_t vo = 0, io = 0;
  for (std::int64_t d = 1; d <= nd; ++d) {
    if (mode == 1) cd.voff(d) = cd.ioff(d) = -1;
    if (!conddist(c, dv, d) || !lcs.uses(d)) continue;
    LoadBlock lc = lcs.block(d);
    const std::int64_t m = dv.distdim(d);
    const std::int64_t k = std::max<std::int32_t>(c.distdraws(d), 1);
    if (m * Y > cd.G.size() || vo + k * m * m > cd.V.size() || io + k * m > cd.I.size())
      bugstop(lv);
    if (mode == 1) {
      cd.voff(d) = vo;
      cd.ioff(d) = io;
      cd.active = true;
    } else if (cd.voff(d) != vo || cd.ioff(d) != io) {
      bugstop(lv);
    }
    const double* sig = &cs.cov(covoffset(dv, d) + 1);
    double* dsig = &cs.dcov(covoffset(dv, d) + 1);
    for (std::int64_t j = 1; j <= k; ++j, vo += m * m, io += m) {
      const std::int64_t c0 = (j - 1) * m;  // the draw's columns c0 + 1 .. c0 + m
      // G = Sigma Lc_j', GS = G S^-1.
      for (std::int64_t u = 1; u <= Y; ++u)
        for (std::int64_t i = 1; i <= m; ++i) {
          double x = 0.0;
          for (std::int64_t l = 1; l <= m; ++l) {
            const double lv = lc.at(u, c0 + l);
            if (lv != 0.0) x += sig[ix(i, l, m) - 1] * lv;
          }
          G[ix(i, u, m) - 1] = x;
        }
      for (std::int64_t v = 1; v <= Y; ++v)
        for (std::int64_t i = 1; i <= m; ++i) {
          double x = 0.0;
          for (std::int64_t u = 1; u <= Y; ++u) x += G[ix(i, u, m) - 1] * sinv[ix(u, v, Y) - 1];
          GS[ix(i, v, m) - 1] = x;
        }
      double* V = &cd.V(vo + 1);
      double* I = &cd.I(io + 1);
      if (mode == 1) {
        for (std::int64_t b = 1; b <= m; ++b)
          for (std::int64_t a = 1; a <= b; ++a) {
            double x = 0.0;
            for (std::int64_t u = 1; u <= Y; ++u) x += GS[ix(a, u, m) - 1] * G[ix(b, u, m) - 1];
            V[ix(a, b, m) - 1] = sig[ix(a, b, m) - 1] - x;
            V[ix(b, a, m) - 1] = V[ix(a, b, m) - 1];
          }
        for (std::int64_t i = 1; i <= m; ++i) {
          double x = 0.0;
          for (std::int64_t u = 1; u <= Y; ++u) x += G[ix(i, u, m) - 1] * in.w[u - 1];
          I[i - 1] = x;
        }
        continue;
      }
      // Mode 2. From V = Sigma - G S^-1 G' and I = G w:
      // dSigma += dV; dG = -(dV + dV') G S^-1 + dI w'; dS^-1 -= G' dV G;
      // dw += G' dI; then through G = Sigma Lc_j': dSigma += dG Lc_j and
      // dLc_j += dG' Sigma.
      const double* dV = &cd.dV(vo + 1);
      const double* dI = &cd.dI(io + 1);
      for (std::int64_t i = 1; i <= m * m; ++i) dsig[i - 1] += dV[i - 1];
      double* dG = cd.G.data() + m * Y;  // after G in the same scratch
      for (std::int64_t u = 1; u <= Y; ++u)
        for (std::int64_t i = 1; i <= m; ++i) {
          double x = dI[i - 1] * in.w[u - 1];
          for (std::int64_t l = 1; l <= m; ++l)
            x -= (dV[ix(i, l, m) - 1] + dV[ix(l, i, m) - 1]) * GS[ix(l, u, m) - 1];
          dG[ix(i, u, m) - 1] = x;
        }
      for (std::int64_t v = 1; v <= Y; ++v) {
        for (std::int64_t u = 1; u <= Y; ++u) {
          double x = 0.0;
          for (std::int64_t a = 1; a <= m; ++a)
            for (std::int64_t b = 1; b <= m; ++b)
              x += G[ix(a, u, m) - 1] * dV[ix(a, b, m) - 1] * G[ix(b, v, m) - 1];
          cw.dsinv(ix(u, v, Y)) -= x;
        }
        double x = 0.0;
        for (std::int64_t i = 1; i <= m; ++i) x += G[ix(i, v, m) - 1] * dI[i - 1];
        cw.dw(v) += x;
      }
      for (std::int64_t l = 1; l <= m; ++l)
        for (std::int64_t u = 1; u <= Y; ++u) {
          const double lv = lc.at(u, c0 + l);
          double x = 0.0;
          for (std::int64_t i = 1; i <= m; ++i) {
            if (lv != 0.0) dsig[ix(i, l, m) - 1] += dG[ix(i, u, m) - 1] * lv;
            x += dG[ix(i, u, m) - 1] * sig[ix(i, l, m) - 1];
          }
          lc.addgrad(u, c0 + l, x);
        }
    }
  }
  if (mode == 1) {
    cd.nv = vo;
    cd.ni = io;
    return;
  }
  sinvchain(in, cw, dS, dmean);
}

}  // namespace

void carveclosed(WorkSpace& ws, std::int64_t P, std::int64_t Y, std::int64_t K, ClosedWork& cw,
                 InfoLevels lv) {
  const SpaceCount p(std::max<std::int64_t>(P, 1)), y(std::max<std::int64_t>(Y, 1)),
      k(std::max<std::int64_t>(K, 1));
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(cw.lp, p * k);
        piece(cw.lc, y * k);
        piece(cw.lps, p * k);
        piece(cw.b, p * y);
        piece(cw.bt, p * y);
        piece(cw.t, p * y);
        piece(cw.dlp, p * k);
        piece(cw.dlc, y * k);
        piece(cw.db, p * y);
        piece(cw.dsinv, y * y);
        piece(cw.dw, y);
      },
      lv);
}

bool conddist(const CaseView& c, const DistView& dv, std::int64_t d) {
  const std::int64_t nd = dv.distdim.size();
  return c.distlevel(d) > 0 &&
         c.clscode((clcontin - 1) * nd + d) != encodeload(LoadForm::unused) &&
         distkind(dv.distcode(d)) == distnormal;
}

void conddimscase(CondDims& cd, const CaseView& c, const DistView& dv, int contintflag) {
  const std::int64_t nd = dv.distdim.size();
  const std::int64_t Y = c.h->ncls(clcontin);
  if (contintflag != -1 || Y < 1) return;
  std::int64_t v = 0, i = 0;
  for (std::int64_t d = 1; d <= nd; ++d) {
    if (!conddist(c, dv, d)) continue;
    const std::int64_t md = dv.distdim(d);
    const std::int64_t kd = std::max<std::int32_t>(c.distdraws(d), 1);
    v += kd * md * md;
    i += kd * md;
    cd.m = std::max(cd.m, md);
    cd.y = std::max(cd.y, Y);
  }
  cd.nv = std::max(cd.nv, v);
  cd.ni = std::max(cd.ni, i);
}

void carvecond(WorkSpace& ws, const CondDims& cd, const DistView& dv, int contintflag,
               CondWork& cw, InfoLevels lv) {
  const std::int64_t nd = dv.distdim.size();
  const std::int64_t nv = contintflag == -1 ? cd.nv : 0, ni = contintflag == -1 ? cd.ni : 0;
  const std::int64_t y = contintflag == -1 ? cd.y : 0, m = contintflag == -1 ? cd.m : 0;
  cw.slots = nv + ni;
  const SpaceCount v(std::max<std::int64_t>(nv, 1)), i(std::max<std::int64_t>(ni, 1)),
      g(std::max<std::int64_t>(m * y, 1)), n(std::max<std::int64_t>(nd, 1));
  carvepieces(
      ws, wscarverule,
      [&](auto&& piece) {
        piece(cw.V, v);
        piece(cw.I, i);
        piece(cw.dV, v);
        piece(cw.dI, i);
        piece(cw.G, SpaceCount(2) * g);  // G, then the derivatives by it
        piece(cw.GS, g);
        piece(cw.voff, n);
        piece(cw.ioff, n);
      },
      lv);
  for (std::int64_t d = 1; d <= cw.voff.size(); ++d) cw.voff(d) = cw.ioff(d) = -1;
  cw.active = false;
}

std::int64_t closeddraws(const CaseView& c, const DistView& dv) {
  const std::int64_t nd = dv.distdim.size();
  std::int64_t K = 0;
  for (std::int64_t d = 1; d <= nd; ++d) {
    if (c.clscode((clprobit - 1) * nd + d) == encodeload(LoadForm::unused) || c.distlevel(d) > 0)
      continue;
    K = std::max<std::int64_t>(K, dv.distdim(d) * std::max<std::int32_t>(c.distdraws(d), 1));
  }
  return K;
}

namespace {

// Whether every probit outcome's residual is the implicit N(0,1) one.
bool allimplicit(const ClosedIn& in) {
  bool implicit = true;
  for (std::int64_t i = 0; i < in.nprobit; ++i) implicit = implicit && in.n01[i] == 1.0;
  return implicit;
}

// A distribution that loads the probit outcomes without being integrated:
// its dense probit loadings Lp (in cw.lp), Lp (I (x) Sigma) (cw.lps) and,
// when it loads the continuous outcomes too, its dense continuous loadings
// Lc (cw.lc) and the cross block B = Lp (I (x) Sigma) Lc' (cw.b).
struct DistProd {
  std::int64_t m = 0, k = 0, K = 0;
  const double* sig = nullptr;
  double* dsig = nullptr;
  bool cross = false;
};
// False for a distribution that adds nothing to the closed form.
bool distprod(const ClosedIn& in, std::int64_t d, ClosedWork& cw, DistProd& p, InfoLevels lv) {
  const CaseView& c = *in.c;
  const DistView& dv = *in.dv;
  CovStore& cs = *in.cov;
  const std::int64_t P = in.nprobit, Y = in.ncont;
  if (!in.lp->uses(d) || c.distlevel(d) > 0) return false;
  const int kind = distkind(dv.distcode(d));
  if (kind == distmixture) return false;
  if (kind != distnormal) bugstop(lv);
  p.m = dv.distdim(d);
  p.k = std::max<std::int32_t>(c.distdraws(d), 1);
  p.K = p.m * p.k;
  if (cw.lp.size() < P * p.K) bugstop(lv);
  p.sig = &cs.cov(covoffset(dv, d) + 1);
  p.dsig = &cs.dcov(covoffset(dv, d) + 1);
  dense(*in.lp, d, p.K, cw.lp.data(), lv);
  timessigma(cw.lp.data(), P, p.m, p.k, p.sig, cw.lps.data());  // Lp (I (x) Sigma)
  p.cross = Y > 0 && in.lc->uses(d);
  if (p.cross) {
    dense(*in.lc, d, p.K, cw.lc.data(), lv);
    abt(cw.lps.data(), P, cw.lc.data(), Y, p.K, cw.b.data(), false);  // B = Lp (I (x) Sigma) Lc'
  }
  return true;
}

// E -= B S^-1 B' and shift += B w, with B the cross blocks summed over the
// distributions (cw.bt); then whether E is diagonal, and the outcomes
// correlated given the continuous residuals joined into one block.
void conditional(const ClosedIn& in, ClosedOut& out, ClosedWork& cw) {
  const std::int64_t P = in.nprobit, Y = in.ncont;
  const double* bt = cw.bt.data();
  double* t = cw.t.data();
  const bool atnodes = in.nodeshift && Y > 0;
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= P; ++i) {
      double s = 0.0;
      for (std::int64_t l = 1; l <= Y; ++l) s += bt[ix(i, l, P) - 1] * in.sinv[ix(l, j, Y) - 1];
      t[ix(i, j, P) - 1] = s;
    }
  for (std::int64_t j = 1; j <= P; ++j)
    for (std::int64_t i = 1; i <= P; ++i) {
      double s = 0.0;
      for (std::int64_t l = 1; l <= Y; ++l) s += t[ix(i, l, P) - 1] * bt[ix(j, l, P) - 1];
      out.E(ix(i, j, P)) -= s;
    }
  for (std::int64_t i = 1; i <= P && !atnodes; ++i) {
    double s = 0.0;
    for (std::int64_t l = 1; l <= Y; ++l) s += bt[ix(i, l, P) - 1] * in.w[l - 1];
    out.shift(i) += s;
  }
  for (std::int64_t j = 1; j <= P && out.indep; ++j)
    for (std::int64_t i = 1; i <= P; ++i)
      if (i != j && out.E(ix(i, j, P)) != 0.0) out.indep = false;
  for (std::int64_t j = 2; j <= P && !out.indep; ++j)
    for (std::int64_t i = 1; i < j; ++i)
      if (out.E(ix(i, j, P)) != 0.0) joinblocks(out.block.data(), i, j);
}

// Steps 3 - 6: E as standard deviations on its diagonal (1 for an outcome
// with the implicit residual) and correlations off it. Returns as
// lnlclosed.
int standardise(const ClosedIn& in, ClosedOut& out, InfoLevels lv) {
  const std::int64_t P = in.nprobit;
  Table<double> E = out.E;
  if (allimplicit(in)) {
    if (!out.indep) bugstop(lv);
    for (std::int64_t i = 1; i <= P; ++i) E(ix(i, i, P)) = 1.0;
    return 0;
  }
  if (out.indep) {
    // Independent outcomes leave E diagonal; an off-diagonal element can
    // only come from a covariance that is not finite at a trial point, which
    // fails the evaluation.
    for (std::int64_t i = 1; i <= P; ++i) {
      for (std::int64_t j = 1; j <= P; ++j)
        if (j != i && E(ix(i, j, P)) != 0.0) return 3;
      double& v = E(ix(i, i, P));
      v = in.n01[i - 1] == 1.0 ? 1.0 : std::sqrt(std::max(v, 0.0));
    }
    return 0;
  }
  for (std::int64_t i = 1; i <= P; ++i)
    if (in.n01[i - 1] == 1.0) E(ix(i, i, P)) = 1.0;
  std::int32_t status = 0;
  cov2corr(1, static_cast<int>(P), E.data(), E.data(), nullptr, nullptr, status);
  if (status == -1) {
    singularmsg(lv);
    return 2;
  }
  if (status != 0) return 3;
  return 0;
}

// The derivative pass's step 1: the derivatives by the standard
// deviations and correlations (g.dE) as derivatives by the covariance
// elements, in place.
void corrgrad(const ClosedIn& in, const ClosedOut& out, Table<double> dE) {
  const std::int64_t P = in.nprobit;
  Table<double> E = out.E;
  if (out.indep) {
    for (std::int64_t i = 1; i <= P; ++i) {
      const double sd = E(ix(i, i, P));
      for (std::int64_t j = 1; j <= P; ++j)
        if (j != i) dE(ix(i, j, P)) = 0.0;
      dE(ix(i, i, P)) = in.n01[i - 1] == 1.0 || sd == 0.0 ? 0.0 : dE(ix(i, i, P)) / (2.0 * sd);
    }
    return;
  }
  for (std::int64_t i = 1; i <= P; ++i)
    if (in.n01[i - 1] == 1.0) dE(ix(i, i, P)) = 0.0;
  std::int32_t status = 0;
  cov2corr(2, static_cast<int>(P), E.data(), E.data(), dE.data(), dE.data(), status);
}

// The derivative pass over the cross block of the probit and continuous
// residuals summed over the distributions that load both (cw.bt, formed
// here again): from E -= B S^-1 B' and shift += B w, dB (cw.db) = -2 dE B
// S^-1 + dshift w', dS^-1 -= B' dE B, dw += B' dshift. With the shift
// formed at the nodes, X = the integrated dshift e' gives dB += X S^-1 and
// dS^-1 += B' X.
void crossgrad(const ClosedIn& in, const ClosedGrad& g, ClosedWork& cw, InfoLevels lv) {
  const std::int64_t P = in.nprobit, Y = in.ncont;
  const std::int64_t nd = in.dv->distdim.size();
  const bool atnodes = in.nodeshift;
  double* bt = cw.bt.data();
  double* t = cw.t.data();
  bool anycross = false;
  for (std::int64_t d = 1; d <= nd; ++d) {
    if (!in.lp->uses(d) || !in.lc->uses(d) || in.c->distlevel(d) > 0) continue;
    const DistView& dv = *in.dv;
    if (distkind(dv.distcode(d)) != distnormal) continue;
    const std::int64_t m = dv.distdim(d);
    const std::int64_t k = std::max<std::int32_t>(in.c->distdraws(d), 1);
    const std::int64_t K = m * k;
    dense(*in.lp, d, K, cw.lp.data(), lv);
    timessigma(cw.lp.data(), P, m, k, &in.cov->cov(covoffset(dv, d) + 1), cw.lps.data());
    dense(*in.lc, d, K, cw.lc.data(), lv);
    abt(cw.lps.data(), P, cw.lc.data(), Y, K, cw.b.data(), false);
    for (std::int64_t i = 0; i < P * Y; ++i) bt[i] += cw.b(i + 1);
    anycross = true;
  }
  double* db = cw.db.data();
  std::fill(db, db + P * Y, 0.0);
  if (!anycross) return;
  const Table<double> dE = g.dE;
  const double* xs = in.xs;
  if (atnodes && xs == nullptr) bugstop(lv);
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= P; ++i) {
      double s = 0.0;
      for (std::int64_t l = 1; l <= Y; ++l) s += bt[ix(i, l, P) - 1] * in.sinv[ix(l, j, Y) - 1];
      t[ix(i, j, P) - 1] = s;
    }
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= P; ++i) {
      double s = 0.0;
      for (std::int64_t l = 1; l <= P; ++l) s += dE(ix(i, l, P)) * t[ix(l, j, P) - 1];
      double f = 0.0;
      if (atnodes) {
        for (std::int64_t l = 1; l <= Y; ++l) f += xs[ix(i, l, P) - 1] * in.sinv[ix(l, j, Y) - 1];
      } else {
        f = g.dshift(i) * in.w[j - 1];
      }
      db[ix(i, j, P) - 1] = -2.0 * s + f;
    }
  for (std::int64_t j = 1; j <= Y; ++j)
    for (std::int64_t i = 1; i <= Y; ++i) {
      double s = 0.0;
      for (std::int64_t u = 1; u <= P; ++u)
        for (std::int64_t v = 1; v <= P; ++v)
          s += bt[ix(u, i, P) - 1] * dE(ix(u, v, P)) * bt[ix(v, j, P) - 1];
      if (atnodes)
        for (std::int64_t u = 1; u <= P; ++u) s -= bt[ix(u, i, P) - 1] * xs[ix(u, j, P) - 1];
      cw.dsinv(ix(i, j, Y)) -= s;
    }
  for (std::int64_t i = 1; i <= Y && !atnodes; ++i) {
    double s = 0.0;
    for (std::int64_t u = 1; u <= P; ++u) s += bt[ix(u, i, P) - 1] * g.dshift(u);
    cw.dw(i) += s;
  }
}

// The derivative pass's step 2 for one distribution (p from distprod):
// from E += Lp (I (x) Sigma) Lp' (and B = Lp (I (x) Sigma) Lc'), the
// derivatives onto Sigma's blocks and onto the loadings.
void distgrad(const ClosedIn& in, std::int64_t d, const DistProd& p, Table<double> dE,
              ClosedWork& cw) {
  const std::int64_t P = in.nprobit, Y = in.ncont;
  const std::int64_t m = p.m, k = p.k, K = p.K;
  const double* lp = cw.lp.data();
  const double* lc = cw.lc.data();
  const double* lps = cw.lps.data();
  double* dlp = cw.dlp.data();
  std::fill(dlp, dlp + P * K, 0.0);
  const double* db = cw.db.data();
  // Sigma's derivative: Lp' dE Lp (+ Lp' dB Lc) summed over the draws'
  // blocks; the loadings' derivatives: 2 dE Lp (I (x) Sigma) (+ dB Lc
  // (I (x) Sigma)) for Lp and dB' Lp (I (x) Sigma) for Lc.
  for (std::int64_t bk = 0; bk < k; ++bk)
    for (std::int64_t j = 1; j <= m; ++j)
      for (std::int64_t i = 1; i <= m; ++i) {
        double s = 0.0;
        for (std::int64_t u = 1; u <= P; ++u) {
          const double lu = lp[ix(u, bk * m + i, P) - 1];
          if (lu == 0.0) continue;
          for (std::int64_t v = 1; v <= P; ++v) s += lu * dE(ix(u, v, P)) * lp[ix(v, bk * m + j, P) - 1];
          if (p.cross)
            for (std::int64_t v = 1; v <= Y; ++v) s += lu * db[ix(u, v, P) - 1] * lc[ix(v, bk * m + j, Y) - 1];
        }
        p.dsig[ix(i, j, m) - 1] += s;
      }
  for (std::int64_t cc = 1; cc <= K; ++cc)
    for (std::int64_t u = 1; u <= P; ++u) {
      double s = 0.0;
      for (std::int64_t v = 1; v <= P; ++v) s += 2.0 * dE(ix(u, v, P)) * lps[ix(v, cc, P) - 1];
      dlp[ix(u, cc, P) - 1] = s;
    }
  if (p.cross) {
    // dB Lc (I (x) Sigma): Lc (I (x) Sigma) first, into lc's place after
    // its own use below.
    double* dlc = cw.dlc.data();
    for (std::int64_t cc = 1; cc <= K; ++cc)
      for (std::int64_t v = 1; v <= Y; ++v) {
        double s = 0.0;
        for (std::int64_t u = 1; u <= P; ++u) s += db[ix(u, v, P) - 1] * lps[ix(u, cc, P) - 1];
        dlc[ix(v, cc, Y) - 1] = s;
      }
    in.lc->block(d).adddense(K, dlc);
    timessigma(lc, Y, m, k, p.sig, cw.dlc.data());  // Lc (I (x) Sigma)
    for (std::int64_t cc = 1; cc <= K; ++cc)
      for (std::int64_t u = 1; u <= P; ++u) {
        double s = 0.0;
        for (std::int64_t v = 1; v <= Y; ++v) s += db[ix(u, v, P) - 1] * cw.dlc(ix(v, cc, Y));
        dlp[ix(u, cc, P) - 1] += s;
      }
  }
  in.lp->block(d).adddense(K, dlp);
}

}  // namespace

int lnlclosed(const ClosedIn& in, ClosedOut& out, ClosedWork& cw, InfoLevels lv) {
  const std::int64_t P = in.nprobit, Y = in.ncont;
  const std::int64_t nd = in.dv->distdim.size();
  // The integrated draws that the continuous outcomes load, given the
  // continuous residuals.
  if (in.cond != nullptr && Y > 0) condclosed(1, in, Table<double>(), nullptr, cw, lv);
  cw.cross = false;
  if (P < 1) return 0;

  // 1. Nothing correlated yet; every outcome a block of its own.
  out.indep = true;
  for (std::int64_t i = 1; i <= P * P; ++i) out.E(i) = 0.0;
  for (std::int64_t i = 1; i <= P; ++i) {
    out.shift(i) = 0.0;
    out.block(i) = static_cast<std::int32_t>(i);
  }
  // The cross block of the probit and continuous residuals summed over the
  // distributions that load both (their cross terms with one another
  // included in what is subtracted).
  double* bt = cw.bt.data();
  std::fill(bt, bt + P * Y, 0.0);

  // 2. Every distribution that loads the probit outcomes without being
  // integrated: E += Lp (I (x) Sigma) Lp'.
  bool anycross = false;
  for (std::int64_t d = 1; d <= nd; ++d) {
    DistProd p;
    if (!distprod(in, d, cw, p, lv)) continue;
    abt(cw.lps.data(), P, cw.lp.data(), P, p.K, out.E.data(), true);
    joinshared(P, cw.lp.data(), p.m, p.k, out.block.data(), out.indep);
    if (p.cross) {
      anycross = true;
      for (std::int64_t i = 0; i < P * Y; ++i) bt[i] += cw.b(i + 1);
    }
  }
  cw.cross = anycross;
  // Conditional on the continuous residuals.
  if (anycross) conditional(in, out, cw);
  // The blocks, at most three outcomes each.
  if (!out.indep && finishblocks(P, out.block.data(),
                                 out.block.size() >= 2 * P ? &out.block(P + 1) : nullptr)) {
    blocksmsg(in.contintflag == -1, lv);
    return 1;
  }
  // 3 - 6. Standard deviations and correlations.
  return standardise(in, out, lv);
}

void lnlclosedgrad(const ClosedIn& in, const ClosedOut& out, const ClosedGrad& g,
                   ClosedWork& cw, InfoLevels lv) {
  const std::int64_t P = in.nprobit, Y = in.ncont;
  const std::int64_t nd = in.dv->distdim.size();
  // The conditioned draws' covariances and means first.
  if (in.cond != nullptr && Y > 0) condclosed(2, in, g.dS, g.dmean, cw, lv);
  if (P < 1 || allimplicit(in)) return;
  // 1. The derivatives by the standard deviations and correlations as
  // derivatives by the covariance elements.
  corrgrad(in, out, g.dE);
  if (Y > 0) {
    for (std::int64_t i = 1; i <= Y * Y; ++i) cw.dsinv(i) = 0.0;
    for (std::int64_t i = 1; i <= Y; ++i) cw.dw(i) = 0.0;
  }
  std::fill(cw.bt.data(), cw.bt.data() + P * Y, 0.0);
  if (Y > 0) crossgrad(in, g, cw, lv);
  // 2. Every distribution that loads the probit outcomes without being
  // integrated.
  for (std::int64_t d = 1; d <= nd; ++d) {
    DistProd p;
    if (distprod(in, d, cw, p, lv)) distgrad(in, d, p, g.dE, cw);
  }
  // The derivatives by S^-1 and by w = S^-1 e onto S and the continuous
  // means.
  if (Y > 0) sinvchain(in, cw, g.dS, g.dmean);
}

}  // namespace kez
