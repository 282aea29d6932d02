# References of the bundled examples that R's fitters reproduce exactly:
# examples/ri_linear (lme4 lmer, maximum likelihood) and examples/oprobit
# (ordinal clm, probit link). Prints their blocks of
# tests/estimate/exampleref.h in kez's parameterisation (the free
# parameters in the order of the control files' STARTING VALUES).
# Packages: r-base-core, r-cran-lme4, r-cran-ordinal (Debian). Run from
# the repository root:
#     Rscript tests/tools/examples/examples.R
suppressMessages({
  library(lme4)
  library(ordinal)
})

g17 <- function(v) paste(sprintf("%.17g", v), collapse = ", ")
# Largest gradient element of a log-likelihood at p, by central differences.
maxgrad <- function(f, p) {
  h <- 1e-5 * pmax(1, abs(p))
  max(abs(sapply(seq_along(p), function(i) {
    e <- replace(numeric(length(p)), i, h[i])
    (f(p + e) - f(p - e)) / (2 * h[i])
  })))
}
emit <- function(var, stem, names, comment, est, lnl) {
  cat("\n")
  cat(paste0("// ", strwrap(comment, width = 96), "\n"), sep = "")
  cat("// Parameters: ", paste(seq_along(names), names, collapse = ", "), ".\n", sep = "")
  cat("inline constexpr ExampleRef ", var, "{\n", sep = "")
  cat("    \"", var, "\", \"", stem, "\", ", length(est), ",\n", sep = "")
  cat("    {", g17(est), "},\n", sep = "")
  cat("    ", sprintf("%.17g", lnl), "};\n", sep = "")
}

# Values are read as kezprep stores them: in single precision.
single <- function(x) readBin(writeBin(as.numeric(x), raw(), size = 4), "numeric", n = length(x), size = 4)
rd <- function(path, cols) {
  d <- read.table(path)
  names(d) <- c("id", cols)
  for (c in cols) d[[c]] <- single(d[[c]])
  d
}

# ri_linear: score = b0 + bhours hours + bgirl girl + bsmall small + u + e,
# u the class's intercept ~ N(0, sdclass^2), e ~ N(0, sdpupil^2).
d <- rd("examples/ri_linear/scores.txt", c("small", "score", "hours", "girl"))
d$id <- factor(d$id)
f <- lmer(score ~ hours + girl + small + (1 | id), data = d, REML = FALSE,
          control = lmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-12)))
s <- sigma(f)
dev <- update(f, devFunOnly = TRUE)
gr <- maxgrad(function(q) -dev(q) / 2, getME(f, "theta"))
emit("ri_linear", "scores", c("b0", "bhours", "bgirl", "bsmall", "sdclass", "sdpupil"),
     paste0("ri_linear: lme4 lmer(score ~ hours + girl + small + (1 | id), REML = FALSE). b0 = ",
            "(Intercept), the slopes as they stand, sdclass = the standard deviation of the ",
            "class's intercept (theta sigma), sdpupil = sigma. The profiled log-likelihood has ",
            sprintf("its largest |gradient| %.2g there.", gr)),
     c(fixef(f), getME(f, "theta") * s, s), as.numeric(logLik(f)))

# oprobit: P(rating <= k) = Phi(c_k+1 - eta) in both, eta = bdays days +
# bplanned planned + bage age; clm's thresholds 0|1, 1|2, 2|3 are c1, c2, c3.
d <- rd("examples/oprobit/ratings.txt", c("lo", "hi", "days", "planned", "age"))
f <- clm(factor(lo) ~ days + planned + age, data = d, link = "probit",
         control = clm.control(gradTol = 1e-10, relTol = 1e-12))
emit("oprobit", "ratings", c("c1", "c2", "c3", "bdays", "bplanned", "bage"),
     paste0("oprobit: ordinal clm(factor(rating) ~ days + planned + age, link = \"probit\"). ",
            "c1, c2, c3 = the thresholds 0|1, 1|2, 2|3; the coefficients with the same sign. ",
            sprintf("clm's largest |gradient| at its estimates is %.2g.", max(abs(f$gradient)))),
     coef(f), as.numeric(logLik(f)))
