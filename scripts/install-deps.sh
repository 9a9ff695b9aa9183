#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing need and that
# the machine does not have yet.
set -euo pipefail
packages=(g++ clang cmake ninja-build pkg-config libfftw3-dev libsndfile1-dev
          libgtest-dev libgmock-dev libbenchmark-dev libsleef-dev sox time
          clang-format
          # the pictures of --plot: cairo, and a font for their labels
          libcairo2-dev fonts-dejavu-core
          # libFuzzer and Clang's sanitizer runtimes, for the fuzz targets
          libclang-rt-14-dev
          # the Windows build: both MinGW-w64 cross toolchains (64-bit and 32-bit modules),
          # NSIS for the setup program
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix nsis
          # ... under Wine: the media-graph runtime, its WAVE parser (GStreamer), a
          # virtual display for the property page and its screenshots; wine32 runs the
          # 32-bit modules and test programs (WoW64 in the same prefix)
          wine64 wine32:i386 gstreamer1.0-plugins-good xvfb x11-apps imagemagick
          # the LV2 plugin: its headers, lv2_validate, lv2bench and the hosts it is
          # tested in (ffmpeg, GStreamer's LV2 element and gst-launch-1.0)
          lv2-dev sordi lilv-utils ffmpeg gstreamer1.0-plugins-bad gstreamer1.0-tools)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# wine32 serves only where the kernel runs 32-bit programs; elsewhere its few hundred i386
# packages would only cost time (the Windows tests then say the 32-bit half was not run).
need_i386=1
if ! "$(dirname "$0")/runs-32-bit-programs.sh"; then
    need_i386=0
    packages=("${packages[@]/wine32:i386/}")
    echo "install-deps: wine32 left out: this machine does not run 32-bit programs"
fi
# wine32 is a package of the i386 architecture: dpkg must know that architecture (and apt
# its package lists) before it can be installed.
fresh_lists=0
if [ $need_i386 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq
    fresh_lists=1
fi
missing=()
for p in "${packages[@]}"; do
    [ -n "$p" ] || continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ $fresh_lists = 1 ] || $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi
