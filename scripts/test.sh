#!/usr/bin/env bash
# Installs what is missing, checks the formatting and the include layers, then builds
# and runs the whole suite three times: optimised, optimised with Clang, and under
# AddressSanitizer and UndefinedBehaviorSanitizer; the concurrency tests run once more
# under ThreadSanitizer and the fuzz targets a minute each; last it cross-builds the
# Windows DLLs and the setup program, checks them and runs them under Wine. The configurations are the presets
# of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step says when it begins and how long the run has taken so far, so that a slow or
# stuck step shows in the output.
step() { echo "=== $* (at $(date +%T), ${SECONDS} s into the run)"; }
step "include layers and packages"
scripts/check-includes.sh
scripts/install-deps.sh

# Every tracked C++ file as .clang-format has it (generated files live in the build
# directories, which git does not track).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
    if ! report=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
        echo "not formatted (run clang-format -i on them):" >&2
        grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u >&2
        exit 1
    fi
fi

jobs=$(nproc)
run_suite() {
    local preset=$1; shift
    step "suite $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs" "$@"
    ctest --preset "$preset" -j "$jobs"
}

run_suite release
# The same sources must build and pass with the other compiler.
run_suite clang
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1 run_suite sanitize

# The concurrency suites once more under ThreadSanitizer: only their programs are built
# (filter tests exist once per build identity); the preset runs only their tests.
targets=()
for src in tests/unit/*concurrency*_test.cpp tests/filter/*concurrency*_test.cpp; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .cpp)
    case $src in
        tests/filter/*) targets+=("${name}_p4" "${name}_p3") ;;
        *) targets+=("$name") ;;
    esac
done
if [ ${#targets[@]} -gt 0 ]; then
    run_suite tsan --target "${targets[@]}"
fi

# The libFuzzer targets (preset fuzz) for a minute each, two at a time, from their seeds
# and what earlier runs found; scripts/fuzz.sh runs them for as long as asked.
step "fuzz targets"
scripts/fuzz.sh --time 60 --jobs 2

# The modules as Windows DLLs from the same sources, 32-bit for the Pentium III and the
# Pentium 4 and 64-bit, with their machine types, exports and imports checked and the
# Pentium III DLL scanned for newer instructions, and the setup program; the Windows
# libraries are cached outside the clone after the first build.
step "Windows DLLs and setup program"
scripts/build-windows.sh
# ... and runs them in real filter graphs under Wine, each from programs of its bitness,
# then the setup program's silent install and uninstall.
step "Windows DLLs under Wine"
scripts/test-windows.sh
step "done"
