#!/bin/sh
# Makes the seed corpus of fuzz_kezdata: each dN.kzp with its raw data dN.txt
# is turned into a data set by kezprep, and the digit N (the harness's
# control file) is put in front of its bytes. The corpus files are named by
# their SHA-1, as libFuzzer names them.
#
#   tests/fuzz/kezdata/mkseeds.sh <kezprep> <corpus folder>
set -eu
prep=$1
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/d*.kzp "$here"/d*.txt "$work"
cd "$work"
for k in d*.kzp; do
  stem=${k%.kzp}
  n=${stem#d}
  "$prep" -r "$stem" >/dev/null
  printf '%s' "$n" > seed
  cat "$stem.dat" >> seed
  mv seed "$out/$(sha1sum seed | cut -c1-40)"
done
