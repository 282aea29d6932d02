#!/bin/sh
# Fits examples/slopes/visits.kez (the year as generated) and visitsc.kez
# (the year centred and scaled), each with several numbers of integration points
# per dimension, and prints the log-likelihood, the slope's deviation sd1
# and the time of each fit. Not part of the tests (the 96-point fits take
# minutes). Run from the repository root after the build, or from the
# installed share/doc/kez with the install's prefix as the folder:
#     sh tests/tools/examples/slopes_points.sh [build folder | prefix] [points ...]
set -e
build=$(cd "${1:-build-demo}" && pwd)
[ $# -gt 0 ] && shift
if [ -x "$build/bin/kez" ]; then
  kezprep=$build/bin/kezprep kez=$build/bin/kez
else
  kezprep=$build/prep/kezprep kez=$build/estimate/kez
fi
points=${*:-8 12 24 48 96}
work=$(mktemp -d)
cp examples/slopes/visits.txt examples/slopes/visits.kzp examples/slopes/*.kez "$work"
cd "$work"
"$kezprep" -r visits > /dev/null
printf '%-6s %6s %14s %10s %5s %8s %s\n' covariate points lnL sd1 iter seconds banner
for stem in visits visitsc; do
  form=$(sed -n 's/.*+ \([a-z]*\) \* INTRES.*/\1/p' $stem.kez)
  for n in $points; do
    name=${form}_$n
    sed -e "s/POINTS = 12;/POINTS = $n;/" $stem.kez > $name.kez
    start=$(date +%s.%N)
    "$kez" -r $name > /dev/null || true
    end=$(date +%s.%N)
    lnl=$(sed -n 's/^Log Likelihood: *//p' $name.out | tail -1)
    iter=$(grep -c '^ITERATION' $name.out || true)
    sd1=$(awk '$2 == "sd1" { v = $4 } END { print v }' $name.out)
    banner=$(grep -o 'ESTIMATION CONVERGED SUCCESSFULLY\|ESTIMATION FAILED TO CONVERGE' $name.out)
    printf '%-6s %6s %14s %10s %5s %8.1f %s\n' $form $n "$lnl" "$sd1" "$iter" \
      "$(awk "BEGIN { print $end - $start }")" "$banner"
  done
done
rm -rf "$work"
