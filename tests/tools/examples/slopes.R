# glmer's fit of examples/slopes (Laplace): the Poisson model of visits.kez
# with the months as exposure and a correlated random intercept and slope
# of the year per patient, and R's logLik of it, for comparison with kez's
# log-likelihood (both include every constant). Needs r-cran-lme4. Run
# from the repository root: Rscript tests/tools/examples/slopes.R
suppressMessages(library(lme4))
d <- read.table("examples/slopes/visits.txt",
                col.names = c("id", "old", "visits", "months", "year", "yearc"))
for (x in c("year", "yearc")) {
  f <- as.formula(sprintf("visits ~ old + %s + (1 + %s | id) + offset(log(months))", x, x))
  m <- glmer(f, data = d, family = poisson,
             control = glmerControl(optimizer = "bobyqa", optCtrl = list(maxfun = 1e5)))
  vc <- as.data.frame(VarCorr(m))
  cat(sprintf("glmer (Laplace), %s: logLik %.3f, sd0 %.4f, sd1 %.4f, rho %.4f\n", x,
              as.numeric(logLik(m)), vc$sdcor[1], vc$sdcor[2], vc$sdcor[3]))
}
