#!/usr/bin/env bash
# The benchmarks build, and run briefly on small inputs: their figures come from a quiet
# machine (bench/README.md), never from CI. The one exception is a paste at a terminal,
# run at full size, whose answers must come in order. Its figures are the bench's (a second
# of CPU for a long line, which the editor reads in about half of one, and three for 20,000
# pairs of a zero and Left, which take about half of one); CI holds both to five, which a
# busy machine keeps within and an editor that redraws the line at every key does not
# (libedit takes half a minute for the long line; the program's own drawing, done at every
# key rather than once the keys stop coming, about 19 s for the pairs).
set -euo pipefail
source .ci/packages.sh
# libreadline8: the line editor the program loads at a terminal, which the paste measures.
require_packages cmake make g++ gcc libbenchmark-dev hyperfine time valgrind libreadline8

build="build-bench"
cmake -S . -B "$build" -DTVCHAN_TESTS=OFF -DTVCHAN_BENCHMARKS=ON -DTVCHAN_WERROR=ON
cmake --build "$build" --parallel 2
"$build/bench/tvchan_function_benchmarks" --benchmark_min_time=0.01
TURNS=2000 MEMORY_TURNS=20000 LINE_MIB=1 RUNS=2 ROUNDS=1 bench/process_benchmark.sh "$build"
"$build/bench/tvchan_terminal_paste" "$build/tvchan" 60000 2000 60 5 20000 5
