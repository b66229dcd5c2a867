#!/usr/bin/env bash
# README's test command, run again and again on two CPUs that two busy loops keep loaded
# (.ci/under_load.sh), from the repository root: the tally says how many runs passed, and
# which tests failed in how many runs.
#
#   tools/stress-test.sh [RUNS]      (10 runs if not given; TVCHAN_LOAD_CPUS picks the CPUs)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source .ci/test_command.sh

runs=${1:-10}
command=$(readme_test_command)
log=$(mktemp -d "${TMPDIR:-/tmp}/tvchan-stress-XXXXXX")
passed=0
for ((run = 1; run <= runs; ++run)); do
  started=$SECONDS
  if .ci/under_load.sh bash -c "$command" >"$log/run-$run.log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run: passed in $((SECONDS - started)) s"
  else
    echo "run $run: FAILED in $((SECONDS - started)) s, log in $log/run-$run.log"
    # ctest lists the failed tests as "  NUMBER - NAME (Failed)", a timeout as (Timeout).
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|.*\))$/  \1 (\2)/p' \
      "$log/run-$run.log" | tee -a "$log/failed"
  fi
done
echo "passed $passed of $runs runs"
if [[ -s $log/failed ]]; then
  echo "failed tests, with the number of runs each failed in:"
  sort "$log/failed" | uniq -c | sort -rn
fi
((passed == runs))
