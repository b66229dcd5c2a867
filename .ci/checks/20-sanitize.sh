#!/usr/bin/env bash
# Builds every target, the program included, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite: the end-to-end tests then
# drive the sanitized program, and any report ends the process and fails its test.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ libgtest-dev libmpfr-dev libreadline8 libvterm-dev tmux screen

# Leaks count as faults too; UBSan reports name the stack that led to them.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVCHAN_TESTS=ON -DTVCHAN_SANITIZE=ON \
  -DTVCHAN_WERROR=ON
cmake --build build-sanitize --parallel 2
ctest --test-dir build-sanitize --output-on-failure --parallel 2 --no-tests=error
