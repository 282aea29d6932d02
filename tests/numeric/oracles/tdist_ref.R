# Two-sided p-values of Student's t, 2*pt(-abs(t), df), from R's own pt
# (Debian's r-base-core), for tests/numeric/test_incbeta.cpp.
#
# Run: Rscript tests/numeric/oracles/tdist_ref.R
cases <- rbind(
  c(2.0, 495), c(1.8, 495), c(-2.5, 10), c(0.5, 1), c(1.0, 1), c(3.0, 2),
  c(10, 5), c(40, 30), c(0.001, 1000), c(5, 100000), c(1e-8, 7), c(2.0, 0.5),
  c(-6, 3), c(25, 120), c(1.96, 1e6), c(0.7, 4)
)
for (i in seq_len(nrow(cases))) {
  t <- cases[i, 1]; df <- cases[i, 2]
  cat(sprintf("    {%.17g, %.17g, %.17g},\n", t, df, 2 * pt(-abs(t), df)))
}
