#!/bin/bash
# The frames of one run spread over a Slurm job array, then joined by a job that starts
# when every task has ended well.
#
# In the run folder (parameters.in and the peak list), on a node that may submit jobs:
#
#     /path/to/examples/cluster/slurm_array.sh submit 8
#
# submits an array of 8 tasks. Task ID runs
#
#     quolin --frames A:B:1 --prefix parts/part-ID
#
# for its share of the frames (consecutive ranges of nearly equal length), and a merge job
# that depends on the whole array (afterok) runs
#
#     quolin merge PREFIX parts/part-1 ... parts/part-8
#
# which writes the files one run over all the frames would have written, byte for byte,
# under the prefix of parameters.in (or QUOLIN_PREFIX).
#
# The same script is the job script of both jobs ("task" and "merge"); a task can be run by
# hand as well, e.g. to redo one: SLURM_ARRAY_TASK_ID=3 QUOLIN_TASKS=8 slurm_array.sh task
#
# Settings, from the environment:
#   QUOLIN                 the program (default: quolin on the PATH)
#   QUOLIN_FIRST_FRAME     first frame of the whole run (default 1)
#   QUOLIN_LAST_FRAME      last frame (default: the last frame of the peak list)
#   QUOLIN_PREFIX          prefix of the merged results (default: the prefix in parameters.in)
#   QUOLIN_PARTS           folder of the parts' results (default parts)
#   QUOLIN_SBATCH_OPTIONS  more sbatch options for both jobs, e.g. "--partition=short --time=2:00:00"
# Each task uses the cores Slurm gives it (--cpus-per-task, as OMP_NUM_THREADS).
set -euo pipefail

QUOLIN=${QUOLIN:-quolin}
PARTS=${QUOLIN_PARTS:-parts}

# Value line N of parameters.in: its first value, quotes or apostrophes removed.
settings_value() {
  sed -n "${1}p" parameters.in | tr -d '\r' |
    awk '{ sub(/^[ \t]+/, "") }
         /^["\x27]/ { q = substr($0, 1, 1); rest = substr($0, 2); print substr(rest, 1, index(rest, q) - 1); next }
         { split($0, v, /[ \t,;]+/); print v[1] }'
}

# The last frame number of the peak list (the integer part of the first value of its last
# line that holds one).
peak_list_last_frame() {
  awk '{ sub(/\r$/, ""); sub(/^[ \t]+/, "") } $0 != "" { split($0, v, /[ \t,]+/); f = int(v[1]) } END { print f }' "$1"
}

# Frames A B of task ID (1 to TASKS) of FIRST..LAST: task i gets frames
# FIRST + floor((i-1)·count/TASKS) to FIRST + floor(i·count/TASKS) - 1.
task_frames() {
  local id=$1 tasks=$2 first=$3 last=$4
  local count=$((last - first + 1))
  echo "$((first + (id - 1) * count / tasks)) $((first + id * count / tasks - 1))"
}

whole_run() {
  FIRST=${QUOLIN_FIRST_FRAME:-1}
  LAST=${QUOLIN_LAST_FRAME:-$(peak_list_last_frame "$(settings_value 3)")}
  PREFIX=${QUOLIN_PREFIX:-$(settings_value 4)}
}

mode=${1:-}
case "$mode" in
  submit)
    tasks=${2:?give the number of array tasks: slurm_array.sh submit TASKS}
    whole_run
    count=$((LAST - FIRST + 1))
    ((count >= 1)) || { echo "slurm_array.sh: no frame from $FIRST to $LAST" >&2; exit 2; }
    ((tasks <= count)) || tasks=$count
    mkdir -p "$PARTS"
    script=$(readlink -f "$0")
    exports="ALL,QUOLIN=$QUOLIN,QUOLIN_TASKS=$tasks,QUOLIN_FIRST_FRAME=$FIRST,QUOLIN_LAST_FRAME=$LAST,QUOLIN_PREFIX=$PREFIX,QUOLIN_PARTS=$PARTS"
    # shellcheck disable=SC2086  # the options are words
    array=$(sbatch --parsable ${QUOLIN_SBATCH_OPTIONS:-} --job-name=quolin-part --array="1-$tasks" \
      --chdir="$PWD" --output="$PARTS/slurm-%A_%a.out" --export="$exports" "$script" task)
    array=${array%%;*}
    # shellcheck disable=SC2086
    merge=$(sbatch --parsable ${QUOLIN_SBATCH_OPTIONS:-} --job-name=quolin-merge --dependency="afterok:$array" \
      --kill-on-invalid-dep=yes --chdir="$PWD" --output="$PARTS/slurm-%j-merge.out" --export="$exports" \
      "$script" merge)
    echo "frames $FIRST to $LAST in $tasks tasks: array job $array, merge job ${merge%%;*} into $PREFIX"
    ;;
  task)
    id=${SLURM_ARRAY_TASK_ID:?not an array task: SLURM_ARRAY_TASK_ID is not set}
    tasks=${QUOLIN_TASKS:?QUOLIN_TASKS (the number of tasks) is not set}
    whole_run
    read -r a b < <(task_frames "$id" "$tasks" "$FIRST" "$LAST")
    if [[ -n ${SLURM_CPUS_PER_TASK:-} && -z ${OMP_NUM_THREADS:-} ]]; then export OMP_NUM_THREADS=$SLURM_CPUS_PER_TASK; fi
    mkdir -p "$PARTS"
    exec "$QUOLIN" --frames "$a:$b:1" --prefix "$PARTS/part-$id"
    ;;
  merge)
    tasks=${QUOLIN_TASKS:?QUOLIN_TASKS (the number of tasks) is not set}
    whole_run
    parts=()
    for ((id = 1; id <= tasks; id++)); do parts+=("$PARTS/part-$id"); done
    exec "$QUOLIN" merge "$PREFIX" "${parts[@]}"
    ;;
  *)
    echo "usage: slurm_array.sh submit TASKS | task | merge" >&2
    exit 2
    ;;
esac
