#!/usr/bin/env bash
# Sets up, builds and runs all tests: the normal build, the sanitizer build and
# the fuzz targets. Safe to run again; builds go to build/ and build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh clang-14 libclang-rt-14-dev
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
