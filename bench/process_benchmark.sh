#!/usr/bin/env bash
# Whole-process benchmarks of tvchan: wall time against the floor program (six line writes
# per input line and nothing else), start-up, peak memory and user-space instructions per
# turn. Prints Markdown tables for bench/README.md.
#
# usage: bench/process_benchmark.sh [BUILD_DIR]
#   BUILD_DIR is a build with -DTVCHAN_BENCHMARKS=ON (default: build-bench).
# Sizes can be made smaller for a quick run: TURNS (200000), MEMORY_TURNS (1000000),
# LINE_MIB (100), RUNS (10 per round), ROUNDS (3).
set -euo pipefail

build=${1:-build-bench}
tvchan=$(realpath "$build/tvchan")
floor=$(realpath "$build/bench/tvchan_floor")
floor_libm=$(realpath "$build/bench/tvchan_floor_libm")
spawn_timer=$(realpath "$build/bench/tvchan_spawn_timer")
turns=${TURNS:-200000}
memory_turns=${MEMORY_TURNS:-1000000}
line_mib=${LINE_MIB:-100}
runs=${RUNS:-10}
rounds=${ROUNDS:-3}
warmup=2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The benchmark's mixed channel input: every channel 2 to 36 as typed, then short decimals
# and UHF fractions, repeated; the last line ends the dialogue.
mixed_turns() {
  awk -v turns="$1" 'BEGIN {
    split("14.5 7.5 2.5 20.25 33.3", decimals, " ")
    for (n = 0; n < turns - 1;) {
      for (c = 2; c <= 36 && n < turns - 1; c++) { print c; n++ }
      for (i = 1; i <= 5 && n < turns - 1; i++) { print decimals[i]; n++ }
    }
    print 0
  }'
}

# compare NAME INPUT SINK [PROGRAM [FLOOR]]: one row, PROGRAM (tvchan) against FLOOR.
# hyperfine runs each command through sh, and measures and subtracts the shell's own
# start-up. The pair is timed in several rounds of one hyperfine run each, so that a drift
# of the machine's speed falls on both alike; the row gives the round of median ratio.
compare() {
  local name=$1 input=$2 sink=$3 program=${4:-$tvchan} against=${5:-$floor} round csv
  for ((round = 0; round < rounds; round++)); do
    csv=$(mktemp -p "$work" XXXX.csv)
    hyperfine --style none --warmup "$warmup" --runs "$runs" --export-csv "$csv" \
      "$program < $input $sink" "$against < $input $sink" >/dev/null
    awk -F, 'NR == 2 { first = $2 } NR == 3 { printf "%.6f %.6f %.6f\n", first / $2, first, $2 }' "$csv"
  done | sort -n | awk -v name="$name" '{ line[NR] = $0 } END {
    split(line[int((NR + 1) / 2)], median, " ")
    printf "| %s | %.2f | %.2f | %.2f |\n", name, median[2] * 1000, median[3] * 1000, median[1]
  }'
}

# startup NAME PROGRAM FLOOR: one row, the start-up and one turn of PROGRAM against FLOOR,
# timed by the spawn timer (no shell) in rounds; the row gives the round of median ratio.
startup() {
  local name=$1 program=$2 against=$3 round
  for ((round = 0; round < rounds * 3; round++)); do
    "$spawn_timer" "$work/one-turn" "$((runs * 20))" 20 "$program" "$against" |
      paste -s -d ' ' | awk '{ printf "%.6f %.6f %.6f\n", $1 / $2, $1, $2 }'
  done | sort -n | awk -v name="$name" '{ line[NR] = $0 } END {
    split(line[int((NR + 1) / 2)], median, " ")
    printf "| %s | %.3f | %.3f | %.2f |\n", name, median[2], median[3], median[1]
  }'
}

peak_kib() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tvchan" <"$1" 2>&1 >/dev/null |
    awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}

mixed_turns "$turns" >"$work/turns"
mixed_turns 1 >"$work/one-turn"
mixed_turns "$memory_turns" >"$work/memory-turns"
# The long line: leading zeros that trimming keeps and reading drops, then channel 14.
{ head -c "$((line_mib * 1024 * 1024))" /dev/zero | tr '\0' '0'; printf '14\n0\n'; } >"$work/long-line"

echo "Machine: $(uname -m), $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Kernel: $(uname -r); compiler: $(c++ --version | head -n 1)"
echo
echo "| Run (tvchan against the floor unless named) | measured (ms) | floor (ms) | ratio |"
echo "|---|---|---|---|"
compare "$turns turns to /dev/null" "$work/turns" "> /dev/null"
compare "$turns turns into a pipe" "$work/turns" "| cat > /dev/null"
# Start-up takes milliseconds, which a shell between the timer and the program would
# swamp: the spawn timer starts each program directly, taking turns, and many runs steady
# the medians.
startup "start-up and one turn" "$tvchan" "$floor"
startup "start-up and one turn: the floor with libm against the floor" "$floor_libm" "$floor"
echo
echo "| Measure | Value |"
echo "|---|---|"
echo "| peak memory, $turns turns | $(peak_kib "$tvchan" <"$work/turns") KiB |"
echo "| peak memory, $memory_turns turns | $(peak_kib "$tvchan" <"$work/memory-turns") KiB |"
/usr/bin/time -f '%e %M' -o "$work/time" "$tvchan" <"$work/long-line" >/dev/null
read -r seconds kib <"$work/time"
echo "| one $line_mib MiB line: time | $seconds s |"
echo "| one $line_mib MiB line: peak memory | $kib KiB ($(awk -v k="$kib" -v m="$line_mib" 'BEGIN { printf "%.2f", k / (m * 1024) }') times the line) |"
if command -v valgrind >/dev/null; then
  mixed_turns 10000 >"$work/small-turns"
  mixed_turns 20000 >"$work/double-turns"
  small=$(instructions "$work/small-turns")
  double=$(instructions "$work/double-turns")
  echo "| user-space instructions per turn (callgrind, 20000 − 10000 turns) | $(((double - small) / 10000)) |"
  echo "| user-space instructions, start-up and 10000 turns | $small |"
fi
