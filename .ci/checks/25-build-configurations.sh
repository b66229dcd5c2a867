#!/usr/bin/env bash
# Builds the program the ways packagers and users build it: with the flags of Debian's
# dpkg-buildflags and flags of the kind Fedora, Arch and Ubuntu pass, with the release's
# clang (14 on Debian 12) and a second one (16 there), unoptimised, for a processor with fused multiply-add, with
# a 32-bit x86 compiler as an i386 chroot on a 64-bit kernel has it, linked with -static and
# -static-pie by g++ and by clang, and in a build folder configured first without flags and
# then again with -O0, or with -m32. Each must answer the long session
# (tools/long_session.awk) byte for byte as the default build does, and end a session on a
# line that is not a number with the default build's output, fatal report (docs/using.md's
# example) and status. Builds that cannot give the same answers must stop before there is a
# program, with the project's one sentence saying why: fast math and a standard library
# without from_chars for float (libc++ 16) at configure time, x87 arithmetic and fast math
# that the flags' names do not show at compile time. Prints each configuration's time.
#
# Only the program is built, not the tests: 4 to 5 minutes in all on 2 cores, the builds
# 7 to 20 s each, a session 1 s (under qemu-i386 too).
set -euo pipefail
source .ci/packages.sh
source .ci/compare.sh

# The second clang: 16 on Debian 12, the default clang itself on releases with a newer one.
second=$(second_clang)
require_packages cmake make g++ binutils dpkg-dev clang "clang-${second}" g++-i686-linux-gnu \
  qemu-user "libc++-${second}-dev" "libc++abi-${second}-dev"

# The configurations below set these themselves; none may come from the caller's shell.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

results=build-configurations
rm -rf "$results"
mkdir -p "$results"
awk -f tools/long_session.awk >"${results}/session.txt"
# A session that a line that is not a number ends, and the report docs/using.md shows for it
# (README.md shows the same, in a list).
printf '14\nx\n' >"${results}/fatal.txt"
awk '/^## Fatal report/ { section = 1; next } /^## / { section = 0 }
     section && /^    / { print substr($0, 5) }' docs/using.md >"${results}/fatal-readme.txt"
started=$SECONDS

fail() {
  echo "build configurations: $*" >&2
  exit 1
}

# found FILE GREP-ARGUMENT...: whether grep finds its pattern in FILE; a file grep cannot
# read fails the check rather than count as not found.
found() {
  local file=$1 status=0
  shift
  grep -q "$@" "$file" || status=$?
  ((status <= 1)) || fail "cannot search ${file}"
  return "$status"
}

# configure NAME [VARIABLE=VALUE...] [-- CMAKE-ARGUMENT...]: configures build folder NAME
# with that environment and those arguments; its output goes to NAME.log.
configure() {
  local name=$1 environment=() arguments=()
  shift
  while (($# > 0)) && [[ $1 != -- ]]; do
    environment+=("$1")
    shift
  done
  (($# > 0)) && shift
  arguments=("$@")
  env "${environment[@]}" cmake -S . -B "${results}/${name}" -DTVCHAN_TESTS=OFF \
    "${arguments[@]}" >"${results}/${name}.log" 2>&1
}

# build NAME: builds the program of a configured folder; its output goes to NAME.log.
build() {
  cmake --build "${results}/$1" --target tvchan --parallel 2 >>"${results}/$1.log" 2>&1
}

# check_clean NAME: fails if the compilers or the linker warned while building NAME: a
# caller's flag that the project's fought (a _FORTIFY_SOURCE defined twice) shows here.
check_clean() {
  local warnings
  warnings=$(awk 'tolower($0) ~ /(^|[ :])warning[: ]/' "${results}/$1.log")
  if [[ -n $warnings ]]; then
    echo "$warnings" >&2
    fail "$1: the build warns (log: ${results}/$1.log)"
  fi
}

# run_session NAME [RUNNER...]: runs NAME's program on the session and compares its output
# with the default build's.
run_session() {
  local name=$1 status=0 line
  shift
  "$@" "${results}/${name}/tvchan" <"${results}/session.txt" >"${results}/${name}.session" \
    2>"${results}/${name}.session-err" || status=$?
  if ((status != 0)) || [[ -s "${results}/${name}.session-err" ]]; then
    head -c 2000 "${results}/${name}.session-err" >&2
    fail "${name}: the program ended the session with status ${status}"
  fi
  run_fatal_session "$name" "$@"
  [[ $name == default ]] && return
  if ! cmp -s "${results}/default.session" "${results}/${name}.session"; then
    line=$(first_difference "${results}/default.session" "${results}/${name}.session")
    echo "${name}: the session first differs at output line ${line}, in the report of" \
      "$(head -n "$line" "${results}/default.session" | grep -E ' is (UHF|High VHF|Low VHF)$' |
        tail -n 1)" >&2
    echo "  default: $(sed -n "${line}p" "${results}/default.session")" >&2
    echo "  ${name}: $(sed -n "${line}p" "${results}/${name}.session")" >&2
    fail "${name} answers differently from the default build"
  fi
}

# run_fatal_session NAME [RUNNER...]: runs NAME's program on a session that a line that is
# not a number ends, and compares its output, its fatal report and its status with the
# default build's; the default build's report must be docs/using.md's example.
run_fatal_session() {
  local name=$1 status=0 part
  shift
  "$@" "${results}/${name}/tvchan" <"${results}/fatal.txt" >"${results}/${name}.fatal-out" \
    2>"${results}/${name}.fatal-err" || status=$?
  echo "$status" >"${results}/${name}.fatal-status"
  if [[ $name == default ]]; then
    ((status == 101)) || fail "default: the fatal session ended with status ${status}, not 101"
    if ! cmp -s "${results}/fatal-readme.txt" "${results}/default.fatal-err"; then
      diff "${results}/fatal-readme.txt" "${results}/default.fatal-err" >&2 || true
      fail "default: the fatal report is not docs/using.md's example"
    fi
    return
  fi
  for part in fatal-out fatal-err fatal-status; do
    if ! cmp -s "${results}/default.${part}" "${results}/${name}.${part}"; then
      diff "${results}/default.${part}" "${results}/${name}.${part}" >&2 || true
      fail "${name}: the session with a line that is not a number ends differently from the default build's (${part})"
    fi
  done
}

# same_answers NAME [VARIABLE=VALUE...] [-- CMAKE-ARGUMENT... [-- RUNNER...]]: configures
# and builds NAME without a warning, and requires the default build's answers from it.
same_answers() {
  local name=$1 configuration=() runner=() begun=$SECONDS
  shift
  while (($# > 0)) && [[ $1 != -- ]]; do
    configuration+=("$1")
    shift
  done
  configuration+=(--)
  if (($# > 0)); then
    shift
    while (($# > 0)) && [[ $1 != -- ]]; do
      configuration+=("$1")
      shift
    done
    (($# > 0)) && shift
    runner=("$@")
  fi
  configure "$name" "${configuration[@]}" || {
    tail -n 20 "${results}/${name}.log" >&2
    fail "${name}: configuring failed"
  }
  build "$name" || {
    tail -n 20 "${results}/${name}.log" >&2
    fail "${name}: building failed"
  }
  check_clean "$name"
  local built=$((SECONDS - begun))
  run_session "$name" "${runner[@]}"
  local outcome="same answers as the default build"
  [[ $name == default ]] && outcome="the answers the others must give"
  echo "${name}: ${outcome} (built in ${built} s, session in $((SECONDS - begun - built)) s)"
}

# refused NAME STAGE SENTENCE [VARIABLE=VALUE...]: configuring (STAGE configure) or building
# (STAGE build) NAME must fail with SENTENCE and no other error: the one CMake error, or
# compiler errors that are all the header's #error.
refused() {
  local name=$1 stage=$2 sentence=$3 begun=$SECONDS count log errors
  shift 3
  if configure "$name" "$@"; then
    [[ $stage == build ]] || fail "${name}: configuring succeeded; it must stop"
    build "$name" && fail "${name}: building succeeded; it must stop"
  elif [[ $stage != configure ]]; then
    tail -n 20 "${results}/${name}.log" >&2
    fail "${name}: configuring failed; only building may"
  fi
  # CMake wraps long messages: the sentence is looked for across line ends.
  log=$(tr -s ' \n' '  ' <"${results}/${name}.log")
  if [[ $log != *"$sentence"* ]]; then
    tail -n 20 "${results}/${name}.log" >&2
    fail "${name}: stopped, but not with: ${sentence}"
  fi
  if [[ $stage == configure ]]; then
    count=$(awk '/CMake Error/ { ++count } END { print count + 0 }' "${results}/${name}.log")
    ((count == 1)) || fail "${name}: ${count} CMake errors (log: ${results}/${name}.log)"
  else
    errors=$(awk '/error:/ && !/#error/' "${results}/${name}.log")
    if [[ -n $errors ]]; then
      echo "$errors" >&2
      fail "${name}: errors other than the header's (log: ${results}/${name}.log)"
    fi
  fi
  echo "${name}: stopped at ${stage} time with its sentence ($((SECONDS - begun)) s)"
}

same_answers default

# The flags of a Debian package build: debhelper folds CPPFLAGS into CXXFLAGS and gives no
# build type of CMake's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
same_answers debian \
  "CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "LDFLAGS=$(dpkg-buildflags --get LDFLAGS)" -- -DCMAKE_BUILD_TYPE=None
unset DEB_BUILD_MAINT_OPTIONS

# Flags of the kind Fedora passes, with no build type: their -O2 stands. -Wp, hides the
# _FORTIFY_SOURCE from CMake, not from the compiler.
same_answers fedora-like \
  "CXXFLAGS=-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -fstack-protector-strong -m64 -mtune=generic -fasynchronous-unwind-tables -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer" \
  "LDFLAGS=-Wl,-z,relro -Wl,--as-needed -Wl,-z,now -Wl,--build-id=sha1"

# Flags of the kind Arch passes, its link-time optimisation without fat objects.
same_answers arch-like \
  "CXXFLAGS=-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS -g -flto=auto" \
  "LDFLAGS=-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs -flto=auto" \
  -- -DCMAKE_BUILD_TYPE=None

# Flags of the kind Ubuntu passes; its GCC defines _FORTIFY_SOURCE=3 itself, as the plain
# -D here does.
same_answers ubuntu-like \
  "CXXFLAGS=-g -O2 -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -flto=auto -ffat-lto-objects -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security -fcf-protection -Wdate-time -D_FORTIFY_SOURCE=3" \
  "LDFLAGS=-Wl,-Bsymbolic-functions -flto=auto -ffat-lto-objects -Wl,-z,relro -Wl,-z,now" \
  -- -DCMAKE_BUILD_TYPE=None

same_answers clang CXX=clang++
# Without llvm-16, clang 16 has no llvm-ar of its own, and the build goes without link-time
# optimisation.
same_answers "clang-${second}" "CXX=clang++-${second}"
# Clang contracts a multiply and an add within an expression unless told not to.
same_answers "clang-${second}-native" "CXX=clang++-${second}" "CXXFLAGS=-O3 -march=native"
same_answers unoptimised CXXFLAGS=-O0
found "${results}/unoptimised/compile_commands.json" -F -- ' -O3 ' &&
  fail "unoptimised: the build type's -O3 overrides the caller's -O0"

# A folder configured again with other flags builds as a new folder with those flags would:
# the build type chosen for the first configure does not stay, and every check of the flags
# is made again (with -m32, static libm's fesetround no longer links).
configure reconfigured-O0
same_answers reconfigured-O0 -- -DCMAKE_CXX_FLAGS=-O0
found "${results}/reconfigured-O0/compile_commands.json" -F -- ' -O3 ' &&
  fail "reconfigured-O0: the -O3 of the first configure's build type overrides the caller's -O0"
configure reconfigured-m32 CXX=clang++
same_answers reconfigured-m32 -- -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
  -- qemu-i386 -L /usr/i686-linux-gnu
# A build type the caller gave stays when the flags change.
configure reconfigured-debug -- -DCMAKE_BUILD_TYPE=Debug
configure reconfigured-debug -- -DCMAKE_CXX_FLAGS=-O2
found "${results}/reconfigured-debug/CMakeCache.txt" -x -F 'CMAKE_BUILD_TYPE:STRING=Debug' ||
  fail "reconfigured-debug: the caller's build type did not stay"
echo "reconfigured-debug: the caller's build type stayed"

# Whole static programs, which bring their own C++ runtime and do not load Readline: were
# its loading linked in, the linker's warning about dlopen in a static program would fail
# check_clean.
for linker_flag in -static -static-pie; do
  same_answers "g++${linker_flag}" "LDFLAGS=${linker_flag}"
  same_answers "clang${linker_flag}" CXX=clang++ "LDFLAGS=${linker_flag}"
  for compiler in g++ clang; do
    readelf -d "${results}/${compiler}${linker_flag}/tvchan" >"${results}/dynamic.txt"
    if found "${results}/dynamic.txt" -F '(NEEDED)'; then
      fail "${compiler}${linker_flag}: the program needs shared libraries"
    fi
  done
done

# A processor with fused multiply-add: a build that contracted would print 39.097034 for
# channel 17.5.
if grep -qw fma /proc/cpuinfo; then
  same_answers x86-64-v3 CXXFLAGS=-march=x86-64-v3
else
  echo "x86-64-v3: skipped, this processor has no fused multiply-add"
fi

# A 32-bit compiler on a 64-bit kernel, where CMake names the processor x86_64.
same_answers i686 CXX=i686-linux-gnu-g++ -- -- qemu-i386 -L /usr/i686-linux-gnu
header=$(readelf -h "${results}/i686/tvchan")
grep -q 'Class: *ELF32$' <<<"$header" && grep -q 'Machine: *Intel 80386$' <<<"$header" ||
  fail "i686: ${results}/i686/tvchan is not a 32-bit x86 program"

fast_math="because fast math changes the last bits of its single-precision answers."
refused fast-math configure "tvchan cannot be built with -Ofast, ${fast_math}" CXXFLAGS=-Ofast
# On the link line alone, it would still link crtfastmath.o.
refused fast-math-link configure "tvchan cannot be built with -ffast-math, ${fast_math}" \
  LDFLAGS=-ffast-math
# Clang defines no macro for it, so only its name gives it away.
refused reciprocal-math configure "tvchan cannot be built with -freciprocal-math, ${fast_math}" \
  CXX=clang++ CXXFLAGS=-freciprocal-math
# libc++ 16 has no from_chars for float, and the build stops; a libc++ that has it builds a
# program with the same answers.
libcxx=("CXX=clang++-${second}" CXXFLAGS=-stdlib=libc++ LDFLAGS=-stdlib=libc++)
if printf '#include <charconv>\nfloat f; auto r = std::from_chars("1", "1" + 1, f);\n' |
  "clang++-${second}" -std=c++20 -stdlib=libc++ -fsyntax-only -x c++ - >/dev/null 2>&1; then
  same_answers libc++ "${libcxx[@]}"
else
  refused libc++ configure \
    "tvchan cannot be built with this C++ standard library, because it has no std::from_chars for float, with which the program reads numbers." \
    "${libcxx[@]}"
fi
# The caller chose the x87 unit: the build is not given SSE2 in its place.
refused i686-x87 build \
  "each float operation must round to binary32: on 32-bit x86, use -msse2 -mfpmath=sse" \
  CXX=i686-linux-gnu-g++ CXXFLAGS=-mfpmath=387

# src/calculator/binary32_arithmetic.hpp on its own, for fast math that reaches the compiler
# other than through the flags CMake sees: compiler|flags|refused or accepted.
header_cases=(
  "g++|-ffast-math|refused"
  "g++|-ffinite-math-only|refused"
  "g++|-freciprocal-math|refused"
  "g++|-fno-signed-zeros|refused"
  "g++|-fassociative-math -fno-signed-zeros -fno-trapping-math|refused"
  "g++|-fno-math-errno -fno-trapping-math|accepted"
  "clang++|-ffast-math|refused"
  "clang++|-ffinite-math-only|refused"
  "clang++|-fno-math-errno -fno-trapping-math|accepted"
  "clang++-${second}|-ffp-model=fast|refused"
  "clang++-${second}|-fno-math-errno -fno-trapping-math|accepted"
  "i686-linux-gnu-g++||refused"
  "i686-linux-gnu-g++|-msse2 -mfpmath=sse|accepted"
)
for entry in "${header_cases[@]}"; do
  IFS='|' read -r compiler flags expected <<<"$entry"
  actual=accepted
  # shellcheck disable=SC2086 # the flags are words
  "$compiler" -std=c++20 $flags -fsyntax-only -x c++ src/calculator/binary32_arithmetic.hpp \
    >"${results}/header.log" 2>&1 || actual=refused
  if [[ $actual != "$expected" ]] ||
    { [[ $actual == refused ]] && ! grep -q '#error' "${results}/header.log"; }; then
    cat "${results}/header.log" >&2
    fail "binary32_arithmetic.hpp with ${compiler} ${flags}: ${actual}, not ${expected}"
  fi
done
echo "binary32_arithmetic.hpp: ${#header_cases[@]} compilers and flags refused or accepted as they should"

echo "build configurations: passed in $((SECONDS - started)) s"
