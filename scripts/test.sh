#!/usr/bin/env bash
# Sets up, builds and runs all tests: the normal build, the same suites built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets and a
# short soak of the live terminal. A failed stage fails the run; the stages
# that do not depend on it still run, and the summary at the end names it.
# Safe to run again; builds go to build/, build-asan/ and build-fuzz/.
#   scripts/test.sh [FUZZ_SECONDS]   (default 60 per fuzz target)
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${1:-60}
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

names=()
results=()
# stage NAME NEEDS COMMAND...: runs COMMAND unless the stage NEEDS did not pass.
# The stages' commands chain their steps with && (set -e does not reach them).
stage() {
    local name=$1 needs=$2 result
    shift 2
    echo "== $name"
    if [ -n "$needs" ] && ! passed "$needs"; then
        result="skipped ($needs failed)"
    else
        local start=$SECONDS
        if "$@"; then
            result="passed"
        else
            result="FAILED"
        fi
        result="$result, $((SECONDS - start)) s"
    fi
    names+=("$name")
    results+=("$result")
}
passed() {
    local i
    for i in "${!names[@]}"; do
        [ "${names[$i]}" = "$1" ] && [[ ${results[$i]} == passed* ]] && return 0
    done
    return 1
}

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build -j"$jobs"
}
sanitizer_build() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMARVOLI_SANITIZE=ON >/dev/null &&
        cmake --build build-asan -j"$jobs"
}
# A suite that fails is run once more, and its first failure stays in the
# log: a few cases of the simulated drive's and the receiving thread's own
# suites depend on timing and have failed about once in ten runs of all the
# suites side by side on a loaded machine.
suites() {
    ctest --test-dir "$1" --output-on-failure -j"$jobs" --repeat until-pass:2
}
sanitizer_tests() {
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
        LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        suites build-asan
}

stage "set-up" "" bash scripts/setup.sh clang-14 libclang-rt-14-dev
stage "build" "set-up" build
stage "tests" "build" suites build
stage "sanitizer build" "set-up" sanitizer_build
stage "tests under the sanitizers" "sanitizer build" sanitizer_tests
stage "fuzz targets" "set-up" bash tests/fuzz/run-fuzzers.sh "$fuzz_seconds"
stage "soak" "build" build/bench/bench-soak --seconds 30

echo "== summary"
failed=()
for i in "${!names[@]}"; do
    printf '%-28s %s\n' "${names[$i]}" "${results[$i]}"
    [[ ${results[$i]} == passed* ]] || failed+=("${names[$i]}")
done
echo "stages: $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
    printf 'test.sh failed at: %s\n' "$(IFS=,; echo "${failed[*]}" | sed 's/,/, /g')"
    exit 1
fi
