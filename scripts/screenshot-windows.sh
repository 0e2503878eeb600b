#!/usr/bin/env bash
# Makes docs/window-windows.png, the picture of the Windows build in the
# README: the window under Wine against the simulated drive, after the same
# console listing as docs/window.png. It comes from the Windows check, which
# takes the picture on its way. Run it again when the window changes.
#   scripts/screenshot-windows.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/windows.sh
bash scripts/windows-check.sh --screenshot "${1:-docs/window-windows.png}"
