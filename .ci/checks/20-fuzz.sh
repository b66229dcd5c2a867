#!/usr/bin/env bash
# Fuzzes parse_value (against the reference reading of the tests) and whole dialogues with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, each target for a bounded
# time from the seed corpus in fuzz/corpus (about 3 minutes with the build).
set -euo pipefail
source .ci/packages.sh

# clang 16 on Debian 12, the release's own clang elsewhere.
clang_version=$(second_clang)
require_packages cmake make "clang-${clang_version}" "libclang-rt-${clang_version}-dev"

seconds=${TVCHAN_FUZZ_SECONDS:-60}

CC="clang-${clang_version}" CXX="clang++-${clang_version}" cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTVCHAN_FUZZ=ON -DTVCHAN_TESTS=OFF -DTVCHAN_WERROR=ON
cmake --build build-fuzz --target tvchan_parse_value_fuzzer tvchan_dialogue_fuzzer --parallel 2

for target in parse_value dialogue; do
  # New inputs go to a scratch folder: the committed corpus stays a small seed.
  work=build-fuzz/corpus-${target}
  mkdir -p "$work"
  echo "== fuzzing ${target} for ${seconds} s"
  # -timeout catches a hang: no input takes anywhere near a second.
  build-fuzz/fuzz/tvchan_${target}_fuzzer -max_total_time="$seconds" -timeout=5 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$work" fuzz/corpus/${target} \
    </dev/null
done
