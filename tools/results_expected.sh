#!/bin/sh
# Regenerates the expected result files under tests/data/results/ with gfortran:
#   tools/results_expected.sh
# The reference program writes them with Fortran list-directed output; the lines are
# then given the CR LF ends the program writes.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../tests/data/results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gfortran -O0 -ffp-contract=off -o "$work/results_expected" "$here/results_expected.f90"
mkdir -p "$out/kc1_ks2" "$out/kc0_ks0"
(cd "$out" && "$work/results_expected")
for f in "$out"/kc1_ks2/* "$out"/kc0_ks0/*; do
  sed -i 's/$/\r/' "$f"
done
