#!/usr/bin/env bash
# The setup program under Wine, in the prefix of scripts/test-windows.sh (which sources
# wine-env.sh and calls this with the bitnesses whose programs run: "x64" or "x64 x86"):
# a silent install (/S) registers the modules, a graph built from the installed DLLs
# captures a print and cleans a file with it, and a silent uninstall leaves no file and no
# registry key of ours. Where 32-bit programs cannot run, the setup program itself (a
# 32-bit program) cannot either: the same script is then tested as a 64-bit setup program
# that installs the 64-bit modules only (scripts/build-windows-setup.sh --test-amd64).
set -euo pipefail
cd "$(dirname "$0")/.."
declare -F zr_wine >/dev/null || { echo "run from scripts/test-windows.sh" >&2; exit 2; }
bitnesses=("$@")

setup=build-windows/zirido-setup.exe
if [[ " ${bitnesses[*]} " != *" x86 "* ]]; then
    scripts/build-windows-setup.sh --test-amd64 >/dev/null
    setup=build-windows/zirido-setup-amd64-test.exe
    echo "NOT RUN: the 32-bit setup program; testing its script as a 64-bit program" >&2
fi
echo "== setup: silent install of $(basename "$setup")"
zr_wine "$setup" /S
"$ZR_WINESERVER" -w

pf64="$WINEPREFIX/drive_c/Program Files/Zirido"
pf32="$WINEPREFIX/drive_c/Program Files (x86)/Zirido"
declare -A installed=([x64]="$pf64" [x86]="$pf32")
for bits in "${bitnesses[@]}"; do
    dir=${installed[$bits]}
    for m in voruziR4 rodaveR3; do
        cmp "$dir/$m.dll" "build-windows/$bits/$m.dll" ||
            { echo "setup: $dir/$m.dll is not the $bits build" >&2; exit 1; }
    done
    zr_wine "build-windows/$bits/tests/registration_check.exe" voruziR4=present rodaveR3=present
    # Captures a print with the installed module, then cleans a file with it.
    work="$ZR_WINE_DIR/setup-$bits"
    mkdir -p "$work"
    for b in voruziR4 rodaveR3; do
        zr_wine "build-windows/$bits/tests/settings_check.exe" "$b" \
            "$(zr_winpath "$ZR_WINE_DIR/com-$bits/$b.record")" "$(zr_winpath "$work")"
    done
done
# The uninstaller lies with the 32-bit modules, or with the 64-bit ones when only those
# are installed (the 64-bit test build of the setup program).
uninstaller="$pf32/uninstall.exe"
[ -e "$uninstaller" ] || uninstaller="$pf64/uninstall.exe"
[ -e "$uninstaller" ] || { echo "setup: no uninstaller in $pf32 or $pf64" >&2; exit 1; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zirido'
view=/reg:32
[ "$setup" = build-windows/zirido-setup.exe ] || view=/reg:64
zr_wine reg query "$uninstall_key" "$view" >/dev/null 2>&1 ||
    { echo "setup: no entry among the installed programs" >&2; exit 1; }

echo "== setup: silent uninstall"
# The uninstaller copies itself away and runs from there: wait for every program to end.
zr_wine "$uninstaller" /S
"$ZR_WINESERVER" -w
left=$(find "$pf32" "$pf64" 2>/dev/null || true)
[ -z "$left" ] || { echo "setup: the uninstall left $left" >&2; exit 1; }
for bits in "${bitnesses[@]}"; do
    zr_wine "build-windows/$bits/tests/registration_check.exe" voruziR4=absent rodaveR3=absent
done
if zr_wine reg query "$uninstall_key" "$view" >/dev/null 2>&1; then
    echo "setup: the entry among the installed programs is still there" >&2
    exit 1
fi
echo "setup: installed, used and uninstalled without a trace"
