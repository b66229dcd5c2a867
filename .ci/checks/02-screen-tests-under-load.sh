#!/usr/bin/env bash
# The screen tests once more, on two CPUs that two busy loops keep loaded
# (.ci/under_load.sh): a test that waits for a state its step did not make, or a window in
# the program between two steps, fails here where the quick suite on an idle machine passes.
# Runs on the build of the quick suite, which .ci/run has just made. Under a minute.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev libreadline8 libvterm-dev tmux screen

build=build
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  cmake -S . -B "$build" -DTVCHAN_TESTS=ON
fi
cmake --build "$build" --parallel 2
.ci/under_load.sh ctest --test-dir "$build" -L '^screen$' --parallel 2 --output-on-failure \
  --no-tests=error
