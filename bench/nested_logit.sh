#!/usr/bin/env bash
# Wall time of kez against lme4's glmer on a nested two-level
# random-intercept logit: 500 schools of 4 classes of 20 pupils (40,000
# outcomes), one regressor x (on a 1/64 grid in [-2, 2]),
# y = 1 when -0.3 + 0.7 x + u + v + e > 0, with a school intercept
# u ~ N(0, 0.6^2), a class intercept v ~ N(0, 0.4^2) and e standard
# logistic. The data come from awk with a generator of its own (the
# Park-Miller minimal standard, exact in double precision, so the same
# records on every platform); every value is exact in single precision.
#
# kezprep makes the data set and kez fits the model with 12 x 12
# integration points (a school intercept and a class intercept nested in
# it, OPTION CONVERGE = WGN < 1E-5); when Rscript with lme4 is present,
# glmer(y ~ x + (1 | school/class), binomial, Laplace) fits the same data.
# Prints the wall times (kez: kezprep and kez together, and kez alone;
# glmer: the fit alone, without starting R and reading the data, and the
# whole Rscript run), their ratio, kez's CPU time and peak memory, the
# number of kez's iterations and of the function values of its step
# searches, kez's log-likelihood and both sets of estimates. The two
# log-likelihoods differ by their approximations: kez integrates with the
# 12 x 12 point rule, glmer uses the Laplace approximation.
#
# Both run single-threaded (BLAS and OpenMP threads set to 1).
#
# Usage: bench/nested_logit.sh [path/to/build]
#        bench/nested_logit.sh --data FILE   (writes the raw data only)
# Needs bash, awk and /usr/bin/time (GNU time); Rscript with lme4
# (r-cran-lme4) is optional: without it kez runs alone. Not part of the test
# command: run it by hand on a quiet machine after a default build.
set -euo pipefail

export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1

# Raw records: the school (ID and level-1 variable), then the class, y and
# x (level 2).
gendata() {
  awk 'function unif() { seed = (16807 * seed) % 2147483647; return seed / 2147483647 }
  function normal() { return sqrt(-2 * log(unif())) * cos(6.283185307179586 * unif()) }
  BEGIN {
    seed = 20261215
    for (s = 1; s <= 500; s++) {
      u = 0.6 * normal()
      for (c = 1; c <= 4; c++) {
        v = 0.4 * normal()
        for (i = 1; i <= 20; i++) {
          x = int(unif() * 257) / 64 - 2
          e = unif()
          y = (-0.3 + 0.7 * x + u + v + log(e / (1 - e)) > 0) ? 1 : 0
          printf "%d %d %d %d %.6f\n", s, s, c, y, x
        }
      }
    }
  }' > "$1"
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
withr=0
if command -v Rscript > /dev/null && Rscript -e 'suppressMessages(library(lme4))' > /dev/null 2>&1; then
  withr=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
gendata raw.txt

cat > nest.kzp <<'KZP'
ASCII DATA FILES = raw.txt;
LEVEL 1 VAR = school;
LEVEL 2 VAR = class y x;
KZP

cat > nest.kez <<'KEZ'
OPTION CONVERGE = WGN < 1E-5;
OPTION ITERATIONS = 200;
DSN = nest;
DEFINE PARAMETER b0;
DEFINE PARAMETER b1;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;
  NAME = u;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;
  NAME = v;
LOGIT MODEL; OUTCOME = y;
  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=_id, REF=u)
        + INTRES(DRAW=class, REF=v);
STARTING VALUES;
  b0 T 0 b1 T 0 su T 0.5 sv T 0.5;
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

tprep=$(wall "$prep" -r nest)
tkez=$(wall "$kez" -r nest)
read -r kuser ksys kpeak < <(tail -1 time.txt)
grep -q "ESTIMATION CONVERGED SUCCESSFULLY" nest.out || { echo "kez did not converge:" >&2; tail -20 run.log >&2; exit 1; }

iters=$(grep -c '^ITERATION ' nest.out)
steps=$(grep -c 'NEW LN-L' nest.out)
lnl=$(grep '^ITERATION ' nest.out | tail -1 | awk '{ print $NF }')
est=$(awk '/^Log Likelihood:/ { on = 1; next } on && /^=====/ { exit }
           on && $1 ~ /^[0-9]+$/ && NF == 6 { printf "%s ", $4 }' nest.out)

echo "nested random-intercept logit: 500 schools x 4 classes x 20 pupils, 40000 outcomes, 12 x 12 points"
printf 'kezprep            %8s s\n' "$tprep"
printf 'kez                %8s s  (%d iterations, %d step-search function values;\n' "$tkez" "$iters" "$steps"
printf '                               CPU %s s user, %s s system, %s KB peak)\n' "$kuser" "$ksys" "$kpeak"
echo "kez log-likelihood (12 x 12 points): $lnl"
echo "kez estimates (b0 b1 su sv):   $est"
if [ "$withr" = 0 ]; then
  echo "no Rscript with lme4: glmer not run"
  exit 0
fi

cat > glmer.R <<'RFIT'
suppressMessages(library(lme4))
d <- read.table("raw.txt", col.names = c("id", "school", "class", "y", "x"))
d$school <- factor(d$school)
d$class <- factor(d$class)
t <- system.time(f <- glmer(y ~ x + (1 | school/class), data = d, family = binomial))
sds <- sqrt(c(VarCorr(f)[["school"]][1], VarCorr(f)[["class:school"]][1]))
cat(sprintf("glmer %.3f %.6f %s\n", t[["elapsed"]], as.numeric(logLik(f)),
            paste(sprintf("%.6f", c(fixef(f), sds)), collapse = " ")))
RFIT
tr=$(wall Rscript glmer.R)
read -r _ tfit lnlr estr < <(grep '^glmer ' run.log) || { echo "glmer failed:" >&2; cat run.log >&2; exit 1; }

printf 'glmer fit          %8s s  (Laplace; whole Rscript run %s s)\n' "$tfit" "$tr"
awk -v p="$tprep" -v k="$tkez" -v r="$tfit" -v rr="$tr" 'BEGIN {
  printf "ratio glmer fit / kez:              %.2f (target > 1)\n", r / k
  printf "ratio glmer run / (kezprep + kez):  %.2f\n", rr / (p + k) }'
echo "glmer log-likelihood (Laplace): $lnlr"
echo "glmer estimates (b0 b1 su sv): $estr"
