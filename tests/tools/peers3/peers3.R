# Fits the models of tests/fixtures/peers3/ with AER's tobit and lme4's lmer
# and prints the C++ header tests/estimate/peercontref.h: for each model the
# estimates in kez's parameterisation (in the order of the control file's
# STARTING VALUES), the maximised log-likelihood and the standard errors.
# Packages: r-base-core, r-cran-aer, r-cran-lme4 (Debian).
# Run from the repository root after python3 tests/tools/peers3/gen.py:
#     Rscript tests/tools/peers3/peers3.R > tests/estimate/peercontref.h
suppressMessages({
  library(AER)
  library(lme4)
})

fix <- "tests/fixtures/peers3"
g17 <- function(v) paste(sprintf("%.17g", v), collapse = ", ")
# Largest gradient element of the peer's own log-likelihood at its
# estimates, by central differences (a check that the fit converged).
checkgrad <- function(f, p) {
  h <- 1e-5 * pmax(1, abs(p))
  g <- sapply(seq_along(p), function(i) {
    e <- replace(numeric(length(p)), i, h[i])
    (f(p + e) - f(p - e)) / (2 * h[i])
  })
  sprintf("The log-likelihood written out in R has its largest |gradient| (by central differences) %.2g there.", max(abs(g)))
}

out <- character()
emit <- function(...) out <<- c(out, paste0(...))
model <- function(var, folder, names, comment, est, lnl, se) {
  emit("")
  emit(strwrap(comment, width = 96, prefix = "// "))
  emit("// Parameters: ", paste(seq_along(names), names, collapse = ", "), ".")
  emit("inline constexpr Peer3Ref ", var, "{")
  emit("    \"", folder, "\", ", length(est), ",")
  emit("    {", g17(est), "},")
  emit("    ", sprintf("%.17g", lnl), ",")
  emit("    {", g17(se), "}};")
}

# (1) Tobit censored below at 0: AER tobit (survreg with a gaussian
# distribution). Its coefficients are kez's b0, b1, b2; its scale is
# parameterised as Log(scale), and kez's sd = exp(Log(scale)), with
# SE(sd) = sd SE(Log(scale)) by the delta method. Both log-likelihoods are
# sum over censored outcomes of log Phi(-eta / sd) plus over the others of
# log phi((y - eta) / sd) - log sd.
d <- read.table(file.path(fix, "tobit", "data.txt"))
names(d) <- c("id", "y", "x1", "x2")
f <- tobit(y ~ x1 + x2, left = 0, data = d,
           control = survreg.control(rel.tolerance = 1e-13, maxiter = 200))
X <- model.matrix(~ x1 + x2, d)
cens <- d$y <= 0
tll <- function(p) {
  eta <- drop(X %*% p[1:3])
  sum(pnorm(-eta[cens] / p[4], log.p = TRUE)) +
    sum(dnorm(d$y[!cens], eta[!cens], p[4], log = TRUE))
}
sd <- f$scale
p <- c(coef(f), sd)
gr <- checkgrad(tll, p)
vl <- sqrt(diag(vcov(f)))
model("tobit", "tobit", c("b0", "b1", "b2", "sd"),
      paste0("tobit: AER tobit(y ~ x1 + x2, left = 0), TOBIT MODEL with LOWER LIMIT = 0 and ",
             "RES(DRAW=_IID, REF=e). b0 = (Intercept), b1 = x1, b2 = x2; sd = exp(Log(scale)) = ",
             "scale (Log(scale) = ", sprintf("%.17g", log(sd)), ", SE(sd) = sd SE(Log(scale))). ",
             sum(cens), " of ", nrow(d), " outcomes censored. The log-likelihood written out in R ",
             "is ", sprintf("%.17g", tll(p)), ". ", gr),
      p, as.numeric(logLik(f)), c(vl[1:3], sd * vl["Log(scale)"]))

# (2) Random intercept: lme4 lmer(y ~ x + (1 | g), REML = FALSE). kez's su is
# the standard deviation of the intercept of g, se that of the residual
# (lmer's sigma); both are read from VarCorr. The standard errors of b0 and
# b1 are lmer's; those of su and se come from the inverse of the numerical
# Hessian of the log-likelihood written out in R (the marginal normal
# density of each group's outcomes) at the estimates.
d <- read.table(file.path(fix, "ranint", "data.txt"))
names(d) <- c("g", "z", "x", "y")
# bobyqa with its default settings reaches the closest maximum here: a
# gradient below 1e-6, against 1e-4 for nloptwrap and Nelder_Mead.
f <- lmer(y ~ x + (1 | g), data = d, REML = FALSE,
          control = lmerControl(optimizer = "bobyqa"))
vc <- as.data.frame(VarCorr(f))
su <- vc$sdcor[vc$grp == "g"]
se <- vc$sdcor[vc$grp == "Residual"]
grp <- split(seq_len(nrow(d)), d$g)
rll <- function(p) {
  s <- 0
  for (ix in grp) {
    r <- d$y[ix] - p[1] - p[2] * d$x[ix]
    n <- length(ix)
    # Compound symmetry: V = se^2 I + su^2 J.
    a <- p[4]^2
    b <- p[3]^2
    ldet <- (n - 1) * log(a) + log(a + n * b)
    q <- (sum(r^2) - b * sum(r)^2 / (a + n * b)) / a
    s <- s - 0.5 * (n * log(2 * pi) + ldet + q)
  }
  s
}
p <- c(fixef(f), su, se)
gr <- checkgrad(rll, p)
hess <- function(fn, p) {
  k <- length(p)
  h <- 1e-4 * pmax(1, abs(p))
  H <- matrix(0, k, k)
  for (i in 1:k) for (j in 1:k) {
    ei <- replace(numeric(k), i, h[i])
    ej <- replace(numeric(k), j, h[j])
    H[i, j] <- (fn(p + ei + ej) - fn(p + ei - ej) - fn(p - ei + ej) + fn(p - ei - ej)) /
      (4 * h[i] * h[j])
  }
  H
}
sev <- sqrt(diag(solve(-hess(rll, p))))
model("ranint", "ranint", c("b0", "b1", "su", "se"),
      paste0("ranint: lme4 lmer(y ~ x + (1 | g), REML = FALSE), CONTINUOUS MODEL with ",
             "RES(DRAW=_id, REF=u) + RES(DRAW=_IID, REF=e). b0 = (Intercept), b1 = x; su = the ",
             "standard deviation of the intercept of g, se = the residual standard deviation ",
             "(sigma), both from VarCorr. ", length(grp), " groups, ", nrow(d), " outcomes. ",
             "The log-likelihood written out in R is ", sprintf("%.17g", rll(p)), ". ", gr,
             " Standard errors: lmer's for b0, b1; su and se from the numerical Hessian ",
             "(those of b0, b1 from it: ", g17(sev[1:2]), ")."),
      p, as.numeric(logLik(f)), c(sqrt(diag(as.matrix(vcov(f)))), sev[3:4]))

cat("// Estimates of the models of tests/fixtures/peers3/ by AER's tobit and
// lme4's lmer, in kez's parameterisation: for each folder the estimates in
// the order of the STARTING VALUES entries of its model.kez, the maximised
// log-likelihood and the peer's standard errors (carried over to kez's
// parameters). Numbers at 17 significant digits.
// Regenerate from the repository root (R with AER and lme4) with
//     python3 tests/tools/peers3/gen.py
//     Rscript tests/tools/peers3/peers3.R > tests/estimate/peercontref.h
#pragma once

#include <array>

namespace kez::peer3ref {

inline constexpr int maxpar = 4;

struct Peer3Ref {
  const char* folder;  // under tests/fixtures/peers3/
  int npar;
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the maximised log-likelihood
  double se[maxpar];   // the peer's standard errors of the same
};
", sep = "")
cat(out, sep = "\n")
cat("
inline constexpr std::array<const Peer3Ref*, 2> all = {&tobit, &ranint};

}  // namespace kez::peer3ref
", sep = "")
