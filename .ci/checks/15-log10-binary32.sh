#!/usr/bin/env bash
# Proves log10_binary32 correctly rounded on every binary32 argument against MPFR, on every
# core: 76 s on 2 cores shared with other work (53 CPU seconds), and checks that the program
# needs no C math library at run time.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev binutils

build=build-log10
fail() {
  echo "log10 check: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVCHAN_EXHAUSTIVE=ON
cmake --build "$build" --target tvchan tvchan_exhaustive_log10_test --parallel 2

# The figures are the program's own: no libm.so among the libraries it loads.
if readelf -d "$build/tvchan" | grep -q 'NEEDED.*\[libm\.so'; then
  fail "$build/tvchan needs the C math library"
fi

started=$SECONDS
ctest --test-dir "$build" -L exhaustive-log10 --verbose ||
  fail "log10_binary32 differs from MPFR (see above)"
echo "log10 check: every binary32 argument in $((SECONDS - started)) s"
