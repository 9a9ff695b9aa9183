#!/usr/bin/env bash
# Speed of the Windows DLL in a real filter graph under Wine against the Linux build of the
# same filter: the same 60 s of 16-bit mono audio at 44100 Hz, the same settings (default
# geometry, an empty print, the rule of each row), processor time per audio second on the
# thread that runs the filter, medians of several runs. Target: the 64-bit DLL within 1.3
# times the Linux build, the 32-bit one (ZR_BITS=x86: voruziR4 for the Pentium 4, without
# the AVX2 copies, in a 32-bit program) within 1.5 times.
#
#   [ZR_BITS=x64|x86] bench/windows_speed.sh [RUNS] [RULES...]   (default: x64; 7 runs;
#                                                                  rules 0 3 8 20)
#
# Windows: tests/windows/graph_speed.cpp times the calls into the filter's input pin on
# the graph's streaming thread. Linux: bench/windows_speed_linux.cpp times the same
# samples fed to the filter on the calling thread. A benchmark, not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

runs=${1:-7}
shift || true
rules=${*:-0 3 8 20}
bits=${ZR_BITS:-x64}
target=1.3
[ "$bits" = x86 ] && target=1.5

scripts/build-windows.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target windows_speed_linux >/dev/null

zr_wine_start
moddir="$WINEPREFIX/drive_c/zirido"
mkdir -p "$moddir"
cp "build-windows/$bits/voruziR4.dll" "$moddir/"
zr_wine regsvr32 /s 'C:\zirido\voruziR4.dll'
audio="$ZR_WINE_DIR/speed.wav"
build/bin/windows_speed_linux write "$audio" 60

printf '%-6s %16s %16s %8s %18s\n' rule "Windows s/s" "Linux s/s" ratio "Windows thread s/s"
worst=0
for rule in $rules; do
    read -r win thread bytes < <(zr_wine "build-windows/$bits/tests/graph_speed.exe" \
        'C:\zirido\voruziR4.dll' "Z:${audio//\//\\}" "$rule" "$runs")
    linux=$(build/bin/windows_speed_linux "$rule" 60 "$runs" "$bytes")
    ratio=$(awk -v w="$win" -v l="$linux" 'BEGIN { printf "%.2f", w / l }')
    printf '%-6s %16s %16s %8s %18s\n' "$rule" "$win" "$linux" "$ratio" "$thread"
    worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
done
echo "CPU seconds per audio second; samples of $bytes bytes on both sides"
awk -v w="$worst" -v t="$target" 'BEGIN { exit !(w <= t) }' &&
    echo "$bits within ${target}x: yes (worst $worst)" ||
    echo "$bits within ${target}x: no (worst $worst)"
