# Fits the models of tests/fixtures/peers/ with R's own fitters and prints
# the C++ header tests/estimate/peerref.h: for each model the estimates in
# kez's parameterisation (in the order of the control file's STARTING
# VALUES), the maximised log-likelihood and the standard errors.
# Packages: r-base-core, r-cran-mass, r-cran-nnet, r-cran-ordinal (Debian).
# Run from the repository root after python3 tests/tools/peers/gen.py:
#     Rscript tests/tools/peers/peers.R > tests/estimate/peerref.h
suppressMessages({
  library(MASS)
  library(nnet)
})

fix <- "tests/fixtures/peers"
rd <- function(name, cols) {
  d <- read.table(file.path(fix, name, "data.txt"))
  names(d) <- c("id", cols)
  d
}
g17 <- function(v) paste(sprintf("%.17g", v), collapse = ", ")
tight <- glm.control(epsilon = 1e-15, maxit = 200)
# Largest gradient element of the peer's own log-likelihood at its
# estimates, by central differences (a check that the fit converged).
checkgrad <- function(f, p, what) {
  h <- 1e-5 * pmax(1, abs(p))
  g <- sapply(seq_along(p), function(i) {
    e <- replace(numeric(length(p)), i, h[i])
    (f(p + e) - f(p - e)) / (2 * h[i])
  })
  sprintf("The peer's log-likelihood has its largest |gradient| (by central differences) %.2g there.", max(abs(g)))
}

out <- character()
emit <- function(...) out <<- c(out, paste0(...))
model <- function(var, folder, names, comment, est, lnl, se) {
  emit("")
  emit(strwrap(comment, width = 96, prefix = "// "))
  emit("// Parameters: ", paste(seq_along(names), names, collapse = ", "), ".")
  emit("inline constexpr PeerRef ", var, "{")
  emit("    \"", folder, "\", ", length(est), ",")
  emit("    {", g17(est), "},")
  emit("    ", sprintf("%.17g", lnl), ",")
  emit("    {", g17(se), "}};")
}

# (1) Logit: glm binomial, logit link. The coefficients are kez's b0, g1, g2
# as they stand; glm's standard errors come from the inverse of the
# information matrix, expected = observed for the canonical link.
d <- rd("logit", c("y", "x1", "x2"))
f <- glm(y ~ x1 + x2, family = binomial, data = d, control = tight)
X <- model.matrix(f)
gr <- checkgrad(function(b) sum(dbinom(d$y, 1, plogis(X %*% b), log = TRUE)), coef(f), "logit")
model("logit", "logit", c("b0", "g1", "g2"),
      paste("logit: glm(y ~ x1 + x2, binomial). b0 = (Intercept), g1 = x1, g2 = x2.",
            "The standard errors are glm's, the inverse of the information matrix.", gr),
      coef(f), as.numeric(logLik(f)), sqrt(diag(vcov(f))))

# (2) Poisson with exposure: glm poisson with offset log(t). kez's mean is
# t exp(b0 + g1 x1 + g2 x2), the same; the log-likelihood of both keeps
# -log(y!).
d <- rd("poisson", c("y", "t", "x1", "x2"))
f <- glm(y ~ x1 + x2 + offset(log(t)), family = poisson, data = d, control = tight)
X <- model.matrix(f)
gr <- checkgrad(function(b) sum(dpois(d$y, d$t * exp(X %*% b), log = TRUE)), coef(f), "poisson")
model("poisson", "poisson", c("b0", "g1", "g2"),
      paste("poisson: glm(y ~ x1 + x2 + offset(log(t)), poisson). kez's mean t exp(b0 + g1 x1 +",
            "g2 x2) is glm's: b0 = (Intercept), g1 = x1, g2 = x2; both log-likelihoods keep",
            "-log(y!).", gr),
      coef(f), as.numeric(logLik(f)), sqrt(diag(vcov(f))))

# (3) Negative binomial: MASS glm.nb with offset log(t). glm.nb's variance
# is mu + mu^2 / theta; kez's is mu + a mu^2 with a = DISPERSION =
# exp(a0), so a = 1 / theta and a0 = -log(theta). The standard error of
# a0 by the delta method is SE(theta) / theta.
d <- rd("negbin", c("y", "t", "x1", "x2"))
f <- glm.nb(y ~ x1 + x2 + offset(log(t)), data = d, control = tight)
X <- model.matrix(f)
nbll <- function(p) {
  mu <- d$t * exp(X %*% p[-1])
  sum(dnbinom(d$y, size = exp(-p[1]), mu = mu, log = TRUE))
}
p <- c(-log(f$theta), coef(f))
gr <- checkgrad(nbll, p, "negbin")
model("negbin", "negbin", c("a0", "b0", "g1", "g2"),
      paste0("negbin: MASS glm.nb(y ~ x1 + x2 + offset(log(t))). glm.nb's variance is ",
             "mu + mu^2 / theta, kez's mu + a mu^2 with DISPERSION a = exp(a0): ",
             "a = 1 / theta, a0 = -log(theta) (theta = ", sprintf("%.17g", f$theta),
             ", SE(a0) = SE(theta) / theta); b0 = (Intercept), g1 = x1, g2 = x2 (INCIDENCE = ",
             "EXP(b0 + g1 x1 + g2 x2), EXPOSURE t). ", gr),
      p, as.numeric(logLik(f)), c(f$SE.theta / f$theta, sqrt(diag(vcov(f)))))

# (4) Multinomial logit: nnet multinom with y a factor of levels 0, 1, 2;
# its baseline is the first level, 0, kez's base alternative. Row "1" of
# coef() is kez's a0, ga1, ga2 (MODEL 1), row "2" c0, gc1, gc2 (MODEL 2).
d <- rd("mnlogit", c("y", "x1", "x2"))
d$yf <- factor(d$y, levels = 0:2)
f <- multinom(yf ~ x1 + x2, data = d, trace = FALSE, Hess = TRUE,
              maxit = 1000, reltol = 1e-15)
X <- cbind(1, d$x1, d$x2)
mnll <- function(p) {
  e <- cbind(0, X %*% p[1:3], X %*% p[4:6])
  sum(e[cbind(seq_len(nrow(e)), d$y + 1)] - log(rowSums(exp(e))))
}
p <- c(coef(f)["1", ], coef(f)["2", ])
gr <- checkgrad(mnll, p, "mnlogit")
se <- sqrt(diag(solve(f$Hessian)))
model("mnlogit", "mnlogit", c("a0", "ga1", "ga2", "c0", "gc1", "gc2"),
      paste0("mnlogit: nnet multinom(factor(y) ~ x1 + x2), baseline level 0 = kez's base ",
             "alternative 0. a0, ga1, ga2 = coef row \"1\" (MODEL 1); c0, gc1, gc2 = coef row \"2\" ",
             "(MODEL 2), signs as they stand. ", gr),
      p, as.numeric(logLik(f)), c(se[c("1:(Intercept)", "1:x1", "1:x2")],
                                  se[c("2:(Intercept)", "2:x1", "2:x2")]))

# (5) Ordered probit: ordinal clm with link "probit" (a Newton fit, tighter
# than MASS polr's quasi-Newton one, which is printed beside it as a check),
# the outcome the factor of categories 0 to 3 (the lower bound ylo). Both
# model P(Y <= k) = Phi(theta_k - eta), eta = x1 b1 + x2 b2 with no
# intercept; kez's latent g1 x1 + g2 x2 + e lies in (c_k, c_k+1) for
# category k, so c1, c2, c3 = the thresholds 0|1, 1|2, 2|3 and g1, g2 = the
# coefficients, with the same sign.
d <- rd("oprobit", c("ylo", "yhi", "x1", "x2"))
d$yf <- factor(d$ylo, levels = 0:3)
f <- ordinal::clm(yf ~ x1 + x2, data = d, link = "probit",
                  control = ordinal::clm.control(gradTol = 1e-12, relTol = 1e-15, maxIter = 200))
fp <- polr(yf ~ x1 + x2, data = d, method = "probit",
           control = list(reltol = 1e-15, maxit = 1000))
opll <- function(p) {
  eta <- p[4] * d$x1 + p[5] * d$x2
  cuts <- c(-Inf, p[1:3], Inf)
  sum(log(pnorm(cuts[d$ylo + 2] - eta) - pnorm(cuts[d$ylo + 1] - eta)))
}
p <- coef(f)[c("0|1", "1|2", "2|3", "x1", "x2")]
gr <- checkgrad(opll, p, "oprobit")
se <- sqrt(diag(vcov(f)))
model("oprobit", "oprobit", c("c1", "c2", "c3", "g1", "g2"),
      paste0("oprobit: ordinal clm(factor(ylo) ~ x1 + x2, link = \"probit\"). c1, c2, c3 = ",
             "the thresholds 0|1, 1|2, 2|3 (category k is the pair ylo = k, yhi = k + 1; 0 and 4 ",
             "the open ends); g1 = x1, g2 = x2, same sign: clm's P(Y <= k) = Phi(theta_k - eta) ",
             "is kez's P(latent <= c_k+1), latent = eta + e. ", gr, " MASS polr(method = ",
             "\"probit\") reaches ", sprintf("%.17g", as.numeric(logLik(fp))), ", its estimates differing ",
             "by at most ", sprintf("%.2g", max(abs(c(fp$zeta, coef(fp)) - p))), "."),
      p, as.numeric(logLik(f)), se[c("0|1", "1|2", "2|3", "x1", "x2")])

# (6) Linear regression: lm. kez's sd is the ML standard deviation
# sqrt(RSS / n), not lm's sigma = sqrt(RSS / (n - 3)); logLik(lm) is the
# maximised normal log-likelihood, at sd = sqrt(RSS / n). The standard
# errors of b0, b1, b2 are lm's scaled by sqrt((n - 3) / n) (the ML
# variance); that of sd is sd / sqrt(2 n).
d <- rd("linear", c("w", "x1", "x2"))
f <- lm(w ~ x1 + x2, data = d)
n <- nrow(d)
sdml <- sqrt(sum(residuals(f)^2) / n)
model("linear", "linear", c("b0", "b1", "b2", "sd"),
      paste0("linear: lm(w ~ x1 + x2), CONTINUOUS MODEL with RES(DRAW=_IID, REF=e). b0 = ",
             "(Intercept), b1 = x1, b2 = x2; sd = the ML standard deviation sqrt(RSS / n), ",
             "not lm's sigma = sqrt(RSS / (n - 3)) = ", sprintf("%.17g", summary(f)$sigma),
             "; logLik(lm) is the maximum at sd. Standard errors: lm's times sqrt((n - 3) / n), ",
             "sd / sqrt(2 n)."),
      c(coef(f), sdml), as.numeric(logLik(f)),
      c(sqrt(diag(vcov(f)) * (n - 3) / n), sdml / sqrt(2 * n)))

cat("// Estimates of the models of tests/fixtures/peers/ by R's own fitters, in
// kez's parameterisation: for each folder the estimates in the order of the
// STARTING VALUES entries of its model.kez, the maximised log-likelihood and
// the peer's standard errors (from the inverse of its information matrix,
// carried over to kez's parameters). Numbers at 17 significant digits.
// Regenerate from the repository root (R with MASS, nnet and ordinal) with
//     python3 tests/tools/peers/gen.py
//     Rscript tests/tools/peers/peers.R > tests/estimate/peerref.h
#pragma once

#include <array>

namespace kez::peerref {

inline constexpr int maxpar = 6;

struct PeerRef {
  const char* folder;  // under tests/fixtures/peers/
  int npar;
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the maximised log-likelihood
  double se[maxpar];   // the peer's standard errors of the same
};
", sep = "")
cat(out, sep = "\n")
cat("
inline constexpr std::array<const PeerRef*, 6> all = {&logit, &poisson, &negbin,
                                                      &mnlogit, &oprobit, &linear};

}  // namespace kez::peerref
", sep = "")
