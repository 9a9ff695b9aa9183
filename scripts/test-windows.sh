#!/usr/bin/env bash
# Runs the Windows build in real filter graphs under Wine: the test programs of
# tests/windows (built by scripts/build-windows.sh into build-windows/tests) in a private
# Wine prefix, headless; the property page under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

bin=build-windows/bin
tests=build-windows/tests
[ -e "$bin/voruziR4.dll" ] || { echo "build the DLLs first (scripts/build-windows.sh)" >&2; exit 1; }

zr_wine_start
echo "Wine prefix ready: $WINEPREFIX"

# --- COM runtime: registration, settings, persistence, noise print, property page ---
source scripts/test-windows-com.sh
zr_test_windows_com
