#!/usr/bin/env bash
# Runs the Windows zip (build-windows/marvoli-terminal-win64.zip, made by
# scripts/windows.sh) under Wine against the simulated drive on a
# pseudo-terminal, which a Wine prefix of its own maps as COM7:
# marvoli-dump.exe's dumps, resume, loss of the drive and map picture; the
# window's open, prompt, dump, baud switch and close on a virtual display;
# and the Qt Test suites built for Windows.
#   scripts/windows-check.sh [--screenshot FILE.png]
# Wine maps every /dev/ttyS* it finds to a COM port, and there is no registry
# setting that keeps one out; /dev/ttyS0 is the machine's console. So the
# check runs in a mount namespace of its own in which each /dev/ttyS* is the
# null device.
set -euo pipefail
cd "$(dirname "$0")/.."

screenshot=""
if [ "${1:-}" = "--screenshot" ]; then
    screenshot=$(realpath -m "$2")
fi

if [ -z "${MARVOLI_WINE_NAMESPACE:-}" ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
    exec unshare --mount --propagation private "${as_root[@]}" \
        env MARVOLI_WINE_NAMESPACE=1 bash "$0" "$@"
fi
for device in /dev/ttyS*; do
    [ -e "$device" ] && mount --bind /dev/null "$device"
done

zip=build-windows/marvoli-terminal-win64.zip
[ -f "$zip" ] || { echo "$zip is missing: run scripts/windows.sh first" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target drive-sim >/dev/null
sim=$PWD/build/tools/drive-sim/drive-sim
close_window=$PWD/scripts/close-window.py

tmp=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX=$tmp/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
com=COM7
link=$tmp/drive
failures=0
pass() { echo "  ok: $*"; }
fail() {
    echo "  FAILED: $*"
    failures=$((failures + 1))
}
# A Windows path of a file here.
winpath() { echo "Z:${1//\//\\}"; }

# Wine's desktop process starts with the first program and keeps the display
# it found then: the virtual display comes first.
n=90
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

echo "== Wine prefix"
mkdir -p "$tmp/app"
(cd "$tmp/app" && unzip -q "$OLDPWD/$zip")
app=$tmp/app/marvoli-terminal
$wine wineboot -i >/dev/null 2>&1
$wine reg add 'HKLM\Software\Wine\Ports' /v $com /t REG_SZ /d "$link" /f >/dev/null 2>&1
# Debian's Wine comes without Tahoma, so Windows' dialog face has no font
# behind it, and Qt's font matching fails on a family without faces; Windows
# has them all. Here they are Liberation's faces of the same widths.
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in "MS Shell Dlg" "MS Shell Dlg 2" Tahoma "Microsoft Sans Serif"; do
    $wine reg add "$fonts" /v "$face" /t REG_SZ /d "Liberation Sans" /f >/dev/null 2>&1
done
$wine reg add "$fonts" /v "Courier New" /t REG_SZ /d "Liberation Mono" /f >/dev/null 2>&1
/usr/lib/wine/wineserver -k
# One server for every run of the check: each start would cost a second.
/usr/lib/wine/wineserver -p >/dev/null 2>&1
$wine cmd /c exit >/dev/null 2>&1
[ "$(readlink "$WINEPREFIX/dosdevices/${com,,}")" = "$link" ] &&
    pass "$com is the simulated drive's link" || fail "$com is not mapped to $link"

# drive NAME OPTIONS...: starts the simulated drive, its link at $link.
drive() {
    local name=$1
    shift
    rm -f "$link"
    "$sim" --link "$link" "$@" >"$tmp/$name.sim" 2>&1 &
    pids+=($!)
    sim_pid=$!
    for _ in $(seq 100); do [ -L "$link" ] && return 0; sleep 0.05; done
    echo "the simulated drive did not start: $(cat "$tmp/$name.sim")" >&2
    return 1
}
stop_drive() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -f "$link"
}
# dump ARGS...: marvoli-dump.exe on the port; its exit code in $rc. A run
# that hangs is run once more, and says so: now and then, on a loaded
# machine, a thread of a program under Wine stays inside a call to Wine's
# server (CreateEvent, GetOverlappedResult) while the server waits idle.
dump() {
    local try
    for try in 1 2; do
        rc=0
        (cd "$app" && timeout 60 $wine marvoli-dump.exe $com --quiet "$@") >"$tmp/dump.out" 2>&1 ||
            rc=$?
        [ $rc -eq 124 ] || return 0
        echo "  (marvoli-dump.exe $* hung under Wine for 60 s: once more)"
    done
}

# start_dump NAME ARGS...: marvoli-dump.exe in the background, its output in
# NAME.out and its process in $dump_pid.
start_dump() {
    local name=$1
    shift
    (cd "$app" && exec $wine marvoli-dump.exe $com --quiet "$@") >"$tmp/$name.out" 2>&1 &
    dump_pid=$!
    pids+=($dump_pid)
}
# wait_for_bytes FILE N: until FILE holds N bytes (10 s at most).
wait_for_bytes() {
    for _ in $(seq 200); do
        [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
        sleep 0.05
    done
}

echo "== marvoli-dump.exe"
# A port that is not there: the error names the COM ports that are.
(cd "$app" && $wine marvoli-dump.exe COM9 --len 0x80 --out "$(winpath "$tmp/none.bin")") \
    >"$tmp/none.out" 2>&1 || true
grep -q "There is no COM9; the serial devices present: .*\b$com\b" "$tmp/none.out" &&
    pass "an absent port's error names the COM ports present" ||
    fail "an absent port: $(grep -v '^[0-9a-f]*:' "$tmp/none.out")"

head -c 65536 /dev/urandom >"$tmp/flash.bin"

drive plain --seed 3 --image DF="$tmp/flash.bin"
dump --len 0x10000 --out "$(winpath "$tmp/plain.bin")"
[ $rc -eq 0 ] && cmp -s "$tmp/plain.bin" "$tmp/flash.bin" && pass "64 KiB dumped exactly" ||
    fail "64 KiB dump: exit $rc, $(cat "$tmp/dump.out")"
stop_drive

# Another console layout: LF line ends, lower-case digits, answers in pieces.
drive switch --seed 4 --image DF="$tmp/flash.bin" --line-end lf --lower-case --chunks 1:40
dump --len 0x10000 --switch 115200 --verify --out "$(winpath "$tmp/switch.bin")"
[ $rc -eq 0 ] && cmp -s "$tmp/switch.bin" "$tmp/flash.bin" &&
    pass "64 KiB with --switch 115200 --verify" ||
    fail "--switch 115200 --verify: exit $rc, $(cat "$tmp/dump.out")"
stop_drive

# Killed in the middle of a paced dump, then resumed on a CR-only console.
drive resume --seed 5 --image DF="$tmp/flash.bin" --throttle 115200
start_dump killed --len 0x10000 --out "$(winpath "$tmp/resume.bin")"
wait_for_bytes "$tmp/resume.bin.state" 1
wait_for_bytes "$tmp/resume.bin" 8192
kill -KILL "$dump_pid" 2>/dev/null || true
wait "$dump_pid" 2>/dev/null || true
stop_drive
drive resumed --seed 6 --image DF="$tmp/flash.bin" --line-end cr
dump --len 0x10000 --resume --out "$(winpath "$tmp/resume.bin")"
[ $rc -eq 0 ] && cmp -s "$tmp/resume.bin" "$tmp/flash.bin" && pass "killed and resumed to an exact file" ||
    fail "--resume: exit $rc, $(cat "$tmp/dump.out")"
stop_drive

# Ctrl-C (Wine makes SIGINT the console's Ctrl-C event): the block ends, the
# state is saved, exit 130; the resume completes the file.
drive interrupt --seed 10 --image DF="$tmp/flash.bin" --throttle 115200
start_dump interrupt --len 0x10000 --out "$(winpath "$tmp/interrupt.bin")"
wait_for_bytes "$tmp/interrupt.bin.state" 1
sleep 1
kill -INT "$dump_pid"
interrupted=0
wait "$dump_pid" || interrupted=$?
stop_drive
drive resumed --seed 11 --image DF="$tmp/flash.bin" --lower-case
dump --len 0x10000 --resume --out "$(winpath "$tmp/interrupt.bin")"
[ $interrupted -eq 130 ] && [ $rc -eq 0 ] && cmp -s "$tmp/interrupt.bin" "$tmp/flash.bin" && grep -q 'state is saved' "$tmp/interrupt.out" &&
    pass "Ctrl-C: the block finished, the state saved, exit 130; resumed to an exact file" ||
    fail "Ctrl-C: exit $interrupted, $(cat "$tmp/interrupt.out"); resume: exit $rc, $(cat "$tmp/dump.out")"
stop_drive

# The drive goes away after 40 commands: exit 5 soon after.
drive vanish --seed 7 --image DF="$tmp/flash.bin" --disappear-after 40
start_dump vanish --len 0x10000 --out "$(winpath "$tmp/vanish.bin")"
while [ -L "$link" ] && kill -0 "$dump_pid" 2>/dev/null; do sleep 0.005; done
gone=$(date +%s%N)
rc=0
wait "$dump_pid" || rc=$?
after_ms=$((($(date +%s%N) - gone) / 1000000))
[ $rc -eq 5 ] && [ $after_ms -le 500 ] && pass "the drive vanished: exit 5 after $after_ms ms" ||
    fail "the drive vanished: exit $rc after $after_ms ms, $(cat "$tmp/vanish.out")"
stop_drive

drive map --seed 8 --image DF="$tmp/flash.bin"
dump --len 0x8000 --out "$(winpath "$tmp/map.bin")" --map "$(winpath "$tmp/map.png")"
[ $rc -eq 0 ] && [ "$(head -c 8 "$tmp/map.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] &&
    pass "--map wrote a PNG" || fail "--map: exit $rc, $(cat "$tmp/dump.out")"
stop_drive

source scripts/windows-check-window.sh
source scripts/windows-check-suites.sh

if [ $failures -gt 0 ]; then
    echo "windows check: $failures FAILED"
    exit 1
fi
echo "windows check: all passed"
