#!/usr/bin/env bash
# Writes and reads back all 2^32 binary32 bit patterns on every core, proving each text the
# shortest and nearest that reads back: about 17 CPU minutes, so 9 minutes on 2 idle cores
# (25 minutes when other work shares them).
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev libvterm-dev

cmake -S . -B build-exhaustive -DCMAKE_BUILD_TYPE=Release -DTVCHAN_TESTS=ON -DTVCHAN_EXHAUSTIVE=ON \
  -DTVCHAN_WERROR=ON
cmake --build build-exhaustive --target tvchan_exhaustive_test --parallel 2
ctest --test-dir build-exhaustive -L '^exhaustive$' --output-on-failure --no-tests=error
