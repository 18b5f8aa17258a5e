#!/usr/bin/env bash
# Times whole runs of quolin on the workloads in bench/whole_runs/ at one thread and at
# every core, checks that all runs of a workload give byte-identical result files and
# console output (the processor time in the status lines aside), and prints a table.
#
#   bench/time_whole_runs.sh                 build in build-release, 1 thread and nproc
#   THREADS="1 2 4 8" REPEATS=5 bench/time_whole_runs.sh
#
# Each time is the best of REPEATS runs (default 3): other work on the machine only
# ever makes a run slower. bench/compare_default_threads.sh compares two builds at one
# thread and at the default thread count, with busy processes beside them if asked.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build-release}
threads_list=${THREADS:-"1 $(nproc)"}
repeats=${REPEATS:-3}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUOLIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target quolin -j "$(nproc)" >/dev/null
quolin=$build_dir/quolin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs workload folder $1 in a fresh copy $2 with $3 threads; prints the wall seconds.
timed_run() {
  rm -rf "$2"
  cp -r "$1" "$2"
  local start end
  start=$(date +%s.%N)
  (cd "$2" && OMP_NUM_THREADS=$3 "$quolin" >console.out)
  end=$(date +%s.%N)
  # The status lines show the processor time, which differs from run to run.
  sed -E 's/completed in [0-9.]+ seconds/completed in - seconds/' "$2/console.out" >"$2/console.txt"
  rm "$2/console.out"
  echo "$end - $start" | bc -l
}

printf 'nproc %s, load average %s\n\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %7s %10s %9s %11s\n' case threads "wall (s)" speed-up efficiency
status=0
for workload in "$source_dir"/bench/whole_runs/*/; do
  name=$(basename "$workload")
  one_thread=""
  for threads in $threads_list; do
    best=""
    for ((repeat = 1; repeat <= repeats; ++repeat)); do
      seconds=$(timed_run "$workload" "$scratch/$name-$threads" "$threads")
      if [[ -z $best ]] || (($(echo "$seconds < $best" | bc -l))); then best=$seconds; fi
    done
    if [[ -z $one_thread ]]; then
      one_thread=$best
      reference=$scratch/$name-$threads
    elif ! diff -r -q "$reference" "$scratch/$name-$threads" >/dev/null; then
      echo "$name: the run with $threads threads differs from the first run:" >&2
      diff -r -q "$reference" "$scratch/$name-$threads" >&2 || true
      status=1
    fi
    speedup=$(echo "$one_thread / $best" | bc -l)
    printf '%-22s %7d %10.3f %9.2f %11.2f\n' "$name" "$threads" "$best" "$speedup" "$(echo "$speedup / $threads" | bc -l)"
  done
done
if ((status == 0)); then echo; echo "Results and console output identical at every thread count."; fi
exit $status
