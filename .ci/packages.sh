# Sourced by the CI scripts: installs Debian packages that the machine lacks.

# require_packages NAME...: installs each named package that is not installed yet.
require_packages() {
  local needed=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      needed+=("$package")
  done
  ((${#needed[@]} > 0)) || return 0
  echo "Installing ${needed[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The package lists of a fresh machine may be stale or missing; refresh them only then.
  apt-get install -y --no-install-recommends "${needed[@]}" ||
    { apt-get update && apt-get install -y --no-install-recommends "${needed[@]}"; }
}

# second_clang: the version of the clang that the fuzz and build-configuration checks take
# besides the release's default clang: 16 on Debian 12, whose default is clang 14, and
# elsewhere the default clang's own version, which its package names.
second_clang() {
  local codename version
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [[ $codename == bookworm ]]; then
    echo 16
    return
  fi
  version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p; T; q')
  [[ -n $version ]] || { echo "no clang package names its version" >&2; return 1; }
  echo "$version"
}
