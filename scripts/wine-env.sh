# Sourced by the scripts that run the Windows build under Wine. Gives each run a private
# Wine prefix under a temporary directory, headless, and ends the wineserver it started
# when the calling script exits.
#
#   source scripts/wine-env.sh
#   zr_wine_start            # new prefix, booted
#   zr_wine prog.exe args    # runs a Windows program in it
#   zr_xvfb_start            # a virtual display for programs that open windows
#
# The prefix lives in $ZR_WINE_DIR/prefix; $ZR_WINE_DIR is removed at exit unless
# ZR_WINE_KEEP=1.

# The first of the given commands that exists, as a path.
zr_first_command() {
    local c
    for c in "$@"; do
        if command -v "$c" >/dev/null 2>&1; then
            command -v "$c"
            return 0
        fi
    done
    return 1
}

zr_wine_bin() {
    zr_first_command wine64 /usr/lib/wine/wine64 wine ||
        { echo "wine64 not found (install the wine64 package)" >&2; return 1; }
}

zr_wineserver_bin() {
    zr_first_command wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver ||
        { echo "wineserver not found" >&2; return 1; }
}

zr_wine_cleanup() {
    if [ -n "${ZR_XVFB_PID:-}" ]; then
        kill "$ZR_XVFB_PID" 2>/dev/null || true
        wait "$ZR_XVFB_PID" 2>/dev/null || true
        ZR_XVFB_PID=
    fi
    if [ -n "${WINEPREFIX:-}" ] && [ -n "${ZR_WINESERVER:-}" ]; then
        "$ZR_WINESERVER" -k 2>/dev/null || true
        "$ZR_WINESERVER" -w 2>/dev/null || true
    fi
    if [ -n "${ZR_WINE_DIR:-}" ] && [ "${ZR_WINE_KEEP:-0}" != 1 ]; then
        rm -rf "$ZR_WINE_DIR"
    fi
}

zr_wine_start() {
    ZR_WINE=$(zr_wine_bin)
    ZR_WINESERVER=$(zr_wineserver_bin)
    ZR_WINE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zirido-wine.XXXXXX")
    export WINEPREFIX="$ZR_WINE_DIR/prefix"
    export WINEDEBUG=${ZR_WINEDEBUG:--all}
    # No desktop integration, no Mono or Gecko prompts in a headless run.
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
    unset DISPLAY
    trap zr_wine_cleanup EXIT
    "$ZR_WINE" wineboot -i >/dev/null 2>&1
    "$ZR_WINESERVER" -w
}

# Runs a Windows program in the prefix; the exit status is the program's.
zr_wine() {
    "$ZR_WINE" "$@"
}

# Starts Xvfb on a free display number and exports DISPLAY for the programs that follow.
zr_xvfb_start() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        ZR_XVFB_PID=$!
        local i
        for i in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        if kill -0 "$ZR_XVFB_PID" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
    done
    echo "could not start Xvfb" >&2
    return 1
}
