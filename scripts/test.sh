#!/usr/bin/env bash
# Sets up, builds and runs all tests: the normal build, the same suites built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets and a
# short soak of the live terminal.
# Safe to run again; builds go to build/, build-asan/ and build-fuzz/.
#   scripts/test.sh [FUZZ_SECONDS]   (default 60 per fuzz target)
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${1:-60}
bash scripts/setup.sh clang-14 libclang-rt-14-dev
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMARVOLI_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== fuzz targets"
bash tests/fuzz/run-fuzzers.sh "$fuzz_seconds"

echo "== soak"
build/bench/bench-soak --seconds 30
