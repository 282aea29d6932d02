#!/usr/bin/env bash
# The cost of the exact (not integrated) block of a case's continuous
# outcomes: a random-intercept linear model, y = b0 + b1 x + u + e with one
# u ~ N(0, su^2) per group shared by its records (RES(DRAW=_id)) and one
# e ~ N(0, se^2) per record (RES(DRAW=_IID)), neither integrated, so each
# group is one case whose n outcomes are jointly normal with the covariance
# su^2 J + se^2 I. Three groups of N records each, N = 100, 200, 400, 800;
# b0 free, b1, su and se fixed (no covariance parameter is estimated), so
# the fit's derivatives need nothing of the covariance but its inverse.
# Prints per N and per setting of OPTION SPARSITY (NO puts every loading
# in the general form, a draw per outcome of the residual included) the CPU
# time of the whole fit (user + system) and the log-likelihood at the
# starting values, beside its closed form computed here in python (the
# determinant and quadratic form of su^2 J + se^2 I).
#
# Usage: bench/exact_block.sh [BUILD] [N ...]   (BUILD defaults to build)
# Needs bash, python3 (its standard library) and the kez and kezprep of the
# build. Not part of the test command.
#
# Measured (optimised builds, CPU time of the whole fit, user + system, on
# a shared machine at load 10 to 25; per iteration in brackets, since the
# fits of 800 records per group take 3 to 40 iterations for their one
# parameter, in either build: the log-likelihood near its maximum is flat
# to its rounding there):
#   N (records per group):   100         200          400          800
#   ed7d3ab, SPARSITY YES:   0.05 s      0.11 s       5.58 (0.93)  49.5 (5.5)
#   ed7d3ab, SPARSITY NO:    0.07 s      0.29 s       9.73 (1.62)  43.5 (14.5)
#   after, SPARSITY YES:     0.05 s      0.12 s       4.28 (0.71)  62.7 (4.8)
#   after, SPARSITY NO:      0.04 s      0.08 s       4.26 (0.71)  193 (4.8)
# The log-likelihood at the start equals its closed form in every printed
# digit in both builds. With SPARSITY NO the residual's draw per outcome
# loads in the general form, whose derivatives summed every loading of every
# draw (n^3 per case); they now take the non-zero loadings only (n^2). What
# remains is the factorisation and the inverse (O(n^3), about 2/3 n^3 for
# the inverse after n^3/3 for the factors), now carried along contiguous
# memory with the same bits.
set -euo pipefail
build=${1:-build}
shift || true
sizes=${*:-100 200 400 800}
here=$(cd "$(dirname "$0")/.." && pwd)
kez=$here/$build/estimate/widekez
kezprep=$here/$build/prep/kezprep
[ -x "$kez" ] || kez=$(find "$here/$build" -name widekez -type f -perm -u+x | head -1)
[ -x "$kezprep" ] || kezprep=$(find "$here/$build" -name kezprep -type f -perm -u+x | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in $sizes; do
  dir=$work/n$n
  mkdir -p "$dir"
  python3 - "$n" > "$dir/data.txt" <<'PY'
import random, sys
n = int(sys.argv[1])
random.seed(20261217 + n)
for g in range(1, 4):
    u = 0.9 * random.gauss(0, 1)
    for _ in range(n):
        x = round(random.gauss(0, 1) * 16) / 16
        print(g, 1, x, round((0.8 + 0.6 * x + u + 0.5 * random.gauss(0, 1)) * 64) / 64)
PY
  cat > "$dir/data.kzp" <<KZP
OPTION MAXIMUM NUMBER OF LEVEL 2 BRANCHES = $n;
ASCII DATA FILES = data.txt;
LEVEL 1 VAR = z;
LEVEL 2 VAR = x y;
KZP
  (cd "$dir" && "$kezprep" data > prep.log 2>&1) || { echo "kezprep failed for N=$n"; cat "$dir/prep.log"; exit 1; }
  for sparsity in YES NO; do
    cat > "$dir/m$sparsity.kez" <<KEZ
OPTION SPARSITY = $sparsity;
OPTION MAXIMUM NUMBER OF RESIDUAL DRAWS = $((n + 1));
OPTION MAXIMUM MODEL SPACE = $((30 * n));
DSN = data;
DEFINE PARAMETER b0;
DEFINE PARAMETER b1;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = u;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = e;
CONTINUOUS MODEL; OUTCOME = y;
  MODEL = PAR b0 + PAR b1 * x + RES(DRAW=_id, REF=u) + RES(DRAW=_IID, REF=e);
STARTING VALUES;
  b0 T 0.5 b1 F 0.6 su F 0.9 se F 0.5;
KEZ
    (cd "$dir" && /usr/bin/time -f "%U %S" -o time.txt timeout "${EXACT_TIMEOUT:-600}" "$kez" "m$sparsity" > run.log 2>&1) || true
    cpu=$(tail -1 "$dir/time.txt" | awk '{print $1 + $2}')
    out=$dir/m$sparsity.out
    lnl=$(grep "^ITERATION 1 .*LOG-LIKELIHOOD:" "$out" 2>/dev/null | head -1 | sed "s/.*LOG-LIKELIHOOD: *//")
    iters=$(grep -c "^ITERATION .*LOG-LIKELIHOOD:" "$out" 2>/dev/null || true)
    # The closed form at the starting values: per group r = y - b0 - 0.6 x,
    # log det = n log se^2 + log(1 + n su^2 / se^2), the quadratic form
    # (r'r - c (sum r)^2) / se^2 with c = su^2 / (se^2 + n su^2).
    closed=$(python3 - "$dir/data.txt" 0.5 <<'PY'
import math, sys
rows = [l.split() for l in open(sys.argv[1])]
b0 = float(sys.argv[2]); su2, se2 = 0.81, 0.25
total = 0.0
for g in sorted({r[0] for r in rows}):
    r = [float(y) - b0 - 0.6 * float(x) for (_, _, x, y) in (row for row in rows if row[0] == g)]
    n = len(r)
    logdet = n * math.log(se2) + math.log1p(n * su2 / se2)
    c = su2 / (se2 + n * su2)
    quad = (sum(v * v for v in r) - c * sum(r) ** 2) / se2
    total += -0.5 * (n * math.log(2 * math.pi) + logdet + quad)
print("%.6f" % total)
PY
)
    echo "N=$n SPARSITY=$sparsity: CPU ${cpu} s over ${iters} iterations; log-likelihood at the start ${lnl:-(none: see run.log)}, its closed form ${closed}"
  done
done
