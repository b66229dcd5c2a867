#!/usr/bin/env bash
# README.md followed from the top on a fresh machine: a minimal Debian (mmdebstrap
# --variant=apt, plus git for the clone) made anew for each release, from the Debian archive
# that this machine's apt uses. Each indented `apt-get` line of README.md is run as root in
# the order README gives it, without recommended packages, and each of README's commands as
# a new user in a fresh clone of the commit, after exactly the packages README names before
# it:
#   - the run command, fed README's first session on standard input: it must answer as the
#     session shows, status 0; and again at a pseudo-terminal, where an arrow key must edit
#     the line (without Readline it would be typed into it and end the dialogue);
#   - the package command, then README's `apt-get install ./...deb`, and the installed
#     program answering the session;
#   - the test command: every test passes, none is skipped.
# Commands and packages are read from README.md, so the two cannot part. A release stops at
# its first failed step, the other releases go on; the check fails at the end, naming what
# failed. Prints each step's time.
# TVCHAN_README_RELEASES="bookworm" checks fewer (the default: bookworm trixie sid).
set -euo pipefail
source .ci/packages.sh
source .ci/chroot.sh

require_packages mmdebstrap git util-linux python3

read -r -a releases <<<"${TVCHAN_README_RELEASES:-bookworm trixie sid}"
work="$PWD/build-readme-fresh-machine"
user=newcomer
started=$SECONDS
commit=$(git rev-parse HEAD)

fail() {
  echo "readme check: $*" >&2
  exit 1
}
failures=()
failed() {
  local what=$1 log=${2:-}
  [[ -n $log ]] && tail -n 30 "$log" | sed 's/\.\.\.\.*/ /' >&2
  echo "readme check: FAILED: ${what}${log:+ (log: ${log})}" >&2
  failures+=("$what")
}
step() {
  echo "readme check: $* ($((SECONDS - started)) s so far)"
}

# README's indented lines that a reader runs, in order: `apt-get ...` lines, and the run,
# package and test commands (each must be there once).
readme_steps() {
  sed -n 's/^    \(apt-get .*\)$/\1/p; s/^    \(cmake -S .*\)$/\1/p' README.md
}
run_command=$(sed -n 's/^    \(cmake -S .*&& build\/tvchan\)$/\1/p' README.md)
package_command=$(sed -n 's/^    \(cmake -S .*cpack -G DEB.*\)$/\1/p' README.md)
test_command=$(sed -n 's/^    \(cmake -S .*ctest .*\)$/\1/p' README.md)
for name in run_command package_command test_command; do
  [[ -n ${!name} && $(wc -l <<<"${!name}") -eq 1 ]] || fail "README.md has no single ${name//_/ }"
done

# README's first session: the block that starts with "$ build/tvchan", what the run
# command starts. A line that follows the question is what the user typed; the others are
# what the program writes.
question='Input channel (2 through 36) or 0 to exit'
session=$(awk '/^    \$ build\/tvchan$/ { on = 1; next } on && !/^    / && !/^$/ { exit } on { print }' README.md |
  sed 's/^    //' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
[[ -n $session ]] || fail "README.md shows no session starting with \$ build/tvchan"
session_input='' session_output='' previous=''
while IFS= read -r line; do
  if [[ $previous == "$question" ]]; then
    session_input+="$line"$'\n'
  else
    session_output+="$line"$'\n'
  fi
  previous=$line
done <<<"$session"
[[ $session_input == *$'\n'* ]] || fail "README's session types nothing"

mirror=$(debian_archive) || fail "no Debian archive to make the chroots from"

rm -rf "$work"
mkdir -p "$work"
printf '%s' "$session_input" >"$work/session.in"
printf '%s' "$session_output" >"$work/session.expected"

# make_root RELEASE: a fresh minimal chroot of RELEASE with git and the user, and no
# package lists, as a new machine has them.
make_root() {
  local release=$1 root="$work/$1"
  # passwd: useradd, for the check's user; Debian 13 on leaves it out of a minimal system.
  local options=(--variant=apt --include=git,passwd --hook-dir=/usr/share/mmdebstrap/hooks/eatmydata
    --customize-hook="chroot \"\$1\" useradd --create-home --shell /bin/bash $user"
    --customize-hook='cp /etc/resolv.conf "$1/etc/resolv.conf"')
  [[ $release == sid ]] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
  mmdebstrap "${options[@]}" "$release" "$root" "$mirror" >"$work/$release-mmdebstrap.log" 2>&1 || return 1
  # A reader confirms apt's question; recommended packages are not installed, so that
  # nothing README leaves out comes in with them.
  printf '%s\n' 'APT::Get::Assume-Yes "true";' 'APT::Install-Recommends "false";' \
    >"$root/etc/apt/apt.conf.d/90readme-check"
  git clone --quiet --no-checkout "$PWD" "$root/home/$user/tvchan"
  git -C "$root/home/$user/tvchan" -c advice.detachedHead=false checkout --quiet "$commit"
  chroot "$root" chown -R "$user:$user" "/home/$user/tvchan"
}

# at_terminal ROOT LOG: the run command at a pseudo-terminal: 4, Left, 1 and Enter must
# make the line 14 and its report, and 0 end the dialogue with status 0.
at_terminal() {
  local root=$1 log=$2
  python3 - "$root" "$user" "cd tvchan && $run_command" >"$log" 2>&1 <<'EOF'
import os, pty, select, sys, time
root, user, command = sys.argv[1:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--", "bash", "-c",
        'mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" && '
        'exec chroot "$0" runuser -l "$1" -c "TERM=xterm $2"', root, user, command])
seen = b""
def wait_for(text, seconds):
    global seen
    end = time.monotonic() + seconds
    while text not in seen:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit("no %r on the terminal; it shows:\n%s" % (text, seen.decode(errors="replace")))
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            sys.exit("the terminal closed before %r; it showed:\n%s" % (text, seen.decode(errors="replace")))
        seen += chunk
wait_for(b"or 0 to exit", 600)
os.write(fd, b"4\x1b[D1\r")
wait_for(b"Channel 14 is UHF", 30)
os.write(fd, b"0\r")
wait_for(b"out of range, exiting", 30)
_, status = os.waitpid(pid, 0)
print(seen.decode(errors="replace"))
sys.exit(0 if os.waitstatus_to_exitcode(status) == 0 else "status %d" % os.waitstatus_to_exitcode(status))
EOF
}

# answers LOG: whether the output in LOG ends with README's session.
answers() {
  local log=$1
  [[ $(tail -c "$(wc -c <"$work/session.expected")" "$log") == "$(cat "$work/session.expected")" ]]
}

follow_readme() {
  local release=$1 root="$work/$1" line log status packages=()
  local index=0
  while IFS= read -r line; do
    # A release stops at its first failure: what follows needs what went before, and a
    # test suite without the editor would wait out the bound of every terminal test.
    ((${#failures[@]} == 0)) || return 0
    index=$((index + 1))
    log="$work/$release-$index.log"
    case $line in
      apt-get\ install\ ./*)
        if in_root "$root" root "cd /home/$user/tvchan && DEBIAN_FRONTEND=noninteractive $line" >"$log" 2>&1 &&
          in_root "$root" "$user" "tvchan" <"$work/session.in" >"$log.session" 2>&1 &&
          answers "$log.session"; then
          step "$release: README's $line installs the package, and tvchan answers the session"
        else
          failed "$release: README's $line, then tvchan" "$log"
        fi
        ;;
      apt-get\ remove*) ;; # the package is checked installed; its removal is package.sh's
      apt-get\ *)
        [[ $line == apt-get\ install* ]] && packages+=(${line#apt-get install })
        if in_root "$root" root "DEBIAN_FRONTEND=noninteractive $line" >"$log" 2>&1; then
          step "$release: $line"
        else
          failed "$release: README's $line" "$log"
        fi
        ;;
      "$run_command")
        status=0
        in_root "$root" "$user" "cd tvchan && $line" <"$work/session.in" >"$log" 2>&1 || status=$?
        if [[ $status -eq 0 ]] && answers "$log"; then
          step "$release: the run command answers README's session after: ${packages[*]}"
        else
          failed "$release: the run command (status $status) after: ${packages[*]}" "$log"
        fi
        if at_terminal "$root" "$log.terminal"; then
          step "$release: at a terminal, an arrow key edits the line"
        else
          failed "$release: the run command at a terminal: no line editing" "$log.terminal"
        fi
        ;;
      "$package_command")
        if in_root "$root" "$user" "cd tvchan && $line" >"$log" 2>&1; then
          step "$release: the package command after: ${packages[*]}"
        else
          failed "$release: the package command after: ${packages[*]}" "$log"
        fi
        ;;
      "$test_command")
        if in_root "$root" "$user" "cd tvchan && $line" >"$log" 2>&1; then
          # A test skipped for want of a privilege (a mount namespace, as a user) says so
          # in its name; any other skip is for want of a tool README does not name.
          if sed -n '/tests did not run/,$p' "$log" | grep '(Skipped)' |
            grep -v '(skipped: no mount namespace'; then
            failed "$release: the test command skips tests after: ${packages[*]}" "$log"
          else
            step "$release: the test command passes, nothing skipped for a missing tool, after: ${packages[*]}:" \
              "$(grep -E 'tests passed' "$log")"
          fi
        else
          failed "$release: the test command after: ${packages[*]}" "$log"
        fi
        ;;
      *) ;; # another build command of README (such as an install from source)
    esac
  done < <(readme_steps)
}

# check_release RELEASE: README followed in a new chroot of RELEASE; what failed is left in
# $work/RELEASE.failures.
check_release() {
  local release=$1
  if make_root "$release"; then
    step "$release: a fresh minimal chroot"
    follow_readme "$release"
  else
    failed "$release: mmdebstrap" "$work/$release-mmdebstrap.log"
  fi
  printf '%s\n' "${failures[@]}" >"$work/$release.failures"
  # The chroot is kept only when something failed, to look into.
  ((${#failures[@]} > 0)) || rm -rf "${work:?}/$release"
}

# The releases side by side: each waits mostly on one build of two jobs, on the network
# and on dpkg. A check that stops ends them.
checkers=()
trap 'for pid in "${checkers[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
for release in "${releases[@]}"; do
  check_release "$release" >"$work/$release.log" 2>&1 &
  checkers+=("$!")
done
for index in "${!releases[@]}"; do
  release=${releases[$index]}
  wait "${checkers[$index]}" || true
  cat "$work/$release.log"
  if [[ ! -f $work/$release.failures ]]; then
    failures+=("$release: the check stopped")
  else
    while IFS= read -r line; do
      [[ -n $line ]] && failures+=("$line")
    done <"$work/$release.failures"
  fi
done
checkers=()
trap - EXIT

if ((${#failures[@]} > 0)); then
  printf '  %s\n' "${failures[@]}" >&2
  fail "${#failures[@]} steps failed, after $((SECONDS - started)) s"
fi
echo "readme check: passed in $((SECONDS - started)) s"
