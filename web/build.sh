#!/bin/sh
# Builds the web calculator: the engine compiled to WebAssembly with GMP and
# MPFR built from Debian's source packages, and the static page around it.
#
#   web/build.sh [build folder]        (default: build-web)
#
# The page lands in <build folder>/site/; serve it with
#   python3 -m http.server -d <build folder>/site
# or open <build folder>/site/index.html from disk.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(mkdir -p "${1:-build-web}" && cd "${1:-build-web}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
deps="$build_dir/deps"
prefix="$deps/prefix"

# Debian's emscripten finds its JavaScript modules through NODE_PATH when the
# node on PATH is not Debian's own.
if [ -z "${NODE_PATH:-}" ]; then
  acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m 1 '/acorn$' || true)
  if [ -n "$acorn" ]; then
    NODE_PATH=$(dirname "$acorn")
    export NODE_PATH
  fi
fi

# apt-get source needs a deb-src line; add one beside the deb lines if there
# is none (the build then runs as root, as CI does).
ensure_deb_src() {
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "build.sh: no deb-src line for apt-get source; add one or run as root" >&2
    exit 1
  fi
  sed -n '/^Types: *deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    sed 's/^Types: *deb$/Types: deb-src/' > /etc/apt/sources.list.d/quadrantial-deb-src.sources
  if [ ! -s /etc/apt/sources.list.d/quadrantial-deb-src.sources ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/quadrantial-deb-src.list
    rm -f /etc/apt/sources.list.d/quadrantial-deb-src.sources
  fi
  apt-get update -q >&2
}

# Unpacks Debian's source package $1 into deps/ and prints its folder.
fetch_source() {
  folder=$(find "$deps" -maxdepth 1 -type d -name "$2-*" | head -n 1)
  if [ -z "$folder" ]; then
    ensure_deb_src
    (cd "$deps" && apt-get source -q "$1" > "$deps/$1-source.log" 2>&1) ||
      { cat "$deps/$1-source.log" >&2; exit 1; }
    folder=$(find "$deps" -maxdepth 1 -type d -name "$2-*" | head -n 1)
  fi
  echo "$folder"
}

# GMP and MPFR as static WebAssembly archives, built once per build folder.
build_multiprecision() {
  if [ -f "$prefix/lib/libmpfr.a" ] && [ -f "$prefix/lib/libgmp.a" ]; then
    return
  fi
  mkdir -p "$deps"
  gmp_source=$(fetch_source gmp gmp)
  mpfr_source=$(fetch_source mpfr4 mpfr4)
  echo "build.sh: building GMP for WebAssembly"
  # Debian's source leaves out the manual but not its place in configure.
  if [ ! -f "$gmp_source/doc/Makefile.in" ]; then
    mkdir -p "$gmp_source/doc"
    printf 'all install install-data install-exec uninstall check clean distclean:\n\t@:\n' \
      > "$gmp_source/doc/Makefile.in"
  fi
  (cd "$gmp_source" &&
    emconfigure ./configure --host=none --disable-assembly --disable-shared --enable-static \
      --disable-cxx --prefix="$prefix" CFLAGS="-O2" > "$deps/gmp-configure.log" 2>&1 &&
    emmake make -j "$jobs" > "$deps/gmp-make.log" 2>&1 &&
    emmake make install > "$deps/gmp-install.log" 2>&1) ||
    { tail -n 30 "$deps"/gmp-*.log >&2; exit 1; }
  echo "build.sh: building MPFR for WebAssembly"
  (cd "$mpfr_source" && { [ ! -f Makefile ] || make distclean > /dev/null 2>&1 || true; } &&
    emconfigure ./configure --host=none --disable-shared --enable-static \
      --with-gmp="$prefix" --prefix="$prefix" CFLAGS="-O2" \
      > "$deps/mpfr-configure.log" 2>&1 &&
    emmake make -j "$jobs" > "$deps/mpfr-make.log" 2>&1 &&
    emmake make install > "$deps/mpfr-install.log" 2>&1) ||
    { tail -n 30 "$deps"/mpfr-*.log >&2; exit 1; }
}



# The constant tables, written by the generator compiled natively.
generate_tables() {
  mkdir -p "$build_dir/generated" "$build_dir/include/quadrantial"
  tables="$build_dir/generated/prime_tables.cpp"
  if [ ! -f "$tables" ] || [ "$source_dir/generator/generate_prime_tables.cpp" -nt "$tables" ]; then
    echo "build.sh: generating the prime tables"
    "${CXX:-c++}" -std=c++20 -O2 -ffp-contract=off -I"$source_dir/engine" \
      "$source_dir/generator/generate_prime_tables.cpp" -o "$build_dir/generate_prime_tables" \
      $(pkg-config --cflags --libs mpfr gmp)
    "$build_dir/generate_prime_tables" "$tables"
  fi
  version=$(sed -n 's/^project(quadrantial VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
  IFS=. read -r major minor patch <<VERSION
$version
VERSION
  sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$version/" \
    "$source_dir/engine/include/quadrantial/version.hpp.in" \
    > "$build_dir/include/quadrantial/version.hpp"
}

# The engine's sources as engine/CMakeLists.txt and engine/accurate_sources.txt
# list them, the request layer's as request/sources.txt does, the batch record
# processor, and the binding.
list_sources() {
  sed -n '/^add_library(quadrantial_engine/,/)$/s/^ *\([a-z_/]*\.cpp\).*/\1/p' \
    "$source_dir/engine/CMakeLists.txt" | sed "s|^|$source_dir/engine/|"
  grep -v '^#' "$source_dir/engine/accurate_sources.txt" | sed "s|^|$source_dir/engine/|"
  echo "$build_dir/generated/prime_tables.cpp"
  grep -v '^#' "$source_dir/request/sources.txt" | sed "s|^|$source_dir/request/|"
  for file in record_processor.cpp result_columns.cpp quoted_fields.cpp; do
    echo "$source_dir/app/batch/$file"
  done
  for file in "$source_dir"/web/src/*.cpp; do
    echo "$file"
  done
}

# Every probability is a fixed sequence of separately rounded operations, in
# WebAssembly as natively: no contraction, no fast-math.
compile_flags="-std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  -Wsign-conversion -I$source_dir/engine -I$source_dir/engine/include -I$build_dir/include
  -I$source_dir/request -I$source_dir/app -I$source_dir/app/batch -isystem $prefix/include
  -include $source_dir/web/src/older_libcxx.hpp"

compile_module() {
  objects="$build_dir/objects"
  mkdir -p "$objects"
  echo "build.sh: compiling the engine to WebAssembly"
  list_sources | while read -r file; do
    object="$objects/$(echo "${file#"$source_dir"/}" | tr '/' '_').o"
    if [ ! -f "$object" ] || [ "$file" -nt "$object" ] || [ "$source_dir/web/build.sh" -nt "$object" ] ||
      [ -n "$(find "$source_dir/engine" "$source_dir/request" "$source_dir/app" "$source_dir/web/src" -name '*.hpp' \
        -newer "$object" | head -n 1)" ]; then
      echo "$file $object"
    fi
  done | xargs -r -n 2 -P "$jobs" sh -c 'em++ $0 -c "$1" -o "$2"' "$compile_flags"
  list_sources | while read -r file; do
    echo "$objects/$(echo "${file#"$source_dir"/}" | tr '/' '_').o"
  done > "$objects/list"
  # One JavaScript file with the WebAssembly inside, so that the page also
  # works opened from disk, where nothing else can be fetched.
  em++ -O2 $(cat "$objects/list") "$prefix/lib/libmpfr.a" "$prefix/lib/libgmp.a" -lembind \
    -sMODULARIZE=1 -sEXPORT_NAME=QuadrantialModule -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 \
    -sENVIRONMENT=web,worker -sFILESYSTEM=0 -o "$build_dir/quadrantial.js"
}

# The page: its files, the module, and the worker's source as a string, from
# which the page starts the worker through a Blob (a file:// page may start no
# worker from a file).
assemble_site() {
  site="$build_dir/site"
  mkdir -p "$site"
  cp "$source_dir"/web/site/* "$site/"
  cp "$build_dir/quadrantial.js" "$site/quadrantial.js"
  python3 - "$build_dir/quadrantial.js" "$source_dir/web/site/csv.js" \
    "$source_dir/web/worker/worker.js" "$site/worker-source.js" <<'PYTHON'
import json, sys
*parts, target = sys.argv[1:]
source = "\n".join(open(part, encoding="utf-8").read() for part in parts)
with open(target, "w", encoding="utf-8") as out:
    out.write("// The source of the worker that processes many tables, written by build.sh.\n")
    out.write("var QUADRANTIAL_WORKER_SOURCE = " + json.dumps(source) + ";\n")
PYTHON
  echo "build.sh: the page is in $site"
}

build_multiprecision
generate_tables
compile_module
assemble_site
