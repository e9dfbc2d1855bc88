#!/usr/bin/env bash
# Installs the Debian packages that a build of quadrantial needs and this
# machine lacks, as root or through sudo.
#   tools/install_packages.sh build   the compiler, CMake, Ninja, GMP and MPFR
#   tools/install_packages.sh test    those and what the tests need
set -euo pipefail

build=(g++ cmake ninja-build pkg-config libgmp-dev libmpfr-dev)
test=("${build[@]}" libgtest-dev python3)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  *)
    echo "usage: tools/install_packages.sh build|test" >&2
    exit 2
    ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "install_packages.sh: installing ${missing[*]} needs root or sudo" >&2
    exit 1
  }
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
