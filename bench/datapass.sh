#!/usr/bin/env bash
# Wall time and peak memory of kez's data pass against kezprep on the same
# raw data.
#
# Generates G groups (default 5000) of 10 records each: a random-effects
# probit with one regressor, 50,000 outcomes, and one integrated residual
# per group with 12 integration points. kezprep turns the raw file into the
# data set; kez then reads the control file, makes its two passes over it
# and runs the data pass, which prepares every group as one case of the
# scratch data set and of the in-memory case store; the run ends with its
# closing line. Each program runs R times (default 3); the best wall time
# and the largest peak resident memory of each are printed, with the ratio
# of the times (kez / kezprep).
#
# Usage: bench/datapass.sh [G] [R] [path/to/build]
# Needs bash, awk and /usr/bin/time (GNU time). Not part of the test
# command: run it by hand on a quiet machine after a default build.
set -euo pipefail

groups=${1:-5000}
reps=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$here/build}
kez=$build/estimate/kez
prep=$build/prep/kezprep
for p in "$kez" "$prep"; do
  [ -x "$p" ] || { echo "$p not found (build first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Raw data: per record the group ID, the group number (level 1), the
# outcome and the regressor (level 2).
awk -v g="$groups" 'BEGIN {
  srand(20261215)
  for (i = 1; i <= g; i++) {
    u = rand() - 0.5
    for (j = 1; j <= 10; j++) {
      x = sprintf("%.3f", rand() * 4 - 2)
      y = (0.3 + 0.5 * x + u + rand() - 0.5 > 0) ? 1 : 0
      print i, i, y, x
    }
  }
}' > raw.txt

cat > bench.kzp <<'KZP'
ASCII DATA FILES = raw.txt;
LEVEL 1 VAR = grp;
LEVEL 2 VAR = y x;
KZP

cat > bench.kez <<'KEZ'
DSN = bench;
DEFINE PARAMETER b0;
DEFINE PARAMETER b1;
DEFINE NORMAL DISTRIBUTION; DIM = 1; NUMBER OF INTEGRATION POINTS = 12;
  NAME = u;
PROBIT MODEL; OUTCOME = y;
  MODEL = PAR b0 + PAR b1 * x + INTRES(DRAW=grp, REF=u);
STARTING VALUES;
  b0 T 0 b1 T 0 sd T 1;
KEZ

# best wall seconds (from the clock in nanoseconds, since GNU time counts
# only hundredths) and largest peak KB over $reps runs of "$@"
measure() {
  local best="" peak=0 t0 t1 secs kb
  for ((k = 0; k < reps; k++)); do
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o time.txt "$@" > run.log 2>&1 < /dev/null
    t1=$(date +%s%N)
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    kb=$(tail -1 time.txt)
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$secs
    fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

read -r tprep mprep < <(measure "$prep" -r bench)
# kez ends with its closing line once the data pass is done; the output
# file it writes is replaced without a question.
read -r tkez mkez < <(measure "$kez" -r bench)
grep -q "Elapsed clock time" bench.out || { echo "kez did not finish:" >&2; cat run.log >&2; exit 1; }

echo "groups $groups, outcomes $((groups * 10)), best of $reps runs"
printf '%-8s %8s s  %8s KB peak\n' kezprep "$tprep" "$mprep" kez "$tkez" "$mkez"
awk -v a="$tkez" -v b="$tprep" 'BEGIN { if (b > 0) printf "ratio kez / kezprep: %.2f\n", a / b }'
