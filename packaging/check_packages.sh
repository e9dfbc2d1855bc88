#!/usr/bin/env bash
# Builds the Debian packages with the distribution's compiler and linker flags,
# checks them with lintian (any error or warning fails), installs them into a
# scratch dpkg root and uses what they installed: the programs and their
# manual pages, and the engine from a C++17 project through CMake and through
# pkg-config.
#   packaging/check_packages.sh BUILD_DIR [static|shared]
# BUILD_DIR is configured (or reconfigured) for the packages: prefix /usr, no
# tests, the engine static (the default: packages quadrantial and
# libquadrantial-dev) or shared (and libquadrantialMAJOR besides). The scratch
# trees go to BUILD_DIR/package-check.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != static ] && [ "$2" != shared ]; }; then
  echo "usage: packaging/check_packages.sh BUILD_DIR [static|shared]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
build=$(realpath -m "$1")
engine=${2:-static}
work="$build/package-check"
umask 022

section() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check_packages: $*" >&2
  exit 1
}

section "build with the distribution's hardening flags ($engine engine)"
# The packaged calculator links GMP, MPFR and the C library shared, as the
# distribution asks (lintian rejects an embedded GMP): security updates of
# those libraries reach it. Only the C++ runtime is its own copy.
# -D_FORTIFY_SOURCE comes with CPPFLAGS; bindnow (-z now) with hardening=+all.
# None of these flags touches floating-point semantics.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
echo "CXXFLAGS: $cxxflags"
echo "LDFLAGS:  $ldflags"
shared=OFF
[ "$engine" = shared ] && shared=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUADRANTIAL_BUILD_TESTS=OFF -DQUADRANTIAL_SHARED_LIBRARY="$shared" \
  -DQUADRANTIAL_STATIC_PROGRAM=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cmake --build "$build"

section "packages"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
program_package=$(ls "$build"/quadrantial_*.deb)
development_package=$(ls "$build"/libquadrantial-dev_*.deb)
packages=("$program_package" "$development_package")
if [ "$engine" = shared ]; then
  packages+=("$(ls "$build"/libquadrantial[0-9]*_*.deb)")
fi
version=$(dpkg-deb -f "$program_package" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "the packages are version $version, packaging/changelog says $changelog_version"
for package in "${packages[@]}"; do
  echo "$(dpkg-deb -f "$package" Package): Depends: $(dpkg-deb -f "$package" Depends)"
done
# The program and the development files install without each other.
for package in "$program_package" "$development_package"; do
  if dpkg-deb -f "$package" Depends | grep -Eq '(^|[ ,])(quadrantial|libquadrantial-dev)([ ,(]|$)'; then
    fail "$(basename "$package") depends on the other package"
  fi
done

section "lintian"
report="$build/lintian.txt"
# lintian says on standard error that it runs as root; that is all it says there.
if ! lintian --fail-on error,warning --info --display-level '>=pedantic' "${packages[@]}" \
    2> >(grep -v 'running with root privileges' >&2) | tee "$report"; then
  fail "lintian reports errors or warnings (see $report)"
fi
# Hardening is only a note to lintian; here a missing flag fails.
if grep -E '^[A-Z]: .*hardening-' "$report"; then
  fail "the binaries lack some of the distribution's hardening"
fi
echo "lintian: no errors, no warnings ($(grep -c '^[IP]:' "$report" || true) notes)"

section "installed into a scratch root"
scratch="$work/root"
rm -rf "$work" && mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
# All packages in one root: a file in two of them would stop an install. The
# root has no libc or GMP of its own: dependencies are forced (see dpkg.log).
for package in "${packages[@]}"; do
  dpkg --root="$scratch" --force-depends --force-script-chrootless -i "$package" \
    >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg could not install $package"; }
  echo "installed $(basename "$package")"
done
# A shared engine is found in the scratch root, not in the build tree.
multiarch_libdir=$(realpath "$(dirname "$(find "$scratch/usr/lib" -name quadrantial.pc)")/..")
export LD_LIBRARY_PATH="$multiarch_libdir"

program="$scratch/usr/bin/quadrantial"
if [ "$engine" = shared ]; then
  ldd "$program" | grep -q "$scratch/.*libquadrantial\.so\." ||
    fail "the installed program does not use the installed shared engine"
fi
expect_output() {
  local expected=$1
  shift
  local printed
  printed=$("$program" "$@")
  [ "$printed" = "$expected" ] || fail "quadrantial $* printed '$printed', not '$expected'"
  echo "quadrantial $* -> $printed"
}
expect_output 0.0191171 4 50 5 10 3
expect_output 0.0167578 4 50 5 10
expect_output 0.997641 4 50 5 10 2
expect_output 2.20876e-059 0 100 100 0 3
batch="$scratch/usr/bin/quadrantial-batch"
[ -x "$batch" ] || fail "quadrantial-batch is not installed"
printed=$(printf '4 50 5 10\n' | "$batch" -r two_tail)
[ "$printed" = "$(printf '4 50 5 10\t0.0191171')" ] || fail "quadrantial-batch printed '$printed'"
echo "quadrantial-batch -r two_tail on 4 50 5 10 -> $printed"
report="$scratch/usr/bin/quadrantial-report"
[ -x "$report" ] || fail "quadrantial-report is not installed"
"$report" 4 50 5 10 | grep -q 'p-value (two-sided) *0.0191171$' ||
  fail "quadrantial-report does not report the two-tailed P-value of 4 50 5 10"
echo "quadrantial-report 4 50 5 10: labelled"

man_dir="$scratch/usr/share/man"
for installed in "$scratch"/usr/bin/*; do
  name=$(basename "$installed")
  page=$(man -M "$man_dir" -w "$name") || fail "no manual page for $name"
  [ "$page" = "$man_dir/man1/$name.1.gz" ] || fail "man finds '$page' for $name"
  MANPATH="$man_dir" man -P cat "$name" >/dev/null 2>&1 || fail "man cannot show the page of $name"
  echo "man $name -> $page"
done
MANPATH="$man_dir" man -P cat quadrantial 2>/dev/null | grep -q "Fisher's exact test" ||
  fail "the manual page of quadrantial does not describe Fisher's exact test"

expected_report="quadrantial $version, C++ 201703, 2^-3 = 0.125"

section "a C++17 project through CMake"
consumer="$work/consumer-cmake"
cmake -S examples/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/usr" -DCMAKE_CXX_STANDARD=17
found=$(sed -n 's/^quadrantial_DIR:PATH=//p' "$consumer/CMakeCache.txt")
case "$found" in
  "$scratch"/usr/lib/*/cmake/quadrantial) echo "found the CMake package in $found" ;;
  *) fail "the consumer found quadrantial in '$found', not in the scratch root" ;;
esac
cmake --build "$consumer"
"$consumer/screen_trial_arms"
reported=$("$consumer/report_version")
echo "$reported"
[ "$reported" = "$expected_report" ] || fail "report_version printed '$reported', not '$expected_report'"

section "a C++17 program through pkg-config"
# The scratch root stands in for /: the .pc file names /usr, GMP and MPFR come
# from the machine's own pkg-config directories.
system_pc_path=$(pkg-config --variable pc_path pkg-config)
export PKG_CONFIG_SYSROOT_DIR="$scratch"
export PKG_CONFIG_LIBDIR="$multiarch_libdir/pkgconfig:$system_pc_path"
[ "$(pkg-config --modversion quadrantial)" = "$version" ] ||
  fail "pkg-config reports version $(pkg-config --modversion quadrantial)"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs quadrantial)"
echo "pkg-config --cflags --libs quadrantial: ${pc_flags[*]}"
mkdir -p "$work/consumer-pkg-config"
for example in report_version screen_trial_arms; do
  c++ -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror -O2 \
    "examples/consumer/$example.cpp" "${pc_flags[@]}" -o "$work/consumer-pkg-config/$example"
done
"$work/consumer-pkg-config/screen_trial_arms" >/dev/null
reported=$("$work/consumer-pkg-config/report_version")
echo "$reported"
[ "$reported" = "$expected_report" ] || fail "report_version printed '$reported', not '$expected_report'"

section "packages checked"
ls -l "${packages[@]}"
