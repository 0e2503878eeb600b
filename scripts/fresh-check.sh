#!/usr/bin/env bash
# Tries the README on a fresh, minimal Debian 12 as a new user would: makes a
# root with debootstrap, gets the code into it with git, runs the demo on a
# virtual display until its window is up and closes it through its close box,
# runs the test command, then builds the Debian package, checks its files and
# dependencies, installs it and starts the installed program as a plain user.
# Prints each command's time and result, and a summary at the end.
# Needs root, the package archive and some minutes; not part of CI.
#   scripts/fresh-check.sh [REPOSITORY]   (default: this repository's HEAD)
# MIRROR names the archive (default http://deb.debian.org/debian); KEEP=1
# keeps the root in /var/tmp for a look afterwards.
set -euo pipefail
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

here=$(cd "$(dirname "$0")/.." && pwd)
repo=${1:-$here}
mirror=${MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "fresh-check.sh needs root (debootstrap, chroot, mounts)" >&2; exit 1; }

host_tools=()
command -v debootstrap >/dev/null || host_tools+=(debootstrap)
command -v Xvfb >/dev/null || host_tools+=(xvfb)
command -v xdotool >/dev/null || host_tools+=(xdotool)
command -v git >/dev/null || host_tools+=(git)
command -v python3 >/dev/null || host_tools+=(python3)
if [ ${#host_tools[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${host_tools[@]}"
fi

work=$(mktemp -d /var/tmp/marvoli-fresh.XXXXXX)
root=$work/root
log=$work/log
mkdir -p "$root" "$log"
mounts=()
xvfb=""
cleanup() {
    end_inside
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${mounts[$i]}" 2>/dev/null || true
    done
    if [ -n "${KEEP:-}" ]; then
        echo "The root stays in $root"
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

results=()
failed=0
# record NAME RC SECONDS
record() {
    local line
    line=$(printf '%-44s %s, %d s' "$1" "$([ "$2" -eq 0 ] && echo passed || echo "FAILED (exit $2)")" "$3")
    results+=("$line")
    echo "-- $line"
    [ "$2" -eq 0 ] || failed=$((failed + 1))
}
# step NAME COMMAND...: runs a host command, its output in the log folder.
step() {
    local name=$1 start=$SECONDS rc=0
    shift
    echo "== $name"
    local file=$log/${name//[^a-zA-Z0-9]/_}.log
    "$@" >"$file" 2>&1 || rc=$?
    grep -E '^(window up|no window|Simulated drive)' "$file" || true
    [ $rc -eq 0 ] || tail -n 40 "$file"
    record "$name" $rc $((SECONDS - start))
    return $rc
}
# inside COMMAND: a shell command in the root, as root in the code's folder
# when it exists, on at most 8 processors, with a plain environment.
inside() {
    taskset -c 0-7 chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${DISPLAY:+DISPLAY=$DISPLAY} \
        /bin/bash -c "cd /root/marvoli-terminal 2>/dev/null || cd /root; $1"
}
# Ends what still runs in the root (a window that did not close, a simulator).
end_inside() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill "${p#/proc/}" 2>/dev/null
    done
    return 0
}
# run_window SECONDS COMMAND: COMMAND in the root on the virtual display until
# the program's window is up, then that window closed through its close box;
# returns when COMMAND has ended, with its result.
run_window() {
    local start=$SECONDS window="" pid rc=0 i
    DISPLAY=$display inside "$2" &
    pid=$!
    for ((i = 0; i < $1 * 2; i++)); do
        window=$(DISPLAY=$display xdotool search --name '^Marvoli Terminal$' 2>/dev/null | head -n 1) &&
            [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    if [ -n "$window" ]; then
        echo "window up after $((SECONDS - start)) s"
        sleep 1
        DISPLAY=$display python3 "$here/scripts/close-window.py" "$window" || { end_inside; rc=1; }
    elif kill -0 "$pid" 2>/dev/null; then
        echo "no window after $1 s"
        end_inside
        rc=1
    fi
    wait "$pid" || rc=$?
    return $rc
}

step "debootstrap bookworm (minbase)" debootstrap --variant=minbase bookworm "$root" "$mirror"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc sys dev dev/pts; do
    mount --bind "/$m" "$root/$m"
    mounts+=("$root/$m")
done

# The repository as the clone's origin, reachable from inside the root.
git clone -q --bare "$repo" "$root/var/tmp/origin.git"
echo "Checking $(git -C "$root/var/tmp/origin.git" log -1 --format="%h %s" HEAD)"

# The README's way to the code.
step "apt-get install git" inside "apt-get update && apt-get install -y git"
step "git clone" inside "git clone /var/tmp/origin.git marvoli-terminal"

# A virtual display, reached from the root through the X socket.
n=90
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$log/xvfb.log" 2>&1 &
xvfb=$!
mkdir -p "$root/tmp/.X11-unix"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mounts+=("$root/tmp/.X11-unix")

step "bash scripts/demo.sh (first run)" run_window 1200 "bash scripts/demo.sh"
step "bash scripts/demo.sh (again)" run_window 300 "bash scripts/demo.sh"

step "bash scripts/test.sh" inside "bash scripts/test.sh" || true
echo "test.sh's summary:"
sed -n '/^== summary/,$p' "$log/bash_scripts_test_sh.log"

# The package: made in the build folder, its files and dependencies, then
# installed and started as a plain user.
step "cpack -G DEB" inside "cd build && cpack -G DEB"
expected_files="./usr/bin/marvoli-dump
./usr/bin/marvoli-terminal
./usr/lib/udev/rules.d/60-marvoli-terminal.rules
./usr/share/applications/marvoli-terminal.desktop
./usr/share/bash-completion/completions/marvoli-dump
./usr/share/doc/marvoli-terminal/copyright
./usr/share/icons/hicolor/scalable/apps/marvoli-terminal.svg
./usr/share/man/man1/marvoli-dump.1
./usr/share/man/man1/marvoli-terminal.1"
package_contents() {
    local deb files depends missing=0
    deb=$(ls "$root"/root/marvoli-terminal/build/marvoli-terminal_*.deb)
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
    echo "$files"
    if [ "$files" != "$(sort <<<"$expected_files")" ]; then
        echo "expected files:"
        echo "$expected_files"
        missing=1
    fi
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 fonts-dejavu-extra; do
        grep -qE "(^|, )$p( |,|$)" <<<"$depends" || { echo "missing dependency: $p"; missing=1; }
    done
    grep -q '^License: MIT' "$root/root/marvoli-terminal/packaging/copyright" || missing=1
    return $missing
}
step "package files and dependencies" package_contents || true
step "apt-get install ./marvoli-terminal_*.deb" \
    inside "cd build && apt-get install -y ./marvoli-terminal_*.deb" || true

installed() {
    local rc=0
    inside "id tech >/dev/null 2>&1 || useradd -m tech"
    run_window 60 "su tech -c 'cd && /usr/bin/marvoli-terminal'" || rc=$?
    ls -l "$root/home/tech/.local/share/marvoli-terminal/"
    [ -f "$root/home/tech/.local/share/marvoli-terminal/Terminal.ini" ] ||
        { echo "no Terminal.ini in the data folder"; rc=1; }
    [ ! -e "$root/usr/bin/Terminal.ini" ] || { echo "Terminal.ini beside the program"; rc=1; }
    return $rc
}
step "installed program as a plain user" installed || true

# What the package brings besides the programs, as installed: the udev rule
# keeps ModemManager off the adapters, the man pages read, and the tool's
# completion offers its options.
installed_extras() {
    local rc=0
    grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$root/usr/lib/udev/rules.d/60-marvoli-terminal.rules" ||
        { echo "the udev rule does not keep ModemManager off"; rc=1; }
    if [ -x "$root/usr/bin/udevadm" ] && inside "udevadm verify --help >/dev/null 2>&1"; then
        inside "udevadm verify /usr/lib/udev/rules.d/60-marvoli-terminal.rules" || rc=1
    fi
    local page
    for page in marvoli-terminal marvoli-dump; do
        head -1 "$root/usr/share/man/man1/$page.1" | grep -q "^\.TH ${page^^} 1 " ||
            { echo "$page.1 is not a man page"; rc=1; }
    done
    # roff writes each hyphen of an option as \-.
    grep -qF -- '\-\-reconnect' "$root/usr/share/man/man1/marvoli-dump.1" ||
        { echo "marvoli-dump.1 lacks the options of --help"; rc=1; }
    inside "bash -c 'source /usr/share/bash-completion/completions/marvoli-dump; COMP_WORDS=(marvoli-dump --rec); COMP_CWORD=1; _marvoli_dump; [ \"\${COMPREPLY[*]}\" = --reconnect ]'" ||
        { echo "the completion does not offer --reconnect"; rc=1; }
    return $rc
}
step "udev rule, man pages, completion" installed_extras || true

echo
echo "== fresh-check summary (logs in $log, kept with KEEP=1)"
printf '%s\n' "${results[@]}"
echo "steps: $((${#results[@]} - failed)) passed, $failed failed"
[ $failed -eq 0 ]
