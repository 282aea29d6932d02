#!/usr/bin/env bash
# Throughput and memory of kezprep on a large one-level raw data file.
#
# Generates a raw file of N observations (default 500000), one record each:
# the ID and 10 values. Converts it with kezprep and, for scale, sums every
# number of the same file with an awk one-liner; prints both wall times and
# their ratio (kezprep / awk, below 1 when kezprep is faster), and kezprep's
# peak resident memory for N/5 and for N observations (it must not grow with
# the number of observations).
#
# Usage: bench/prep_throughput.sh [N] [path/to/kezprep]
# Needs bash, awk and, for the memory figures, /usr/bin/time (GNU time);
# without it the peak is read from /proc while kezprep runs.
set -euo pipefail

n=${1:-500000}
here=$(cd "$(dirname "$0")/.." && pwd)
prog=${2:-$here/build/prep/kezprep}
[ -x "$prog" ] || { echo "kezprep not found at $prog (build it first)" >&2; exit 1; }
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Raw data: ID and 10 values with three decimals.
gen() {
  awk -v n="$1" 'BEGIN {
    srand(12345)
    for (i = 1; i <= n; i++) {
      line = i
      for (j = 1; j <= 10; j++) line = line " " sprintf("%.3f", rand() * 200 - 100)
      print line
    }
  }' > "$2"
}
cat > bench.kzp <<'KZP'
ASCII DATA FILES = raw.txt;
VAR = v1 v2 v3 v4 v5 v6 v7 v8 v9 v10;
KZP

# Wall seconds of a command (stdout discarded).
wall() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# Peak resident memory of one kezprep run, in kB.
peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o peak.txt "$prog" -r bench > /dev/null
    tail -n 1 peak.txt
  else
    "$prog" -r bench > /dev/null &
    local pid=$! hwm=0 v
    while kill -0 "$pid" 2> /dev/null; do
      v=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
      [ -n "$v" ] && hwm=$v
      sleep 0.01
    done
    wait "$pid"
    echo "$hwm"
  fi
}

small=$((n / 5))
gen "$small" raw.txt
mem_small=$(peak)

gen "$n" raw.txt
lines=$(wc -l < raw.txt)
bytes=$(wc -c < raw.txt)
mem_large=$(peak)

# Best of three runs each.
best() {
  local b="" t
  for _ in 1 2 3; do
    t=$(wall "$@")
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}
t_prep=$(best "$prog" -r bench)
t_awk=$(best awk '{for(i=1;i<=NF;i++) s+=$i} END{print s}' raw.txt)

echo "raw file:            $lines observations x 10 values ($bytes bytes)"
echo "kezprep:             $t_prep s"
echo "awk sum of fields:   $t_awk s"
awk -v p="$t_prep" -v a="$t_awk" 'BEGIN { printf "ratio kezprep / awk: %.2f\n", p / a }'
echo "kezprep peak memory: $mem_small kB at $small observations, $mem_large kB at $n observations"
