#!/usr/bin/env bash
# Wall time of kez against lme4's glmer on a two-level random-intercept
# probit: 50,000 outcomes in 5,000 groups of 10, one continuous regressor
# x1 (on a 1/64 grid in [-2, 2]) and one binary x2, y = 1 when
# 0.25 + 0.5 x1 - 0.4 x2 + u + e > 0, u ~ N(0, 0.6^2) per group, e standard
# normal. The data come from a seeded R generator (R's default generator,
# the same on every platform); every value is exact in single precision.
#
# kezprep makes the data set, kez fits the model with 12 integration points
# (OPTION CONVERGE = WGN < 1E-5), and glmer(y ~ x1 + x2 + (1 | g),
# binomial(link = "probit"), nAGQ = 12) fits the same data. Prints the wall
# times (kez: kezprep and kez together, and kez alone; glmer: the fit alone,
# without starting R and reading the data, and the whole Rscript run),
# their ratio, kez's CPU time and peak memory (to show it runs on one
# thread), the number of kez's iterations and of the function values of
# its step searches, and kez's log-likelihood against the 12-point maximum
# under kez's rule (nodes x_i sqrt 2, weights w_i / sqrt pi of the
# physicists' Hermite rule), which tests/tools/peers2/ri_probit_max.R
# computed once on these data (an independent Golub-Welsch rule and optim).
# glmer's own maximum differs: its 12 points are adaptive.
#
# Where the pass benchmark is built (-DKEZ_BENCH=ON, target lik_pass), it
# also times one evaluation pass with code 100 and one with code 111 over
# the data set and control file kez used (median of 10, at the starting
# values) and prints the glmer fit's time over the code-111 pass's.
#
# Both run single-threaded (BLAS and OpenMP threads set to 1).
#
# Usage: bench/ri_probit.sh [path/to/build]
#        bench/ri_probit.sh --data FILE   (writes the raw data only)
# Needs bash, awk, /usr/bin/time (GNU time) and Rscript with lme4
# (r-cran-lme4). Not part of the test command: run it by hand on a quiet
# machine after a default build.
set -euo pipefail

# The 12-point maximum of the log-likelihood under kez's rule on these data.
MAX12=-29102.239350

export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1

gendata() {
  Rscript - "$1" <<'RGEN'
out <- commandArgs(trailingOnly = TRUE)[1]
set.seed(20261215, kind = "Mersenne-Twister", normal.kind = "Inversion")
G <- 5000; n <- 10
u <- rnorm(G, 0, 0.6)
g <- rep(seq_len(G), each = n)
x1 <- round(runif(G * n, -2, 2) * 64) / 64
x2 <- as.integer(runif(G * n) < 0.5)
y <- as.integer(0.25 + 0.5 * x1 - 0.4 * x2 + u[g] + rnorm(G * n) > 0)
write.table(data.frame(g, g, y, x1, x2), out, row.names = FALSE, col.names = FALSE)
RGEN
}

if [ "${1:-}" = "--data" ]; then
  gendata "$2"
  exit 0
fi

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
kez=$build/estimate/kez
prep=$build/prep/kezprep
for p in "$kez" "$prep"; do
  [ -x "$p" ] || { echo "$p not found (build first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }
command -v Rscript > /dev/null || { echo "needs Rscript" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
gendata raw.txt

cat > bench.kzp <<'KZP'
ASCII DATA FILES = raw.txt;
LEVEL 1 VAR = g;
LEVEL 2 VAR = y x1 x2;
KZP

cat > bench.kez <<'KEZ'
OPTION CONVERGE = WGN < 1E-5;
OPTION ITERATIONS = 200;
DSN = bench;
DEFINE PARAMETER b0;
DEFINE REGRESSOR SET x; VAR = x1 x2;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;
  NUMBER OF INTEGRATION POINTS = 12;
PROBIT MODEL; OUTCOME = y;
  MODEL = PAR b0 + REGSET x + INTRES(DRAW=_id, REF=u);
STARTING VALUES;
  b0 T 0 g1 T 0 g2 T 0 sd T 0.5;
KEZ

# wall seconds of "$@" (from the clock in nanoseconds, since GNU time
# counts only hundredths), its output in run.log
wall() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o time.txt "$@" > run.log 2>&1 < /dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}

tprep=$(wall "$prep" bench)
tkez=$(wall "$kez" bench)
read -r kuser ksys kpeak < <(tail -1 time.txt)
grep -q "ESTIMATION CONVERGED SUCCESSFULLY" bench.out || { echo "kez did not converge:" >&2; tail -20 run.log >&2; exit 1; }

cat > glmer.R <<'RFIT'
suppressMessages(library(lme4))
d <- read.table("raw.txt", col.names = c("id", "g", "y", "x1", "x2"))
d$g <- factor(d$g)
t <- system.time(f <- glmer(y ~ x1 + x2 + (1 | g), data = d,
                            family = binomial(link = "probit"), nAGQ = 12))
cat(sprintf("glmer %.3f %.6f %s\n", t[["elapsed"]], as.numeric(logLik(f)),
            paste(sprintf("%.6f", c(fixef(f), getME(f, "theta"))), collapse = " ")))
RFIT
tr=$(wall Rscript glmer.R)
read -r _ tfit lnlr estr < <(grep '^glmer ' run.log) || { echo "glmer failed:" >&2; cat run.log >&2; exit 1; }

iters=$(grep -c '^ITERATION ' bench.out)
steps=$(grep -c 'NEW LN-L' bench.out)
lnl=$(grep '^ITERATION ' bench.out | tail -1 | awk '{ print $NF }')
est=$(awk '/^Log Likelihood:/ { on = 1; next } on && /^=====/ { exit }
           on && $1 ~ /^[0-9]+$/ && NF == 6 { printf "%s ", $4 }' bench.out)

echo "random-intercept probit: 5000 groups, 50000 outcomes, 12 points"
printf 'kezprep            %8s s\n' "$tprep"
printf 'kez                %8s s  (%d iterations, %d step-search function values;\n' "$tkez" "$iters" "$steps"
printf '                               CPU %s s user, %s s system, %s KB peak)\n' "$kuser" "$ksys" "$kpeak"
printf 'glmer fit          %8s s  (nAGQ = 12; whole Rscript run %s s)\n' "$tfit" "$tr"
awk -v p="$tprep" -v k="$tkez" -v r="$tfit" -v rr="$tr" 'BEGIN {
  printf "ratio glmer fit / kez:              %.1f\n", r / k
  printf "ratio glmer run / (kezprep + kez):  %.1f\n", rr / (p + k) }'
if [ -x "$build/bench/lik_pass" ]; then
  read -r p100 p111 < <("$build/bench/lik_pass" 0 10 f "$work" |
    awk '/^random-intercept probit of/ { for (i = 1; i <= NF; ++i) {
           if ($i == "100") a = $(i + 2); if ($i == "111") b = $(i + 2) } }
         END { print a, b }')
  printf 'one pass (median of 10): code 100 %s s, code 111 %s s\n' "$p100" "$p111"
  awk -v r="$tfit" -v p="$p111" 'BEGIN {
    printf "ratio glmer fit / code-111 pass:    %.0f (target >= 400)\n", r / p }'
fi
echo "kez estimates (b0 g1 g2 sd):   $est"
echo "glmer estimates (b0 g1 g2 sd): $estr"
awk -v l="$lnl" -v m="$MAX12" -v r="$lnlr" 'BEGIN {
  printf "kez log-likelihood %.6f, 12-point maximum under kez'"'"'s rule %.6f, difference %.2g\n", l, m, l - m
  printf "glmer (adaptive 12 points) %.6f\n", r }'
