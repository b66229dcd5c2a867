#!/usr/bin/env bash
# The Debian package as Debian's own tools judge it. Two clean clones of the commit, in
# different folders, built at different times under different umasks and time zones with
# the package command of README.md, must give the same package and the same program, byte
# for byte. Lintian must find nothing in it, pedantic and informational tags included; the
# packaged program must carry the hardening of dpkg-buildflags and export only its own
# functions. Prints the time it took.
set -euo pipefail
source .ci/packages.sh

require_packages cmake make g++ git gzip binutils dpkg-dev lintian devscripts

started=$SECONDS
work="$PWD/build-package-check"
fail() {
  echo "package check: $*" >&2
  exit 1
}

# The command a reader of README.md runs, taken from there so that the two cannot part.
package_command=$(sed -n 's/^    \(cmake -S .*cpack -G DEB.*\)$/\1/p' README.md)
[[ $(wc -l <<<"$package_command") -eq 1 && -n $package_command ]] ||
  fail "README.md has no single package command (an indented line with cpack -G DEB)"
package_folder=$(sed -n 's/^.*(cd \([^ ]*\) && .*cpack -G DEB).*$/\1/p' <<<"$package_command")
[[ -n $package_folder ]] || fail "no build folder in the package command: $package_command"

commit=$(git rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work"

# Clones the commit into a new folder and runs the package command there: what is
# committed, not what lies in this working tree.
build_clone() {
  local folder=$1 mask=$2 zone=$3
  git clone --quiet --no-checkout "$PWD" "$folder"
  git -C "$folder" -c advice.detachedHead=false checkout --quiet "$commit"
  if ! (cd "$folder" && umask "$mask" && env -u SOURCE_DATE_EPOCH TZ="$zone" \
    bash -c "$package_command") >"$folder.log" 2>&1; then
    tail -n 30 "$folder.log" >&2
    fail "the package command failed in $folder (log: $folder.log)"
  fi
}

first="$work/first/tvchan"
second="$work/second-clone/in/a/deeper/folder/tvchan"
echo "package check: building $commit in $first"
build_clone "$first" 022 UTC
# The second build's files are all made later than the first's.
sleep 1
echo "package check: building $commit in $second"
build_clone "$second" 002 Pacific/Kiritimati

debs=("$first/$package_folder"/tvchan_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single package in $first/$package_folder"
deb=${debs[0]}
other_deb="$second/$package_folder/$(basename "$deb")"
program="$first/$package_folder/tvchan"
other_program="$second/$package_folder/tvchan"

# Reproducible: the same bytes from both.
if ! cmp -s "$program" "$other_program"; then
  cmp "$program" "$other_program" || true
  fail "the program differs between the two clones"
fi
if ! cmp -s "$deb" "$other_deb"; then
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other_deb") >&2 || true
  diff <(dpkg-deb -I "$deb") <(dpkg-deb -I "$other_deb") >&2 || true
  fail "the package differs between the two clones"
fi
echo "package check: identical from both clones: $(sha256sum "$deb" | cut -c1-64) $(basename "$deb")"

# Lintian: not a single tag, at any level. Its complaint about running as root goes to
# standard error and says nothing about the package.
lint_status=0
lint=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>"$work/lintian.err") ||
  lint_status=$?
[[ $lint_status -eq 0 && -z $lint ]] ||
  fail "lintian (status $lint_status) reports on $(basename "$deb"):"$'\n'"$lint"$'\n'"$(cat "$work/lintian.err")"

unpacked="$work/unpacked"
dpkg-deb -x "$deb" "$unpacked"
installed="$unpacked/usr/bin/tvchan"

# Hardening, as hardening-check sees the installed program. Three of its items cannot be
# read from every build of this program:
# - Fortify: glibc's checked variants are called only where a bound is not proven when
#   compiling. GCC 12 to 15 prove every such call of the program (its one read fills a
#   buffer of exactly the size it asks for), which leaves no checked variant to find; GCC
#   16 leaves a checked copy or two in the fatal report. Where there is one, hardening-check
#   judges it; where there is none, that the program is compiled with them is checked below
#   from its compile commands instead.
# - Control flow protection: the linker marks a program only if every object in it is
#   marked, and the C library's start-up objects (Scrt1.o, crti.o, crtn.o) of Debian 12
#   are not. Where they are, hardening-check judges it; elsewhere the program's own
#   functions must each begin with the landing instruction.
# - Branch protection, which hardening-check of Debian 13 on asks for, exists on arm64
#   alone.
hardening_skips=()
imports=$(nm -D --undefined-only "$installed")
if ! grep -q ' __[a-z_]*_chk\(@\|$\)' <<<"$imports"; then
  hardening_skips+=(--nofortify)
fi
start_object=$(g++ -print-file-name=Scrt1.o)
cf_processor=false
[[ $(uname -m) == x86_64 ]] && cf_processor=true
if ! $cf_processor || ! readelf -n "$start_object" | grep -q 'x86 feature: IBT, SHSTK'; then
  hardening_skips+=(--nocfprotection)
fi
hardening_help=$(hardening-check --help 2>&1 || true)
if [[ $(uname -m) != aarch64 && $hardening_help == *--nobranchprotection* ]]; then
  hardening_skips+=(--nobranchprotection)
fi
hardening-check "$installed" || true
hardening-check --quiet "${hardening_skips[@]}" "$installed" >/dev/null ||
  fail "hardening-check ${hardening_skips[*]} fails on the installed program"

commands=$(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$first/$package_folder/compile_commands.json")
[[ -n $commands ]] || fail "no compile commands in $first/$package_folder"
required_flags=(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
  -Werror=format-security -ffp-contract=off)
$cf_processor && required_flags+=(-fcf-protection)
while IFS= read -r command; do
  for flag in "${required_flags[@]}"; do
    [[ " $command " == *" $flag "* ]] || fail "compiled without $flag: $command"
  done
  [[ $command =~ \ -O[123s]\  ]] || fail "compiled without optimisation: $command"
done <<<"$commands"

# Exports: the program's own functions, declared in src/, the allocators it gives Readline
# in place of the library's own, and the symbols the linker defines; nothing of the C++
# runtime.
exports=$(nm -D --defined-only "$installed" | awk '{ print $3 }')
export_count=0
while IFS= read -r name; do
  export_count=$((export_count + 1))
  case $name in
    main | _IO_stdin_used | _start | _edata | _end | __bss_start | _init | _fini) continue ;;
    xmalloc | xrealloc)
      grep -rqw --include="*.cpp" -- "extern \"C\" void\* $name" src/terminal ||
        fail "the program exports $name, which src/terminal does not define"
      continue
      ;;
    _Z[0-9]*) ;;
    *) fail "the program exports $name, not one of its own functions" ;;
  esac
  function_name=$(c++filt "$name" | sed 's/[[(].*//')
  grep -rqw --include="*.hpp" -- "$function_name" src ||
    fail "the program exports $(c++filt "$name"), which src/ does not declare"
done <<<"$exports"
grep -qx main <<<"$exports" || fail "the program does not export main"

if $cf_processor; then
  # The first instruction of each exported function of the unstripped program.
  missing=$(objdump -d --no-show-raw-insn "$program" | awk -v names="$exports" '
    BEGIN { split(names, list, "\n"); for (i in list) wanted[list[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); pending = (name in wanted); next }
    pending && /^ +[0-9a-f]+:/ { if ($2 != "endbr64") print name; pending = 0 }')
  [[ -z $missing ]] || fail "functions without control flow protection:"$'\n'"$missing"
fi

relocations=$(readelf -r "$installed" | awk '/^Relocation section/ { sum += $(NF - 1) } END { print sum }')
echo "package check: program of $(stat -c %s "$installed") bytes packaged" \
  "($(stat -c %s "$program") unstripped), $export_count exported names," \
  "$relocations dynamic relocations"
echo "package check: passed in $((SECONDS - started)) s"
