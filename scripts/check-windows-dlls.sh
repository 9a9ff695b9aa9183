#!/usr/bin/env bash
# Checks that each DLL named is a self-contained in-process server: it exports exactly the
# four server entry points and imports from system DLLs only (no MinGW run-time DLL, no
# library of ours). Prints both lists; exits 1 on any difference.
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
expected_exports="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"
# DLLs every Windows installation has.
system_dlls="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
             oleaut32.dll user32.dll"

status=0
for dll in "$@"; do
    [ -f "$dll" ] || { echo "$dll: missing" >&2; status=1; continue; }
    dump=$("$objdump" -p "$dll")
    # The export table lists "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                   on && /^[ \t]*\[/ {print $NF; next}
                   on {on = 0}' <<<"$dump" | sort | xargs)
    imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u | xargs)
    echo "$dll: $(stat -c %s "$dll") bytes"
    echo "  exports: $exports"
    echo "  imports: $imports"
    if [ "$exports" != "$expected_exports" ]; then
        echo "$dll: exports '$exports', expected '$expected_exports'" >&2
        status=1
    fi
    for i in $imports; do
        grep -qw -- "$i" <<<"$system_dlls" || {
            echo "$dll: imports $i, which is no system DLL" >&2
            status=1
        }
    done
done
exit $status
