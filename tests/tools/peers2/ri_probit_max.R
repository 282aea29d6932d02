# The 12-point maximum of the log-likelihood of bench/ri_probit.sh's
# random-intercept probit under kez's rule, independently of kez: the group's
# likelihood is the sum over the nodes x_i sqrt 2 with weights w_i / sqrt pi
# of the physicists' 12-point Hermite rule (here from the Golub-Welsch
# eigenproblem of the Jacobi matrix) of the product of
# Phi(+-(b0 + g1 x1 + g2 x2 + sd z)); maximised by nlminb with the analytic
# gradient, then polished by Newton steps on a central-difference Hessian
# of that gradient. The printed maximum is kept in bench/ri_probit.sh.
# Run from the repository root (r-base-core):
#     bench/ri_probit.sh --data /tmp/ri_probit.txt
#     Rscript tests/tools/peers2/ri_probit_max.R /tmp/ri_probit.txt
args <- commandArgs(trailingOnly = TRUE)
d <- read.table(args[1], col.names = c("id", "g", "y", "x1", "x2"))
n <- 12
b <- sqrt(seq_len(n - 1) / 2)
J <- matrix(0, n, n)
J[cbind(1:(n - 1), 2:n)] <- b
J[cbind(2:n, 1:(n - 1))] <- b
e <- eigen(J, symmetric = TRUE)
z <- e$values * sqrt(2)
lw <- log(e$vectors[1, ]^2)  # w_i / sqrt(pi), summing to 1
X <- cbind(1, d$x1, d$x2)
q <- 2 * d$y - 1
g <- factor(d$g)

# Log-likelihood and its gradient by (b0, g1, g2, sd).
llg <- function(p) {
  eta <- drop(X %*% p[1:3])
  lp <- matrix(0, nrow(d), n)
  dl <- matrix(0, nrow(d), n)  # d log Phi(q t) / dt
  for (k in 1:n) {
    t <- q * (eta + p[4] * z[k])
    lp[, k] <- pnorm(t, log.p = TRUE)
    dl[, k] <- q * exp(dnorm(t, log = TRUE) - lp[, k])
  }
  S <- rowsum(lp, g)                        # groups x nodes
  a <- sweep(S, 2, lw, "+")
  m <- apply(a, 1, max)
  lg <- m + log(rowSums(exp(a - m)))
  post <- exp(a - lg)                       # node weights given the group
  pi <- post[as.integer(g), ]               # per outcome
  gr <- c(colSums(X * rowSums(pi * dl)), sum(pi * dl * rep(z, each = nrow(d))))
  list(ll = sum(lg), gr = gr)
}
f <- nlminb(c(0, 0, 0, 0.5), function(p) -llg(p)$ll, function(p) -llg(p)$gr,
            control = list(rel.tol = 1e-15, eval.max = 1000, iter.max = 1000))
p <- f$par
for (it in 1:3) {
  h <- 1e-5
  H <- sapply(1:4, function(i) {
    ei <- replace(numeric(4), i, h)
    (llg(p + ei)$gr - llg(p - ei)$gr) / (2 * h)
  })
  p <- p - solve((H + t(H)) / 2, llg(p)$gr)
}
r <- llg(p)
cat(sprintf("estimates (b0 g1 g2 sd): %s\n", paste(sprintf("%.8f", p), collapse = " ")))
cat(sprintf("largest |gradient|: %.2g\n", max(abs(r$gr))))
cat(sprintf("12-point maximum: %.6f\n", r$ll))
