#!/usr/bin/env bash
# The Windows DLLs through the real COM runtime under Wine: registration side by side with
# regsvr32, the settings interface and the saved record (compared byte for byte with the
# Linux build's), the noise print through real graphs, and the property page in a real
# property frame on a virtual display, with a screenshot of it.
#
# scripts/test-windows.sh sources this file and calls zr_test_windows_com in its prefix,
# once per bitness (x64: the 64-bit DLLs and programs in C:\zirido; x86: the 32-bit ones in
# C:\zirido32, registered beside the 64-bit ones); run by itself it makes its own prefix and
# tests the 64-bit build. It needs the Linux build's settings_record program and modules
# (ZR_LINUX_BUILD, default build/, brought up to date here). The screenshot goes to
# ZR_PAGE_SHOT (default build-windows/property-page-<bitness>.png).

# A Unix path as the Windows programs see it (drive Z: is the root).
zr_winpath() {
    local p
    p=$(realpath -m "$1")
    echo "Z:${p//\//\\}"
}

zr_test_windows_com() {
    local bits=${1:-x64}
    local linux=${ZR_LINUX_BUILD:-build}
    local dlls=build-windows/$bits
    local tests=$dlls/tests
    local shot=${ZR_PAGE_SHOT:-build-windows/property-page-$bits.png}
    local work="$ZR_WINE_DIR/com-$bits"
    local folder=zirido
    [ "$bits" = x86 ] && folder=zirido32
    local home="$WINEPREFIX/drive_c/$folder" win="C:\\$folder"
    mkdir -p "$work" "$home"

    echo "== COM ($bits): the Linux build's settings records"
    [ -e "$linux/CMakeCache.txt" ] || cmake --preset release
    cmake --build "$linux" --target settings_record voruziR4 rodaveR3
    local b
    for b in voruziR4 rodaveR3; do
        "$linux/bin/settings_record" "$linux/lib/$b.so" "$b" "$work/$b.record"
    done

    echo "== COM ($bits): registration of both modules side by side in $win"
    # regsvr32 hands a 32-bit DLL to the 32-bit regsvr32, which registers it for 32-bit
    # programs only: each bitness sees its own pair.
    cp "$dlls/voruziR4.dll" "$dlls/rodaveR3.dll" "$home/"
    zr_wine regsvr32 /s "$win\\voruziR4.dll"
    zr_wine regsvr32 /s "$win\\rodaveR3.dll"
    zr_wine "$tests/registration_check.exe" voruziR4=present rodaveR3=present
    # Taking one away leaves the other registered and creatable, either way round.
    zr_wine regsvr32 /u /s "$win\\voruziR4.dll"
    zr_wine "$tests/registration_check.exe" voruziR4=absent rodaveR3=present
    zr_wine regsvr32 /s "$win\\voruziR4.dll"
    zr_wine regsvr32 /u /s "$win\\rodaveR3.dll"
    zr_wine "$tests/registration_check.exe" voruziR4=present rodaveR3=absent
    zr_wine regsvr32 /s "$win\\rodaveR3.dll"
    zr_wine "$tests/registration_check.exe" voruziR4=present rodaveR3=present

    echo "== COM ($bits): settings, saved record and noise print"
    for b in voruziR4 rodaveR3; do
        zr_wine "$tests/settings_check.exe" "$b" "$(zr_winpath "$work/$b.record")" "$(zr_winpath "$work")"
    done

    echo "== COM ($bits): the property page in a property frame"
    # The page's windows need a display; a fresh wineserver picks it up.
    "$ZR_WINESERVER" -k 2>/dev/null || true
    "$ZR_WINESERVER" -w
    zr_xvfb_start
    local ready="$work/page.ready" done="$work/page.done"
    rm -f "$ready" "$done"
    zr_wine "$tests/page_check.exe" voruziR4 "$(zr_winpath "$work")" "$(zr_winpath "$ready")" \
        "$(zr_winpath "$done")" &
    local page_pid=$!
    local i
    for i in $(seq 600); do
        [ -s "$ready" ] && break
        kill -0 "$page_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -s "$ready" ]; then
        local x y w h
        # Written by a Windows program: CR LF.
        read -r x y w h < <(tr -d '\r' <"$ready")
        mkdir -p "$(dirname "$shot")"
        # The frame alone when its place is known, else the whole display.
        import -window root "$work/screen.png"
        if [ "$w" -gt 0 ] && [ "$h" -gt 0 ]; then
            convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$shot"
        else
            cp "$work/screen.png" "$shot"
        fi
        echo "screenshot of the page: $shot"
    fi
    touch "$done"
    wait "$page_pid"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    cd "$(dirname "$0")/.."
    source scripts/wine-env.sh
    [ -e build-windows/x64/tests/registration_check.exe ] || {
        echo "build the Windows side first (scripts/build-windows.sh)" >&2
        exit 1
    }
    zr_wine_start
    zr_test_windows_com x64
fi
