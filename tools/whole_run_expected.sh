#!/usr/bin/env bash
# Regenerates the expected outputs of the whole-run test and gfortran's rendering of every
# number in them.
#
#   tools/whole_run_expected.sh [build-folder]      (default: build)
#
# Runs the program on tests/data/whole_run/case/ and stores its console output and result
# files in tests/data/whole_run/expected/. Then every number token of the result files is
# read and written again by gfortran's runtime (tools/whole_run_numbers.f90), and the pairs
# go to tests/data/whole_run/gfortran_numbers.txt; the test checks that each token is
# exactly gfortran's rendering of the same double.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
data="$here/tests/data/whole_run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$data/case/"* "$work/"
# The console as a terminal shows it (a log file gets other progress lines): through a
# pseudo-terminal in raw mode, which passes the bytes unchanged.
(cd "$work" && script -qec "stty raw -echo; OMP_NUM_THREADS=1 '$build/quolin'" /dev/null </dev/null > console.txt)
rm -rf "$data/expected"
mkdir -p "$data/expected"
cp "$work/console.txt" "$work/run.txt" "$work/run-IndexAndRadius.txt" "$work"/Svsr-*-run.txt "$data/expected/"

gfortran -O0 -o "$work/whole_run_numbers" "$here/tools/whole_run_numbers.f90"
cat "$data/expected/"run*.txt "$data/expected/"Svsr-*.txt | tr '\t\r' '  ' | tr -s ' ' '\n' |
  grep -E '^-?[0-9][0-9.]*(E[-+][0-9]+)?$' | sort -u | "$work/whole_run_numbers" > "$data/gfortran_numbers.txt"
echo "expected outputs and $(wc -l < "$data/gfortran_numbers.txt") gfortran renderings written to $data"
