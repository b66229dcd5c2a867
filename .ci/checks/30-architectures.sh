#!/usr/bin/env bash
# Builds the program for seven other processors with Debian's cross compilers, runs each
# under qemu-user, and requires that every one answers byte for byte as the x86-64 build
# does. Each target must match x86-64 on:
#   - the band report of every single-precision channel from 2 to 36 (all 34,603,009 bit
#     patterns), compared through a digest per chunk of 65536 channels
#     (tools/band_digest.cpp);
#   - log10_binary32 of the frequency ratio of every channel from 14 to 36;
#   - a 28,000-line session of the program itself (tools/long_session.awk), which must end
#     with status 0, nothing on standard error and the exit line.
# On a difference it names the target and the first channel whose lines differ.
#
# Each build is the default one, link-time optimisation included, so that the configuration
# that ships is the one compared. The targets differ where it matters: aarch64, ppc64el,
# s390x, riscv64 and mips64 have a fused multiply-add that the compiler would use if
# contraction were allowed; 32-bit x86 would compute in x87 extended precision without the
# build's SSE2 flags; armhf and i386 are 32-bit; s390x is big-endian.
#
# Every channel of 2 to 36 is walked, not a sample, because it fits: in three runs the
# processor time qemu took for a target's digests and session was 60 to 105 s (ppc64el,
# riscv64, s390x, armhf, mips64el, arm64) and 135 to 150 s for i386, whose SSE2 qemu
# emulates slowest; 10 to 13 s natively. Two targets at a time, the whole check took 7
# minutes 20 s from a fresh clone on 2 cores, the builds 70 s of it.
set -euo pipefail
source .ci/packages.sh
source .ci/compare.sh

# name|triple|qemu processor|ELF class|byte order|ELF machine, as readelf -h names them.
targets=(
  "i386|i686-linux-gnu|i386|ELF32|little|Intel 80386"
  "arm64|aarch64-linux-gnu|aarch64|ELF64|little|AArch64"
  "s390x|s390x-linux-gnu|s390x|ELF64|big|IBM S/390"
  "armhf|arm-linux-gnueabihf|arm|ELF32|little|ARM"
  "mips64el|mips64el-linux-gnuabi64|mips64el|ELF64|little|MIPS R3000"
  "riscv64|riscv64-linux-gnu|riscv64|ELF64|little|RISC-V"
  "ppc64el|powerpc64le-linux-gnu|ppc64le|ELF64|little|PowerPC64"
)
host="x86-64|||ELF64|little|Advanced Micro Devices X86-64"

band_first=2
band_last=36
log_first=14
log_last=36
results=build-architectures

# build NAME TRIPLE: configures and builds the program and the digest tool in build-NAME.
build() {
  local name=$1 triple=$2 cross=()
  if [[ -n "$triple" ]]; then
    cross=(-DTVCHAN_CROSS_TRIPLE="$triple"
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/cross-linux-gnu.cmake")
  fi
  cmake -S . -B "build-${name}" -DTVCHAN_TESTS=OFF -DTVCHAN_TOOLS=ON -DTVCHAN_WERROR=ON \
    "${cross[@]}" >/dev/null
  cmake --build "build-${name}" --parallel 2 --target tvchan tvchan_band_digest >/dev/null
}

# check_machine FILE CLASS ORDER MACHINE: fails unless FILE is a program for that processor;
# a host program run through qemu would pass every comparison without testing anything.
check_machine() {
  local file=$1 class=$2 order=$3 machine=$4 header
  header=$(readelf -h "$file")
  if ! grep -q "Class: *${class}\$" <<<"$header" ||
    ! grep -q "Data: .*${order} endian" <<<"$header" ||
    ! grep -q "Machine: *${machine}\$" <<<"$header"; then
    echo "${file} is not a ${class} ${order}-endian ${machine} program" >&2
    return 1
  fi
}

# explain_digest NAME MODE: names the first channel of MODE (band or log) whose lines differ
# between x86-64 and NAME, printing the lines of the first chunk whose digests differ.
explain_digest() {
  local name=$1 mode=$2 line first last=$band_last
  local ours="${results}/x86-64.${mode}" theirs="${results}/${name}.${mode}"
  [[ "$mode" == band ]] || last=$log_last
  line=$(first_difference "$ours" "$theirs")
  read -r _ first _ < <(sed -n "${line}p" "$ours")
  # The chunk ends where the next one starts (which it shares with it), the last chunk at
  # the end of the range.
  if sed -n "$((line + 1))p" "$ours" | grep -q '^chunk'; then
    read -r _ last _ < <(sed -n "$((line + 1))p" "$ours")
  fi
  build-x86-64/tools/tvchan_band_digest "${mode}-lines" "$first" "$last" >"${ours}-lines"
  "${run[@]}" "build-${name}/tools/tvchan_band_digest" "${mode}-lines" "$first" "$last" \
    >"${theirs}-lines" || true
  line=$(first_difference "${ours}-lines" "${theirs}-lines")
  if [[ -z "$line" ]]; then
    echo "${name}: ${mode} digests differ in the chunk from ${first}, its lines do not" >&2
    return
  fi
  echo "${name}: ${mode} first differs at channel" \
    "$(sed -n "${line}p" "${ours}-lines" | cut -f1)" >&2
  echo "  x86-64:  $(sed -n "${line}p" "${ours}-lines" | cut -f2-)" >&2
  echo "  ${name}: $(sed -n "${line}p" "${theirs}-lines" | cut -f2-)" >&2
}

# run_session NAME: runs NAME's program on the session; fails unless it ends as it should.
run_session() {
  local name=$1 status=0
  "${run[@]}" "build-${name}/tvchan" <"${results}/session.txt" >"${results}/${name}.session" \
    2>"${results}/${name}.session-err" || status=$?
  if ((status != 0)) || [[ -s "${results}/${name}.session-err" ]]; then
    echo "${name}: the program ended the session with status ${status}:" >&2
    head -c 2000 "${results}/${name}.session-err" >&2
    return 1
  fi
  tail -n 1 "${results}/${name}.session" | grep -qx 'Channel 0 is out of range, exiting' ||
    { echo "${name}: the session did not reach its end" >&2; return 1; }
}

# run_digests NAME: the band and log digests of NAME's build.
run_digests() {
  local name=$1 tool="build-$1/tools/tvchan_band_digest"
  # Called where a failure does not stop the script: each command answers for itself.
  "${run[@]}" "$tool" band "$band_first" "$band_last" >"${results}/${name}.band" || return 1
  "${run[@]}" "$tool" log "$log_first" "$log_last" >"${results}/${name}.log" || return 1
}

# compare_target NAME: runs everything on NAME's build and compares it with x86-64.
compare_target() {
  local name=$1 started=$SECONDS failed=0 mode line
  run_digests "$name" || { echo "${name}: the digest tool failed" >&2; failed=1; }
  for mode in band log; do
    if ! cmp -s "${results}/x86-64.${mode}" "${results}/${name}.${mode}"; then
      explain_digest "$name" "$mode"
      failed=1
    fi
  done
  if run_session "$name"; then
    if ! cmp -s "${results}/x86-64.session" "${results}/${name}.session"; then
      line=$(first_difference "${results}/x86-64.session" "${results}/${name}.session")
      echo "${name}: the session first differs at output line ${line}, in the report of" \
        "$(head -n "$line" "${results}/x86-64.session" | grep -E ' is (UHF|High VHF|Low VHF)$' |
          tail -n 1)" >&2
      echo "  x86-64:  $(sed -n "${line}p" "${results}/x86-64.session")" >&2
      echo "  ${name}: $(sed -n "${line}p" "${results}/${name}.session")" >&2
      failed=1
    fi
  else
    failed=1
  fi
  # The processor time of qemu, which unlike the time taken does not depend on what else
  # the machine is doing.
  times >"${results}/${name}.times"
  local took
  took="$((SECONDS - started)) s, $(awk 'NR == 2 { split($1, u, /[ms]/); split($2, v, /[ms]/);
    printf "%.0f", 60 * (u[1] + v[1]) + u[2] + v[2] }' "${results}/${name}.times") s of CPU"
  if ((failed)); then
    echo "${name}: DIFFERS from x86-64 (${took})"
    return 1
  fi
  echo "${name}: identical to x86-64 (${took})"
}

# The targets run two at a time, each in its own process: bash this-script --target ENTRY.
if [[ "${1-}" == "--target" ]]; then
  IFS='|' read -r name triple processor _ <<<"$2"
  run=("qemu-${processor}" -L "/usr/${triple}")
  compare_target "$name"
  exit
fi

started=$SECONDS
packages=(cmake make g++ binutils qemu-user)
for entry in "${targets[@]}"; do
  IFS='|' read -r _ triple _ <<<"$entry"
  packages+=("g++-${triple}")
done
require_packages "${packages[@]}"

mkdir -p "$results"
for entry in "$host" "${targets[@]}"; do
  IFS='|' read -r name triple _ class order machine <<<"$entry"
  build "$name" "$triple"
  check_machine "build-${name}/tvchan" "$class" "$order" "$machine"
  check_machine "build-${name}/tools/tvchan_band_digest" "$class" "$order" "$machine"
done
echo "Built for x86-64 and ${#targets[@]} other processors in $((SECONDS - started)) s"

awk -f tools/long_session.awk >"${results}/session.txt"
run=()
host_started=$SECONDS
run_digests x86-64
run_session x86-64
echo "x86-64: $(tail -n 1 "${results}/x86-64.band" | cut -d' ' -f2) channels," \
  "$(tail -n 1 "${results}/x86-64.log" | cut -d' ' -f2) logarithms," \
  "a session of $(wc -l <"${results}/session.txt") lines ($((SECONDS - host_started)) s)"

status=0
printf '%s\n' "${targets[@]}" | xargs -P 2 -d '\n' -n 1 bash "${BASH_SOURCE[0]}" --target ||
  status=$?
if ((status != 0)); then
  echo "Some processor answers differently from x86-64: see above" >&2
  exit 1
fi
echo "All ${#targets[@]} processors answer as x86-64 does ($((SECONDS - started)) s in all)"
