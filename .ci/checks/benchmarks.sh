#!/usr/bin/env bash
# The benchmarks build, and run briefly on small inputs: their figures come from a quiet
# machine (bench/README.md), never from CI.
set -euo pipefail
source .ci/packages.sh
require_packages cmake make g++ gcc libbenchmark-dev hyperfine time valgrind

build="build-bench"
cmake -S . -B "$build" -DTVCHAN_TESTS=OFF -DTVCHAN_BENCHMARKS=ON -DTVCHAN_WERROR=ON
cmake --build "$build" --parallel 2
"$build/bench/tvchan_function_benchmarks" --benchmark_min_time=0.01
TURNS=2000 MEMORY_TURNS=20000 LINE_MIB=1 RUNS=2 ROUNDS=1 bench/process_benchmark.sh "$build"
