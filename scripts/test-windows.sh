#!/usr/bin/env bash
# Runs the Windows build in real filter graphs under Wine: the test programs of
# tests/windows (built by scripts/build-windows.sh into build-windows/tests) in a private
# Wine prefix, headless; the property page under a virtual X display.
#
# The Linux release build (build/bin/zirido and the modules in build/lib) gives the
# reference outputs; it is built here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

bin=build-windows/bin
tests=build-windows/tests
[ -e "$bin/voruziR4.dll" ] || { echo "build the DLLs first (scripts/build-windows.sh)" >&2; exit 1; }

if [ ! -x build/bin/zirido ] || [ ! -e build/lib/voruziR4.so ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target zirido voruziR4 rodaveR3
fi

zr_wine_start
echo "Wine prefix ready: $WINEPREFIX"

# The modules installed in the prefix as a user would: one directory, both registered.
moddir="$WINEPREFIX/drive_c/zirido"
mkdir -p "$moddir"
cp "$bin/voruziR4.dll" "$bin/rodaveR3.dll" "$moddir/"
for m in voruziR4 rodaveR3; do
    zr_wine regsvr32 /s "C:\\zirido\\$m.dll" || { echo "regsvr32 $m.dll failed" >&2; exit 1; }
done

# Streaming: each module in a playback graph against the Linux build, with a print captured
# by the Linux build beside the modules.
echo "== streaming in filter graphs"
cases="$ZR_WINE_DIR/stream-cases"
tests/windows/make_stream_cases.sh "$cases" build/bin/zirido "0 1 3 8 20"
cp "$cases/vidivo.dat" "$moddir/vidivo.dat"
for m in voruziR4 rodaveR3; do
    echo "-- $m"
    zr_wine "$tests/graph_stream_test.exe" "C:\\zirido\\$m.dll" "Z:${cases//\//\\}\\cases.txt"
done

# --- COM runtime: registration, settings, persistence, noise print, property page ---
source scripts/test-windows-com.sh
zr_test_windows_com
