#!/usr/bin/env bash
# Builds Marvoli Terminal for 64-bit Windows on this Debian machine and packs
# build-windows/marvoli-terminal-win64.zip: both programs, the Qt DLLs and
# plugins they load, the MinGW runtime and the licences.
#   scripts/windows.sh           builds the zip
#   scripts/windows.sh --check   builds it, then runs it under Wine against
#                                the simulated drive (scripts/windows-check.sh)
# Qt for Windows is built from Debian's source packages with Debian's MinGW-w64
# and Debian's own Qt as the host tools, once: it is kept in
# ${XDG_CACHE_HOME:-~/.cache}/marvoli-terminal/, under a name made of the Qt
# version and a hash of its configure flags, and later runs reuse it.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
--check) check=true ;;
"") ;;
*)
    echo "usage: scripts/windows.sh [--check]" >&2
    exit 2
    ;;
esac

qt_version=6.4.2
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
triplet=x86_64-w64-mingw32

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The host side (Debian's Qt, CMake) is what the Linux build installs; the
# check runs Wine on a virtual display and drives the window with xdotool.
# Liberation Sans and Mono stand in under Wine for Windows' faces of the
# same widths (Arial, Courier New).
bash scripts/setup.sh g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine64 xvfb xdotool \
    x11-utils imagemagick zip dpkg-dev fonts-liberation

# apt-get source needs the archive's source lists.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    list=/etc/apt/sources.list.d/marvoli-deb-src.sources
    echo "Adding Debian's source packages (deb-src, bookworm main) to apt's lists: $list"
    "${sudo[@]}" tee "$list" >/dev/null <<LIST
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
    "${sudo[@]}" apt-get update -qq
fi

# What Qt is configured with. The +dfsg source lacks the Wintab headers that
# tablet events need, and the DirectWrite 3 font database does not link
# without Direct2D; the GDI font database serves instead. Qt Test stays in for
# the suites that run under Wine.
qt_flags=(-release -shared -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-zstd
    -no-vulkan -no-pkg-config -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
    -qt-doubleconversion -no-feature-network -no-feature-sql -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-direct2d
    -no-feature-directwrite3)
toolchain_text="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)"
key=$(printf '%s\n' "${qt_flags[@]}" "$toolchain_text" "$($triplet-g++-posix -dumpversion)" |
    sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/marvoli-terminal/qt-win64-$qt_version-$key
qt=$cache/qt

build_qt() {
    rm -rf "$cache"
    mkdir -p "$cache/src"
    # The installed Qt loads this file by its absolute path: it stays here.
    printf '%s\n' "$toolchain_text" >"$cache/toolchain.cmake"
    (cd "$cache/src" && apt-get source -qq qt6-base qt6-serialport)
    local base serialport
    base=$(find "$cache/src" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
    serialport=$(find "$cache/src" -maxdepth 1 -type d -name "qt6-serialport-$qt_version*" | head -n 1)
    if [ -z "$base" ] || [ -z "$serialport" ]; then
        echo "Debian's Qt sources are not version $qt_version:" "$cache"/src/*.dsc >&2
        exit 1
    fi
    mkdir -p "$cache/build-base" "$cache/build-serialport"
    (cd "$cache/build-base" &&
        "$base/configure" -prefix "$qt" -xplatform win32-g++ "${qt_flags[@]}" -qt-host-path /usr \
            -- -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >configure.log &&
        cmake --build . --parallel "$jobs" >build.log &&
        cmake --install . >install.log)
    (cd "$cache/build-serialport" &&
        "$qt/bin/qt-configure-module" "$serialport" >configure.log &&
        cmake --build . --parallel "$jobs" >build.log &&
        cmake --install . >install.log)
    # Licence texts and where the source came from go into the zip.
    mkdir -p "$cache/licenses"
    cp "$base"/LICENSES/*.txt "$cache/licenses/" 2>/dev/null || cp "$base"/LICENSE.* "$cache/licenses/"
    (cd "$cache/src" && ls ./*.dsc) >"$cache/sources.txt"
    rm -rf "$cache/src" "$cache/build-base" "$cache/build-serialport"
    touch "$cache/complete"
}

# One build at a time on this machine; a build that was cut short starts again.
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ ! -e "$cache/complete" ]; then
    echo "Building Qt $qt_version for Windows into $cache (once; about 5 minutes)"
    start=$SECONDS
    build_qt
    echo "Qt for Windows built in $((SECONDS - start)) s"
fi
flock -u 9

# The programs, built against that Qt.
"$qt/bin/qt-cmake" -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
cmake --build build-windows --parallel "$jobs"

# The program folder, unzipped anywhere it runs with nothing else installed.
# PNG pictures need no plugin: Qt Gui has PNG built in.
stage=build-windows/marvoli-terminal
rm -rf "$stage" build-windows/marvoli-terminal-win64.zip
mkdir -p "$stage/platforms" "$stage/styles" "$stage/Qt-licenses"
cp build-windows/marvoli-terminal.exe build-windows/marvoli-dump.exe "$stage/"
for lib in Core Gui Widgets SerialPort; do cp "$qt/bin/Qt6$lib.dll" "$stage/"; done
# marvoli-dump draws its map picture offscreen.
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$($triplet-g++-posix -print-file-name=$dll)" "$stage/"
done
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$triplet-strip" --strip-unneeded
cp LICENSE "$stage/LICENSE.txt"
cp "$cache"/licenses/*.txt "$stage/Qt-licenses/"
{
    echo "Qt $qt_version is used under the GNU LGPL version 3 and linked dynamically."
    echo "Its source is Debian 12's (bookworm) source packages, built unchanged for Windows:"
    sed 's|^\./|    |' "$cache/sources.txt"
    echo "from http://deb.debian.org/debian (apt-get source qt6-base qt6-serialport)."
    echo "Configured with: ${qt_flags[*]}"
} >"$stage/Qt-source.txt"
cp packaging/windows/README-Windows.txt "$stage/"
# Windows' own editors want CR LF.
sed -i 's/$/\r/' "$stage"/*.txt "$stage"/Qt-licenses/*.txt
(cd build-windows && zip -qr marvoli-terminal-win64.zip marvoli-terminal)
echo "Wrote build-windows/marvoli-terminal-win64.zip ($(du -h build-windows/marvoli-terminal-win64.zip | cut -f1))"

# The suites built for Windows (build-windows/suites/) take Qt Test's library
# beside the program folder's, for the check.
cp "$qt/bin/Qt6Test.dll" build-windows/suites/

if $check; then
    exec bash scripts/windows-check.sh
fi
