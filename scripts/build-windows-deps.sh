#!/usr/bin/env bash
# Cross-builds the Windows static libraries that the modules link, from Debian's own source
# packages so that both targets use the same library versions: for 64-bit Windows
# (x86_64-w64-mingw32) FFTW in single precision and SLEEF; for 32-bit Windows
# (i686-w64-mingw32) FFTW compiled for the Pentium III, the older of the two processors the
# 32-bit modules are made for, which both 32-bit builds link: in single precision FFTW's
# SSE kernels are the same SSE1 code for the Pentium III and the Pentium 4, so a second
# library would only repeat ten minutes of building. SLEEF is left out of the 32-bit
# builds, which use the portable vector maths.
#
#   build-windows-deps.sh [x64] [x86]     (default: both)
#
# Results go to a cache outside the clone, one prefix per library:
#   ${ZR_WINDOWS_DEPS:-$HOME/.cache/zirido/windows-deps}/
#     fftw/   x64: include/, lib/libfftw3f.a, lib/pkgconfig, lib/cmake
#     sleef/  x64: include/sleef.h, lib/libsleef.a
#     fftw-x86/   the 32-bit FFTW
#     <lib>/.stamp  key of the finished build (package version, compilers, flags)
#     downloads/  the source packages' archives, reused by later builds
#     work/   source and build trees of the current build
#     logs/   one log per build step
#     .lock   held while the script runs
# A library whose stamp matches the current key is not rebuilt. Pass the cache dir to
# CMake as -DZR_WINDOWS_DEPS=<dir> with the toolchain file of the target
# (cmake/mingw-w64-x86_64.cmake or cmake/mingw-w64-i686.cmake).
set -euo pipefail

cache=${ZR_WINDOWS_DEPS:-$HOME/.cache/zirido/windows-deps}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=${ZR_JOBS:-2}
# Raise when the build steps below change, so that older caches are rebuilt.
recipe=1
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(x64 x86)
for v in "${variants[@]}"; do
    case $v in
        x64 | x86) ;;
        *)
            echo "build-windows-deps: unknown variant $v (x64, x86)" >&2
            exit 2
            ;;
    esac
done
# GCC cannot keep the stack 32-byte aligned on Win64, so a spilled AVX register stored
# with an aligned move faults; the assembler emits every such move as an unaligned one.
vecflags="-Wa,-muse-unaligned-vector-move"

die() {
    echo "build-windows-deps: $*" >&2
    exit 1
}
say() { echo "build-windows-deps: $*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        die "need root (or sudo) to run: $*"
    fi
}

# --- Tools ------------------------------------------------------------------------------

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
          binutils-mingw-w64-i686 mingw-w64-i686-dev gcc g++ make cmake ninja-build dpkg-dev
          util-linux)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq || die "apt-get update failed"
    as_root apt-get install -y -qq "${missing[@]}" || die "could not install ${missing[*]}"
fi
for t in "$cc" "$cxx" "$host-windres" "$host-ar" i686-w64-mingw32-gcc-posix \
    i686-w64-mingw32-g++-posix i686-w64-mingw32-windres gcc g++ make cmake ninja dpkg-source flock; do
    command -v "$t" >/dev/null || die "$t not found after installing the packages"
done

# Source packages need a deb-src entry: add one for this release, from the same mirror
# as its deb entry, unless apt has one already.
have_sources() { apt-cache showsrc --only-source fftw3 2>/dev/null | grep -q '^Version:'; }
have_deb_src() {
    grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
        /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
# Prints "URI keyring" of the deb822 stanza that carries release $1.
release_mirror() {
    awk -v rel="$1" '
        function flush() { if (deb && hit && uri != "") { print uri, key; found = 1; exit } }
        FNR == 1 { flush(); deb = hit = 0; uri = key = "" }
        /^[[:space:]]*$/ { flush(); deb = hit = 0; uri = key = ""; next }
        /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == rel) hit = 1 }
        /^URIs:/ { uri = $2 }
        /^Signed-By:/ { key = $2 }
        END { if (!found) flush() }' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1
}
if ! have_sources; then
    if ! have_deb_src; then
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
        read -r uri key <<<"$(release_mirror "$codename")" || true
        uri=${uri:-http://deb.debian.org/debian}
        key=${key:-/usr/share/keyrings/debian-archive-keyring.gpg}
        list=/etc/apt/sources.list.d/zirido-src.sources
        say "adding deb-src for $codename from $uri in $list"
        printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: %s\n' \
            "$uri" "$codename" "$codename" "$key" | as_root tee "$list" >/dev/null
    fi
    as_root apt-get update -qq || die "apt-get update failed"
    have_sources || die "apt finds no source package fftw3: check the deb-src entries"
fi

# Newest version of a source package that apt knows.
source_version() {
    local v
    v=$(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' |
        sort -V | tail -n 1)
    [ -n "$v" ] || die "apt knows no source package $1"
    echo "$v"
}
package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }

fftw_version=$(source_version fftw3)
sleef_version=$(source_version sleef)
cross_key="$(package_version gcc-mingw-w64-x86-64-posix) $(package_version g++-mingw-w64-x86-64-posix) binutils $(package_version binutils-mingw-w64-x86-64) crt $(package_version mingw-w64-x86-64-dev)"
cross32_key="$(package_version gcc-mingw-w64-i686-posix) binutils $(package_version binutils-mingw-w64-i686) crt $(package_version mingw-w64-i686-dev)"
native_key="gcc $(package_version gcc) cmake $(package_version cmake)"

# --- Cache and lock ---------------------------------------------------------------------

mkdir -p "$cache" || die "cannot create $cache"
cache=$(cd "$cache" && pwd)
exec 9>"$cache/.lock"
if ! flock -n 9; then
    say "waiting for another run that holds $cache/.lock"
    flock 9
fi
mkdir -p "$cache/work" "$cache/logs"

fresh() { [ -f "$cache/$1/.stamp" ] && [ "$(cat "$cache/$1/.stamp")" = "$2" ]; }

# Runs a step with its output in a log; on failure shows the log's tail.
step() {
    local log="$cache/logs/$1.log"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "step failed: $* (full log: $log)"
    fi
}

# Fetches and unpacks source package $1 version $2 (Debian's patches applied) into a
# clean work dir; prints the source tree's path. The archives are kept in downloads/,
# and apt-get source takes any archive it finds there once it matches the .dsc, so a
# package that the mirror does not serve can be supplied by hand.
fetch() {
    local dir="$cache/work/$1" log="$cache/logs/$1-source.log"
    rm -rf "$dir"
    mkdir -p "$dir" "$cache/downloads"
    find "$cache/downloads" -maxdepth 1 -type f -name "$1_*" -exec cp -p {} "$dir" \;
    local ok=1
    (cd "$dir" && apt-get source -q "$1=$2") >"$log" 2>&1 || ok=0
    find "$dir" -maxdepth 1 -type f -name "$1_*" -exec cp -p {} "$cache/downloads" \;
    if [ $ok = 0 ]; then
        grep -E '^(E|Err):|404' "$log" >&2 || tail -n 20 "$log" >&2
        die "cannot fetch the source package $1 $2 (full log: $log); if the mirror lacks" \
            "its archives, put the files that its .dsc lists in $cache/downloads and run again"
    fi
    local tree
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$tree" ] || die "apt-get source $1=$2 left no source tree in $dir"
    echo "$tree"
}

timed() {
    local name=$1 start=$SECONDS
    shift
    "$@" || return
    [ "${skipped:-}" = "$name" ] || say "$name built in $((SECONDS - start)) s"
}

# --- FFTW, single precision -------------------------------------------------------------

# build_fftw <prefix dir name> <host> <stamp key> <configure options...>
build_fftw() {
    local name=$1 triple=$2 key=$3 src prefix="$cache/$1"
    shift 3
    src=$(fetch fftw3 "$fftw_version")
    rm -rf "$prefix"
    say "building FFTW $fftw_version (single precision, $name) into $prefix"
    (
        cd "$src"
        # Windows has no memalign, so FFTW aligns its buffers itself; alloca is unreliable
        # under MinGW-w64.
        step "$name-configure" ./configure --host="$triple" CC="$triple-gcc-posix" "$@" \
            --enable-float --with-our-malloc --disable-alloca \
            --disable-fortran --enable-static --disable-shared --disable-doc \
            --prefix="$prefix"
        step "$name-make" nice make -j"$jobs"
        step "$name-install" make install
    )
    [ -f "$prefix/lib/libfftw3f.a" ] || die "FFTW installed no lib/libfftw3f.a"
    echo "$key" >"$prefix/.stamp"
    rm -rf "$cache/work/fftw3"
}

# The 64-bit library: FFTW's own choice of flags, tuned for no particular processor (the
# library is for other machines), with the vector kernels chosen at run time.
build_fftw_x64() {
    build_fftw fftw $host "$fftw_key" \
        CFLAGS="-O3 -fomit-frame-pointer -mtune=generic -fstrict-aliasing -fno-schedule-insns $vecflags" \
        --enable-sse2 --enable-avx --enable-avx2
}

# The 32-bit library, compiled for the Pentium III so that nothing newer than it is in the
# code, with FFTW's SSE kernels taken at run time when the processor has SSE.
build_fftw_x86() {
    build_fftw fftw-x86 i686-w64-mingw32 "$fftw32_key" \
        CFLAGS="-O3 -march=pentium3 -mfpmath=sse -fomit-frame-pointer -fstrict-aliasing -fno-schedule-insns" \
        --enable-sse
}

# --- SLEEF ------------------------------------------------------------------------------

# SLEEF generates part of its sources and headers with small programs of its own, which
# must run on the build machine: they come from a native build of the same tree.
build_sleef() {
    local src prefix="$cache/sleef" work="$cache/work/sleef"
    local toolchain
    toolchain="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
    [ -f "$toolchain" ] || die "toolchain file $toolchain not found"
    # The mirror has served SLEEF's .dsc without its archives (404). SLEEF is optional:
    # without it the modules compute their few vector functions portably.
    if ! src=$(fetch sleef "$sleef_version"); then
        rm -rf "$prefix" "$work"
        skipped=SLEEF
        say "SLEEF $sleef_version left out: its sources cannot be fetched; the modules" \
            "use the portable vector maths"
        return 0
    fi
    rm -rf "$prefix"
    say "building SLEEF $sleef_version into $prefix"
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
                  -DBUILD_TESTS=OFF -DBUILD_DFT=OFF -DBUILD_QUAD=OFF -DBUILD_GNUABI_LIBS=OFF
                  -DBUILD_INLINE_HEADERS=OFF -DSLEEF_ENABLE_LTO=OFF)
    step sleef-native-configure cmake -S "$src" -B "$work/native" "${common[@]}"
    step sleef-native-tools nice cmake --build "$work/native" -j"$jobs" \
        --target mkrename mkrename_gnuabi mkmasked_gnuabi mkalias mkdisp
    # The header's footer is appended with cmd's "type" whenever the target is MinGW;
    # on this build machine that is cat.
    sed -i 's/MINGW AND WIN32/MINGW AND CMAKE_HOST_WIN32/' "$src/src/libm/CMakeLists.txt"
    # A static library: its functions are built, and later declared, without the DLL
    # export and import markings it gives them on Windows otherwise, so that a module
    # linking it exports only its own entry points.
    step sleef-configure cmake -S "$src" -B "$work/cross" "${common[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNATIVE_BUILD_DIR="$work/native" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS=-DSLEEF_STATIC_LIBS
    step sleef-make nice cmake --build "$work/cross" -j"$jobs" --target sleef
    step sleef-install cmake --install "$work/cross"
    [ -f "$prefix/lib/libsleef.a" ] || die "SLEEF installed no lib/libsleef.a"
    echo "$sleef_key" >"$prefix/.stamp"
    rm -rf "$work"
}

fftw_key="recipe $recipe fftw3 $fftw_version cross $cross_key"
sleef_key="recipe $recipe sleef $sleef_version static cross $cross_key native $native_key"
fftw32_key="recipe $recipe fftw3 $fftw_version pentium3 cross $cross32_key"

for v in "${variants[@]}"; do
    case $v in
        x64)
            if fresh fftw "$fftw_key"; then
                say "FFTW $fftw_version (x64) up to date in $cache/fftw"
            else
                timed "FFTW (x64)" build_fftw_x64
            fi
            if fresh sleef "$sleef_key"; then
                say "SLEEF $sleef_version up to date in $cache/sleef"
            else
                timed "SLEEF" build_sleef
            fi
            ;;
        x86)
            if fresh fftw-x86 "$fftw32_key"; then
                say "FFTW $fftw_version (x86) up to date in $cache/fftw-x86"
            else
                timed "FFTW (x86)" build_fftw_x86
            fi
            ;;
    esac
done
say "done: pass -DZR_WINDOWS_DEPS=$cache to CMake"
