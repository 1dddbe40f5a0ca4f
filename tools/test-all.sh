#!/usr/bin/env bash
# Builds and runs every test:
#   1. the release build with its test suite (with the OPM example up to
#      its states file and barrierflux checked against OPM Flow, about 15 s),
#      then the Python package's tests (pytest) against that build, then the
#      manual (docs/, Sphinx) with warnings as errors;
#   2. the same suite under address and undefined-behaviour sanitizers;
#   3. the concurrency test and the driver end to end under ThreadSanitizer;
#   4. the fuzz targets (clang, libFuzzer), each for $SEALFLOW_FUZZ_SECONDS
#      (default 60) from the committed seed corpus;
#   5. the Windows cross build: the export check of the nine DLLs, then the
#      portable tests run under Wine.
# Each stage prints its wall time.
#   tools/test-all.sh [-j N]
# builds and tests with N jobs at a time (default: $SEALFLOW_TEST_JOBS, else
# every hardware thread); on a machine shared with others, give fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SEALFLOW_TEST_JOBS:-$(nproc)}
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=${2:-}; shift 2 || { echo "usage: $0 [-j N]" >&2; exit 2; } ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    *) echo "usage: $0 [-j N] (or SEALFLOW_TEST_JOBS=N)" >&2; exit 2 ;;
  esac
done
case "$jobs" in
  ''|*[!0-9]*|0) echo "$0: the job count must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
stage_start=$SECONDS
stage() {
  [ -n "${stage_name:-}" ] && echo "-- ${stage_name}: $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
  echo "== $1"
}

stage "release build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

stage "Python package against the release build"
SEALFLOW_PLUGINS=$PWD/build/plugins SEALHOST=$PWD/build/sealhost PYTHONPATH=$PWD/python \
  /usr/bin/python3 -m pytest -q python/tests

stage "manual"
/usr/bin/sphinx-build -W --keep-going -q -b html docs build/docs/html

stage "sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

stage "ThreadSanitizer build and concurrency test"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

stage "fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzz/run_fuzz.sh build-fuzz "${SEALFLOW_FUZZ_SECONDS:-60}"

stage "Windows cross build"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
tools/check_exports.sh pe build-mingw/plugins

stage "Windows tests under Wine"
wine=$(command -v /usr/lib/wine/wine64 wine64 | head -n 1 || true)
if [ -z "$wine" ]; then
  echo "wine64 is not installed: the Windows tests were built but not run" >&2
  exit 1
fi
# A fresh Wine prefix takes a few seconds to set up: do it once before
# ctest lists the tests of each program.
WINEPREFIX=$PWD/build-mingw/wineprefix WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1 || true
ctest --preset mingw -j "$jobs"
echo "-- ${stage_name}: $((SECONDS - stage_start)) s"
echo "== all stages passed in ${SECONDS} s"
