# Sourced by the scripts that run the Windows build under Wine. Gives each run a private
# Wine prefix under a temporary directory, headless, and ends the wineserver it started
# when the calling script exits.
#
#   source scripts/wine-env.sh
#   zr_wine_start            # new prefix, booted
#   zr_wine prog.exe args    # runs a Windows program in it
#   zr_xvfb_start            # a virtual display for programs that open windows
#   zr_wine32_usable         # whether 32-bit programs run (why not in ZR_WINE32_WHY)
#   zr_lock_directory DIR    # DIR cannot be written, by root either, until unlocked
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

# Root writes into any directory regardless of its mode; an immutable one it cannot.
ZR_LOCKED_DIRS=()
zr_lock_directory() {
    chmod a-w "$1"
    if [ "$(id -u)" -eq 0 ]; then
        chattr +i "$1" || { echo "cannot make $1 immutable (chattr +i)" >&2; return 1; }
    fi
    ZR_LOCKED_DIRS+=("$1")
}
zr_unlock_directory() {
    [ "$(id -u)" -eq 0 ] && chattr -i "$1" 2>/dev/null
    chmod u+w "$1"
}

# True when this Wine runs 32-bit programs: the wine32 package's loader is there and the
# kernel executes it (some virtual machines' kernels run no 32-bit code).
zr_wine32_usable() {
    local loader=/usr/lib/wine/wine
    if ! "$(dirname "${BASH_SOURCE[0]}")/runs-32-bit-programs.sh"; then
        ZR_WINE32_WHY="the kernel does not execute 32-bit programs (Exec format error)"
        return 1
    fi
    if [ ! -x "$loader" ] || ! file -L "$loader" 2>/dev/null | grep -q "ELF 32-bit"; then
        ZR_WINE32_WHY="no 32-bit Wine loader (install wine32:i386, scripts/install-deps.sh)"
        return 1
    fi
    if ! "$loader" --version >/dev/null 2>&1; then
        ZR_WINE32_WHY="the kernel does not execute 32-bit programs ($loader: $("$loader" --version 2>&1 | tail -n 1))"
        return 1
    fi
    return 0
}

zr_wine_cleanup() {
    local d
    for d in "${ZR_LOCKED_DIRS[@]}"; do zr_unlock_directory "$d" 2>/dev/null || true; done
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
    # A crash ends the program: no debugger that would wait for someone.
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe,winedbg.exe=}"
    unset DISPLAY
    trap zr_wine_cleanup EXIT
    "$ZR_WINE" wineboot -i >/dev/null 2>&1
    "$ZR_WINESERVER" -w
}

# Runs a Windows program in the prefix; the exit status is the program's. A program that
# has not ended after ZR_WINE_TIMEOUT seconds (180) is stopped and fails with a message
# naming it, so that a hang costs minutes, not the whole run's time.
zr_wine() {
    local limit=${ZR_WINE_TIMEOUT:-180} status=0
    timeout --kill-after=10 "$limit" "$ZR_WINE" "$@" || status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "TIMED OUT after $limit s: $*" >&2
    fi
    return "$status"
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
