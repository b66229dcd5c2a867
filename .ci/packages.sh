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
