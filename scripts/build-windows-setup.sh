#!/usr/bin/env bash
# Makes the setup program build-windows/zirido-setup.exe from the DLLs in build-windows/x86
# and build-windows/x64 (scripts/build-windows.sh builds them), with NSIS's makensis. With
# --test-amd64 it makes build-windows/zirido-setup-amd64-test.exe instead: the same script
# as a 64-bit program that installs the 64-bit modules only, for a machine whose Wine cannot
# run 32-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v makensis >/dev/null || { echo "makensis not found (install the nsis package)" >&2; exit 1; }
out=build-windows/zirido-setup.exe
defines=()
if [ "${1:-}" = --test-amd64 ]; then
    out=build-windows/zirido-setup-amd64-test.exe
    defines=(-DZR_TARGET_AMD64)
fi
makensis -V2 -DZR_DLLS="$PWD/build-windows" -DZR_OUT="$PWD/$out" "${defines[@]}" \
    setup/zirido-setup.nsi
echo "$out: $(stat -c %s "$out") bytes"
