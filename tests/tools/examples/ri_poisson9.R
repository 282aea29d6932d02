# glmer's fit of the first 9 firms of examples/ri_poisson (108 workers):
# the Poisson model of sickdays.kez with the months as exposure and a
# random intercept of the firm, by adaptive quadrature with 24 points and
# by the Laplace approximation. Prints the estimates and standard errors,
# glmer's logLik of each fit, and the full log-likelihood at its
# estimates, integrated firm by firm (every constant included, as kez
# reports it). With adaptive quadrature logLik leaves out the saturated
# model's log-likelihood, sum(dpois(y, y, log = TRUE)): added back, it is
# the full one. Needs r-cran-lme4. Run from the repository root:
#     Rscript tests/tools/examples/ri_poisson9.R
suppressMessages(library(lme4))
# Values are read as kezprep stores them: in single precision.
single <- function(x) readBin(writeBin(as.numeric(x), raw(), size = 4), "numeric", n = length(x), size = 4)
d <- read.table("examples/ri_poisson/sickdays.txt",
                col.names = c("id", "shifts", "spells", "months", "age", "manual"))
for (x in c("shifts", "months", "age", "manual")) d[[x]] <- single(d[[x]])
d <- d[d$id %in% unique(d$id)[1:9], ]
d$id <- factor(d$id)

full <- function(beta, sd) {
  eta <- drop(cbind(1, d$age, d$manual, d$shifts) %*% beta) + log(d$months)
  sum(sapply(levels(d$id), function(g) {
    i <- d$id == g
    h <- function(u) sapply(u, function(v) exp(sum(dpois(d$spells[i], exp(eta[i] + sd * v), log = TRUE))) * dnorm(v))
    log(integrate(h, -Inf, Inf, rel.tol = 1e-13)$value)
  }))
}

for (q in c(24, 1)) {
  m <- glmer(spells ~ age + manual + shifts + (1 | id) + offset(log(months)), family = poisson,
             data = d, nAGQ = q,
             control = glmerControl(optimizer = "bobyqa", optCtrl = list(rhoend = 1e-12)))
  b <- fixef(m)
  s <- getME(m, "theta")
  cat(sprintf("glmer, nAGQ = %d (%d workers)\n", q, nrow(d)))
  cat(sprintf("  %-8s %10.4f %8.4f\n", c("b0", "bage", "bmanual", "bshifts"), b, sqrt(diag(vcov(m)))),
      sep = "")
  cat(sprintf("  %-8s %10.4f\n", "sdfirm", s))
  cat(sprintf("  logLik %.4f; the full log-likelihood at these estimates %.4f\n",
              as.numeric(logLik(m)), full(b, s)))
  if (q > 1) {
    sat <- sum(dpois(d$spells, d$spells, log = TRUE))
    cat(sprintf("  logLik + sum(dpois(y, y, log = TRUE)) = %.4f + %.4f = %.4f\n",
                as.numeric(logLik(m)), sat, as.numeric(logLik(m)) + sat))
  }
}
