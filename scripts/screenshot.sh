#!/usr/bin/env bash
# Makes docs/window.png, the picture in the README: the real window against
# the simulated drive on a virtual display, after a console listing. Run it
# again when the window changes.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window.png}

bash scripts/setup.sh xvfb xdotool imagemagick
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target marvoli-terminal drive-sim >/dev/null

# The program runs from a folder of its own, so that its settings file and
# window position are those of a first start, here and everywhere else.
tmp=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
cp build/main/marvoli-terminal "$tmp/"

n=90
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=:$n XDG_CONFIG_HOME=$tmp/config
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

build/tools/drive-sim/drive-sim --seed 7 >"$tmp/sim" &
pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/sim" ] && break; sleep 0.1; done
printf '[ComPort]\nPort=%s\nBaudRate=9600\n' "$(head -n 1 "$tmp/sim")" >"$tmp/Terminal.ini"

"$tmp/marvoli-terminal" &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Marvoli Terminal$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "The window did not appear" >&2; exit 1; }
sleep 0.5
# Places inside the window: "Open" on the top right, then the pane.
xdotool mousemove --window "$window" 480 17 click 1
sleep 0.5
xdotool mousemove --window "$window" 200 200 click 1
for command in BS0 ST0 DF; do
    xdotool type --delay 30 "$command"
    xdotool key Return
    sleep 0.5
done
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "Wrote $out"
