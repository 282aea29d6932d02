# Fits the models of tests/fixtures/peers2/ with R's mixed-model fitters
# and prints the C++ header tests/estimate/peerquadref.h: for each model the
# peer's estimates in kez's parameterisation (in the order of the control
# files' STARTING VALUES) and its maximised log-likelihood, beside the
# brute-force 12-point Gauss-Hermite log-likelihood at fixed parameters
# that ghsum.py (mpmath) computes under kez's rule and keeps in ghsum.txt.
# Packages: r-base-core, r-cran-lme4, r-cran-ordinal (Debian); python3 with
# mpmath. Run from the repository root:
#     python3 tests/tools/peers2/gen.py
#     python3 tests/tools/peers2/ghsum.py > tests/tools/peers2/ghsum.txt
#     Rscript tests/tools/peers2/peers2.R > tests/estimate/peerquadref.h
suppressMessages({
  library(lme4)
  library(ordinal)
})

fix <- "tests/fixtures/peers2"
rd <- function(name, cols) {
  d <- read.table(file.path(fix, name, "data.txt"))
  names(d) <- c("id", "g", cols)
  d$g <- factor(d$g)
  d
}
g17 <- function(v) paste(sprintf("%.17g", v), collapse = ", ")
# Largest gradient element of a log-likelihood at p, by central differences.
maxgrad <- function(f, p) {
  h <- 1e-5 * pmax(1, abs(p))
  max(abs(sapply(seq_along(p), function(i) {
    e <- replace(numeric(length(p)), i, h[i])
    (f(p + e) - f(p - e)) / (2 * h[i])
  })))
}

gh <- read.table("tests/tools/peers2/ghsum.txt", fill = TRUE, col.names = c("name", paste0("p", 1:7)))
ghrow <- function(name) {
  v <- unlist(gh[gh$name == name, -1])
  v <- v[!is.na(v)]
  list(par = v[-length(v)], lnl = v[length(v)])
}

out <- character()
emit <- function(...) out <<- c(out, paste0(...))
model <- function(var, names, comment, est, lnl) {
  fixed <- ghrow(var)
  emit("")
  emit(strwrap(comment, width = 96, prefix = "// "))
  emit("// Parameters: ", paste(seq_along(names), names, collapse = ", "), ".")
  emit("inline constexpr Peer2Ref ", var, "{")
  emit("    \"", var, "\", ", length(est), ",")
  emit("    {", g17(fixed$par), "},")
  emit("    ", sprintf("%.17g", fixed$lnl), ",")
  emit("    {", g17(est), "},")
  emit("    ", sprintf("%.17g", lnl), "};")
}

# (1, 2) Random-intercept logit and probit: glmer with 20 adaptive points.
# glmer's linear predictor (Intercept) + x1 + x2 + b_g, b_g ~ N(0, theta^2),
# is kez's b0 + g1 x1 + g2 x2 + sd z: the coefficients as they stand, sd =
# theta, the standard deviation of the intercept (kez's sd may come out
# with either sign; the tests compare its absolute value).
binfit <- function(name, link) {
  d <- rd(name, c("y", "x1", "x2"))
  ctl <- glmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-12, maxfun = 1e5),
                      check.conv.grad = "ignore")
  f <- glmer(y ~ x1 + x2 + (1 | g), data = d, family = binomial(link = link),
             nAGQ = 20, control = ctl)
  dev <- update(f, devFunOnly = TRUE)
  p <- c(getME(f, "theta"), fixef(f))
  gr <- maxgrad(function(q) -dev(q) / 2, p)
  list(est = c(fixef(f), getME(f, "theta")), lnl = as.numeric(logLik(f)), gr = gr)
}
r <- binfit("rilogit", "logit")
model("rilogit", c("b0", "g1", "g2", "sd"),
      paste0("rilogit: lme4 glmer(y ~ x1 + x2 + (1 | g), binomial, nAGQ = 20). b0 = (Intercept), ",
             "g1 = x1, g2 = x2, sd = the standard deviation of the intercept of g (theta). ",
             "The peer's log-likelihood has its largest |gradient| (by central differences) ",
             sprintf("%.2g", r$gr), " there."),
      r$est, r$lnl)
r <- binfit("riprobit", "probit")
model("riprobit", c("b0", "g1", "g2", "sd"),
      paste0("riprobit: lme4 glmer(y ~ x1 + x2 + (1 | g), binomial(link = \"probit\"), nAGQ = 20). ",
             "b0 = (Intercept), g1 = x1, g2 = x2, sd = the standard deviation of the intercept ",
             "of g (theta). The peer's log-likelihood has its largest |gradient| (by central ",
             "differences) ", sprintf("%.2g", r$gr), " there."),
      r$est, r$lnl)

# (3) Ordered probit with a random intercept: ordinal clmm with 20 adaptive
# points. clmm's P(Y <= k) = Phi(theta_k - eta - b_g), eta = x1 b1 + x2 b2
# with no intercept, b_g ~ N(0, s^2) (ucminf, whose fit is tighter than
# nlminb's here); kez's latent g1 x1 + g2 x2 + sd z + e
# lies in (c_k, c_k+1) for category k, so c1, c2, c3 = the thresholds 0|1,
# 1|2, 2|3, g1, g2 = the coefficients with the same sign and sd = s, the
# standard deviation of the intercept.
d <- rd("rioprobit", c("ylo", "yhi", "x1", "x2"))
d$yf <- factor(d$ylo, levels = 0:3)
f <- clmm(yf ~ x1 + x2 + (1 | g), data = d, link = "probit", nAGQ = 20,
          control = clmm.control(method = "ucminf", gradTol = 1e-10))
s <- as.numeric(f$ST[[1]])
model("rioprobit", c("c1", "c2", "c3", "g1", "g2", "sd"),
      paste0("rioprobit: ordinal clmm(factor(ylo) ~ x1 + x2 + (1 | g), link = \"probit\", ",
             "nAGQ = 20). c1, c2, c3 = the thresholds 0|1, 1|2, 2|3 (category k is the pair ",
             "ylo = k, yhi = k + 1; 0 and 4 the open ends); g1 = x1, g2 = x2, same sign: clmm's ",
             "P(Y <= k) = Phi(theta_k - eta - b) is kez's P(latent <= c_k+1), latent = eta + ",
             "sd z + e; sd = the standard deviation of the intercept of g. clmm's largest ",
             "|gradient| at its estimates is ", sprintf("%.2g", max(abs(f$gradient))), "."),
      c(coef(f)[c("0|1", "1|2", "2|3", "x1", "x2")], s), as.numeric(logLik(f)))

cat("// Reference values for the models of tests/fixtures/peers2/, two-level
// models with a random intercept of the group, in kez's parameterisation
// (parameters in the order of the STARTING VALUES entries of the folder's
// control files): the 12-point Gauss-Hermite log-likelihood under kez's
// rule at fixed parameters, summed by brute force in mpmath (ghsum.py), and
// the estimates and maximised log-likelihood of R's mixed-model fitters
// with 20 adaptive points. Numbers at 17 significant digits.
// Regenerate from the repository root (R with lme4 and ordinal, python3
// with mpmath) with
//     python3 tests/tools/peers2/gen.py
//     python3 tests/tools/peers2/ghsum.py > tests/tools/peers2/ghsum.txt
//     Rscript tests/tools/peers2/peers2.R > tests/estimate/peerquadref.h
#pragma once

#include <array>

namespace kez::peer2ref {

inline constexpr int maxpar = 6;

struct Peer2Ref {
  const char* folder;  // under tests/fixtures/peers2/
  int npar;
  double at[maxpar];   // the fixed parameters of the 12-point evaluation
  double lnl12;        // the 12-point log-likelihood there
  double est[maxpar];  // the peer's estimates, mapped onto kez's parameters
  double lnl;          // the peer's maximised log-likelihood
};
", sep = "")
cat(out, sep = "\n")
cat("
inline constexpr std::array<const Peer2Ref*, 3> all = {&rilogit, &riprobit, &rioprobit};

}  // namespace kez::peer2ref
", sep = "")
