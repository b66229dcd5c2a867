#!/usr/bin/env bash
# Runs a command on two CPUs that two busy loops keep loaded, as a small machine with other
# work beside the run would: races between the tests and the program show there that an
# idle machine hides.
#
#   .ci/under_load.sh COMMAND [ARGUMENT...]
#
# The two CPUs are the first two this process may run on (taskset -p), or those of
# TVCHAN_LOAD_CPUS, such as 2,3; with one CPU, both loops share it. The loops are pinned to
# the same CPUs as the command, and killed when it ends, however it ends. Exits with the
# command's status.
set -euo pipefail

# cpus_allowed: the CPUs this process may run on, one a line, from its affinity list
# (such as 0-3,8).
cpus_allowed() {
  local list range
  list=$(taskset -cp $$)
  list=${list##*: }
  for range in ${list//,/ }; do
    if [[ $range == *-* ]]; then
      seq "${range%-*}" "${range#*-}"
    else
      echo "$range"
    fi
  done
}

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi
cpus=${TVCHAN_LOAD_CPUS:-$(cpus_allowed | head -n 2 | paste -sd, -)}

loops=()
command_pid=
end_all() {
  [[ -z $command_pid ]] || kill "$command_pid" 2>/dev/null || true
  ((${#loops[@]} == 0)) || kill "${loops[@]}" 2>/dev/null || true
}
trap end_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in 1 2; do
  taskset -c "$cpus" bash -c 'while :; do :; done' &
  loops+=("$!")
done
echo "+ on CPUs ${cpus}, beside two busy loops: $*" >&2
# In the background, so that a signal to this script ends the command too (its input is
# then /dev/null, which the tests do not read).
taskset -c "$cpus" "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
