#!/usr/bin/env bash
# Runs the Python module's tests.
#   python/run_tests.sh BUILD_DIR   the module built in BUILD_DIR (configured with
#                                   -DQUADRANTIAL_BUILD_PYTHON=ON), checked against
#                                   the engine probe built beside it
#   python/run_tests.sh             the module installed for the interpreter
# The interpreter is $PYTHON if set; otherwise, with BUILD_DIR, the one the
# build was configured for (the extension is built for it alone), and without,
# the python3 of the environment (an active venv's). Further arguments (those
# starting with -) go to pytest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-}

if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$(cd "$1" && pwd)
  shift
  [ -f "$build/python/quadrantial/__init__.py" ] || {
    echo "run_tests.sh: no Python module in $build (configure with -DQUADRANTIAL_BUILD_PYTHON=ON and build)" >&2
    exit 2
  }
  export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
  export QUADRANTIAL_ENGINE_PROBE="$build/python/quadrantial_engine_probe"
  if [ -z "$python" ] && [ -f "$build/CMakeCache.txt" ]; then
    python=$(sed -n 's/^_\{0,1\}Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
  fi
fi
if [ -z "$python" ]; then
  python=$(command -v python3) || {
    echo "run_tests.sh: no python3 on PATH (set PYTHON to the interpreter to test with)" >&2
    exit 2
  }
fi

# From a scratch folder, so that the source tree's python/quadrantial (which
# lacks the compiled extension) never shadows the module under test.
export PYTHONDONTWRITEBYTECODE=1  # no __pycache__ in the source tree
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$python" -c 'import quadrantial, sys; print("testing", quadrantial.__file__, "with", sys.executable, file=sys.stderr)'
"$python" -m pytest -q -p no:cacheprovider "$here/tests" "$@"
