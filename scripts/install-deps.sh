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
          # the Windows build under Wine: the media-graph runtime, its WAVE parser
          # (GStreamer), a virtual display for the property page and its screenshots
          wine64 gstreamer1.0-plugins-good xvfb x11-apps imagemagick
          # the LV2 plugin: its headers, lv2_validate, lv2bench and the hosts it is
          # tested in (ffmpeg, GStreamer's LV2 element and gst-launch-1.0)
          lv2-dev sordi lilv-utils ffmpeg gstreamer1.0-plugins-bad gstreamer1.0-tools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi
