#!/usr/bin/env bash
# Reading time and memory of the program against the size of its peak list.
#
#   bench/peak_list_scale.sh [path/to/quolin] [lines ...]      (default: build/quolin,
#                                                               250000 500000 1000000)
#
# For each size it writes a peak list of that many lines (16 resonances per frame) into
# a private temporary folder and runs the program there with settings that visit no frame
# (first frame 2, last frame 1), so the run reads parameters.in and the peak list, creates
# the result files and ends. It prints the wall time and the maximum resident set size of
# each run (GNU time), and both per line. Reading is linear when the per-line figures stay
# level; the observed-mode table itself takes 24 bytes per line (wavenumber, three
# integers and the frame number while it is read).
set -euo pipefail

quolin=$(realpath "${1:-build/quolin}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250000 500000 1000000)
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/parameters.in" <<'EOF'
Peak-list scale run: read everything, fit nothing
Peak list file, then the prefix of the result files:
peaks.txt
scale
First frame, last frame, frame step (no frame visited):
2 1 1
Dispersion terms after the constant term,
first of the shell index, then of the core index:
0
1
Starting values of the shell index, then of the core index:
1.38
1.47
Ratios of core radius to outer radius: first, last, step:
0.70 0.90 0.02
EOF

printf '%10s %10s %10s %12s %12s %14s\n' lines "file MB" "wall s" "max RSS MB" "us/line" "RSS bytes/line"
baseline_kb=""
for lines in "${sizes[@]}"; do
  awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; ++i) {
      frame = int(i / 16) + 1; j = i % 16
      printf "%d %.6f %d %d %d\n", frame, 0.59 + 0.004 * j + 1e-7 * (frame % 1000), 52 + int(j / 2), 1 + (j % 3 == 2), j % 2
    }
  }' >"$work/peaks.txt"
  file_mb=$(awk -v b="$(stat -c %s "$work/peaks.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')
  (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/usage" "$quolin" >/dev/null)
  read -r wall rss_kb <"$work/usage"
  awk -v n="$lines" -v f="$file_mb" -v w="$wall" -v k="$rss_kb" 'BEGIN {
    printf "%10d %10s %10.2f %12.1f %12.3f %14.1f\n", n, f, w, k / 1024, w * 1e6 / n, k * 1024 / n
  }'
done
