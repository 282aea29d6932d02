#!/bin/sh
# Writes tests/estimate/exampleref.h, the references of the bundled examples
# under examples/: R's fitters for the models they reproduce exactly
# (examples.R) and brute-force evaluators in python3 with mpmath for the
# others. Needs r-base-core, r-cran-lme4, r-cran-ordinal and python3-mpmath.
# Run from the repository root: sh tests/tools/examples/mkref.sh
set -e
out=tests/estimate/exampleref.h
{
  cat <<'HEAD'
// References of the bundled examples under examples/, each a maximum of the
// example's log-likelihood found without the program: R's fitters where
// they fit the same likelihood, otherwise the likelihood written from the
// model's mathematics (the same fixed Gauss-Hermite rule for integrated
// residuals) in python3, maximised by Newton's method and evaluated in
// 40-digit arithmetic with mpmath. Estimates are the free parameters in
// the order of the control file's STARTING VALUES entries. Numbers at 17
// significant digits. Regenerate from the repository root (R with lme4 and
// ordinal, python3 with mpmath) with
//     sh tests/tools/examples/mkref.sh
#pragma once

#include <array>

namespace kez::exampleref {

inline constexpr int maxpar = 12;

struct ExampleRef {
  const char* folder;  // under examples/
  const char* stem;    // of its control files
  int npar;            // free parameters
  double est[maxpar];
  double lnl;          // the maximised log-likelihood
};
HEAD
  Rscript tests/tools/examples/examples.R
  for m in ri_poisson nested3 selection hazard joint; do
    python3 tests/tools/examples/$m.py 2>/dev/null
  done
  cat <<'TAIL'

inline constexpr std::array<const ExampleRef*, 7> all = {&ri_linear, &ri_poisson, &oprobit,
                                                         &nested3,   &selection,  &hazard,
                                                         &joint};

}  // namespace kez::exampleref
TAIL
} > $out.new
mv $out.new $out
