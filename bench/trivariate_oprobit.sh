#!/usr/bin/env bash
# CPU time of kez on three correlated ordered probits: 3,000 observations,
# each with three outcomes of four categories, y_k = category of
# x1 g_k1 + x2 g_k2 + e_k between the thresholds of equation k, the
# residuals e standard normal with correlations r12, r13, r23. Every
# observation is one trivariate probit block (no integration points); the
# fit estimates 9 thresholds, 6 slopes and the 3 correlations (deviations
# fixed at 1) to OPTION CONVERGE = WGN < 1E-5 from thresholds -1, 0, 1,
# slopes 0 and correlations 0.
#
# Three data sets from awk with a generator of its own (the Park-Miller
# minimal standard, exact in double precision, so the same records on every
# platform): set 1 with correlations 0.5, 0.3, 0.4, set 2 with 0.8, -0.6,
# -0.5, in both x1 on a 1/64 grid in [-2, 2] and x2 0 or 1. Set 3 spreads
# its covariates wide: x1 and x2 normal with deviation 3 (on the 1/64
# grid), thresholds from about -2 to 2 and correlations 0.6, 0.45, 0.7, so
# that many observations sit in cells improbable at the estimates and far
# more at the starting values (blocks of the tail-accurate method).
# Sets 4 and 5 are of the kind a review measured against cab4f46 (before
# the tail-accurate method took the blocks below 1e-4): the thresholds and
# coefficients of set 3, correlations 0.6, 0.45, 0.7 (set 4) and 0.7, 0.5,
# 0.45 (set 5), x1 and x2 normal with deviation 1.3 (set 4) and 2.8 (set 5).
#
# Measured (optimised builds, instructions of one whole fit under
# valgrind --tool=callgrind, which a loaded machine does not disturb; the
# CPU times of alternated pairs on a machine at load 25 scattered from 0.95
# to 1.09 and tell nothing):
#   set 4: cab4f46 7,849,424,589; ed7d3ab 8,004,664,176 (1.0198);
#          with the work bounds of the tail method 8,005,293,047 (1.0199);
#          and its search of an integrand's mode ended at 1e-4 of the
#          bracket instead of 1e-6 (the mode only splits the panels and
#          scales the integrand) 7,990,058,603 (1.0179)
#   set 5: cab4f46 7,389,936,731; ed7d3ab 7,790,577,075 (1.0542);
#          with the work bounds 7,792,516,990 (1.0545); and the coarser
#          mode 7,756,758,423 (1.0496)
#   the same estimates, standard errors and maximum as cab4f46 in every
#   printed digit (-6942.1782, -6510.6121).
# With every other change of the same release (huge limits taken as
# infinite, the corner sums kept for a correlation term beside an infinite
# limit, a tail block never above its margin): set 4 8,016,092,678
# (1.0212), set 5 7,762,849,081 (1.0505), the same maximum.
# With a derivative that is 0 or nearly so done at the accuracy the
# likelihood needs of it, and a location or deviation derivative whose
# corner terms cancel sent to the tail method (--callgrind, against
# 566b07f): set 1 4,212,368,828 (4,209,084,670; 1.0008), set 2
# 5,709,172,705 (5,705,173,629; 1.0007), set 4 8,020,732,498
# (8,016,168,602; 1.0006), set 5 7,767,763,118 (7,763,027,548; 1.0006);
# the same estimates, standard errors and maximum in every printed digit.
# With a correlation derivative taken again from exact exponents where
# their rounding leaves it short of its accuracy (--callgrind, against
# 747e2b7): set 1 4,221,351,903 (4,221,351,452; median of 7 pairs, 451
# more), set 2 5,709,169,595 (5,709,169,372; 223 more); the same
# estimates, standard errors and maximum in every printed digit.
# Where set 5's 367 million more instructions go (figures before the
# coarser mode, which took mvnrecttail from 460 to 425): mvprobit takes 6,778
# million (cab4f46 6,376), of which the corners (tricorner) 5,556 (5,547)
# and the tail-accurate method (mvnrecttail) 460 (79): the blocks between
# cab4f46's change of method and today's, 1e-4, whose corners keep only
# about 1e-15 in absolute terms (2.7e-8 of the log between 1e-5 and 1e-4),
# are integrated; of the 460, lntvnw 435, in it the bivariate integrals of
# conditional boxes too small for their corner sums (lnbvnw, 325) and the
# outer panels from corner sums (157). Top functions of the fit, new
# (cab4f46): erfc 1,574 (1,555), gkpanel 1,514 (1,514), exp 1,488 + 485
# (1,421 + 456), bvnlowerp 224 (203), sincos 198 (192), ptermprep 171
# (171), log 73 (below 35), lnnormcdf 70 (none), expm1 34 (none).
#
# With one build folder: one fit of each set, its CPU time and estimates.
# With two (new, then old): PAIRS alternated pairs of fits of each set, the
# two builds in turn, pinned to one processor with taskset where present;
# prints each run's CPU time (user + system, from getrusage), the medians,
# their ratio new / old, and whether the two builds print the same
# estimates, standard errors and log-likelihood in every digit.
#
# With --callgrind, each fit runs once under valgrind --tool=callgrind and
# its instruction count stands for its CPU time (a loaded machine does not
# disturb it).
#
# Usage: bench/trivariate_oprobit.sh [--pairs N] [--cpu C] [--sets "1 2 3 4 5"] [--callgrind]
#                                    NEWBUILD [OLDBUILD]
#        bench/trivariate_oprobit.sh --data SET FILE  (writes the raw data only)
# Needs bash, awk and python3 (its standard library). Not part of the test
# command: run it by hand on a quiet machine after a default build.
set -euo pipefail

# Raw records: the observation, the three categories (0 to 3), x1, x2.
gendata() {
  awk -v set="$1" 'function unif() { seed = (16807 * seed) % 2147483647; return seed / 2147483647 }
  function normal() { return sqrt(-2 * log(unif())) * cos(6.283185307179586 * unif()) }
  # The nearest point of the 1/64 grid.
  function grid(x) { return (x < 0 ? -int(-x * 64 + 0.5) : int(x * 64 + 0.5)) / 64 }
  BEGIN {
    if (set == 1) { seed = 20261216; r12 = 0.5; r13 = 0.3; r23 = 0.4 }
    else if (set == 2) { seed = 20261217; r12 = 0.8; r13 = -0.6; r23 = -0.5 }
    else if (set == 3) { seed = 20261218; r12 = 0.6; r13 = 0.45; r23 = 0.7 }
    else if (set == 4) { seed = 20261219; r12 = 0.6; r13 = 0.45; r23 = 0.7; xsd = 1.3 }
    else { seed = 20261220; r12 = 0.7; r13 = 0.5; r23 = 0.45; xsd = 2.8 }
    # The Cholesky factor of the correlation matrix.
    l21 = r12; l22 = sqrt(1 - l21 * l21)
    l31 = r13; l32 = (r23 - l31 * l21) / l22; l33 = sqrt(1 - l31 * l31 - l32 * l32)
    if (set >= 3) { split("-2.0 0.1 1.9", c1, " "); split("-1.8 -0.2 2.0", c2, " "); split("-1.9 0.3 2.1", c3, " ") }
    else { split("-1.0 0.0 0.9", c1, " "); split("-0.6 0.3 1.2", c2, " "); split("-1.2 -0.2 0.7", c3, " ") }
    for (i = 1; i <= 3000; i++) {
      if (set >= 4) {
        x1 = grid(xsd * normal())
        x2 = grid(xsd * normal())
      } else if (set == 3) {
        x1 = grid(3 * normal())
        x2 = grid(3 * normal())
      } else {
        x1 = int(unif() * 257) / 64 - 2
        x2 = (unif() < 0.5) ? 1 : 0
      }
      z1 = normal(); z2 = normal(); z3 = normal()
      e1 = z1; e2 = l21 * z1 + l22 * z2; e3 = l31 * z1 + l32 * z2 + l33 * z3
      y1 = 0.5 * x1 - 0.4 * x2 + e1
      y2 = -0.3 * x1 + 0.6 * x2 + e2
      y3 = 0.4 * x1 + 0.2 * x2 + e3
      k1 = 0; for (j = 1; j <= 3; j++) if (y1 > c1[j]) k1 = j
      k2 = 0; for (j = 1; j <= 3; j++) if (y2 > c2[j]) k2 = j
      k3 = 0; for (j = 1; j <= 3; j++) if (y3 > c3[j]) k3 = j
      if (set >= 3) printf "%d %d %d %d %.6f %.6f\n", i, k1, k2, k3, x1, x2
      else printf "%d %d %d %d %.6f %d\n", i, k1, k2, k3, x1, x2
    }
  }' > "$2"
}

if [ "${1:-}" = "--data" ]; then
  gendata "$2" "$3"
  exit 0
fi

pairs=7
cpu=
callgrind=
sets="1 2 3 4 5"
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--pairs N] [--cpu C] [--sets \"1 2 3\"] NEWBUILD [OLDBUILD]" >&2; exit 2; }
for set in $sets; do
  case "$set" in
    1|2|3|4|5) ;;
    *) echo "no data set $set (sets 1 to 5)" >&2; exit 2 ;;
  esac
done
builds=("$(cd "$1" && pwd)")
[ $# -ge 2 ] && builds+=("$(cd "$2" && pwd)")
for b in "${builds[@]}"; do
  for p in "$b/estimate/kez" "$b/prep/kezprep"; do
    [ -x "$p" ] || { echo "$p not found (build first)" >&2; exit 1; }
  done
done
command -v python3 > /dev/null || { echo "needs python3" >&2; exit 1; }
pin=()
if command -v taskset > /dev/null; then
  [ -n "$cpu" ] || cpu=$(( $(nproc) - 1 ))
  pin=(taskset -c "$cpu")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/tri.kzp" <<'KZP'
ASCII DATA FILES = raw.txt;
LEVEL 1 VAR = y1 y2 y3 x1 x2;
KZP

cat > "$work/tri.kez" <<'KEZ'
OPTION CONVERGE = WGN < 1E-5;
OPTION ITERATIONS = 200;
DSN = tri;
DEFINE VECTOR cuta; DIM = 3; INCREASING;
DEFINE VECTOR cutb; DIM = 3; INCREASING;
DEFINE VECTOR cutc; DIM = 3; INCREASING;
DEFINE REGRESSOR SET xa; VAR = x1 x2;
DEFINE REGRESSOR SET xb; VAR = x1 x2;
DEFINE REGRESSOR SET xc; VAR = x1 x2;
DEFINE NORMAL DISTRIBUTION; DIM = 3; NAME = ea; NAME = eb; NAME = ec;
ORDERED PROBIT MODEL; OUTCOMES = y1 (y1+1); THRESHOLDS = cuta;
  MODEL = REGSET xa + RES(DRAW=_id, REF=ea);
ORDERED PROBIT MODEL; OUTCOMES = y2 (y2+1); THRESHOLDS = cutb;
  MODEL = REGSET xb + RES(DRAW=_id, REF=eb);
ORDERED PROBIT MODEL; OUTCOMES = y3 (y3+1); THRESHOLDS = cutc;
  MODEL = REGSET xc + RES(DRAW=_id, REF=ec);
STARTING VALUES;
  a1 T -1 a2 T 0 a3 T 1 b1 T -1 b2 T 0 b3 T 1 c1 T -1 c2 T 0 c3 T 1
  ga1 T 0 ga2 T 0 gb1 T 0 gb2 T 0 gc1 T 0 gc2 T 0
  sa F 1 sb F 1 sc F 1 rab T 0 rac T 0 rbc T 0;
KEZ

# CPU seconds (user + system) of one run of "$@" in the current folder,
# from getrusage; the output goes to run.log.
cputime() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
with open("run.log", "w") as log:
    rc = subprocess.call(sys.argv[1:], stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (u.ru_utime + u.ru_stime) if rc == 0 else "failed")
PY
}

# The instructions of one run of "$@" under callgrind, in the same way.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" > run.log 2>&1 < /dev/null || { echo failed; return; }
  awk '/^(summary|totals):/ { print $2; exit }' cg.out
}

# The estimates table of a report: log-likelihood, then one line per parameter.
estimates() {
  awk '/^Log Likelihood:/ { on = 1 } on && /^=====/ { exit } on' "$1"
}

unit="CPU seconds"
[ -n "$callgrind" ] && unit="instructions"
for set in $sets; do
  for k in "${!builds[@]}"; do
    d=$work/b$k-s$set
    mkdir -p "$d"
    cp "$work/tri.kzp" "$work/tri.kez" "$d/"
    gendata "$set" "$d/raw.txt"
    (cd "$d" && "${builds[$k]}/prep/kezprep" -r tri > prep.log 2>&1) ||
      { echo "kezprep failed:" >&2; tail -20 "$d/prep.log" >&2; exit 1; }
  done
  declare -a times0=() times1=()
  n=$pairs
  [ ${#builds[@]} -eq 1 ] && n=1
  for ((p = 0; p < n; ++p)); do
    for k in "${!builds[@]}"; do
      d=$work/b$k-s$set
      if [ -n "$callgrind" ]; then
        t=$(cd "$d" && instructions "${builds[$k]}/estimate/kez" -r tri)
      else
        t=$(cd "$d" && cputime "${pin[@]}" "${builds[$k]}/estimate/kez" -r tri)
      fi
      [ "$t" != failed ] && grep -q "ESTIMATION CONVERGED SUCCESSFULLY" "$d/tri.out" ||
        { echo "kez failed on set $set:" >&2; tail -20 "$d/run.log" >&2; exit 1; }
      if [ "$k" = 0 ]; then times0+=("$t"); else times1+=("$t"); fi
    done
  done
  d0=$work/b0-s$set
  iters=$(grep -c '^ITERATION ' "$d0/tri.out")
  steps=$(grep -c 'NEW LN-L' "$d0/tri.out")
  lnl=$(awk '/^Log Likelihood:/ { print $3 }' "$d0/tri.out")
  kind="three correlated ordered probits"
  [ "$set" -ge 3 ] && kind="$kind, wide covariates"
  echo "set $set: $kind, 3000 observations ($iters iterations, $steps step-search function values; log-likelihood $lnl)"
  if [ ${#builds[@]} -eq 1 ]; then
    printf '  %s %s\n' "${times0[0]}" "$unit"
    estimates "$d0/tri.out" | awk '$1 ~ /^[0-9]+$/ { printf "  %s\n", $0 }'
    continue
  fi
  echo "  $unit, alternated (new old):"
  for ((p = 0; p < n; ++p)); do
    printf '    %s %s\n' "${times0[$p]}" "${times1[$p]}"
  done
  printf '%s\n' "${times0[@]}" | sort -g > "$work/t0"
  printf '%s\n' "${times1[@]}" | sort -g > "$work/t1"
  awk -v n="$n" 'NR == FNR { a[FNR] = $1; next } { b[FNR] = $1 }
    END { m = int((n + 1) / 2)
          printf "  median new %.4f, old %.4f, new / old %.4f\n", a[m], b[m], a[m] / b[m] }' \
    "$work/t0" "$work/t1"
  if cmp -s <(estimates "$d0/tri.out") <(estimates "$work/b1-s$set/tri.out"); then
    echo "  estimates, standard errors and log-likelihood: the same in every printed digit"
  else
    echo "  estimates differ (new <, old >):"
    diff <(estimates "$d0/tri.out") <(estimates "$work/b1-s$set/tri.out") | sed 's/^/    /' || true
  fi
done
