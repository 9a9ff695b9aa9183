#!/usr/bin/env bash
# Builds the filter modules as Windows DLLs with MinGW-w64, checks them, and makes the setup
# program:
#   build-windows/x86/rodaveR3.dll   32-bit, for the Pentium III (SSE)
#   build-windows/x86/voruziR4.dll   32-bit, for the Pentium 4 (SSE2)
#   build-windows/x64/rodaveR3.dll, voruziR4.dll   64-bit, for 64-bit hosts
#   build-windows/x64/tests, build-windows/x86/tests   the test programs of each bitness
#   build-windows/zirido-setup.exe   the setup program (NSIS)
# Each bitness and processor is a build tree of its own under build-windows/tree-*.
# Installs the cross toolchains when missing and builds the Windows libraries into a cache
# outside the clone on the first run (scripts/build-windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

export ZR_WINDOWS_DEPS=${ZR_WINDOWS_DEPS:-$HOME/.cache/zirido/windows-deps}
scripts/build-windows-deps.sh x64 x86
for preset in windows windows-x86-pentium3 windows-x86-pentium4; do
    cmake --preset "$preset" -DZR_WINDOWS_DEPS="$ZR_WINDOWS_DEPS" >/dev/null
    cmake --build --preset "$preset" -j "${ZR_JOBS:-$(nproc)}"
done
scripts/check-windows-dlls.sh \
    --x64 build-windows/x64/voruziR4.dll build-windows/x64/rodaveR3.dll \
    --x86 build-windows/x86/voruziR4.dll build-windows/x86/rodaveR3.dll \
    --pentium3 build-windows/tree-x86-pentium3/bin/rodaveR3.dll
scripts/build-windows-setup.sh
