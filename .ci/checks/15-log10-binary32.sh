#!/usr/bin/env bash
# Proves log10_binary32 correctly rounded on every binary32 argument against MPFR, on every
# core: 51 CPU seconds, 44 s on 2 cores (77 s when other work shares them), after a build
# of about a minute. Also checks that the program needs no shared library but the C library.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev libvterm-dev binutils

build=build-log10
fail() {
  echo "log10 check: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTVCHAN_TESTS=ON -DTVCHAN_EXHAUSTIVE=ON \
  -DTVCHAN_WERROR=ON
cmake --build "$build" --target tvchan tvchan_exhaustive_log10_test --parallel 2

# The figures are the program's own: it needs the C library and its loader, and no
# libm.so, whose functions differ between C libraries.
needed=$(readelf -d "$build/tvchan" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || fail "readelf finds no shared library in $build/tvchan"
for library in $needed; do
  case $library in
    libc.so.* | ld-linux*) ;;
    *) fail "$build/tvchan needs $library" ;;
  esac
done

started=$SECONDS
ctest --test-dir "$build" -L exhaustive-log10 --verbose ||
  fail "log10_binary32 differs from MPFR (see above)"
echo "log10 check: every binary32 argument in $((SECONDS - started)) s"
