#!/usr/bin/env bash
# Builds the two filter modules as Windows DLLs with MinGW-w64 and checks what they export
# and import: build-windows/bin/voruziR4.dll and build-windows/bin/rodaveR3.dll.
# Installs the cross toolchain when missing and builds the Windows libraries into a cache
# outside the clone on the first run (scripts/build-windows-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

export ZR_WINDOWS_DEPS=${ZR_WINDOWS_DEPS:-$HOME/.cache/zirido/windows-deps}
scripts/build-windows-deps.sh
cmake --preset windows -DZR_WINDOWS_DEPS="$ZR_WINDOWS_DEPS"
cmake --build --preset windows -j "$(nproc)"
scripts/check-windows-dlls.sh build-windows/bin/voruziR4.dll build-windows/bin/rodaveR3.dll
