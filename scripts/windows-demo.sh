#!/usr/bin/env bash
# The demo with the Windows DLL in real filter graphs under Wine: builds the DLLs, registers
# them in a private prefix, captures a noise print from the demo recording's lead-in and
# cleans the recording through a graph (File Source, WAVE Parser, the filter, Sample
# Grabber, Null Renderer), then prints the same table as `zirido demo`. The Linux build
# writes the recording and computes the table.
#
#   scripts/windows-demo.sh [DIR]      (DIR keeps the files; default: a temporary one)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

dir=${1:-}
scripts/build-windows.sh >/dev/null
if [ ! -x build/bin/zirido ] || [ ! -e build/lib/voruziR4.so ]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target zirido voruziR4 rodaveR3 >/dev/null
fi
if [ -z "$dir" ]; then
    dir=$(mktemp -d "${TMPDIR:-/tmp}/zirido-windows-demo.XXXXXX")
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

zr_wine_start
moddir="$WINEPREFIX/drive_c/zirido"
mkdir -p "$moddir"
cp build-windows/x64/voruziR4.dll "$moddir/"
zr_wine regsvr32 /s 'C:\zirido\voruziR4.dll'

# The Linux demo first: the recording, and its table to compare with.
echo "== Linux: zirido demo"
build/bin/zirido demo "$dir/linux"

echo
echo "== Windows: voruziR4.dll in filter graphs under Wine"
mkdir -p "$dir/windows"
cp "$dir/linux/clean.wav" "$dir/linux/noisy.wav" "$dir/linux/lead-in.wav" "$dir/windows/"
rm -f "$moddir/vidivo.dat"
zr_wine build-windows/x64/tests/graph_demo.exe 'C:\zirido\voruziR4.dll' "Z:${dir//\//\\}\\windows" \
    3 1 2 6 8 14 20
cp "$moddir/vidivo.dat" "$dir/windows/vidivo.dat"
echo
build/bin/zirido demo "$dir/windows" score
echo
echo "files: $dir/linux and $dir/windows (clean.wav, noisy.wav, lead-in.wav, vidivo.dat," \
    "rule-*.wav; times.txt for the Windows runs)"
