#!/usr/bin/env bash
# Keeps the layers of src/ running one way: base <- rules <- signal <- print <- control <- host.
# - signal/ and rules/ include nothing from host/, control/ or print/, and rules/ nothing
#   from signal/;
# - print/ (the noise print store, shared by the filter and its hosts) includes only base/,
#   signal/ and itself;
# - control/ (settings, page) includes nothing from host/;
# - base/ includes nothing from another folder of src/;
# - the command line's folders include only those before them (below), and none of them
#   includes host/;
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

note "$(grep -rnE "${include}(host|control|print)/" src/signal src/rules || true)" \
    "signal/ and rules/ include nothing from host/, control/ or print/"
note "$(grep -rnE "${include}signal/" src/rules || true)" "rules/ includes nothing from signal/"
note "$(grep -rnE "${include}(host|control|rules)/" src/print || true)" \
    "print/ includes only base/, signal/ and print/"
note "$(grep -rnE "${include}host/" src/control || true)" "control/ includes nothing from host/"

others=$(find src -mindepth 1 -maxdepth 1 -type d ! -name base -printf '%f\n' | paste -sd'|')
if [ -d src/base ] && [ -n "$others" ]; then
    note "$(grep -rnE "${include}(${others})/" src/base || true)" \
        "base/ includes only base/"
fi

# The command line's rooms run one way too: common <- files <- streams <- graph <- pictures
# <- app; main.cpp, directly in cli/, may include any of them.
rooms=(common files streams graph pictures app)
for ((r = 0; r < ${#rooms[@]}; ++r)); do
    [ -d "cli/${rooms[r]}" ] || continue
    later=$(printf '%s\n' "${rooms[@]:r+1}" | paste -sd'|')
    [ -n "$later" ] || continue
    note "$(grep -rnE "${include}(${later})/" "cli/${rooms[r]}" || true)" \
        "cli/${rooms[r]} includes only the rooms before it (${rooms[*]:0:r+1})"
done

# The command line loads the filter as a media application does: it never reaches into
# the filter object's folder.
note "$(grep -rnE "${include}host/" cli || true)" "cli/ includes nothing from src/host"

# The LV2 plugin is a host of its own beside the command line and the COM module.
if [ -d lv2 ]; then
    note "$(grep -rnE "${include}(\.\./)*(cli|host)/" lv2 || true)" \
        "lv2/ includes nothing from cli/ or src/host"
fi

os_headers=$(find platform/os -maxdepth 1 -name '*.h' -printf '%f\n' | sed 's/\./\\./g' | paste -sd'|')
pattern="${include}(platform/os/[^\">]*|([^\">]*/)?(${os_headers:-platform/os/}))[\">]"
note "$(grep -rnE "$pattern" src || true)" "a header of the platform/os stand-in"

if [ -n "$offenders" ]; then
    printf 'include layering broken:\n%s' "$offenders" >&2
    exit 1
fi
