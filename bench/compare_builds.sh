#!/usr/bin/env bash
# Two builds against each other in one sitting, the runs alternated and
# pinned to one processor: the fits of three correlated ordered probits
# (bench/trivariate_oprobit.sh, its three data sets), the correlated probit
# blocks (probit_blocks: bivariate and trivariate blocks with derivatives,
# the median time per block) and the evaluation passes of lik_pass (codes
# 100 and 111 of its parts). Each figure is printed new against old with
# the ratio new / old; a ratio above 1 is a slowdown.
#
# Both build folders must be default builds configured with -DKEZ_BENCH=ON
# (targets kez, kezprep, probit_blocks, lik_pass); each runs its own
# programs.
#
# Usage: bench/compare_builds.sh [--pairs N] [--cpu C] [--lik "N RUNS PARTS"] NEWBUILD OLDBUILD
# (defaults: 7 pairs of fits, 5 pairs of the timing drivers, the last
# processor, lik_pass "200000 5 ai"). Needs bash, awk and python3; taskset
# where present. Not part of the test command: run it by hand on a quiet
# machine.
set -euo pipefail

pairs=7
cpu=
lik="200000 5 ai"
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --lik) lik=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: $0 [--pairs N] [--cpu C] [--lik \"N RUNS PARTS\"] NEWBUILD OLDBUILD" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
new=$(cd "$1" && pwd)
old=$(cd "$2" && pwd)
for b in "$new" "$old"; do
  for p in bench/probit_blocks bench/lik_pass; do
    [ -x "$b/$p" ] || { echo "$b/$p not found (configure with -DKEZ_BENCH=ON and build it)" >&2; exit 1; }
  done
done
[ -n "$cpu" ] || cpu=$(( $(nproc) - 1 ))
pin=()
command -v taskset > /dev/null && pin=(taskset -c "$cpu")

echo "== fits: new $new, old $old"
"$here/trivariate_oprobit.sh" --pairs "$pairs" --cpu "$cpu" "$new" "$old"

drivers=$(( pairs > 5 ? 5 : pairs ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# probit_blocks: its two medians (bivariate, trivariate) per run.
echo "== probit_blocks (median microseconds per block with derivatives; $drivers alternated pairs)"
for ((p = 0; p < drivers; ++p)); do
  for b in new old; do
    dir=$new
    [ "$b" = old ] && dir=$old
    "${pin[@]}" "$dir/bench/probit_blocks" 15 |
      awk -v b="$b" '/^bivariate/ { bi = $(NF - 7) } /^trivariate/ { tri = $(NF - 7) }
                     END { print b, bi, tri }' >> "$work/blocks"
  done
done
awk '{ if ($1 == "new") { nb[++n] = $2; nt[n] = $3 } else { ob[++o] = $2; ot[o] = $3 } }
  function med(a, k,   i, j, t) { for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j)
      if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }; return a[int((k + 1) / 2)] }
  END { b1 = med(nb, n); b0 = med(ob, o); t1 = med(nt, n); t0 = med(ot, o)
        printf "  bivariate:  new %.3f us, old %.3f us, new / old %.4f\n", b1, b0, b1 / b0
        printf "  trivariate: new %.3f us, old %.3f us, new / old %.4f\n", t1, t0, t1 / t0 }' "$work/blocks"

# lik_pass: the pass times of codes 100 and 111 of each model it prints.
read -r ln lruns lparts <<< "$lik"
echo "== lik_pass $ln $lruns $lparts (pass seconds, median of its runs; $drivers alternated pairs)"
for ((p = 0; p < drivers; ++p)); do
  for b in new old; do
    dir=$new
    [ "$b" = old ] && dir=$old
    (cd "$work" && "${pin[@]}" "$dir/bench/lik_pass" "$ln" "$lruns" "$lparts" 2>&1) |
      awk -v b="$b" '
        /^[a-z]/ { model = $0; sub(/:.*/, "", model); gsub(/ /, "_", model) }
        /^  code [0-9]+: pass / { v = $4; sub(/:/, "", $2); print b, model, "code", $2, v }' >> "$work/lik"
  done
done
awk '{ key = $2 " " $3 " " $4; if ($1 == "new") nv[key] = nv[key] " " $5; else ov[key] = ov[key] " " $5
       if (!(key in seen)) { seen[key] = 1; order[++k] = key } }
  function med(s,   a, n, i, j, t) { n = split(s, a, " "); for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
      if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }; return a[int((n + 1) / 2)] }
  END { for (i = 1; i <= k; ++i) { a = med(nv[order[i]]); b = med(ov[order[i]])
          printf "  %-50s new %.4f s, old %.4f s, new / old %.4f\n", order[i], a, b, (b > 0 ? a / b : 0) } }' "$work/lik"
