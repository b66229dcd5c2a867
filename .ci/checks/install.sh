#!/usr/bin/env bash
# Installation and packaging: the manual page lints clean and its examples are what the
# program writes, `cmake --install` puts exactly the program, its compressed page, the
# changelog and the copyright file under a prefix, and `cpack -G DEB` makes a package with
# the right files, fields and dependencies, whose program runs and which installs and
# removes cleanly. .ci/checks/package.sh holds it to Debian's tools.
set -euo pipefail
source .ci/packages.sh
require_packages cmake make g++ mandoc dpkg-dev

build="build-install"
fail() {
  echo "install check: $*" >&2
  exit 1
}

rm -rf "$build"
cmake -S . -B "$build" -DTVCHAN_TESTS=OFF
cmake --build "$build" --parallel 2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
page="$build/man/tvchan.1"

# Any message of the linter fails, not only those that set its exit status.
lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc failed on $page: $lint"
[[ -z $lint ]] || fail "mandoc reports on $page:"$'\n'"$lint"
grep -qx "\.Os tvchan $version" "$page" || fail "$page does not carry version $version"

# One channel and the exit, as the installed or packaged program must answer them.
session_input=$'14\n0\n'
session_output='Input channel (2 through 36) or 0 to exit
Channel 14 is UHF
Channel frequency is 473 MHz
Full Power NL Field Strength is 38.71972 dBμV/m
Low Power Service Field Strength is 48.71972 dBμV/m

Input channel (2 through 36) or 0 to exit
Channel 0 is out of range, exiting
'
check_session() {
  local program=$1 actual status
  actual=$(printf '%s' "$session_input" | "$program" && printf x) &&
    status=0 || status=$?
  [[ $status -eq 0 ]] || fail "$program exited with status $status"
  [[ ${actual%x} == "$session_output" ]] || fail "$program wrote:"$'\n'"${actual%x}"
}

# A compressed file as Debian wants it: gzip -9n of the text, no name and no time inside.
check_gzip() {
  local text=$1 compressed=$2
  cmp <(gzip -9 -n -c "$text") "$compressed" ||
    fail "$compressed is not gzip -9n of $text"
}

# The changelog's latest entry is for this version; the copyright file names the licence
# of LICENSE with its copyright line.
check_documents() {
  local doc=$1 changelog_version
  zcat "$doc/changelog.gz" >"$build/changelog.read"
  changelog_version=$(dpkg-parsechangelog -l "$build/changelog.read" -S Version) ||
    fail "dpkg-parsechangelog cannot read $doc/changelog.gz"
  [[ $changelog_version == "$version" ]] ||
    fail "the changelog's latest entry is for $changelog_version, not $version"
  check_gzip "$build/doc/changelog" "$doc/changelog.gz"
  head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright is not in the machine-readable format"
  grep -qx 'License: MIT' "$doc/copyright" || fail "$doc/copyright names no MIT licence"
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$doc/copyright" ||
    fail "$doc/copyright does not carry the copyright line of LICENSE"
}

# cmake --install: exactly these, in the GNUInstallDirs layout.
prefix="$PWD/$build/prefix"
cmake --install "$build" --prefix "$prefix"
installed=$(cd "$prefix" && find . ! -type d | sort)
expected_installed='./bin/tvchan
./share/doc/tvchan/changelog.gz
./share/doc/tvchan/copyright
./share/man/man1/tvchan.1.gz'
[[ $installed == "$expected_installed" ]] ||
  fail "cmake --install put under the prefix:"$'\n'"$installed"
check_gzip "$page" "$prefix/share/man/man1/tvchan.1.gz"
check_documents "$prefix/share/doc/tvchan"
check_session "$prefix/bin/tvchan"

# Every folder the installation makes is 0755, under the strictest umask too.
umask_prefix="$PWD/$build/prefix-umask"
rm -rf "$umask_prefix"
builder_umask=$(umask)
umask 077
cmake --install "$build" --prefix "$umask_prefix/usr/local"
umask "$builder_umask"
folder_modes=$(find "$umask_prefix" -type d -printf '%m %p\n')
wrong_modes=$(awk '$1 != 755' <<<"$folder_modes")
[[ -z $wrong_modes ]] || fail "under umask 077, cmake --install made:"$'\n'"$wrong_modes"

# The page's examples are transcripts: each literal block that starts with "$ COMMAND" is
# what COMMAND writes, run here against the installed program. In the interactive one, a
# line that follows a prompt is what the user typed.
examples="$build/examples"
rm -rf "$examples"
mkdir "$examples"
sed 's/\\(\*m/μ/g; s/\\e/\\/g' "$page" | awk -v dir="$examples" '
  /^\.Bd -literal/ { block = 1; first = 1; next }
  /^\.Ed/ { block = 0; if (file) close(file); file = ""; next }
  block && first { first = 0; if (/^\$ /) file = dir "/" ++count }
  block && file { print > file }'
prompt='Input channel (2 through 36) or 0 to exit'
example_count=0
for example in "$examples"/*; do
  [[ -e $example ]] || continue
  example_count=$((example_count + 1))
  command=$(head -n 1 "$example")
  command=${command#\$ }
  input='' output='' previous=''
  while IFS= read -r line; do
    if [[ $command == tvchan && $previous == "$prompt" ]]; then
      input+="$line"$'\n'
    else
      output+="$line"$'\n'
    fi
    previous=$line
  done < <(tail -n +2 "$example")
  actual=$(printf '%s' "$input" | PATH="$prefix/bin:$PATH" bash -c "$command" && printf x) ||
    fail "the page's example '$command' fails"
  [[ ${actual%x} == "$output" ]] ||
    fail "the page's example '$command' writes:"$'\n'"${actual%x}"
done
[[ $example_count -ge 2 ]] || fail "found $example_count examples in $page, expected 2"

# cpack -G DEB: the package's files and fields.
(cd "$build" && cpack -G DEB)
architecture=$(dpkg --print-architecture)
deb="$build/tvchan_${version}_${architecture}.deb"
[[ -f $deb ]] || fail "no package $deb"

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
expected_contents='./usr/
./usr/bin/
./usr/bin/tvchan
./usr/share/
./usr/share/doc/
./usr/share/doc/tvchan/
./usr/share/doc/tvchan/changelog.gz
./usr/share/doc/tvchan/copyright
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/tvchan
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/tvchan.1.gz'
[[ $contents == "$expected_contents" ]] || fail "the package holds:"$'\n'"$contents"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tvchan ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Maintainer) =~ ^[^\<]*[^\ \<]\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is not a name and an address"
description=$(field Description)
[[ ${description%%$'\n'*} == "Television channel band calculator" ]] ||
  fail "the short description is '${description%%$'\n'*}'"
[[ $(wc -l <<<"$description") -ge 3 ]] || fail "no long description:"$'\n'"$description"
if awk 'length > 80' <<<"$description" | grep -q .; then
  fail "the description has lines over 80 columns"
fi

unpacked="$build/unpacked"
dpkg-deb -x "$deb" "$unpacked"
check_gzip "$page" "$unpacked/usr/share/man/man1/tvchan.1.gz"
check_documents "$unpacked/usr/share/doc/tvchan"
check_session "$unpacked/usr/bin/tvchan"

# Depends must name the package of every shared library the program needs, and no other.
needed=$(readelf -d "$unpacked/usr/bin/tvchan" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expected_depends=$(
  for library in $needed; do
    case $library in
      libc.so.* | ld-linux*) echo libc6 ;;
      # The figures must not depend on a math library: the program has its own logarithm.
      libm.so.*) fail "the program needs $library, the C math library" ;;
      libstdc++.so.6) echo libstdc++6 ;;
      libgcc_s.so.1) echo libgcc-s1 ;;
      *) fail "the program needs $library, which this check does not know" ;;
    esac
  done | sort -u
)
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | sed '/^$/d' | sort -u)
[[ $depends == "$expected_depends" ]] ||
  fail "Depends is '$(field Depends)'; the program needs: ${needed//$'\n'/ }"
grep -qx libc6 <<<"$depends" || fail "Depends does not name libc6"
# Readline is loaded at run time, only for line editing at a terminal.
[[ $(field Recommends) == "libreadline8t64 | libreadline8" ]] ||
  fail "Recommends is '$(field Recommends)', not 'libreadline8t64 | libreadline8'"

# Install and remove in a scratch dpkg root: removal leaves nothing behind. The root has
# no libc6 of its own, hence --force-depends.
root="$PWD/$build/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --install "$deb"
[[ -x $root/usr/bin/tvchan && -f $root/usr/share/man/man1/tvchan.1.gz ]] ||
  fail "dpkg --install did not put the files in place"
dpkg --root="$root" --purge tvchan
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)
[[ -z $left ]] || fail "dpkg --purge left:"$'\n'"$left"

echo "install check: version $version, $(basename "$deb") depends on: ${depends//$'\n'/ };" \
  "recommends: $(field Recommends)"
