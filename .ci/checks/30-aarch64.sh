#!/usr/bin/env bash
# Cross-builds the program for aarch64, runs a long session on it under qemu-user and on the
# x86-64 build, and requires byte-identical answers and exit status 0 from both. aarch64
# has a fused multiply-add that x86-64 builds without -march do not use: if the compiler
# were ever allowed to contract a multiply and an add, the last bit of the UHF figures
# would differ and this comparison would fail.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ g++-aarch64-linux-gnu qemu-user

cmake -S . -B build-aarch64-host -DTVCHAN_TESTS=OFF
cmake --build build-aarch64-host --parallel 2 --target tvchan
cmake -S . -B build-aarch64 -DTVCHAN_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake"
cmake --build build-aarch64 --parallel 2 --target tvchan

# A host binary run through qemu would pass the comparison without testing anything.
readelf -h build-aarch64/tvchan | grep -q 'Machine:.*AArch64' ||
  { echo "build-aarch64/tvchan is not an aarch64 program" >&2; exit 1; }

session=build-aarch64/session.txt
awk -f tools/long_session.awk >"$session"
echo "Session of $(wc -l <"$session") lines"

# Runs a program on the session; fails unless it ends with status 0 and nothing on
# standard error.
run_session() {
  local name=$1
  shift
  local status=0
  "$@" <"$session" >"build-aarch64/${name}.out" 2>"build-aarch64/${name}.err" || status=$?
  if ((status != 0)) || [[ -s "build-aarch64/${name}.err" ]]; then
    echo "The ${name} program ended with status ${status}:" >&2
    head -c 2000 "build-aarch64/${name}.err" >&2
    exit 1
  fi
}
run_session x86-64 build-aarch64-host/tvchan
run_session aarch64 qemu-aarch64 -L /usr/aarch64-linux-gnu build-aarch64/tvchan

# Both must have answered to the end of the session, not merely agreed.
tail -n 1 build-aarch64/x86-64.out | grep -qx 'Channel 0 is out of range, exiting' ||
  { echo "The session did not reach its end" >&2; exit 1; }
cmp build-aarch64/x86-64.out build-aarch64/aarch64.out
echo "Identical answers: $(grep -c ' is UHF$' build-aarch64/x86-64.out) UHF channels," \
  "$(wc -c <build-aarch64/x86-64.out) bytes"
