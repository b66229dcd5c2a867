#!/usr/bin/env bash
# What the screen shows at Enter is what the program reads, on thousands of random sessions
# typed into the program under an interactive bash: first on libvterm, which cuts its rows
# when the window gets narrower, then on tmux, which rewraps them, then on GNU screen, which
# rewraps them as rows and pushes the top ones into its scrollback. The seed is fixed, other
# than the quick suite's, so that CI judges each change on the same sessions;
# TVCHAN_PROPERTY_SEED sets another, and a failure prints the seed and the keys of the
# session that failed.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev libreadline8 libvterm-dev tmux screen

build=build-screen-property
cmake -S . -B "$build" -DTVCHAN_TESTS=ON -DTVCHAN_WERROR=ON
cmake --build "$build" --parallel 2 --target tvchan_screen_property_tests

seed=${TVCHAN_PROPERTY_SEED:-1216}
echo "seed ${seed}"

# run_property EMULATOR SESSIONS: two runs side by side, of SESSIONS sessions each, with the
# seeds seed and seed + 1. Most of a session is waiting for the screen, so two share the
# two cores well.
run_property() {
  local emulator=$1 sessions=$2 run status=0
  local pids=()
  for run in 0 1; do
    TVCHAN_PROPERTY_SEED=$((seed + run)) TVCHAN_PROPERTY_SESSIONS=$sessions \
      "$build/tests/terminal/tvchan_screen_property_tests" \
      --gtest_filter="WhatIsShownIsWhatIsRead.On${emulator}" >"$build/property-${emulator}-${run}.log" 2>&1 &
    pids+=($!)
  done
  for run in 0 1; do
    wait "${pids[run]}" || status=1
  done
  for run in 0 1; do
    if ((status != 0)); then
      cat "$build/property-${emulator}-${run}.log"
    else
      grep -E '^(libvterm|tmux|GNU screen): ' "$build/property-${emulator}-${run}.log"
    fi
  done
  return "$status"
}

# About 0.1 s a session on libvterm and 0.7 s on tmux, whose every look at the screen is a
# command to its server: some 3 minutes each on 2 idle cores before the cursor, the tall lines
# and what a resize keeps were checked too; 189 s and 101 s on 15 cores since.
started=$SECONDS
run_property Libvterm 1000
echo "libvterm: $((SECONDS - started)) s"
started=$SECONDS
run_property Tmux 250
echo "tmux: $((SECONDS - started)) s"
# About 0.15 s a session: a hardcopy and a query a look, each a command to the server.
started=$SECONDS
run_property GnuScreen 500
echo "GNU screen: $((SECONDS - started)) s"
