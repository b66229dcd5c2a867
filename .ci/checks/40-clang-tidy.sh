#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every source file of the program, with
# the compile commands of a plain build; any finding fails.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ clang-tidy

# Configuring writes build-tidy/compile_commands.json; nothing needs to be built.
# Without link-time optimisation, whose GCC flags clang does not know.
cmake -S . -B build-tidy -DTVCHAN_TESTS=OFF -DTVCHAN_LTO=OFF -DTVCHAN_WERROR=ON

clang-tidy --version
find src -name '*.cpp' -print0 |
  xargs -0 -n 1 -P 2 clang-tidy -p build-tidy --quiet --warnings-as-errors='*'
echo "clang-tidy: no findings in src/"
