#!/usr/bin/env bash
# Keeps the layers of src/ running one way: base <- rules <- signal <- control <- host.
# - signal/ and rules/ include nothing from host/ or control/, and rules/ nothing from
#   signal/;
# - base/ includes nothing from another folder of src/;
# - nothing in src/ includes a header of the operating-system stand-in (platform/os),
#   whose headers are its own business; the public ones in platform/include are fine;
# - the LV2 plugin (lv2/) is a host of its own over the core: it includes nothing of the
#   command line's (cli/), and of host/ only the noise print store, in lv2/print.*.
# Lists every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
offenders=""

note() {  # grep output lines, reason
    [ -n "$1" ] || return 0
    offenders+=$(awk -v why="$2" '{ print $0 "   <- " why }' <<<"$1")$'\n'
}

note "$(grep -rnE "${include}(host|control)/" src/signal src/rules || true)" \
    "signal/ and rules/ include nothing from host/ or control/"
note "$(grep -rnE "${include}signal/" src/rules || true)" "rules/ includes nothing from signal/"

others=$(find src -mindepth 1 -maxdepth 1 -type d ! -name base -printf '%f\n' | paste -sd'|')
if [ -d src/base ] && [ -n "$others" ]; then
    note "$(grep -rnE "${include}(${others})/" src/base || true)" \
        "base/ includes only base/"
fi

if [ -d lv2 ]; then
    note "$(grep -rnE "${include}(\.\./)*cli/" lv2 || true)" "lv2/ includes nothing from cli/"
    note "$(grep -rnE "${include}host/" lv2 | grep -vE '^lv2/print\.(h|cpp):' || true)" \
        "lv2/ reaches host/ only through lv2/print.*"
    note "$(grep -rnE "${include}host/" lv2 | grep -vE 'host/(noise_print|print_file)\.h' || true)" \
        "lv2/ takes only the noise print store from host/"
fi

os_headers=$(find platform/os -maxdepth 1 -name '*.h' -printf '%f\n' | sed 's/\./\\./g' | paste -sd'|')
pattern="${include}(platform/os/[^\">]*|([^\">]*/)?(${os_headers:-platform/os/}))[\">]"
note "$(grep -rnE "$pattern" src || true)" "a header of the platform/os stand-in"

if [ -n "$offenders" ]; then
    printf 'include layering broken:\n%s' "$offenders" >&2
    exit 1
fi
