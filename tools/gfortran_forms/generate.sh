#!/usr/bin/env bash
# Reference data for the text forms, rendered and read by gfortran's runtime.
# Builds the two Fortran programs, writes the cases (make_cases.py), and writes into
# tests/data/textio/ what gfortran produced: one file per output form and
# read/read_results.txt for the read fixtures. The tests compare the C++ forms with these
# files and need no gfortran. Run from anywhere: tools/gfortran_forms/generate.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$here/../../tests/data/textio"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$data/read"
python3 "$here/make_cases.py" "$data" "$work"
gfortran -O0 -o "$work/forms" "$here/forms.f90"
gfortran -O0 -o "$work/reads" "$here/reads.f90"
"$work/forms" "$work" "$data"
"$work/reads" "$data/read"
echo "reference data written to $data"
