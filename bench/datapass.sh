#!/usr/bin/env bash
# Time of kez's data pass alone against kezprep on the same raw data.
#
# The pass benchmark (bench/lik_pass, part d) generates G groups (default
# 5000) of 10 records each: a random-effects probit with one regressor and
# one integrated residual per group with 12 integration points. In one
# process it then times, in a fresh folder for each of R runs (default 3):
#  - kezprep: its main turning the raw records into the data set;
#  - the data pass: what kez runs once it has read its control file (the
#    data set read, every group prepared as one case, written to the
#    scratch data set and kept in the in-memory case store). Reading the
#    control file, setting up the evaluation and the fit are not timed.
# Prints the medians, their time per outcome and the ratio of the times
# (data pass / kezprep).
#
# Usage: bench/datapass.sh [G] [R] [path/to/build]
# The build must have been configured with -DKEZ_BENCH=ON (target
# lik_pass). Needs bash. Not part of the test command: run it by hand on a
# quiet machine.
set -euo pipefail

groups=${1:-5000}
reps=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${3:-$here/build}" && pwd)
bench=$build/bench/lik_pass
[ -x "$bench" ] || {
  echo "$bench not found (configure with -DKEZ_BENCH=ON, build target lik_pass)" >&2
  exit 1
}

"$bench" "$((groups * 10))" "$reps" d | grep -v '^\[' | grep -v '^$'
