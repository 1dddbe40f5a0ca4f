#!/usr/bin/env bash
# Builds and runs every test: the release build with its test suite, the
# same suite under address and undefined-behaviour sanitizers, and the
# Windows cross build of the plug-ins with its export check.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== release build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== sanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== Windows cross build"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"
tools/check_exports.sh pe build-mingw/plugins
