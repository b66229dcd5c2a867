#!/usr/bin/env bash
# CI must go red when the quick suite does. In a scratch clone of the commit, .ci/run must
# fail before any long check when the tests' CMake code does not configure, when a test
# fails, and when a test source does not compile: each is broken in turn, with the clone's
# long checks replaced by one that only leaves a mark. About 2 minutes on 2 cores, most of
# it one build of the quick suite.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ git libgtest-dev libmpfr-dev libreadline8 libvterm-dev tmux screen

started=$SECONDS
work="$PWD/build-failing-suite"
clone="$work/clone"
mark="$work/long-checks-ran"
fail() {
  echo "failing suite check: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
git clone --quiet --no-checkout "$PWD" "$clone"
git -C "$clone" -c advice.detachedHead=false checkout --quiet "$(git rev-parse HEAD)"

# The clone's long checks: one that marks that .ci/run reached them.
rm -f "$clone"/.ci/checks/*.sh
printf 'touch %q\n' "$mark" >"$clone/.ci/checks/50-mark.sh"

# expect_red CASE EVIDENCE: .ci/run in the clone must fail, with EVIDENCE in its output
# (so that it failed for the breakage, not for something else), before the long checks.
expect_red() {
  local name=$1 evidence=$2 status=0
  rm -f "$mark"
  CI=true bash "$clone/.ci/run" </dev/null >"$work/${name}.log" 2>&1 || status=$?
  if ((status == 0)); then
    tail -n 20 "$work/${name}.log" >&2
    fail "${name}: .ci/run passed"
  fi
  if ! grep -q -F -- "$evidence" "$work/${name}.log"; then
    tail -n 20 "$work/${name}.log" >&2
    fail "${name}: .ci/run failed, but its output does not show: ${evidence}"
  fi
  [[ ! -e $mark ]] || fail "${name}: .ci/run went on to the long checks"
  echo "${name}: .ci/run failed before the long checks ($((SECONDS - started)) s so far)"
}

# break_file FILE SED-SCRIPT: edits FILE in the clone, which must change.
break_file() {
  local file="$clone/$1"
  cp "$file" "$work/original"
  sed -i "$2" "$file"
  if cmp -s "$file" "$work/original"; then
    fail "the edit '$2' does not change $1"
  fi
}

restore() {
  git -C "$clone" checkout --quiet -- tests
}

break_file tests/CMakeLists.txt '$a no_such_command()'
expect_red configure 'Unknown CMake command "no_such_command"'
restore

break_file tests/calculator/band_report_test.cpp '0,/"48.71972"/s//"48.71973"/'
expect_red failing-test 'tests failed out of'
restore

break_file tests/io/utf8_text_test.cpp '$a #error a test source that does not compile'
expect_red compile '#error a test source that does not compile'
restore

echo "failing suite check: passed in $((SECONDS - started)) s"
