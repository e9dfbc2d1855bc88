#!/usr/bin/env bash
# Fails on unformatted code and on clang-tidy findings in the project's own
# sources (the generated tables are not among them).
#   tools/check_style.sh format [FILE...]       default: every source file
#   tools/check_style.sh tidy BUILD_DIR [FILE...]  needs compile_commands.json
set -euo pipefail
cd "$(dirname "$0")/.."

project_sources() {
  git ls-files -- '*.cpp' '*.hpp' | grep -v '^examples/.*/build'
}

case "${1:-}" in
  format)
    shift
    files=("$@")
    [ ${#files[@]} -gt 0 ] || mapfile -t files < <(project_sources)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files clean"
    ;;
  tidy)
    build=$2
    shift 2
    files=("$@")
    # The R package's glue is compiled by R and the web binding by emscripten,
    # not CMake; .ci/run checks the R glue with R's flags.
    [ ${#files[@]} -gt 0 ] || mapfile -t files < <(project_sources | grep '\.cpp$' | grep -v '^examples/\|^r/\|^web/')
    printf '%s\n' "${files[@]}" |
      xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build" 2> >(grep -v "warnings generated" >&2)
    echo "tidy: ${#files[@]} files clean"
    ;;
  *)
    echo "usage: tools/check_style.sh format [FILE...] | tidy BUILD_DIR [FILE...]" >&2
    exit 2
    ;;
esac
