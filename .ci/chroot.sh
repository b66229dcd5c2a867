# Sourced by the CI scripts that work in chroots of Debian releases.

# in_root ROOT WHO COMMAND: runs COMMAND in the chroot at ROOT, as root or as the user of a
# login shell, with this machine's /dev, a /proc and an empty /tmp of its own. The mounts are
# made in a mount namespace of their own, which takes them away at its end.
in_root() {
  local root=$1 who=$2 command=$3
  unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 who=$2 command=$3
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    if [[ $who == root ]]; then
      exec chroot "$root" /bin/bash -c "$command"
    fi
    exec chroot "$root" runuser -l "$who" -c "$command"' bash "$root" "$who" "$command"
}

# debian_archive: prints the Debian archive of this machine's apt (http://deb.debian.org/debian
# here), from which the chroots are made: the source of its own release, not of the security
# or updates suites; read from apt's configuration, which a machine without package lists has
# too.
debian_archive() {
  local codename archive
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  archive=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v release="$codename" '!found && $2 == release { sub(/\/$/, "", $1); print $1; found = 1 }')
  [[ -n $archive ]] || { echo "this machine's apt has no source for ${codename:-its release}" >&2; return 1; }
  printf '%s\n' "$archive"
}
