#!/usr/bin/env bash
# Whole-run wall time of two builds side by side at one thread and at the default thread
# count (OMP_NUM_THREADS unset), the four runs of a round in turn, ROUNDS rounds (default 5),
# on one workload of bench/whole_runs/ (default coated_32_frames); with BUSY=N, N processes
# that only spin run beside them the whole time, as on a shared machine. Prints min and
# median of each, and each build's default-count speed over its own one-thread run. With
# CPUS=list (taskset's form, e.g. 0-7) every run may use only those processors, so its
# default thread count is theirs: the parallel efficiency on part of a shared machine.
#
#   OLD=/path/to/old/quolin NEW=build/quolin BUSY=12 bench/compare_default_threads.sh
#   OLD=/path/to/old/quolin CPUS=0-7 bench/compare_default_threads.sh
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${OLD:?path of the quolin of the old build}
new=${NEW:-$source_dir/build/quolin}
rounds=${ROUNDS:-5}
busy=${BUSY:-0}
cpus=${CPUS:-}
workload=$source_dir/bench/whole_runs/${WORKLOAD:-coated_32_frames}
scratch=$(mktemp -d)
spinners=()
cleanup() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
for ((i = 0; i < busy; ++i)); do
  sh -c 'while :; do :; done' &
  spinners+=($!)
done

pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")

run() {  # program, thread setting ("" for the default); prints wall seconds
  rm -rf "$scratch/run"; cp -r "$workload" "$scratch/run"
  local start end
  start=$(date +%s.%N)
  if [[ -z $2 ]]; then
    (cd "$scratch/run" && env -u OMP_NUM_THREADS "${pin[@]}" "$1" >/dev/null)
  else
    (cd "$scratch/run" && OMP_NUM_THREADS=$2 "${pin[@]}" "$1" >/dev/null)
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

printf 'nproc %s, processors %s, %s busy processes, load average before %s\n\n' "$(nproc)" "${cpus:-all}" "$busy" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for ((r = 1; r <= rounds; ++r)); do
  for build in old new; do
    program=$old; [[ $build == new ]] && program=$new
    times[$build-1]+="$(run "$program" 1) "
    times[$build-default]+="$(run "$program" "") "
  done
done
python3 - "$(basename "$workload")" "${times[old-1]}" "${times[old-default]}" "${times[new-1]}" "${times[new-default]}" <<'PY'
import statistics, sys
name, *series = sys.argv[1:]
o1, od, n1, nd = (sorted(map(float, s.split())) for s in series)
m = statistics.median
print("| %s | one thread min / median (s) | default min / median (s) | one thread / default, minima | medians |" % name)
print("|---|---|---|---|---|")
for label, one, default in (("old", o1, od), ("new", n1, nd)):
    print("| %s | %.3f / %.3f | %.3f / %.3f | %.2f | %.2f |" % (label, one[0], m(one), default[0], m(default), one[0] / default[0], m(one) / m(default)))
print("\nnew over old at the default count: %.2f (minima), %.2f (medians)" % (od[0] / nd[0], m(od) / m(nd)))
PY
printf 'load average after %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
