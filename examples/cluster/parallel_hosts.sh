#!/bin/bash
# The frames of one run spread over several machines with GNU parallel, then merged.
#
# In the run folder (parameters.in and the peak list):
#
#     QUOLIN_HOSTS=4/node1,4/node2 /path/to/examples/cluster/parallel_hosts.sh 16
#
# splits the frames into 16 consecutive ranges of nearly equal length and runs, on the hosts
# of QUOLIN_HOSTS (GNU parallel's --sshlogin list; "N/host" runs N tasks at once there, ":"
# is this machine, the default),
#
#     quolin --frames A:B:1 --prefix parts/part-ID
#
# in this folder, which must have the same path on every host (a shared file system). When
# every task has ended well it runs, here,
#
#     quolin merge PREFIX parts/part-1 ... parts/part-16
#
# which writes the files one run over all the frames would have written, byte for byte,
# under the prefix of parameters.in (or QUOLIN_PREFIX). The console of each task goes to
# parts/part-ID.console.
#
# Settings, from the environment:
#   QUOLIN              the program (default: quolin on the PATH of each host)
#   QUOLIN_HOSTS        the --sshlogin list (default ":")
#   QUOLIN_FIRST_FRAME  first frame of the whole run (default 1)
#   QUOLIN_LAST_FRAME   last frame (default: the last frame of the peak list)
#   QUOLIN_PREFIX       prefix of the merged results (default: the prefix in parameters.in)
#   QUOLIN_PARTS        folder of the parts' results (default parts)
#   OMP_NUM_THREADS     threads of each task, passed to every host (default: all its cores;
#                       give cores / N when a host runs N tasks at once)
set -euo pipefail

QUOLIN=${QUOLIN:-quolin}
HOSTS=${QUOLIN_HOSTS:-:}
PARTS=${QUOLIN_PARTS:-parts}
tasks=${1:?usage: parallel_hosts.sh TASKS}

# Value line N of parameters.in: its first value, quotes or apostrophes removed.
settings_value() {
  sed -n "${1}p" parameters.in | tr -d '\r' |
    awk '{ sub(/^[ \t]+/, "") }
         /^["\x27]/ { q = substr($0, 1, 1); rest = substr($0, 2); print substr(rest, 1, index(rest, q) - 1); next }
         { split($0, v, /[ \t,;]+/); print v[1] }'
}

peak_list_last_frame() {
  awk '{ sub(/\r$/, ""); sub(/^[ \t]+/, "") } $0 != "" { split($0, v, /[ \t,]+/); f = int(v[1]) } END { print f }' "$1"
}

FIRST=${QUOLIN_FIRST_FRAME:-1}
LAST=${QUOLIN_LAST_FRAME:-$(peak_list_last_frame "$(settings_value 3)")}
PREFIX=${QUOLIN_PREFIX:-$(settings_value 4)}
count=$((LAST - FIRST + 1))
((count >= 1)) || { echo "parallel_hosts.sh: no frame from $FIRST to $LAST" >&2; exit 2; }
((tasks <= count)) || tasks=$count
mkdir -p "$PARTS"

# One line per task: ID A B, task i holding FIRST + floor((i-1)·count/tasks) to
# FIRST + floor(i·count/tasks) - 1.
ranges() {
  for ((id = 1; id <= tasks; id++)); do
    echo "$id $((FIRST + (id - 1) * count / tasks)) $((FIRST + id * count / tasks - 1))"
  done
}

environment=()
[[ -n ${OMP_NUM_THREADS:-} ]] && environment=(--env OMP_NUM_THREADS)
ranges | parallel --will-cite --colsep ' ' --halt now,fail=1 --sshlogin "$HOSTS" --workdir "$PWD" \
  "${environment[@]}" "$QUOLIN" --frames '{2}:{3}:1' --prefix "$PARTS/part-{1}" '>' "$PARTS/part-{1}.console"

parts=()
for ((id = 1; id <= tasks; id++)); do parts+=("$PARTS/part-$id"); done
exec "$QUOLIN" merge "$PREFIX" "${parts[@]}"
