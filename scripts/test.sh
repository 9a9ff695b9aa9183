#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite three times: optimised,
# optimised with Clang, and under AddressSanitizer and UndefinedBehaviorSanitizer; the
# concurrency tests run once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${CTEST_ARGS:-}
}

run_suite build -DCMAKE_BUILD_TYPE=Release
# The same sources must build and pass with the other compiler.
CC=clang CXX=clang++ run_suite build-clang -DCMAKE_BUILD_TYPE=Release -DZR_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON -DZR_BENCH=OFF

# The concurrency suites once more under ThreadSanitizer: only their programs are built
# (filter tests exist once per build identity).
targets=""
for src in tests/unit/*concurrency*_test.cpp tests/filter/*concurrency*_test.cpp; do
    [ -e "$src" ] || continue
    name=$(basename "$src" .cpp)
    case $src in
        tests/filter/*) targets="$targets ${name}_p4 ${name}_p3" ;;
        *) targets="$targets $name" ;;
    esac
done
if [ -n "$targets" ]; then
    # Test names are the suites' (FilterConcurrency.*), capitalised: match either spelling,
    # and fail rather than pass when nothing matches.
    BUILD_TARGETS="$targets" CTEST_ARGS="-R Concurrency|concurrency --no-tests=error" \
        run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TSAN=ON -DZR_BENCH=OFF
fi
