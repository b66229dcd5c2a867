#!/usr/bin/env bash
# The project on the Debian releases after this machine's Debian 12: Debian 13 (trixie) and
# unstable (sid), each in a chroot made with mmdebstrap from the Debian archive that this
# machine's apt uses. In each, as a new user in a fresh clone of the commit:
#   - the test command of README.md as it stands, with the release's g++ and with its clang
#     (CXX=clang++), -Werror included;
#   - the program of each build answers a long session (tools/long_session.awk) and a
#     session that a line that is not a number ends byte for byte as this machine's
#     Debian 12 build does: output, fatal report and status;
#   - package.sh: the package command of README.md, the package reproducible, and the
#     release's lintian and hardening-check on it;
#   - the package installed with apt, its program answering the same sessions, and removed;
#   - on Debian 13, 40-clang-tidy.sh with its clang-tidy.
# The chroots are kept in $TVCHAN_CHROOTS (/var/cache/tvchan-chroots) and made again when
# missing, unhealthy, older than a week or made for other packages; a fresh machine makes
# them, about 3 minutes each. A step that fails does not stop the others: the check fails
# at the end, naming every step that failed. Prints the time of each step.
set -euo pipefail
source .ci/packages.sh
source .ci/test_command.sh
source .ci/compare.sh
source .ci/chroot.sh

require_packages mmdebstrap git cmake make g++ util-linux

# The Debian 12 build is the default one; nothing of the caller's shell may change it.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

# TVCHAN_RELEASES="trixie" checks fewer.
read -r -a releases <<<"${TVCHAN_RELEASES:-trixie sid}"
chroots=${TVCHAN_CHROOTS:-/var/cache/tvchan-chroots}
work="$PWD/build-debian-releases${TVCHAN_RELEASES:+-${TVCHAN_RELEASES// /-}}"
user=builder
started=$SECONDS

fail() {
  echo "debian releases: $*" >&2
  exit 1
}

# failed WHAT [LOG]: reports a failed step, with the end of its log, and goes on: the other
# steps and releases still run, and the check fails at the end with all that failed.
failures=()
failed() {
  local what=$1 log=${2:-}
  if [[ -n $log ]]; then
    # ctest pads test names with dots.
    tail -n 40 "$log" | sed 's/\.\.\.\.*/ /' >&2
  fi
  echo "debian releases: FAILED: ${what}${log:+ (log: ${log})}" >&2
  failures+=("$what")
}

# step WHAT: prints how long the check has run, before the next step.
step() {
  echo "debian releases: $* ($((SECONDS - started)) s so far)"
}

# chroot_packages RELEASE: what the chroot of RELEASE holds. The packages .ci/run requires,
# under the release's own names (libraries renamed for 64-bit time in Debian 13), and
# what this check runs there: clang for the second build, git for the clones, the tools of
# package.sh, clang-tidy, passwd for the user.
chroot_packages() {
  local release=$1 package
  local -A renamed=([libreadline8]=libreadline8t64)
  local ci_packages
  ci_packages=$(sed -n 's/^require_packages \(.*\)$/\1/p' .ci/run)
  [[ -n $ci_packages ]] || fail ".ci/run has no require_packages line"
  for package in $ci_packages; do
    case $release in
      trixie | sid) echo "${renamed[$package]:-$package}" ;;
      *) echo "$package" ;;
    esac
  done
  printf '%s\n' clang clang-tidy git passwd gzip binutils dpkg-dev lintian devscripts
}

mirror=$(debian_archive) || fail "no Debian archive to make the chroots from"

# healthy ROOT PACKAGES: whether the chroot at ROOT was made for PACKAGES less than a week
# ago, runs, and has them all installed.
healthy() {
  local root=$1 packages=$2 status
  [[ -f $root/etc/tvchan-chroot ]] || return 1
  [[ $(cat "$root/etc/tvchan-chroot") == "$packages" ]] || return 1
  [[ -n $(find "$root/etc/tvchan-chroot" -mtime -7) ]] || return 1
  # shellcheck disable=SC2086 # the packages are words
  status=$(chroot "$root" dpkg-query -W -f='${db:Status-Abbrev}\n' $packages 2>/dev/null) ||
    return 1
  [[ -z $(grep -v '^ii ' <<<"$status") ]] || return 1
  chroot "$root" id -u "$user" >/dev/null 2>&1
}

# make_chroot RELEASE: the chroot of RELEASE, kept if healthy, made anew otherwise.
make_chroot() {
  local release=$1 root="$chroots/$1" packages options
  packages=$(chroot_packages "$release")
  if healthy "$root" "$packages"; then
    echo "debian releases: ${release}: the chroot in ${root} is reused"
    return
  fi
  rm -rf "$root" "$root.new"
  mkdir -p "$chroots"
  options=(--variant=apt --include="$(tr '\n' ',' <<<"$packages")"
    --hook-dir=/usr/share/mmdebstrap/hooks/eatmydata
    --customize-hook="chroot \"\$1\" useradd --create-home --shell /bin/bash $user")
  # Unstable's Release file may be past its Valid-Until date on the mirror; the signature
  # is checked all the same.
  [[ $release == sid ]] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  # Waited for in the background, so that a check that stops ends it.
  mmdebstrap "${options[@]}" "$release" "$root.new" "$mirror" >"$work/${release}-mmdebstrap.log" 2>&1 &
  local maker=$!
  trap 'kill "$maker" 2>/dev/null; exit 1' TERM
  wait "$maker" || {
    tail -n 30 "$work/${release}-mmdebstrap.log" >&2
    fail "${release}: mmdebstrap failed (log: $work/${release}-mmdebstrap.log)"
  }
  trap - TERM
  printf '%s\n' "$packages" >"$root.new/etc/tvchan-chroot"
  mv "$root.new" "$root"
  healthy "$root" "$packages" || fail "${release}: the new chroot in ${root} is not whole"
}

# in_chroot RELEASE WHO COMMAND: runs COMMAND in the chroot of RELEASE, as in_root does.
in_chroot() {
  in_root "$chroots/$1" "$2" "$3"
}

# clone RELEASE NAME: a fresh clone of the commit in the user's home in the chroot.
clone() {
  local root="$chroots/$1" folder owner
  folder="$root/home/$user/$2"
  rm -rf "$folder"
  git clone --quiet --no-checkout "$PWD" "$folder"
  git -C "$folder" -c advice.detachedHead=false checkout --quiet "$commit"
  owner=$(chroot "$root" id -u "$user"):$(chroot "$root" id -g "$user")
  chown -R "$owner" "$folder"
}

# same_answers RELEASE NAME PROGRAM: PROGRAM (a path in the chroot) answers the long and the
# fatal session as this machine's Debian 12 build does.
same_answers() {
  local release=$1 name=$2 program=$3 root="$chroots/$1" line part
  local results="/home/$user/answers-$name"
  rm -rf "${root}${results}"
  mkdir -p "${root}${results}"
  cp "$work/session.txt" "$work/fatal.txt" "${root}${results}/"
  chmod -R a+rwX "${root}${results}"
  in_chroot "$release" "$user" "cd $results
    status=0; $program <session.txt >session.out 2>session.err || status=\$?; echo \$status >session.status
    status=0; $program <fatal.txt >fatal.out 2>fatal.err || status=\$?; echo \$status >fatal.status"
  for part in session.out session.err session.status fatal.out fatal.err fatal.status; do
    if ! cmp -s "$work/debian-12.$part" "${root}${results}/$part"; then
      if [[ $part == session.out ]]; then
        line=$(first_difference "$work/debian-12.$part" "${root}${results}/$part")
        echo "first difference at output line ${line}:" >&2
        echo "  Debian 12: $(sed -n "${line}p" "$work/debian-12.$part")" >&2
        echo "  ${release} ${name}: $(sed -n "${line}p" "${root}${results}/$part")" >&2
      else
        diff "$work/debian-12.$part" "${root}${results}/$part" | head -n 20 >&2 || true
      fi
      failed "${release}: ${name} answers differently from Debian 12 (${part})"
      return
    fi
  done
  echo "debian releases: ${release}: ${name} answers both sessions as Debian 12 does"
}

rm -rf "$work"
mkdir -p "$work"
commit=$(git rev-parse HEAD)
test_command=$(readme_test_command)

# The chroots are made (or found healthy) side by side, while the Debian 12 build below
# runs: making one waits mostly on the network and on dpkg. A check that stops early ends
# them.
chroot_makers=()
stop_chroot_makers() {
  local pid
  for pid in "${chroot_makers[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_chroot_makers EXIT
for release in "${releases[@]}"; do
  make_chroot "$release" >"$work/${release}-chroot.log" 2>&1 &
  chroot_makers+=("$!")
done

# The answers of this machine's Debian 12 build, the default one.
awk -f tools/long_session.awk >"$work/session.txt"
printf '14\nx\n' >"$work/fatal.txt"
cmake -S . -B "$work/debian-12" -DTVCHAN_TESTS=OFF >"$work/debian-12.log" 2>&1
cmake --build "$work/debian-12" --target tvchan --parallel 2 >>"$work/debian-12.log" 2>&1
for session in session fatal; do
  status=0
  "$work/debian-12/tvchan" <"$work/$session.txt" >"$work/debian-12.$session.out" \
    2>"$work/debian-12.$session.err" || status=$?
  echo "$status" >"$work/debian-12.$session.status"
done
[[ $(cat "$work/debian-12.session.status") == 0 && $(cat "$work/debian-12.fatal.status") == 101 ]] ||
  fail "the Debian 12 build ends the sessions with $(cat "$work"/debian-12.*.status | tr '\n' ' ')"
step "the Debian 12 build's answers are in $work"

for index in "${!releases[@]}"; do
  release=${releases[$index]}
  if ! wait "${chroot_makers[$index]}"; then
    chroot_makers=()
    cat "$work/${release}-chroot.log" >&2
    fail "${release}: no chroot"
  fi
  cat "$work/${release}-chroot.log"
done
chroot_makers=()
trap - EXIT

for release in "${releases[@]}"; do
  root="$chroots/$release"
  step "${release}: the chroot is ready: $(chroot "$root" g++ --version | head -n 1)," \
    "$(chroot "$root" clang++ --version | head -n 1)"

  for compiler in g++ clang; do
    clone "$release" "tvchan-$compiler"
    environment=""
    [[ $compiler == clang ]] && environment="export CXX=clang++;"
    log="$work/${release}-${compiler}-tests.log"
    if in_chroot "$release" "$user" "$environment cd tvchan-$compiler && bash -c $(printf %q "$test_command")" \
      >"$log" 2>&1; then
      grep -E 'tests passed|Total Test time' "$log" || true
      step "${release}: README's test command passes with ${compiler}"
    else
      failed "${release}: README's test command fails with ${compiler}" "$log"
    fi
    # The program, if it was built, whether or not the tests passed.
    if [[ -x $root/home/$user/tvchan-$compiler/build/tvchan ]]; then
      same_answers "$release" "$compiler" "/home/$user/tvchan-$compiler/build/tvchan"
    fi
  done

  # package.sh builds from two clones of the clone, as it does here.
  clone "$release" tvchan-package
  log="$work/${release}-package.log"
  if in_chroot "$release" "$user" "cd tvchan-package && bash .ci/checks/package.sh" >"$log" 2>&1; then
    step "${release}: package.sh passes"
  else
    failed "${release}: package.sh fails" "$log"
  fi

  # The package, if one was built, installed and removed by apt as README.md says, with what
  # it recommends.
  debs=("$root/home/$user/tvchan-package/build-package-check/first/tvchan/build-package"/tvchan_*.deb)
  if [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]]; then
    package_name=$(basename "${debs[0]}")
    cp "${debs[0]}" "$root/$package_name"
    log="$work/${release}-apt.log"
    if in_chroot "$release" root "apt-get install -y ./$package_name" >"$log" 2>&1; then
      same_answers "$release" installed /usr/bin/tvchan
      if ! in_chroot "$release" root "apt-get remove -y tvchan" >>"$log" 2>&1; then
        failed "${release}: apt cannot remove tvchan" "$log"
      elif [[ -e $root/usr/bin/tvchan ]]; then
        failed "${release}: /usr/bin/tvchan is left after apt remove"
      else
        step "${release}: the package installs and removes; Depends:" \
          "$(dpkg-deb -f "${debs[0]}" Depends); Recommends: $(dpkg-deb -f "${debs[0]}" Recommends)"
      fi
    else
      failed "${release}: apt cannot install ${package_name}" "$log"
    fi
    rm -f "$root/$package_name"
  else
    failed "${release}: package.sh left no single package"
  fi

  if [[ $release == trixie ]]; then
    clone "$release" tvchan-tidy
    log="$work/${release}-tidy.log"
    if in_chroot "$release" "$user" "cd tvchan-tidy && bash .ci/checks/40-clang-tidy.sh" >"$log" 2>&1; then
      step "${release}: 40-clang-tidy.sh passes with" \
        "$(grep -m 1 'LLVM version' "$log" | sed 's/^ *//')"
    else
      failed "${release}: 40-clang-tidy.sh fails" "$log"
    fi
  fi
done

if ((${#failures[@]} > 0)); then
  printf '  %s\n' "${failures[@]}" >&2
  fail "${#failures[@]} steps failed, after $((SECONDS - started)) s"
fi
echo "debian releases: passed in $((SECONDS - started)) s"
