#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS seconds on a copy of its
# seed corpus (the committed corpus stays as it is). Exits non-zero when a
# target crashes or a sanitizer reports a finding.
#   tests/fuzz/run-fuzzers.sh SECONDS
set -euo pipefail

seconds=${1:?usage: run-fuzzers.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-fuzz
targets=(listing blockverifier listingdamage readint32 comini)

mkdir -p "$build"
CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE= >"$build/build.log" 2>&1 ||
    { cat "$build/build.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" >>"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

# The settings-file target writes files on every run; on tmpfs that costs no
# disk flushes.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

# Inputs that fail are kept in the build folder.
artifacts=$build/artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"

# The targets run side by side; each reports when all are done.
run_target() {
    local target=$1 log=$work/$1.log
    cp -r "$here/corpus/$target" "$work/corpus-$target"
    "$build/fuzz_$target" "$work/corpus-$target" -max_total_time="$seconds" \
        -rss_limit_mb=2048 -timeout=30 -artifact_prefix="$artifacts/$target-" >"$log" 2>&1
}
declare -A pids
for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
    log=$work/$target.log
    if wait "${pids[$target]}"; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
        echo "fuzz $target: ${runs:-?} executions"
    else
        status=1
        echo "fuzz $target: FAILED"
        tail -n 60 "$log"
        for artifact in "$artifacts/$target-"*; do
            [ -e "$artifact" ] && echo "input $artifact: $(base64 -w0 "$artifact")"
        done
    fi
done
exit $status
