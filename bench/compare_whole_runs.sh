#!/usr/bin/env bash
# Single-thread whole-run wall time of two builds side by side: the example and every
# workload of bench/whole_runs/, old and new run alternately ROUNDS times (default 5);
# prints min and median of each and their ratio, and the largest relative difference of
# the outer radius and the well-determined coefficients (sd < 5 % of the value) between the
# two builds' <prefix>-Summary.csv at the ok frames.
#
#   OLD=/path/to/old/quolin NEW=build/quolin ROUNDS=5 bench/compare_whole_runs.sh
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${OLD:?path of the quolin of the old build}
new=${NEW:-$source_dir/build/quolin}
rounds=${ROUNDS:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {  # workload folder, copy, program; prints wall seconds
  rm -rf "$2"; cp -r "$1" "$2"
  local start end
  start=$(date +%s.%N)
  (cd "$2" && OMP_NUM_THREADS=1 "$3" >console.out)
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

printf 'nproc %s, load average %s\n\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| workload | old min / median (s) | new min / median (s) | ratio of minima | ratio of medians | largest relative difference |\n|---|---|---|---|---|---|\n'
for workload in "$source_dir/examples/coated_droplet" "$source_dir"/bench/whole_runs/*/; do
  name=$(basename "$workload")
  old_times=() new_times=()
  for ((r = 1; r <= rounds; ++r)); do
    old_times+=("$(run "$workload" "$scratch/$name-old" "$old")")
    new_times+=("$(run "$workload" "$scratch/$name-new" "$new")")
  done
  python3 - "$name" "$scratch/$name-old" "$scratch/$name-new" "${old_times[*]}" "${new_times[*]}" <<'PY'
import csv, glob, statistics, sys
name, old_dir, new_dir, ot, nt = sys.argv[1:]
ot = sorted(map(float, ot.split())); nt = sorted(map(float, nt.split()))
def rows(d):
    return list(csv.DictReader(open(glob.glob(d + "/*-Summary.csv")[0], newline="")))
worst, where = 0.0, ""
for a, b in zip(rows(old_dir), rows(new_dir)):
    if a["status"] != "ok" or b["status"] != "ok":
        continue
    for key in a:
        if key.endswith("_sd") or key + "_sd" not in a or key.startswith("ratio"):
            continue
        if not a[key] or not a[key + "_sd"] or not b[key]:
            continue  # an unknown the peaks do not determine: no deviation given
        va, sd = float(a[key]), float(a[key + "_sd"])
        if not (sd < 0.05 * abs(va)):
            continue
        d = abs(float(b[key]) - va) / abs(va)
        if d > worst:
            worst, where = d, "%s frame %s" % (key, a["frame"])
m = statistics.median
print("| %s | %.3f / %.3f | %.3f / %.3f | %.1f | %.1f | %.1e (%s) |" % (name, ot[0], m(ot), nt[0], m(nt), ot[0] / nt[0], m(ot) / m(nt), worst, where))
PY
done
