#!/usr/bin/env bash
# Sets up, builds and starts the demo: the terminal wired to the simulated
# drive on a pseudo-terminal. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs a desktop session; say so before Qt aborts without one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "The demo opens a window and needs a desktop session (no DISPLAY is set); without one, run it on a virtual display: apt-get install xvfb && xvfb-run -a bash scripts/demo.sh" >&2
    exit 1
fi

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target marvoli-terminal drive-sim

out=$(mktemp)
build/tools/drive-sim/drive-sim "$@" >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do
    [ -s "$out" ] && break
    sleep 0.1
done
device=$(head -n 1 "$out")
[ -n "$device" ] || { echo "drive-sim did not start" >&2; exit 1; }

# The program reads its port from Terminal.ini in its own folder.
ini=build/main/Terminal.ini
if [ -f "$ini" ] && grep -q '^\[ComPort\]' "$ini"; then
    if grep -q '^Port=' "$ini"; then
        sed -i "s|^Port=.*|Port=$device|" "$ini"
    else
        sed -i "s|^\[ComPort\]|[ComPort]\nPort=$device|" "$ini"
    fi
else
    printf '[ComPort]\nPort=%s\nBaudRate=9600\n' "$device" >>"$ini"
fi
echo "Simulated drive on $device; $ini now names it as the port. Click \"Open\" to connect."
build/main/marvoli-terminal
