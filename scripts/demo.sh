#!/usr/bin/env bash
# The main job: installs what is missing, builds in release mode and runs the built-in
# example of the command-line host (zirido demo [DIR]).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target zirido voruziR4 rodaveR3
build/bin/zirido demo "$@"
