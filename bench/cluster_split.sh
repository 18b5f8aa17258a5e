#!/usr/bin/env bash
# Frames over many machines, measured on one: 10,000 frames of the bundled coated droplet
# fitted by one run at every core, and the same frames split into 8 tasks (run side by
# side, each with nproc/8 threads, as 8 machines' worth of work on this one) and joined by
# `quolin merge`, whose own time and memory are measured apart. The merged files must equal
# the single run's byte for byte; the script stops otherwise.
#
#   bench/cluster_split.sh                          builds build-release, 10,000 frames, 8 tasks
#   FRAMES=400 TASKS=4 REPEATS=3 bench/cluster_split.sh
#   QUOLIN=/path/to/quolin bench/cluster_split.sh   an existing build
#
# The peak list repeats the example's four frames with new frame numbers: frame k holds the
# resonances of example frame (k - 1) mod 4 + 1. With REPEATS > 1 single and split runs
# alternate, so that both meet the same load; the table gives the min and the median.
# It prints a table for bench/README.md ("Frames over many machines").
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
frames=${FRAMES:-10000}
tasks=${TASKS:-8}
repeats=${REPEATS:-1}
cores=$(nproc)
task_threads=$((cores / tasks > 0 ? cores / tasks : 1))

if [[ -z ${QUOLIN:-} ]]; then
  build_dir=${BUILD_DIR:-$source_dir/build-release}
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUOLIN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" --target quolin -j "$cores" >/dev/null
  QUOLIN=$build_dir/quolin
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
example=$source_dir/examples/coated_droplet
mkdir "$scratch/input"
cp "$example/parameters.in" "$scratch/input/"
awk -v frames="$frames" '
  { line[$1] = line[$1] sprintf("%s %s %s %s\n", $2, $3, $4, $5) }
  END { for (k = 1; k <= frames; k++) { n = split(line[(k - 1) % 4 + 1], rows, "\n");
          for (i = 1; i < n; i++) print k, rows[i] } }' "$example/peaks.txt" >"$scratch/input/peaks.txt"

now() { date +%s.%N; }

# One run over every frame at every core; prints the wall seconds.
single_run() {
  rm -rf "$scratch/single" && cp -r "$scratch/input" "$scratch/single"
  local start end
  start=$(now)
  (cd "$scratch/single" && OMP_NUM_THREADS=$cores "$QUOLIN" >console.txt)
  end=$(now)
  echo "$end - $start" | bc -l
}

# The tasks side by side, then the merge; prints the wall seconds of the tasks, of the
# merge, and the merge's peak memory in kB.
split_run() {
  rm -rf "$scratch/split" && cp -r "$scratch/input" "$scratch/split" && mkdir "$scratch/split/parts"
  local start end merged id a b pids=() parts=()
  start=$(now)
  for ((id = 1; id <= tasks; id++)); do
    a=$((1 + (id - 1) * frames / tasks))
    b=$((id * frames / tasks))
    (cd "$scratch/split" && OMP_NUM_THREADS=$task_threads "$QUOLIN" --frames "$a:$b:1" --prefix "parts/part-$id" \
      >"parts/part-$id.console") &
    pids+=($!)
    parts+=("parts/part-$id")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(now)
  merged=$(now)
  (cd "$scratch/split" && /usr/bin/time -f %M -o merge.memory "$QUOLIN" merge droplet "${parts[@]}" >merge.console)
  echo "$end - $start" | bc -l
  echo "$(now) - $merged" | bc -l
  cat "$scratch/split/merge.memory"
}

same_results() {
  local name
  for name in droplet.txt droplet-IndexAndRadius.txt droplet-Summary.csv droplet-Ratios.csv droplet-Run.txt; do
    cmp -s "$scratch/single/$name" "$scratch/split/$name" || { echo "cluster_split.sh: $name differs" >&2; return 1; }
  done
  (cd "$scratch/single" && for name in Svsr-*-droplet.txt; do cmp -s "$name" "../split/$name" || exit 1; done) ||
    { echo "cluster_split.sh: an S-versus-r file differs" >&2; return 1; }
}

singles=() splits=() merges=() memories=()
for ((repeat = 1; repeat <= repeats; repeat++)); do
  singles+=("$(single_run)")
  mapfile -t measured < <(split_run)
  splits+=("${measured[0]}")
  merges+=("${measured[1]}")
  memories+=("${measured[2]}")
  same_results
done

# min and median of a list of numbers
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f / %.2f", v[1], m }'; }
totals=()
for ((i = 0; i < repeats; i++)); do totals+=("$(echo "${splits[$i]} + ${merges[$i]}" | bc -l)"); done
ratios=()
for ((i = 0; i < repeats; i++)); do ratios+=("$(echo "${totals[$i]} / ${singles[$i]}" | bc -l)"); done

report_bytes=$(stat -c %s "$scratch/single/droplet.txt")
printf 'nproc %s, load average %s, %d frames, %d tasks of %d threads, %d repeat(s), report %d bytes\n\n' \
  "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)" "$frames" "$tasks" "$task_threads" "$repeats" "$report_bytes"
echo "| what | wall (s), min / median |"
echo "|---|---|"
echo "| one run, $cores threads | $(stats "${singles[@]}") |"
echo "| $tasks tasks side by side, $task_threads threads each | $(stats "${splits[@]}") |"
echo "| merge of the $tasks parts | $(stats "${merges[@]}") |"
echo "| tasks + merge | $(stats "${totals[@]}") |"
echo "| (tasks + merge) / one run, per repeat | $(stats "${ratios[@]}") |"
echo
echo "merge peak memory: $(printf '%s\n' "${memories[@]}" | sort -n | tail -1) kB; merged files identical to the single run's"
